#pragma once

#include "data/KnowledgeBase.h"
#include "report/TKnowledgeNodeData.h"

#include <QString>

#include <optional>
#include <vector>

class Database;

// The diagnosis templates of the knowledge base: body parts (top level), their categories,
// and below a category the templates (normal reports "N", typical cases "T"), each with a
// findings text node "1" and an impression text node "2". Changes of several rows run in
// one transaction, so a failure leaves the old state whole.
class DiagTemplates
{
public:
    struct Item
    {
        TKnowledgeNodeData data;
        QString name;
    };
    struct BodyPart
    {
        Item item;
        std::vector<Item> categories;
    };
    struct Texts
    {
        int findingNode = 0;
        int diagNode = 0;
        QString finding;
        QString diag;
    };

    explicit DiagTemplates(const Database& db) : m_db(db), m_kb(db) {}

    std::vector<BodyPart> bodyParts() const;
    // The templates (tags N and T) of a category.
    std::vector<Item> templates(int categoryId) const;
    // The two texts of a template; none when its text nodes are missing or carry other tags.
    std::optional<Texts> load(int templateId) const;
    // Both texts in stored form, written together.
    void save(const Texts& texts) const;

    void rename(int nodeId, const QString& name) const;
    // Sibling order: OrderID = position, for every id.
    void reorder(const std::vector<int>& ids) const;
    // A category moves to the end of another body part; false when no row changed.
    bool moveCategory(int categoryId, int bodyPartId) const;

    int addBodyPart(const QString& name) const;
    int addCategory(int bodyPartId, const QString& name) const;
    int addTemplate(int categoryId, const QString& name) const;
    // A body part, category or template goes with everything below it.
    void remove(int nodeId) const;

private:
    static Item item(const KnowledgeBase::Node& n, int parentId);

    const Database& m_db;
    KnowledgeBase m_kb;
};
