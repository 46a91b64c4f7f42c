/*
 * Implements the knowledge-base operations over 知识库表, a tree linked by 父结点标识, with sibling order
 * kept in OrderID. Writes run inside Database::inTransaction, so a case node and its two children,
 * or a whole subtree removal, are committed together. Reads are plain queries.
 */
#include "data/KnowledgeBase.h"

#include "data/Database.h"

#include <QSqlQuery>

std::vector<KnowledgeBase::Node> KnowledgeBase::getChild(int parentId) const
{
    std::vector<Node> nodes;
    // Siblings that share an OrderID fall back to node id order, so the listing stays stable.
    QSqlQuery q = m_db.query(QStringLiteral("select 结点标识, 结点标志, 结点名称 from 知识库表 "
                                            "where 父结点标识 = ? order by OrderID, 结点标识"),
                             {parentId});
    while (q.next())
        nodes.push_back({q.value(0).toInt(), q.value(1).toString(), q.value(2).toString()});
    return nodes;
}

std::optional<KnowledgeBase::NodeText> KnowledgeBase::getNodeText(int nodeId) const
{
    QSqlQuery q = m_db.query(
        QStringLiteral("select 结点描述, 结点标志 from 知识库表 where 结点标识 = ?"), {nodeId});
    // An unknown id gives nullopt rather than an empty text.
    if (!q.next())
        return std::nullopt;
    return NodeText{q.value(0).toString(), q.value(1).toString()};
}

int KnowledgeBase::appendNode(int parentId, const QString& name, const QString& tag) const
{
    // The new node goes after its siblings: with OrderIDs 1, 2 and 5 it gets 6, and through the
    // coalesce the first child of a parent gets 1.
    const int order = m_db.scalar(QStringLiteral("select coalesce(max(OrderID), 0) + 1 from 知识库表 "
                                                 "where 父结点标识 = ?"),
                                  {parentId})
                          .toInt();
    // The name is cut to 64 characters and the tag to one. The description starts as an empty
    // string and is filled later by updateNode.
    return static_cast<int>(m_db.insertRow(QStringLiteral("知识库表"), QStringLiteral("结点标识"),
                                           {{QStringLiteral("父结点标识"), parentId},
                                            {QStringLiteral("结点名称"), name.left(64)},
                                            {QStringLiteral("结点标志"), tag.left(1)},
                                            {QStringLiteral("结点描述"), QString()},
                                            {QStringLiteral("OrderID"), order}}));
}

int KnowledgeBase::insertCaseDiaNode(int parentId, const QString& name, const QString& tag,
                                     bool isCase) const
{
    int id = 0;
    m_db.inTransaction([&] {
        id = appendNode(parentId, name, tag);
        if (isCase) {
            appendNode(id, QStringLiteral("超声所见"), QStringLiteral("1"));
            appendNode(id, QStringLiteral("超声提示"), QStringLiteral("2"));
        }
    });
    return id;
}

void KnowledgeBase::deleteDiaNode(int nodeId) const
{
    m_db.inTransaction([&] {
        // Collect the subtree level by level, then remove it in one go.
        std::vector<int> all{nodeId};
        std::vector<int> level{nodeId};
        // Works breadth-first: each round queries the children of the previous round. The check
        // against all keeps a node already collected from being queued again, so parent links that
        // loop still end the walk.
        while (!level.empty()) {
            std::vector<int> next;
            for (int parent : level) {
                QSqlQuery q = m_db.query(
                    QStringLiteral("select 结点标识 from 知识库表 where 父结点标识 = ?"), {parent});
                while (q.next()) {
                    const int child = q.value(0).toInt();
                    if (std::find(all.begin(), all.end(), child) == all.end()) {
                        next.push_back(child);
                        all.push_back(child);
                    }
                }
            }
            level = std::move(next);
        }
        for (int id : all)
            m_db.execute(QStringLiteral("delete from 知识库表 where 结点标识 = ?"), {id});
    });
}

void KnowledgeBase::updateNode(int nodeId, const QString& text, const QString& name,
                               UpdateAction action) const
{
    m_db.inTransaction([&] {
        // Any action other than Name writes the description. Here the name is cut to 100
        // characters and the text to MaxTextLength.
        if (action == UpdateAction::Name)
            m_db.execute(QStringLiteral("update 知识库表 set 结点名称 = ? where 结点标识 = ?"),
                         {name.left(100), nodeId});
        else
            m_db.execute(QStringLiteral("update 知识库表 set 结点描述 = ? where 结点标识 = ?"),
                         {text.left(MaxTextLength), nodeId});
    });
}
