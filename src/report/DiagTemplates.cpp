/*
 * Reads and edits the diagnosis template tree through KnowledgeBase. The children of node 0 are
 * body parts, their children are categories, and a category's children are templates, whose own
 * children hold the two texts. Every listing wraps a node into an Item together with its parent
 * id. The writes that touch several rows (save, reorder, moveCategory) go through
 * Database::inTransaction so they land together.
 */
#include "report/DiagTemplates.h"

#include "data/Database.h"

DiagTemplates::Item DiagTemplates::item(const KnowledgeBase::Node& n, int parentId)
{
    Item i;
    i.data.NodeId = n.id;
    i.data.ParentId = parentId;
    // An empty tag gives a null QChar rather than reading a character that is not there.
    i.data.NodeTag = n.tag.isEmpty() ? QChar() : n.tag.at(0);
    i.name = n.name;
    return i;
}

std::vector<DiagTemplates::BodyPart> DiagTemplates::bodyParts() const
{
    std::vector<BodyPart> parts;
    // Only two levels are read here, the top-level nodes and their direct children; templates are
    // fetched per category by templates().
    for (const KnowledgeBase::Node& n : m_kb.getChild(0)) {
        BodyPart part{item(n, 0), {}};
        for (const KnowledgeBase::Node& c : m_kb.getChild(n.id))
            part.categories.push_back(item(c, n.id));
        parts.push_back(std::move(part));
    }
    return parts;
}

std::vector<DiagTemplates::Item> DiagTemplates::templates(int categoryId) const
{
    std::vector<Item> list;
    for (const KnowledgeBase::Node& n : m_kb.getChild(categoryId)) {
        Item i = item(n, categoryId);
        // Children of a category that isCase() rejects are left out of the list.
        if (i.data.isCase())
            list.push_back(std::move(i));
    }
    return list;
}

std::optional<DiagTemplates::Texts> DiagTemplates::load(int templateId) const
{
    const std::vector<KnowledgeBase::Node> children = m_kb.getChild(templateId);
    if (children.empty())
        return std::nullopt;
    // The first row is the first text node, the last row the second.
    const KnowledgeBase::Node& first = children.front();
    const KnowledgeBase::Node second =
        children.size() > 1 ? children.back() : KnowledgeBase::Node{};
    const auto firstText = m_kb.getNodeText(first.id);
    if (!firstText)
        return std::nullopt;
    const auto secondText = m_kb.getNodeText(second.id);
    if (!secondText)
        return std::nullopt;
    const QString one = QStringLiteral("1");
    const QString two = QStringLiteral("2");
    // Either stored order is accepted. If the "2" node comes first, the ids and texts are swapped
    // so findingNode always holds the "1" text; any other pair of tags yields no texts.
    if (first.tag.startsWith(one) && second.tag.startsWith(two))
        return Texts{first.id, second.id, firstText->text, secondText->text};
    if (first.tag.startsWith(two) && second.tag.startsWith(one))
        return Texts{second.id, first.id, secondText->text, firstText->text};
    return std::nullopt;
}

void DiagTemplates::save(const Texts& texts) const
{
    // Both texts are written in one transaction, so the finding is not kept when writing the
    // impression fails.
    m_db.inTransaction([&] {
        m_kb.updateNode(texts.findingNode, texts.finding, QString(),
                        KnowledgeBase::UpdateAction::Text);
        m_kb.updateNode(texts.diagNode, texts.diag, QString(), KnowledgeBase::UpdateAction::Text);
    });
}

void DiagTemplates::rename(int nodeId, const QString& name) const
{
    m_kb.updateNode(nodeId, QString(), name, KnowledgeBase::UpdateAction::Name);
}

void DiagTemplates::reorder(const std::vector<int>& ids) const
{
    m_db.inTransaction([&] {
        // OrderID is the zero-based position in the given list, e.g. ids {7, 3, 9} get 0, 1 and 2;
        // ids left out of the list keep their old OrderID.
        for (size_t i = 0; i < ids.size(); ++i)
            m_db.execute(QStringLiteral("update 知识库表 set OrderID = ? where 结点标识 = ?"),
                         {static_cast<int>(i), ids[i]});
    });
}

bool DiagTemplates::moveCategory(int categoryId, int bodyPartId) const
{
    int changed = 0;
    m_db.inTransaction([&] {
        // Places the category after the body part's current last child: with OrderIDs up to 4 it
        // gets 5, and with no children coalesce yields -1 + 1 = 0.
        const int last =
            m_db.scalar(QStringLiteral("select coalesce(max(OrderID), -1) + 1 from 知识库表 "
                                       "where 父结点标识 = ?"),
                        {bodyPartId})
                .toInt();
        changed = m_db.execute(QStringLiteral("update 知识库表 set 父结点标识 = ?, OrderID = ? "
                                              "where 结点标识 = ?"),
                               {bodyPartId, last, categoryId});
    });
    // changed is the count that execute returned, which is zero when no row has categoryId.
    return changed > 0;
}

int DiagTemplates::addBodyPart(const QString& name) const
{
    // Body parts hang under root 0 and, like categories, carry tag "C".
    return m_kb.insertCaseDiaNode(0, name, QStringLiteral("C"), false);
}

int DiagTemplates::addCategory(int bodyPartId, const QString& name) const
{
    return m_kb.insertCaseDiaNode(bodyPartId, name, QStringLiteral("C"), false);
}

int DiagTemplates::addTemplate(int categoryId, const QString& name) const
{
    // New templates are created with tag "N".
    return m_kb.insertCaseDiaNode(categoryId, name, QStringLiteral("N"), true);
}

void DiagTemplates::remove(int nodeId) const
{
    m_kb.deleteDiaNode(nodeId);
}
