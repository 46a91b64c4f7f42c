/*
 * Exercises the template manager window `TFrmDiagModal` and `DiagTemplates` on every backend by
 * calling the window's slots directly and checking both the widgets and the rows in 知识库表.
 * `DiagModalTest`'s fixture seeds a small tree: body parts under parent 0, categories under a body
 * part, and templates under a category. Each template has text children tagged "1" for findings
 * and "2" for impression. The stored text marks a choice group as `@a^b@`, while the memos show it
 * as `[a|b]`. `RecordingPrompter` collects every message, and `m_answer` is what the window's ask
 * hook returns. `DemoLibraryTest` then checks that every template of the demo library survives the
 * conversion between the two forms.
 */
#include "data/KnowledgeBase.h"
#include "report/DiagTemplates.h"
#include "report/ui/SegmentEditors.h"
#include "report/ui/TFrmDiagModal.h"
#include "support/DbFixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Two body parts; 肝胆 has the categories 正常 and 病变, 正常 two templates, the second of
// which lists its impression node first.
class DiagModalTest : public BackendTest
{
protected:
    // Of the three templates, 肝脏正常 is inserted with the last flag true, and `setTexts` then finds
    // its text children through `getChild`. 胆囊正常 is inserted with false and gets its two children
    // by hand, so their order is under the test's control.
    void SetUp() override
    {
        BackendTest::SetUp();
        // A skipped backend has no usable database, so nothing may be inserted.
        if (IsSkipped())
            return;
        const KnowledgeBase kb(m_db);
        m_liver = kb.insertCaseDiaNode(0, QStringLiteral("肝胆"), QStringLiteral("C"), false);
        m_thyroid = kb.insertCaseDiaNode(0, QStringLiteral("甲状腺"), QStringLiteral("C"), false);
        m_normal =
            kb.insertCaseDiaNode(m_liver, QStringLiteral("正常"), QStringLiteral("C"), false);
        m_lesion =
            kb.insertCaseDiaNode(m_liver, QStringLiteral("病变"), QStringLiteral("C"), false);
        m_first =
            kb.insertCaseDiaNode(m_normal, QStringLiteral("肝脏正常"), QStringLiteral("N"), true);
        setTexts(m_first, QStringLiteral("肝脏大小@正常^增大@，回声@均匀^欠均匀@。"),
                 QStringLiteral("肝脏@未见异常^脂肪肝@"));
        m_reversed =
            kb.insertCaseDiaNode(m_normal, QStringLiteral("胆囊正常"), QStringLiteral("N"), false);
        // Inserted before the findings node, so `getChild` returns the impression first; the
        // saving test relies on this reversed order.
        const int diag = kb.insertCaseDiaNode(m_reversed, QStringLiteral("超声提示"),
                                              QStringLiteral("2"), false);
        const int finding = kb.insertCaseDiaNode(m_reversed, QStringLiteral("超声所见"),
                                                 QStringLiteral("1"), false);
        kb.updateNode(diag, QStringLiteral("胆囊未见异常"), {}, KnowledgeBase::UpdateAction::Text);
        kb.updateNode(finding, QStringLiteral("胆囊壁@光滑^毛糙@"), {},
                      KnowledgeBase::UpdateAction::Text);
        kb.insertCaseDiaNode(m_normal, QStringLiteral("脾脏正常"), QStringLiteral("T"), true);
    }
    // Each child tagged "1" receives `finding`, and every other child receives `diag`, whatever
    // its tag.
    void setTexts(int templateId, const QString& finding, const QString& diag)
    {
        const KnowledgeBase kb(m_db);
        for (const auto& n : kb.getChild(templateId))
            kb.updateNode(n.id, n.tag == QLatin1String("1") ? finding : diag, {},
                          KnowledgeBase::UpdateAction::Text);
    }
    // Returns the text of the first child carrying `tag`, or an empty string if no child carries
    // it.
    QString textOf(int templateId, const QString& tag)
    {
        const KnowledgeBase kb(m_db);
        for (const auto& n : kb.getChild(templateId))
            if (n.tag == tag)
                return kb.getNodeText(n.id)->text;
        return {};
    }
    std::unique_ptr<TFrmDiagModal> window(TFrmDiagModal::Deliver deliver = {})
    {
        auto w = std::make_unique<TFrmDiagModal>(m_db, m_prompter, std::move(deliver));
        // The same `m_answer` is returned for any question, so a test sets it before an action
        // that asks for a name.
        w->setAsk([this](const QString&) { return m_answer; });
        return w;
    }
    static QTreeWidgetItem* find(QTreeWidget* tree, const QString& name)
    {
        // The search runs through every level, so a name must be unique in the whole tree to hit
        // the intended item; no match gives nullptr.
        return tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive).value(0);
    }
    static QStringList names(QTreeWidget* tree, QTreeWidgetItem* parent = nullptr)
    {
        QStringList l;
        // A null parent lists the top level of the tree.
        const int n = parent ? parent->childCount() : tree->topLevelItemCount();
        for (int i = 0; i < n; ++i)
            l << (parent ? parent->child(i) : tree->topLevelItem(i))->text(0);
        return l;
    }
    void open(TFrmDiagModal& w, const QString& category, const QString& name)
    {
        // The category is selected first, because that fills `tvwDiag`; only then can the template
        // be found in it.
        w.lstBoypart->setCurrentItem(find(w.lstBoypart, category));
        w.tvwDiag->setCurrentItem(find(w.tvwDiag, name));
    }
    // Makes every update of one node fail, as a broken connection or a lock would.
    void failUpdatesOf(int id)
    {
        // Postgres needs a trigger function, while SQLite raises inside the trigger body. On both,
        // any UPDATE of the row whose 结点标识 is `id` aborts with an error.
        if (m_db.kind() == DbKind::Postgres) {
            m_db.execute(QStringLiteral("create function usws_refuse() returns trigger as $$ begin "
                                        "raise exception 'refused'; end $$ language plpgsql"));
            m_db.execute(
                QStringLiteral("create trigger refuse before update on 知识库表 for each row "
                               "when (new.结点标识 = %1) execute function usws_refuse()")
                    .arg(id));
        } else {
            m_db.execute(
                QStringLiteral(
                    "create trigger refuse before update on 知识库表 when new.结点标识 = %1 "
                    "begin select raise(abort, 'refused'); end")
                    .arg(id));
        }
    }
    std::vector<int> orderOf(int parent)
    {
        std::vector<int> ids;
        // The ids come in `getChild` order, which the reorder tests treat as the stored display
        // order.
        for (const auto& n : KnowledgeBase(m_db).getChild(parent))
            ids.push_back(n.id);
        return ids;
    }

    RecordingPrompter m_prompter;
    std::optional<QString> m_answer;
    int m_liver = 0, m_thyroid = 0, m_normal = 0, m_lesion = 0, m_first = 0, m_reversed = 0;
};

TEST_P(DiagModalTest, TreesShowBodyPartsCategoriesAndTemplates)
{
    auto w = window();
    // Body parts sit at the top level, with their categories as children.
    EXPECT_EQ(names(w->lstBoypart),
              (QStringList{QStringLiteral("肝胆"), QStringLiteral("甲状腺")}));
    EXPECT_EQ(names(w->lstBoypart, w->lstBoypart->topLevelItem(0)),
              (QStringList{QStringLiteral("正常"), QStringLiteral("病变")}));
    EXPECT_EQ(w->txtBoydyItem->text(), QStringLiteral("肝胆")); // the first node is selected
    // Selecting a category lists its templates in insertion order, and the category's `ParentId`
    // points back at its body part.
    w->lstBoypart->setCurrentItem(find(w->lstBoypart, QStringLiteral("正常")));
    EXPECT_EQ(w->txtDiaTitle->text(), QStringLiteral("正常"));
    EXPECT_EQ(names(w->tvwDiag),
              (QStringList{QStringLiteral("肝脏正常"), QStringLiteral("胆囊正常"),
                           QStringLiteral("脾脏正常")}));
    EXPECT_EQ(TFrmDiagModal::nodeData(find(w->lstBoypart, QStringLiteral("正常"))).ParentId,
              m_liver);
}

TEST_P(DiagModalTest, SavingWritesTheStoredFormAndShowsTheBracketsAgain)
{
    auto w = window();
    open(*w, QStringLiteral("正常"), QStringLiteral("肝脏正常"));
    EXPECT_EQ(w->txtFinding->toPlainText(),
              QStringLiteral("肝脏大小[正常|增大]，回声[均匀|欠均匀]。"));
    EXPECT_EQ(w->txtDiag->toPlainText(), QStringLiteral("肝脏[未见异常|脂肪肝]"));
    // The state is 1 once a template is loaded and before anything has been taken; the taking test
    // sees 2 after F12.
    EXPECT_EQ(w->takeOverState(), 1);

    // The label's example, and a second line that must survive the memo.
    w->txtFinding->setPlainText(QStringLiteral("大中小[大|中|小]*CDFI：[未见|可见]异常血流"));
    w->txtDiag->setPlainText(QStringLiteral("[无|有]异常"));
    // Each bracket group is rewritten as an @ group: `[大|中|小]` becomes `@大^中^小@`. The `*` passes
    // through unchanged in both forms.
    w->btnSaveClick();
    EXPECT_EQ(textOf(m_first, QStringLiteral("1")),
              QStringLiteral("大中小@大^中^小@*CDFI：@未见^可见@异常血流"));
    EXPECT_EQ(textOf(m_first, QStringLiteral("2")), QStringLiteral("@无^有@异常"));
    // After saving, the memo shows the bracket form again, rebuilt from what was stored.
    EXPECT_EQ(w->txtFinding->toPlainText(),
              QStringLiteral("大中小[大|中|小]*CDFI：[未见|可见]异常血流"));

    // A template whose impression node comes first keeps each text in its own memo and node.
    open(*w, QStringLiteral("正常"), QStringLiteral("胆囊正常"));
    EXPECT_EQ(w->txtFinding->toPlainText(), QStringLiteral("胆囊壁[光滑|毛糙]"));
    EXPECT_EQ(w->txtDiag->toPlainText(), QStringLiteral("胆囊未见异常"));
    // Only the findings memo changes. It must land in the child tagged "1" even though that child
    // comes second.
    w->txtFinding->setPlainText(QStringLiteral("胆囊壁[光滑|毛糙|增厚]"));
    w->btnSaveClick();
    EXPECT_EQ(textOf(m_reversed, QStringLiteral("1")), QStringLiteral("胆囊壁@光滑^毛糙^增厚@"));
    EXPECT_EQ(textOf(m_reversed, QStringLiteral("2")), QStringLiteral("胆囊未见异常"));
    // A successful save shows no message at all.
    EXPECT_TRUE(m_prompter.texts().isEmpty());
}

TEST_P(DiagModalTest, SavingRefusesWhatTheStoredFormCannotHold)
{
    auto w = window();
    // Each of the three refused saves leaves exactly one message, in this order: no template, a
    // forbidden character, and too long.
    w->btnSaveClick(); // nothing loaded
    open(*w, QStringLiteral("正常"), QStringLiteral("肝脏正常"));
    w->txtFinding->setPlainText(QStringLiteral("联系 a@b"));
    w->btnSaveClick();
    // One character more than the 3000 named in the message.
    w->txtFinding->setPlainText(QString(3001, QLatin1Char('x')));
    w->btnSaveClick();
    EXPECT_EQ(
        m_prompter.texts(),
        (QStringList{
            QStringLiteral("请先在模板列表中选择一个模板！"),
            QStringLiteral("模板中不能使用字符“@”，下拉词条中也不能使用“^”，请改用其他字符。"),
            QStringLiteral("模板太长：超声所见和超声提示各最多 3000 个字符，请缩短后再保存。")}));
    // None of the refused saves touched the stored findings.
    EXPECT_EQ(textOf(m_first, QStringLiteral("1")),
              QStringLiteral("肝脏大小@正常^增大@，回声@均匀^欠均匀@。"));
}

TEST_P(DiagModalTest, TakingTwiceDeliversTheStoredTextsIntoTheEditors)
{
    // Hosts the two editors that receive a take; the panel is shown so that the pick list popup
    // can become visible.
    QWidget panel;
    auto* layout = new QVBoxLayout(&panel);
    auto* finding = new QPlainTextEdit(&panel);
    auto* diag = new QPlainTextEdit(&panel);
    layout->addWidget(finding);
    layout->addWidget(diag);
    SegmentEditors editors(finding, &panel, diag, &panel);
    panel.resize(600, 400);
    panel.show();
    // The deliver callback hands the parsed findings and impression segments to `SegmentEditors`.
    auto w =
        window([&editors](const SegmentList& f, const SegmentList& d) { editors.deliver(f, d); });

    // With nothing loaded the editors keep what the doctor wrote.
    finding->setPlainText(QStringLiteral("已写的所见"));
    w->btnGetInfoClick();
    EXPECT_EQ(finding->toPlainText(), QStringLiteral("已写的所见"));
    EXPECT_EQ(m_prompter.texts(), QStringList{QStringLiteral("请先在模板列表中选择一个模板！")});

    open(*w, QStringLiteral("正常"), QStringLiteral("肝脏正常"));
    w->show();
    w->activateWindow();
    // F12 only reaches the window while it is active; without this wait the key press could be
    // lost.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    QTest::keyClick(w.get(), Qt::Key_F12);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->takeOverState(), 2);
    // Each group is delivered with its first alternative, here 正常 and 均匀.
    EXPECT_EQ(finding->toPlainText(), QStringLiteral("肝脏大小正常，回声均匀。"));
    EXPECT_EQ(diag->toPlainText(), QStringLiteral("肝脏未见异常"));

    // A pick in the editor, an unsaved change in the memo: neither reaches the next taking.
    QTextCursor c = finding->textCursor();
    // Position 5 falls inside 正常, at offsets 4 to 5 of 肝脏大小正常…, so clicking there opens that
    // group's pick list; row 1 is 增大.
    c.setPosition(5);
    QTest::mouseClick(finding->viewport(), Qt::LeftButton, {}, finding->cursorRect(c).center());
    ASSERT_TRUE(editors.RzListBox1->isVisible());
    editors.RzListBox1->setCurrentRow(1);
    editors.RzListBox1Click();
    EXPECT_EQ(finding->toPlainText(), QStringLiteral("肝脏大小增大，回声均匀。"));
    w->show();
    w->txtFinding->setPlainText(QStringLiteral("未保存"));
    // The second take redelivers the stored text: the pick made in the editor is replaced, and the
    // unsaved memo edit is dropped as the memo is reloaded.
    w->btnGetInfoClick();
    EXPECT_EQ(finding->toPlainText(), QStringLiteral("肝脏大小正常，回声均匀。"));
    EXPECT_EQ(w->txtFinding->toPlainText(),
              QStringLiteral("肝脏大小[正常|增大]，回声[均匀|欠均匀]。"));
    const auto& delivered = *editors.segments(SegmentEditors::Which::Finding);
    EXPECT_EQ(delivered.size(), 6u);
    // Index 2 is the first choice group, and it still holds both alternatives after delivery.
    EXPECT_EQ(delivered[2].Choices, (QStringList{QStringLiteral("正常"), QStringLiteral("增大")}));
}

TEST_P(DiagModalTest, AFailingStatementInsideAReorderLeavesTheOldOrder)
{
    // The fixture gives 正常 three templates.
    const std::vector<int> before = orderOf(m_normal);
    ASSERT_EQ(before.size(), 3u);
    failUpdatesOf(before[0]); // the last statement of the new order
    // Reversing the order updates `before[0]` last, so earlier updates have already run when the
    // trigger aborts; the unchanged order afterwards shows that they were undone.
    EXPECT_THROW(DiagTemplates(m_db).reorder({before[2], before[1], before[0]}), DbError);
    EXPECT_EQ(orderOf(m_normal), before);

    // In the window: the drag is refused and the list shows the order that is stored.
    auto w = window();
    w->lstBoypart->setCurrentItem(find(w->lstBoypart, QStringLiteral("正常")));
    // The drop fails on the same trigger. It must produce one error prompt, and the tree must be
    // rebuilt from the stored order.
    w->tvwDiagDragDrop(find(w->tvwDiag, QStringLiteral("脾脏正常")),
                       find(w->tvwDiag, QStringLiteral("肝脏正常")));
    ASSERT_EQ(m_prompter.shown.size(), 1u);
    EXPECT_EQ(m_prompter.shown[0].icon, Prompter::Icon::Error);
    EXPECT_EQ(names(w->tvwDiag),
              (QStringList{QStringLiteral("肝脏正常"), QStringLiteral("胆囊正常"),
                           QStringLiteral("脾脏正常")}));
    EXPECT_EQ(orderOf(m_normal), before);

    // Without the failure the same drag is stored.
    m_db.execute(QStringLiteral("drop trigger refuse") +
                 (m_db.kind() == DbKind::Postgres ? QStringLiteral(" on 知识库表") : QString()));
    // Dropping 脾脏正常 onto 肝脏正常 puts the dragged template at the target's place and shifts the
    // others down, giving `{before[2], before[0], before[1]}`.
    w->tvwDiagDragDrop(find(w->tvwDiag, QStringLiteral("脾脏正常")),
                       find(w->tvwDiag, QStringLiteral("肝脏正常")));
    EXPECT_EQ(orderOf(m_normal), (std::vector<int>{before[2], before[0], before[1]}));
}

TEST_P(DiagModalTest, CategoriesMoveAndBodyPartsAreReordered)
{
    auto w = window();
    // A category dropped on another body part moves there, in the database and the tree.
    w->lstBoypartDragDrop(find(w->lstBoypart, QStringLiteral("病变")),
                          find(w->lstBoypart, QStringLiteral("甲状腺")));
    EXPECT_EQ(orderOf(m_thyroid), std::vector<int>{m_lesion});
    EXPECT_EQ(names(w->lstBoypart, find(w->lstBoypart, QStringLiteral("甲状腺"))),
              QStringList{QStringLiteral("病变")});
    EXPECT_EQ(TFrmDiagModal::nodeData(find(w->lstBoypart, QStringLiteral("病变"))).ParentId,
              m_thyroid);
    // Onto a category of another body part: nothing happens.
    w->lstBoypartDragDrop(find(w->lstBoypart, QStringLiteral("病变")),
                          find(w->lstBoypart, QStringLiteral("正常")));
    EXPECT_EQ(orderOf(m_thyroid), std::vector<int>{m_lesion});

    // 上移 is kept; the order panel stores the body parts' order.
    w->lstBoypart->setCurrentItem(find(w->lstBoypart, QStringLiteral("甲状腺")));
    // Moving 甲状腺 up at the top level swaps the two body parts under parent 0.
    w->MoveUp();
    EXPECT_EQ(orderOf(0), (std::vector<int>{m_thyroid, m_liver}));
    // The order panel only shows after `ModifyOrder`. Dragging 肝胆 onto 甲状腺 puts it first, and
    // `btnFinishClick` stores the order, hides the panel and rebuilds the main list.
    w->ModifyOrder();
    EXPECT_TRUE(w->pnlModifyOrder->isVisibleTo(w.get()));
    w->trvwBoypartOrderDragDrop(find(w->trvwBoypartOrder, QStringLiteral("肝胆")),
                                find(w->trvwBoypartOrder, QStringLiteral("甲状腺")));
    w->btnFinishClick();
    EXPECT_FALSE(w->pnlModifyOrder->isVisibleTo(w.get()));
    EXPECT_EQ(orderOf(0), (std::vector<int>{m_liver, m_thyroid}));
    EXPECT_EQ(names(w->lstBoypart),
              (QStringList{QStringLiteral("肝胆"), QStringLiteral("甲状腺")}));
}

TEST_P(DiagModalTest, AddingDeletingAndRenamingValidateFirst)
{
    auto w = window();
    auto select = [&](const QString& name) {
        w->lstBoypart->setCurrentItem(find(w->lstBoypart, name));
    };
    // Each row is an action and the one error it must raise. The rows run in order on one window,
    // so a row that sets no selection acts on whatever the previous row left selected.
    const struct
    {
        std::function<void()> act;
        const char16_t* message;
    } refusals[] = {
        {[&] {
             // Blank names are refused like empty ones.
             w->txtBoydyItem->setText(QStringLiteral("  "));
             w->btnAddBoydyItemClick();
         },
         u"请填写检查部位名称！"},
        {[&] {
             // 正常 exists only as a category, yet it is refused as a body part name.
             w->txtBoydyItem->setText(QStringLiteral("正常"));
             w->btnAddBoydyItemClick();
         },
         u"该检查部位已经存在！"},
        {[&] {
             w->txtDiaTitle->setText(QString());
             w->btnAddDiaTitleClick();
         },
         u"请填写模板分类名称！"},
        {[&] {
             // A category can only be added under a body part, not under another category.
             select(QStringLiteral("正常"));
             w->txtDiaTitle->setText(QStringLiteral("新"));
             w->btnAddDiaTitleClick();
         },
         u"请选择正确的检查部位节点！"},
        {[&] {
             w->lstBoypart->setCurrentItem(nullptr);
             w->txtDiaTitle->setText(QStringLiteral("新"));
             w->btnAddDiaTitleClick();
         },
         u"请选择一个检查部位！"},
        {[&] {
             select(QStringLiteral("肝胆"));
             w->txtDiaTitle->setText(QStringLiteral("病变"));
             w->btnAddDiaTitleClick();
         },
         u"该模板分类名称已经存在！"},
        {[&] {
             // A template needs a category selected; a body part alone is refused.
             select(QStringLiteral("肝胆"));
             w->btnAddDiagItemClick();
         },
         u"请选择正确的检查部位或大分类节点！"},
        {[&] {
             select(QStringLiteral("正常"));
             w->txtModalItem->clear();
             w->btnAddDiagItemClick();
         },
         u"请填写模板名称！"},
        {[&] {
             select(QStringLiteral("正常"));
             // The trailing space does not make the name new; it still matches 肝脏正常.
             w->txtModalItem->setText(QStringLiteral("肝脏正常 "));
             w->btnAddDiagItemClick();
         },
         u"该模板名称已经存在！"},
        {[&] {
             select(QStringLiteral("正常"));
             w->btnDelBoydyItemClick();
         },
         u"请选择检查部位名称！"},
        {[&] {
             // Deleting a category needs a category selected, whatever `txtDiaTitle` holds.
             select(QStringLiteral("肝胆"));
             w->txtDiaTitle->setText(QStringLiteral("正常"));
             w->btnDeleteDiaTitleClick();
         },
         u"请选择待删除的模板分类！"},
        {[&] {
             w->tvwDiag->setCurrentItem(nullptr);
             w->lstBoypart->setCurrentItem(nullptr);
             w->RenameNode(w->lstBoypart);
         },
         u"请选择一个节点！"},
    };
    // None of the refused actions may add or remove a row.
    const int rows = m_db.scalar(QStringLiteral("select count(*) from 知识库表")).toInt();
    for (const auto& r : refusals) {
        m_prompter.shown.clear();
        r.act();
        // Only error-icon messages count, so a confirmation question asked along the way would not
        // spoil the comparison.
        const QStringList errors = [&] {
            QStringList l;
            for (const auto& s : m_prompter.shown)
                if (s.icon == Prompter::Icon::Error)
                    l << s.text;
            return l;
        }();
        EXPECT_EQ(errors, QStringList{QString::fromUtf16(r.message)});
    }
    EXPECT_EQ(m_db.scalar(QStringLiteral("select count(*) from 知识库表")).toInt(), rows);

    // Adding a template creates its two text nodes; renaming asks for the name.
    select(QStringLiteral("病变"));
    w->txtModalItem->setText(QStringLiteral("脂肪肝"));
    // The new template gets its two text children straight away.
    w->btnAddDiagItemClick();
    QTreeWidgetItem* added = find(w->tvwDiag, QStringLiteral("脂肪肝"));
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(KnowledgeBase(m_db).getChild(TFrmDiagModal::nodeData(added).NodeId).size(), 2u);
    w->tvwDiag->setCurrentItem(added);
    m_answer = QStringLiteral("轻度脂肪肝");
    // The rename takes `m_answer` as the new name. 脂肪肝 is 病变's only child, so `front()` is the
    // renamed row.
    w->RenameNode(w->tvwDiag);
    EXPECT_EQ(KnowledgeBase(m_db).getChild(m_lesion).front().name, QStringLiteral("轻度脂肪肝"));
    EXPECT_EQ(added->text(0), QStringLiteral("轻度脂肪肝"));

    // Deleting a body part takes its categories, templates and texts along: no orphans.
    m_prompter.answers = {true};
    select(QStringLiteral("肝胆"));
    w->btnDelBoydyItemClick();
    EXPECT_EQ(names(w->lstBoypart), QStringList{QStringLiteral("甲状腺")});
    // Counts rows whose nonzero parent no longer exists; zero means the whole subtree went with
    // the body part.
    EXPECT_EQ(
        m_db.scalar(QStringLiteral(
                        "select count(*) from 知识库表 k where 父结点标识 <> 0 and not exists "
                        "(select 1 from 知识库表 p where p.结点标识 = k.父结点标识)"))
            .toInt(),
        0);
    // Only 甲状腺 is left, as it has no children.
    EXPECT_EQ(m_db.scalar(QStringLiteral("select count(*) from 知识库表")).toInt(), 1);
}

USWS_ON_EVERY_BACKEND(DiagModalTest);

} // namespace

namespace {

// The demo library must open in the manager as written: every group closed, every text
// surviving the bracket form unchanged, a normal report for each body part.
class DemoLibraryTest : public BackendTest
{
protected:
    // Returning true makes the fixture open the demo library instead of an empty database.
    bool demo() const override { return true; }
};

TEST_P(DemoLibraryTest, EveryTemplateRoundTripsThroughTheBracketForm)
{
    const DiagTemplates templates(m_db);
    int count = 0;
    for (const DiagTemplates::BodyPart& part : templates.bodyParts()) {
        bool normal = false;
        for (const DiagTemplates::Item& category : part.categories) {
            for (const DiagTemplates::Item& t : templates.templates(category.data.NodeId)) {
                SCOPED_TRACE(t.name.toStdString());
                const auto texts = templates.load(t.data.NodeId);
                ASSERT_TRUE(texts.has_value());
                // For each text, the @ signs come in pairs and the parsed list is storable.
                // Writing it as brackets and back must give the stored text character for
                // character.
                for (const QString& stored : {texts->finding, texts->diag}) {
                    const SegmentList list = TemplateText::parse(stored);
                    EXPECT_EQ(stored.count(QLatin1Char('@')) % 2, 0);
                    EXPECT_TRUE(TemplateText::storable(list));
                    const QString bracket = TemplateText::write(list, TemplateText::Notation::Bracket);
                    EXPECT_EQ(TemplateText::write(TemplateText::parse(bracket, TemplateText::Notation::Bracket),
                                                  TemplateText::Notation::Stored),
                              stored);
                }
                // Every template's findings hold at least one choice group.
                EXPECT_TRUE(texts->finding.contains(QLatin1Char('@')));
                normal = normal || t.data.NodeTag == QLatin1Char('N');
                ++count;
            }
        }
        // A body part fails if none of its templates is tagged 'N'.
        EXPECT_TRUE(normal) << part.item.name.toStdString();
    }
    EXPECT_GE(count, 12);
}

USWS_ON_EVERY_BACKEND(DemoLibraryTest);

} // namespace
