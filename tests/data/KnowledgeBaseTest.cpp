/*
 * Checks KnowledgeBase, a tree of knowledge nodes whose top level hangs under id 0. Nodes are
 * added and listed in insertion order. Adding a node with the last flag true also adds two
 * children, tagged 1 and 2. updateNode changes either the text or the name of a node, and deleting
 * a node removes its whole subtree.
 */
#include "support/DbFixture.h"
#include "data/KnowledgeBase.h"

namespace {

class KnowledgeBaseTest : public BackendTest
{
protected:
    // names turns each node into "tag:name" so that whole child lists can be compared at once.
    QStringList names(const std::vector<KnowledgeBase::Node>& nodes)
    {
        QStringList l;
        for (const auto& n : nodes)
            l << n.tag + QLatin1Char(':') + n.name;
        return l;
    }
};

TEST_P(KnowledgeBaseTest, NodesAreAddedListedInOrderUpdatedAndRemovedWithTheirSubtree)
{
    const KnowledgeBase kb(m_db);
    // A new database has no top-level nodes.
    EXPECT_TRUE(kb.getChild(0).empty());
    const int liver = kb.insertCaseDiaNode(0, QStringLiteral("肝胆胰脾"), QStringLiteral("C"), false);
    const int thyroid = kb.insertCaseDiaNode(0, QStringLiteral("甲状腺"), QStringLiteral("C"), false);
    EXPECT_EQ(names(kb.getChild(0)), (QStringList{QStringLiteral("C:肝胆胰脾"), QStringLiteral("C:甲状腺")}));

    // A normal report comes with its findings and impression children.
    const int normal = kb.insertCaseDiaNode(liver, QStringLiteral("肝脏正常"), QStringLiteral("N"), true);
    const int phrase = kb.insertCaseDiaNode(liver, QStringLiteral("常用所见"), QStringLiteral("1"), false);
    EXPECT_EQ(names(kb.getChild(liver)), (QStringList{QStringLiteral("N:肝脏正常"), QStringLiteral("1:常用所见")}));
    // The normal node got its two children without any further insert.
    const auto texts = kb.getChild(normal);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].tag, QStringLiteral("1"));
    EXPECT_EQ(texts[1].tag, QStringLiteral("2"));

    // The Text action sets only the text, so the empty name argument is not used; the Name action
    // below works the other way round.
    kb.updateNode(texts[0].id, QStringLiteral("肝脏大小正常*实质回声@均匀^欠均匀@"), QString(),
                  KnowledgeBase::UpdateAction::Text);
    kb.updateNode(normal, QString(), QStringLiteral("肝脏未见异常"), KnowledgeBase::UpdateAction::Name);
    const auto text = kb.getNodeText(texts[0].id);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->text, QStringLiteral("肝脏大小正常*实质回声@均匀^欠均匀@"));
    EXPECT_EQ(text->tag, QStringLiteral("1"));
    EXPECT_EQ(kb.getChild(liver).front().name, QStringLiteral("肝脏未见异常"));
    // An unknown id gives an empty optional.
    EXPECT_FALSE(kb.getNodeText(99999).has_value());

    kb.deleteDiaNode(liver);
    EXPECT_EQ(names(kb.getChild(0)), (QStringList{QStringLiteral("C:甲状腺")}));
    // Every node in the deleted subtree is gone, down to the two text children, while the sibling
    // top-level node remains.
    for (int id : {liver, normal, phrase, texts[0].id, texts[1].id})
        EXPECT_FALSE(kb.getNodeText(id).has_value()) << id;
    EXPECT_TRUE(kb.getNodeText(thyroid).has_value());
}

USWS_ON_EVERY_BACKEND(KnowledgeBaseTest);

} // namespace
