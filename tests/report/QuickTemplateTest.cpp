/*
 * Drives the finding quick-template dialog through a whole lifecycle on every database backend,
 * with demo data loaded: adding with validation, editing, taking a template into an editor, and
 * deleting after confirmation. RecordingPrompter collects the text of each prompt the dialog
 * raises and answers its confirmations from a queued list. The test can therefore check both what
 * the user is told and what a fresh QuickTemplates reads back from the database.
 */
#include "report/QuickTemplates.h"
#include "report/ui/TFrmQuickTemplate.h"
#include "support/DbFixture.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

namespace {

class QuickTemplateTest : public BackendTest
{
protected:
    // Demo data supplies the 肝脏正常 template that the first check expects to find.
    bool demo() const override { return true; }
    // Searches the whole tree by exact name. QList::value(0) gives a null pointer when nothing
    // matches.
    QTreeWidgetItem* node(TFrmQuickTemplate& w, const QString& name)
    {
        const auto found = w.tvwDiag->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
        return found.value(0);
    }
};

TEST_P(QuickTemplateTest, TemplatesAreAddedEditedTakenAndDeleted)
{
    QPlainTextEdit editor;
    editor.setPlainText(QStringLiteral("已有所见"));
    RecordingPrompter prompter;
    auto* w = new TFrmQuickTemplate(m_db, QuickTemplates::Kind::Finding, prompter, &editor);
    // Keeps Qt from deleting the dialog when it closes, so the delete at the end of the test is
    // the only one.
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    EXPECT_NE(node(*w, QStringLiteral("肝脏正常")), nullptr); // from the demo data
    EXPECT_FALSE(w->btnSave->isEnabled());

    // Adding: the name is required, the text too, and no node name may repeat.
    w->btnAddModalClick();
    // Four saves in a row, each fixing one problem: empty name, empty text, a name equal to an
    // existing tree node, then a valid template. The expected prompts follow the same order.
    w->btnSaveClick();
    w->txtfdx_code->setText(QStringLiteral("超声所见"));
    w->btnSaveClick();
    w->txtText->setPlainText(QStringLiteral("胆囊壁毛糙"));
    w->btnSaveClick();
    w->txtfdx_code->setText(QStringLiteral("胆囊炎"));
    w->btnSaveClick();
    EXPECT_EQ(prompter.texts(), (QStringList{QStringLiteral("<模板名称>不能为空，请填写<模板名称>。"),
                                             QStringLiteral("<超声所见>不能为空，请填写<超声所见>。"),
                                             QStringLiteral("<模板名称>重复，请更改<模板名称>，才能保存！"),
                                             QStringLiteral("模板添加成功！")}));
    ASSERT_NE(node(*w, QStringLiteral("胆囊炎")), nullptr);

    // Editing the selected template.
    w->tvwDiag->setCurrentItem(node(*w, QStringLiteral("胆囊炎")));
    // The click loads the selected template into txtText, and Save then writes the edit back under
    // the same name.
    w->tvwDiagClick();
    EXPECT_EQ(w->txtText->toPlainText(), QStringLiteral("胆囊壁毛糙"));
    w->txtText->setPlainText(QStringLiteral("胆囊壁毛糙增厚"));
    w->btnSaveClick();
    // A new QuickTemplates reads from the database, so this checks what was stored rather than
    // what the dialog shows.
    EXPECT_EQ(QuickTemplates(m_db, QuickTemplates::Kind::Finding).find(QStringLiteral("胆囊炎"))->text,
              QStringLiteral("胆囊壁毛糙增厚"));

    // Taking it appends to the editor's text.
    w->btnGetInfoClick();
    // The template goes after the existing text, on a new line.
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("已有所见\n胆囊壁毛糙增厚"));

    // Deleting asks first.
    w->tvwDiag->setCurrentItem(node(*w, QStringLiteral("胆囊炎")));
    w->tvwDiagClick();
    // Answers are used in order: the first delete is refused and the template stays, the second is
    // confirmed.
    prompter.answers = {false, true};
    w->btnDeleteClick();
    EXPECT_TRUE(QuickTemplates(m_db, QuickTemplates::Kind::Finding).find(QStringLiteral("胆囊炎")).has_value());
    w->btnDeleteClick();
    EXPECT_FALSE(QuickTemplates(m_db, QuickTemplates::Kind::Finding).find(QStringLiteral("胆囊炎")).has_value());
    EXPECT_EQ(node(*w, QStringLiteral("胆囊炎")), nullptr);
    delete w;
}

USWS_ON_EVERY_BACKEND(QuickTemplateTest);

} // namespace
