#pragma once

#include <QString>

#include <optional>
#include <vector>

class Database;

// The knowledge base of report phrases (table 知识库表): the five operations the report
// editors call, each as one transaction so they behave alike on every back end.
class KnowledgeBase
{
public:
    struct Node
    {
        int id = 0;
        QString tag;
        QString name;
    };
    struct NodeText
    {
        QString text;
        QString tag;
    };
    enum class UpdateAction
    {
        Name = 1,
        Text = 2
    };

    explicit KnowledgeBase(const Database& db) : m_db(db) {}

    // SP_DIA_GET_CHILD: children of a node in display order; 0 lists the top level.
    std::vector<Node> getChild(int parentId) const;
    // SP_DIA_GET_NODE_TEXT
    std::optional<NodeText> getNodeText(int nodeId) const;
    // SP_DIA_INSERT_CASEDIANODE: appends a child; a case (normal report, typical case)
    // gets its findings child (tag "1") and impression child (tag "2").
    int insertCaseDiaNode(int parentId, const QString& name, const QString& tag, bool isCase) const;
    // SP_DIA_DELETE_DIANODE: the node and its whole subtree.
    void deleteDiaNode(int nodeId) const;
    // SP_DIA_UPDATE_NODE
    void updateNode(int nodeId, const QString& text, const QString& name,
                    UpdateAction action) const;

    static constexpr int MaxTextLength = 3000;

private:
    int appendNode(int parentId, const QString& name, const QString& tag) const;

    const Database& m_db;
};
