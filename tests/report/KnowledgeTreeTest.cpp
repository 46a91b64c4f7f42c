/*
 * Tests `KnowledgeTree`, with the tree page and the two report editors placed in a shown window.
 * Tree levels are loaded on first expansion, and until then a "NULL" placeholder child stands in
 * for them. Selecting a node with text fills the `TemplatePreview` `ScrollBox1`: one row per
 * `*`-separated line, choice words as labels that open a pick list, and a marker per row that
 * inserts it. Nodes are added through `addNode`, named by the `setAskName` hook (which returns
 * `m_name`), renamed in place and deleted after confirmation.
 */
#include "report/ui/KnowledgeTree.h"
#include "data/KnowledgeBase.h"
#include "report/ui/TFormInputText.h"
#include "report/ui/TemplatePreview.h"
#include "support/DbFixture.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// 肝胆 with a two-line findings phrase, an impression phrase and a normal report.
class KnowledgeTreeTest : public BackendTest
{
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        if (IsSkipped())
            return;
        const KnowledgeBase kb(m_db);
        m_part = kb.insertCaseDiaNode(0, QStringLiteral("肝胆"), QStringLiteral("C"), false);
        m_phrase =
            kb.insertCaseDiaNode(m_part, QStringLiteral("肝脏所见"), QStringLiteral("1"), false);
        kb.updateNode(m_phrase, QStringLiteral("肝脏大小@正常^增大@。*实质回声@均匀^增粗@。"), {},
                      KnowledgeBase::UpdateAction::Text);
        m_normal =
            kb.insertCaseDiaNode(m_part, QStringLiteral("肝脏正常"), QStringLiteral("N"), true);
        // The normal report, inserted with the flag true, already has its text children. The one
        // tagged "1" gets two rows and a group, and the other gets plain text.
        for (const auto& n : kb.getChild(m_normal))
            kb.updateNode(n.id,
                          n.tag == QLatin1String("1") ? QStringLiteral("肝脏@未见^可见@异常*第二行")
                                                      : QStringLiteral("肝脏未见异常"),
                          {}, KnowledgeBase::UpdateAction::Text);

        auto* layout = new QVBoxLayout(&m_window);
        m_page = new QWidget(&m_window);
        m_finding = new QPlainTextEdit(&m_window);
        m_diag = new QPlainTextEdit(&m_window);
        layout->addWidget(m_page, 3);
        layout->addWidget(m_finding, 1);
        layout->addWidget(m_diag, 1);
        m_tree = new KnowledgeTree(m_db, m_prompter, m_finding, m_diag, m_page, &m_window);
        m_tree->setAskName([this] { return m_name; });
        m_window.resize(420, 700);
        // The window is shown so that label geometry, wrapping and popup visibility are real.
        m_window.show();
        m_tree->FillKnowledgeTree();
    }
    QTreeWidgetItem* find(const QString& name)
    {
        return m_tree->TreeView1->findItems(name, Qt::MatchExactly | Qt::MatchRecursive).value(0);
    }
    void select(const QString& name) { m_tree->TreeView1->setCurrentItem(find(name)); }
    static QStringList names(const QTreeWidgetItem* item)
    {
        QStringList l;
        for (int i = 0; i < item->childCount(); ++i)
            l << item->child(i)->text(0);
        return l;
    }
    // The rows of the preview box, each the texts of its labels.
    QStringList rows()
    {
        // Labels are grouped by their y coordinate. `QMap` keeps the keys sorted, so the rows come
        // top to bottom, each the concatenated texts of the labels on it.
        QMap<int, QString> byTop;
        for (QLabel* w : m_tree->ScrollBox1->words())
            byTop[w->y()] += w->text();
        return byTop.values();
    }

    QWidget m_window;
    QWidget* m_page = nullptr;
    QPlainTextEdit* m_finding = nullptr;
    QPlainTextEdit* m_diag = nullptr;
    KnowledgeTree* m_tree = nullptr;
    RecordingPrompter m_prompter;
    std::optional<QString> m_name;
    int m_part = 0, m_phrase = 0, m_normal = 0;
};

TEST_P(KnowledgeTreeTest, LevelsLoadOnFirstExpansion)
{
    QTreeWidgetItem* part = find(QStringLiteral("肝胆"));
    ASSERT_NE(part, nullptr);
    // Before expansion, the body part holds only the placeholder.
    EXPECT_EQ(names(part), QStringList{QStringLiteral("NULL")});
    part->setExpanded(true);
    EXPECT_EQ(names(part), (QStringList{QStringLiteral("肝脏所见"), QStringLiteral("肝脏正常")}));
    EXPECT_EQ(KnowledgeTree::nodeData(find(QStringLiteral("肝脏所见"))).NodeTag, QLatin1Char('1'));
    // A phrase is a leaf: its expand button goes at the first expansion.
    QTreeWidgetItem* phrase = find(QStringLiteral("肝脏所见"));
    // A phrase also starts with the placeholder, which is removed when expansion finds no
    // children.
    EXPECT_EQ(phrase->childCount(), 1);
    phrase->setExpanded(true);
    EXPECT_EQ(phrase->childCount(), 0);
    // "取术语内容" only for nodes with text.
    select(QStringLiteral("肝胆"));
    EXPECT_FALSE(m_tree->MenuItemGetText->isVisible());
    select(QStringLiteral("肝脏所见"));
    EXPECT_TRUE(m_tree->MenuItemGetText->isVisible());
}

TEST_P(KnowledgeTreeTest, ThePreviewInsertsOneLineOrTheWholeText)
{
    find(QStringLiteral("肝胆"))->setExpanded(true);
    select(QStringLiteral("肝脏所见"));
    TemplatePreview* box = m_tree->ScrollBox1;
    // One marker for each of the two rows.
    EXPECT_EQ(box->markers().size(), 2);
    EXPECT_EQ(rows(),
              (QStringList{QStringLiteral("肝脏大小正常。"), QStringLiteral("实质回声均匀。")}));

    // A green word offers its alternatives; the picked one is what the marker inserts.
    QLabel* green = nullptr;
    for (QLabel* w : box->words())
        if (w->text() == QStringLiteral("均匀"))
            green = w;
    ASSERT_NE(green, nullptr);
    QTest::mouseClick(green, Qt::LeftButton);
    ASSERT_TRUE(box->pickList()->isVisible());
    EXPECT_EQ(box->pickList()->count(), 2);
    // Picking row 1 replaces 均匀 with 增粗 in the preview.
    box->pickListClick(1);
    EXPECT_FALSE(box->pickList()->isVisible());
    EXPECT_EQ(rows().value(1), QStringLiteral("实质回声增粗。"));
    QTest::mouseClick(box->markers().at(1), Qt::LeftButton);
    // The marker inserts its row plus a newline into the editor, and copies the row with CRLF to
    // the clipboard.
    EXPECT_EQ(m_finding->toPlainText(), QStringLiteral("实质回声增粗。\n"));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("实质回声增粗。\r\n"));

    // The whole normal report: each text into its editor, with the first alternatives.
    m_finding->clear();
    select(QStringLiteral("肝脏正常"));
    EXPECT_TRUE(m_tree->MenuItemGetText->isVisible());
    m_tree->MenuItemGetText->trigger();
    // Taking the whole text drops the `*`, joining both lines with the first alternatives; each
    // editor gets a trailing newline.
    EXPECT_EQ(m_finding->toPlainText(), QStringLiteral("肝脏未见异常第二行\n"));
    EXPECT_EQ(m_diag->toPlainText(), QStringLiteral("肝脏未见异常\n"));
}

TEST_P(KnowledgeTreeTest, ALongLineWrapsAndItsChoiceStaysGreenOnEveryRow)
{
    const QString longChoice = QString(60, QChar(u'长'));
    KnowledgeBase(m_db).updateNode(
        m_phrase, QStringLiteral("开头@") + longChoice + QStringLiteral("^短@结尾"), {},
        KnowledgeBase::UpdateAction::Text);
    find(QStringLiteral("肝胆"))->setExpanded(true);
    select(QStringLiteral("肝脏所见"));
    QList<QLabel*> choiceParts;
    for (QLabel* w : m_tree->ScrollBox1->words()) {
        // `right()` is inclusive, hence the +1. Every label must end at least 20 pixels short of
        // the viewport's right edge.
        EXPECT_LE(w->geometry().right(), m_tree->ScrollBox1->viewport()->width() - 20 + 1)
            << w->text().toStdString();
        if (w->text().startsWith(QChar(u'长')))
            choiceParts << w;
    }
    // The 60-character group wraps, so its text is split over several labels; each piece must
    // still look and act as a choice.
    ASSERT_GE(choiceParts.size(), 2);
    for (QLabel* part : choiceParts) {
        EXPECT_TRUE(part->font().underline());
        EXPECT_EQ(part->cursor().shape(), Qt::PointingHandCursor);
    }
    QTest::mouseClick(choiceParts.last(), Qt::LeftButton);
    EXPECT_TRUE(m_tree->ScrollBox1->pickList()->isVisible());
}

TEST_P(KnowledgeTreeTest, ThePreviewKeepsFiveRowsAndItsPickListIsSeenWhole)
{
    QStringList many;
    for (int i = 1; i <= 12; ++i)
        many << QStringLiteral("第%1种").arg(i);
    // Twelve alternatives make a pick list taller than a row, and the group appears on the first
    // row and the last of seven.
    const QString group = QStringLiteral("@") + many.join(u'^') + QStringLiteral("@");
    // Seven rows; the same choice group on the first and on the last.
    KnowledgeBase(m_db).updateNode(
        m_phrase,
        QStringLiteral("甲") + group + QStringLiteral("*乙*丙*丁*戊*己*庚") + group, {},
        KnowledgeBase::UpdateAction::Text);
    find(QStringLiteral("肝胆"))->setExpanded(true);
    select(QStringLiteral("肝脏所见"));
    TemplatePreview* box = m_tree->ScrollBox1;
    // The splitter pulled as far towards the preview as it goes.
    m_page->findChild<QSplitter*>(QStringLiteral("Splitter1"))->setSizes({10000, 1});
    QApplication::processEvents();
    EXPECT_GE(box->viewport()->height(), 5 * TemplatePreview::RowHeight);

    QList<QLabel*> greens;
    for (QLabel* w : box->words())
        if (w->text() == many.first())
            greens << w;
    ASSERT_EQ(greens.size(), 2);
    // Each group is scrolled into view and clicked. Its list must lie wholly inside the viewport,
    // whichever row the word is on.
    for (QLabel* green : greens) {
        box->ensureWidgetVisible(green);
        QApplication::processEvents();
        QTest::mouseClick(green, Qt::LeftButton);
        QListWidget* list = box->pickList();
        ASSERT_TRUE(list->isVisible());
        const QRect shown(list->mapTo(box->viewport(), QPoint(0, 0)), list->size());
        EXPECT_TRUE(box->viewport()->rect().contains(shown))
            << "row at " << green->y() << ": list " << shown.y() << "+" << shown.height()
            << " in " << box->viewport()->height();
    }
}

// A phrase of one short row: its list opens whole below it, not cut by the short canvas.
TEST_P(KnowledgeTreeTest, AShortPhrasesPickListOpensWhole)
{
    KnowledgeBase(m_db).updateNode(
        m_phrase, QStringLiteral("肝脏@正常^增大^缩小^形态失常^回声增强^回声减低@"), {},
        KnowledgeBase::UpdateAction::Text);
    find(QStringLiteral("肝胆"))->setExpanded(true);
    select(QStringLiteral("肝脏所见"));
    TemplatePreview* box = m_tree->ScrollBox1;
    QLabel* green = nullptr;
    for (QLabel* w : box->words())
        if (w->text() == QStringLiteral("正常"))
            green = w;
    ASSERT_NE(green, nullptr);
    QTest::mouseClick(green, Qt::LeftButton);
    QListWidget* list = box->pickList();
    ASSERT_TRUE(list->isVisible());
    EXPECT_GT(list->y(), green->y()); // below the word
    const QRect shown(list->mapTo(box->viewport(), QPoint(0, 0)), list->size());
    EXPECT_TRUE(box->viewport()->rect().contains(shown));
    // The list also stays inside its parent widget, not merely inside the viewport.
    EXPECT_TRUE(list->parentWidget()->rect().contains(list->geometry()));
}

TEST_P(KnowledgeTreeTest, NodesAreAddedRenamedAndDeletedThroughTheProcedures)
{
    const KnowledgeBase kb(m_db);
    select(QStringLiteral("肝胆"));
    m_name = std::nullopt; // cancelled: nothing added
    // With `m_name` empty the add is dropped, and 肝胆 keeps two children.
    m_tree->addNode(QLatin1Char('C'), false);
    EXPECT_EQ(kb.getChild(m_part).size(), 2u);

    m_name = QStringLiteral("胆囊");
    // The new node is appended last, both in the database and under 肝胆, and becomes the current
    // item.
    m_tree->addNode(QLatin1Char('C'), false);
    QTreeWidgetItem* part = find(QStringLiteral("肝胆"));
    EXPECT_EQ(names(part), (QStringList{QStringLiteral("肝脏所见"), QStringLiteral("肝脏正常"),
                                        QStringLiteral("胆囊")}));
    EXPECT_EQ(kb.getChild(m_part).back().name, QStringLiteral("胆囊"));
    EXPECT_EQ(m_tree->TreeView1->currentItem()->text(0), QStringLiteral("胆囊"));

    // A normal report comes with the two text nodes the procedure made.
    m_name = QStringLiteral("胆囊正常");
    // Adding a report with the flag true also creates its findings and impression children, listed
    // on expansion.
    m_tree->addNode(QLatin1Char('N'), true);
    QTreeWidgetItem* report = find(QStringLiteral("胆囊正常"));
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(KnowledgeTree::nodeData(report).NodeTag, QLatin1Char('N'));
    report->setExpanded(true);
    EXPECT_EQ(names(report), (QStringList{QStringLiteral("超声所见"), QStringLiteral("超声提示")}));

    // Renaming in place; an empty name keeps the old one.
    m_tree->TreeView1->setCurrentItem(report);
    m_tree->MenuItemRenameClick();
    auto* editor = m_tree->TreeView1->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("胆囊未见异常"));
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents(); // the view commits the editor's text afterwards
    EXPECT_EQ(report->text(0), QStringLiteral("胆囊未见异常"));
    const int reportId = KnowledgeTree::nodeData(report).NodeId;
    QString stored;
    // The report is 胆囊's child, and 胆囊 is the newest child of 肝胆, so its stored name is looked up
    // there.
    for (const auto& n : kb.getChild(kb.getChild(m_part).back().id))
        if (n.id == reportId)
            stored = n.name;
    EXPECT_EQ(stored, QStringLiteral("胆囊未见异常"));
    m_tree->MenuItemRenameClick();
    editor = m_tree->TreeView1->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    // A blank name is ignored, and the item keeps 胆囊未见异常.
    editor->setText(QStringLiteral("  "));
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents(); // the view commits the editor's text afterwards
    EXPECT_EQ(report->text(0), QStringLiteral("胆囊未见异常"));

    // Deleting asks, then takes the subtree from the database and the tree.
    select(QStringLiteral("胆囊"));
    // The first delete is declined and nothing changes. The second is confirmed, and it removes
    // 胆囊, the report under it and the report's texts.
    m_prompter.answers = {false, true};
    m_tree->MenuItemDeleteTypeClick();
    EXPECT_NE(find(QStringLiteral("胆囊")), nullptr);
    m_tree->MenuItemDeleteTypeClick();
    EXPECT_EQ(find(QStringLiteral("胆囊")), nullptr);
    EXPECT_EQ(kb.getChild(m_part).size(), 2u);
    EXPECT_FALSE(kb.getNodeText(reportId).has_value());
    EXPECT_EQ(m_prompter.texts(),
              (QStringList{QStringLiteral("确定要删除该节点和所有子节点吗？"),
                           QStringLiteral("确定要删除该节点和所有子节点吗？")}));
}

USWS_ON_EVERY_BACKEND(KnowledgeTreeTest);

TEST(TFormInputText, AnEmptyNameIsRefusedAndTheWindowStays)
{
    RecordingPrompter prompter;
    TFormInputText w(prompter);
    w.show();
    // Accepting with an empty `Edit1` shows an error and keeps the dialog open; after a name is
    // entered, `accept` closes it as Accepted.
    w.accept();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(prompter.texts(), QStringList{QStringLiteral("请输入正确信息")});
    EXPECT_EQ(prompter.shown[0].icon, Prompter::Icon::Error);
    w.Edit1->setText(QStringLiteral("甲状腺"));
    w.accept();
    EXPECT_EQ(w.result(), QDialog::Accepted);
}

} // namespace
