/*
 * Drives the record page of the main window through its actions, top-bar buttons, grid, dialogs
 * and editors, and checks what it shows against counts read straight from the study table. The
 * first fixture builds the data module, a logged-in state and the main window with the record page
 * showing, so each test starts with a list already on screen. The page's grid and the study panel
 * share the dataset ADOQueryCommon, and the tests compare the panel's current study key with that
 * dataset's rows to check that selection, navigation, deletion and reloading stay in step. The
 * second fixture is parameterized by database kind and fills the database with many studies, to
 * test a list that is read while the window keeps handling events.
 */
#include "app/ui/RecordPage.h"
#include "app/LoginService.h"
#include "app/MainWindowFixture.h"
#include "app/PatientListModel.h"
#include "app/ui/StudyPanel.h"
#include "app/ui/TFormItemSetup.h"
#include "app/ui/TFormMain.h"
#include "common/AppState.h"
#include "common/Configer.h"
#include "data/DataModule.h"
#include "support/DbFixture.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using Command = StudyListQueries::Command;

// Member order matters: m_ws comes first so its path exists before m_data is built, m_accounts
// takes m_data's database, and m_window, declared last, is destroyed first, so the window goes
// before the services it was given.
class RecordPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        // An ASSERT in SetUp ends SetUp at once, so no window is built on a data module that
        // failed to open; the error text is streamed into the failure message.
        ASSERT_TRUE(m_data.DataModuleCreate(&error)) << error.toStdString();
        // The user is set before TFormMain is constructed with this state.
        m_state.CurrentUserName = QStringLiteral("张明");
        m_state.CurrentUserKey = QStringLiteral("1");
        // The recording prompter takes the place of message boxes; tests read m_prompter.shown to
        // see which messages the page would have put up.
        m_window = std::make_unique<TFormMain>(
            TFormMain::Services{m_data, m_state, m_accounts, m_prompter, m_ws.path()});
        m_window->FormCreate();
        // The window is shown with a fixed work area because several checks use isVisible and
        // widget positions, which Qt only reports for a shown window.
        m_window->setWorkArea(QRect(0, 0, 1366, 768));
        m_window->show();
        // Opening the record page here fills a list, so tests can click first, next or delete
        // without running a query themselves.
        m_window->ShowRecordPage();
    }
    RecordPage& page() { return m_window->recordPage(); }
    StudyPanel& study() { return m_window->studyPanel(); }
    // The query dataset behind the patient grid; its row order and current row are what the page
    // and the study panel work from.
    DataSet& studies() { return m_data.ADOQueryCommon; }
    // Counts study rows with the given condition and bound parameters, e.g.
    // count("study_IsFavorite = 1") gives the number of favourites, an expected figure found
    // independently of the page.
    int count(const QString& where, const QVariantList& params = {})
    {
        return m_data.db()
            .scalar(QStringLiteral("select count(*) from study where ") + where, params)
            .toInt();
    }
    // The database server's date as yyyy-MM-dd text, used as the lower bound on study_dttm in the
    // expected counts of today's lists.
    QString today() const
    {
        return m_data.db().serverNow().date().toString(QStringLiteral("yyyy-MM-dd"));
    }
    QString status() { return page().StatusMemo->toPlainText(); }
    // Looks the action up by its object name and triggers it; the handler runs synchronously, so
    // checks can follow straight after.
    void trigger(const char* action) { page().action(QString::fromLatin1(action))->trigger(); }
    // The display text of a grid header, which includes the ▲ or ▼ sort marker when the column is
    // sorted.
    QString headerText(int column)
    {
        return page().model()->headerData(column, Qt::Horizontal).toString();
    }

    TempWorkspace m_ws;
    TDataModu m_data{m_ws.path(), nullptr, QStringLiteral("record-test")};
    LoginService m_accounts{m_data.db(), m_data.passwords()};
    AppState m_state;
    RecordingPrompter m_prompter;
    std::unique_ptr<TFormMain> m_window;
};

TEST_F(RecordPageTest, ListCommandsFillTheGridAndTheStatusText)
{
    // Each case is an action name, the condition that selects the same studies directly, its
    // parameters, and the label the status text ends with.
    const struct
    {
        const char* action;
        QString where;
        QVariantList params;
        QString label;
    } cases[] = {
        {"ActionQueryToday",
         QStringLiteral("study_dttm >= ?"),
         {today()},
         QStringLiteral("当日病人(全科)")},
        {"ActionQueryTodayMachine",
         QStringLiteral("study_dttm >= ? and study_modalityname = ?"),
         {today(), QStringLiteral("LOGIQ E9")},
         QStringLiteral("当日病人(本机器)")},
        {"ActionQuery100", QStringLiteral("1 = 1"), {}, QStringLiteral("最近100位病人(本机器)")},
        {"ActionSearchFavorite",
         QStringLiteral("study_IsFavorite = 1"),
         {},
         QStringLiteral("收藏病历信息")},
    };
    for (const auto& c : cases) {
        trigger(c.action);
        // The expected count is taken after the action, so a list that reloads data sees the same
        // table state.
        const int expected = count(c.where, c.params);
        EXPECT_EQ(page().RzDBGridPatientList->model()->rowCount(), expected) << c.action;
        // The status reads " \n共【N】条记录---" plus the label; with 12 studies ActionQuery100 would
        // give " \n共【12】条记录---最近100位病人(本机器)".
        EXPECT_EQ(status(), QStringLiteral(" \n共【%1】条记录---").arg(expected) + c.label)
            << c.action;
        // Stops the case before row 0 is read, since an empty list has no first study to compare
        // with.
        ASSERT_GT(expected, 0) << c.action;
        // After each list command the first row becomes the panel's current study.
        EXPECT_EQ(study().current().CurrentStudyKey,
                  studies().value(0, QStringLiteral("study_key")).toLongLong());
    }
    // The favourites list leaves the favourites menu on its "unset" item.
    EXPECT_FALSE(page().mnuitmFavorite->isVisible());
    // None of the four list commands may raise a message.
    EXPECT_TRUE(m_prompter.shown.empty());
    EXPECT_TRUE(m_window->ActionSavePatient->isEnabled());

    // A deleted study leaves the list and its count.
    trigger("ActionQuery100");
    // Delete acts on the current study, the first row of the list just run; the status then counts
    // one study fewer under the same label.
    const int before = studies().recordCount();
    QTest::mouseClick(m_window->GbTop->findChild<QToolButton*>(QStringLiteral("btnDelete")),
                      Qt::LeftButton);
    EXPECT_EQ(status(),
              QStringLiteral(" \n共【%1】条记录---最近100位病人(本机器)").arg(before - 1));
}

TEST_F(RecordPageTest, NavigationEmptiesTheListAtTheEnds)
{
    auto* first = m_window->GbTop->findChild<QToolButton*>(QStringLiteral("btnFirst"));
    auto* prior = m_window->GbTop->findChild<QToolButton*>(QStringLiteral("btnPrior"));
    auto* next = m_window->GbTop->findChild<QToolButton*>(QStringLiteral("btnNext"));
    // 首位 replaces the list with a single study, the one with the smallest key, labelled 某一病人.
    QTest::mouseClick(first, Qt::LeftButton);
    const qint64 smallest =
        m_data.db().scalar(QStringLiteral("select min(study_key) from study")).toLongLong();
    EXPECT_EQ(study().current().CurrentStudyKey, smallest);
    EXPECT_EQ(status(), QStringLiteral(" \n共【1】条记录---某一病人"));
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_GT(study().current().CurrentStudyKey, smallest);
    QTest::mouseClick(prior, Qt::LeftButton);
    EXPECT_EQ(study().current().CurrentStudyKey, smallest);

    // Stepping back from the first study finds nothing: one message, no current study, an empty
    // grid with a zero count, cleared editors and saving disabled.
    QTest::mouseClick(prior, Qt::LeftButton);
    EXPECT_EQ(m_prompter.texts(), QStringList{QStringLiteral("没有找到符合条件的记录")});
    EXPECT_EQ(study().current().CurrentStudyKey, 0);
    EXPECT_EQ(page().RzDBGridPatientList->model()->rowCount(), 0);
    EXPECT_EQ(status(), QStringLiteral(" \n共【0】条记录---某一病人"));
    EXPECT_TRUE(study().RzEditName->text().isEmpty());
    EXPECT_TRUE(study().RichEdtFinding->toPlainText().isEmpty());
    EXPECT_FALSE(m_window->ActionSavePatient->isEnabled());
    // Save, modify and delete of the top bar say why they cannot act.
    for (const auto& [name, then] : {std::pair{"btnSave", "保存"}, std::pair{"btnModify", "修改"},
                                     std::pair{"btnDelete", "删除"}}) {
        m_prompter.shown.clear();
        QTest::mouseClick(m_window->GbTop->findChild<QToolButton*>(QString::fromLatin1(name)),
                          Qt::LeftButton);
        EXPECT_EQ(m_prompter.texts(), QStringList{QStringLiteral("请先选择或新增一位病人，再") +
                                                  QString::fromUtf8(then) + QStringLiteral("。")})
            << name;
    }
    // Past the first study, the next step forward is the first one again.
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(study().current().CurrentStudyKey, smallest);
    EXPECT_FALSE(study().RzEditName->text().isEmpty());
}

// After a delete that leaves no study shown, and past the last study, 上一位 and 下一位 go on
// from where the list stood.
TEST_F(RecordPageTest, StepsGoOnAfterADeleteAndPastTheLastStudy)
{
    auto* prior = m_window->GbTop->findChild<QToolButton*>(QStringLiteral("btnPrior"));
    auto* next = m_window->GbTop->findChild<QToolButton*>(QStringLiteral("btnNext"));
    // Reads the panel's current key fresh on each call, since every click changes it.
    const auto key = [this] { return study().current().CurrentStudyKey; };
    QTest::mouseClick(m_window->GbTop->findChild<QToolButton*>(QStringLiteral("btnFirst")),
                      Qt::LeftButton);
    // The walk first → next → prior → next → next → prior finds three neighbouring keys, before <
    // deleted < after, and ends back on the middle one.
    QTest::mouseClick(next, Qt::LeftButton);
    const qint64 deleted = key();
    QTest::mouseClick(prior, Qt::LeftButton);
    const qint64 before = key();
    QTest::mouseClick(next, Qt::LeftButton);
    QTest::mouseClick(next, Qt::LeftButton);
    const qint64 after = key();
    QTest::mouseClick(prior, Qt::LeftButton);
    ASSERT_EQ(key(), deleted);
    ASSERT_TRUE(before < deleted && deleted < after);

    // The one-study list of a step, deleted: nothing is shown, the steps go on from it.
    QTest::mouseClick(m_window->GbTop->findChild<QToolButton*>(QStringLiteral("btnDelete")),
                      Qt::LeftButton);
    // Deleting the only study of a step's one-study list leaves no current study (key 0).
    ASSERT_EQ(key(), 0);
    // The steps go on from the deleted key: next reaches its successor and prior its predecessor,
    // though that key is gone.
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(key(), after);
    QTest::mouseClick(prior, Qt::LeftButton);
    EXPECT_EQ(key(), before);

    const qint64 last =
        m_data.db().scalar(QStringLiteral("select max(study_key) from study")).toLongLong();
    QTest::mouseClick(m_window->GbTop->findChild<QToolButton*>(QStringLiteral("btnLast")),
                      Qt::LeftButton);
    ASSERT_EQ(key(), last);
    m_prompter.shown.clear();
    // Past the last study the same "not found" message appears and the panel empties; prior then
    // comes back to the last study and loads its name.
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(m_prompter.texts(), QStringList{QStringLiteral("没有找到符合条件的记录")});
    EXPECT_EQ(key(), 0);
    QTest::mouseClick(prior, Qt::LeftButton);
    EXPECT_EQ(key(), last);
    EXPECT_EQ(
        study().RzEditName->text(),
        m_data.db()
            .scalar(QStringLiteral("select patient_name from study where study_key = ?"), {last})
            .toString());
}

TEST_F(RecordPageTest, TitleClicksSortAscendingDescendingAscending)
{
    trigger("ActionQuery100");
    const int nameColumn = 2;
    // Reads patient_guid of every row in the dataset's own order, so the check sees that sorting
    // reorders the dataset, not only the view.
    auto names = [this] {
        QStringList l;
        for (int r = 0; r < studies().recordCount(); ++r)
            l << studies().value(r, QStringLiteral("patient_guid")).toString();
        return l;
    };
    QStringList sorted = names();
    std::sort(sorted.begin(), sorted.end());
    const int guidColumn = 0;
    // The first click sorts ascending and marks the title ▲ in red, the second sorts descending
    // with ▼ in blue, the third ascends again.
    page().RzDBGridPatientListTitleClick(guidColumn);
    EXPECT_EQ(names(), sorted);
    EXPECT_EQ(headerText(guidColumn), QStringLiteral("▲病历号"));
    EXPECT_EQ(
        page().model()->headerData(guidColumn, Qt::Horizontal, Qt::ForegroundRole).value<QColor>(),
        QColor(Qt::red));
    page().RzDBGridPatientListTitleClick(guidColumn);
    std::reverse(sorted.begin(), sorted.end());
    EXPECT_EQ(names(), sorted);
    EXPECT_EQ(headerText(guidColumn), QStringLiteral("▼病历号"));
    EXPECT_EQ(
        page().model()->headerData(guidColumn, Qt::Horizontal, Qt::ForegroundRole).value<QColor>(),
        QColor(Qt::blue));
    page().RzDBGridPatientListTitleClick(guidColumn);
    std::reverse(sorted.begin(), sorted.end());
    EXPECT_EQ(names(), sorted);
    EXPECT_EQ(headerText(guidColumn), QStringLiteral("▲病历号"));
    // Another title takes the marker.
    page().RzDBGridPatientListTitleClick(nameColumn);
    EXPECT_EQ(headerText(guidColumn), QStringLiteral("病历号"));
    EXPECT_EQ(headerText(nameColumn), QStringLiteral("▲病人姓名"));
}

TEST_F(RecordPageTest, FavouritesAreSetAndUnsetAndTheStatementRunsAgain)
{
    trigger("ActionQueryToday");
    const qint64 key = study().current().CurrentStudyKey;
    // Marks the current study of today's list, the first row, as a favourite in the table.
    page().ActionSetFavoriteExecute();
    EXPECT_EQ(count(QStringLiteral("study_key = ? and study_IsFavorite = 1"), {key}), 1);
    // Unsetting while today's list is shown re-runs today's statement: the study stays.
    page().ActionSetNOFavoriteExecute();
    EXPECT_EQ(count(QStringLiteral("study_key = ? and study_IsFavorite = 1"), {key}), 0);
    EXPECT_EQ(studies().recordCount(), count(QStringLiteral("study_dttm >= ?"), {today()}));

    // The study is marked again so that it appears in the favourites list; unsetting it there
    // reruns that list, which then lacks it and is one shorter.
    page().ActionSetFavoriteExecute();
    trigger("ActionSearchFavorite");
    const int favourites = studies().recordCount();
    ASSERT_TRUE(studies().locate(QStringLiteral("study_key"), key));
    page().ActionSetNOFavoriteExecute();
    EXPECT_EQ(studies().recordCount(), favourites - 1);
    EXPECT_FALSE(studies().locate(QStringLiteral("study_key"), key));
}

TEST_F(RecordPageTest, ColumnSettingsRoundTripThroughTheSettingsFile)
{
    auto* grid = page().RzDBGridPatientList;
    // Reads and writes the settings file in the test workspace, the same file the grid's column
    // layout comes from.
    Configer settings(m_ws.ws().configPath());
    // From the demo settings: 病人姓名 shown at 77 pixels, 民族 hidden.
    EXPECT_FALSE(grid->isColumnHidden(2));
    EXPECT_EQ(grid->columnWidth(2), 77);
    EXPECT_TRUE(grid->isColumnHidden(4));

    {
        // The callback applies each tick to the grid at once; the checks after the block run once
        // the dialog has been destroyed.
        TFormItemSetup dialog(settings, [this](int c, bool on) { page().setColumnVisible(c, on); });
        QListWidget* list = dialog.list();
        // One list entry per grid column; entry 4 matches grid column 4 and starts unchecked
        // because that column is hidden.
        EXPECT_EQ(list->count(), 53);
        EXPECT_EQ(list->item(4)->text(), QStringLiteral("民族"));
        EXPECT_EQ(list->item(4)->checkState(), Qt::Unchecked);
        // Each click toggles the entry: column 4 is switched on and column 2 switched off.
        dialog.RzCheckListClick(list->item(4));
        dialog.RzCheckListClick(list->item(2));
        // A screenshot of the dialog is saved only when the USWS_SCREENSHOTS directory is set.
        if (const QString dir = qEnvironmentVariable("USWS_SCREENSHOTS"); !dir.isEmpty()) {
            dialog.show();
            QApplication::processEvents();
            dialog.grab().save(dir + QStringLiteral("/column-settings.png"));
        }
    }
    EXPECT_FALSE(grid->isColumnHidden(4));
    // Switched on at its designed width, not at the 64 pixels kept while it was hidden.
    EXPECT_EQ(settings.columnWidth(QStringLiteral("patient_nation")), 64);
    EXPECT_EQ(grid->columnWidth(4), 89);
    EXPECT_TRUE(grid->isColumnHidden(2));
    EXPECT_TRUE(settings.columnVisible(QStringLiteral("patient_nation")));
    EXPECT_FALSE(settings.columnVisible(QStringLiteral("patient_name")));

    // Moving a column stores every column's width and position.
    grid->setColumnWidth(0, 150);
    // Moving logical column 52 to the front makes report_state visual position 0 and pushes
    // patient_guid to 1; the move also stores the 150-pixel width just set.
    grid->horizontalHeader()->moveSection(52, 0);
    EXPECT_EQ(settings.columnIndex(QStringLiteral("report_state")), 0);
    EXPECT_EQ(settings.columnIndex(QStringLiteral("patient_guid")), 1);
    EXPECT_EQ(settings.columnWidth(QStringLiteral("patient_guid")), 150);

    // The next window takes visibility and widths from the file; the positions stay as
    // designed and the stored report-state position decides the red column.
    m_window.reset();
    TFormMain again(TFormMain::Services{m_data, m_state, m_accounts, m_prompter, m_ws.path()});
    again.FormCreate();
    auto* grid2 = again.recordPage().RzDBGridPatientList;
    EXPECT_FALSE(grid2->isColumnHidden(4));
    EXPECT_TRUE(grid2->isColumnHidden(2));
    EXPECT_EQ(grid2->columnWidth(0), 150);
    // Column 52 is back at visual position 52, so stored positions are not reapplied, yet the
    // stored position of report_state still sets StateColumnIndex to 0.
    EXPECT_EQ(grid2->horizontalHeader()->visualIndex(52), 52);
    EXPECT_EQ(again.StateColumnIndex(), 0);
}

TEST_F(RecordPageTest, CustomQueryMatchesLiterallyAndFillsTheReferringDoctors)
{
    trigger("ActionQueryCustom");
    // Opening the custom query shows its panel and closes the list dataset until a search runs.
    EXPECT_TRUE(page().PanelCustomQuery->isVisible());
    EXPECT_FALSE(studies().isOpen());
    m_data.db().execute(
        QStringLiteral("insert into Study (patient_name, study_dttm) values (?, ?)"),
        {QStringLiteral("a_b"), m_data.db().serverNow()});
    m_data.db().execute(
        QStringLiteral("insert into Study (patient_name, study_dttm) values (?, ?)"),
        {QStringLiteral("axb"), m_data.db().serverNow()});
    // Searching "a_" finds a_b but not axb, so the underscore is matched as a character, not as a
    // single-character LIKE wildcard.
    page().EditName2->setText(QStringLiteral("a_"));
    QTest::mouseClick(page().btnSearch, Qt::LeftButton);
    ASSERT_EQ(studies().recordCount(), 1);
    EXPECT_EQ(studies().field(QStringLiteral("patient_name")).toString(), QStringLiteral("a_b"));
    EXPECT_EQ(status(), QStringLiteral(" \n共【1】条记录---自定义查询"));
    EXPECT_TRUE(page().btnSearch->isEnabled());

    // 阳性 keeps the positive studies only.
    page().EditName2->clear();
    // With no date limit and 阳性 chosen, the search returns exactly the studies whose
    // report_positive is 1.
    page().CheckBoxNoLimitDate->setChecked(true);
    page().ComboBoxYXBJ2->setCurrentIndex(page().ComboBoxYXBJ2->findText(QStringLiteral("阳性")));
    page().btnSearchClick();
    EXPECT_EQ(studies().recordCount(), count(QStringLiteral("report_positive = 1")));
    for (int r = 0; r < studies().recordCount(); ++r)
        EXPECT_EQ(studies().value(r, QStringLiteral("report_positive")).toInt(), 1);

    // Typing an office into the check-office combo fills the department combo with that office's
    // three entries; empty text empties it.
    page().ComboBoxCheckOffice->setEditText(QStringLiteral("内科"));
    EXPECT_EQ(page().ComBoDepartment_Ser->count(), 3);
    page().ComboBoxCheckOffice->setEditText(QString());
    EXPECT_EQ(page().ComBoDepartment_Ser->count(), 0);
    // The check-item and device combos are filled from the data when the panel opens.
    EXPECT_GT(page().ComboBoxCheckItem->findText(QStringLiteral("甲状腺")), -1);
    EXPECT_GT(page().ComboBoxCheckDevice2->findText(QStringLiteral("LOGIQ E9")), -1);
}

TEST_F(RecordPageTest, ApplySelectionLoadsOncePerStudyAndKeepsUnsavedText)
{
    trigger("ActionQuery100");
    ASSERT_GT(studies().recordCount(), 2);
    // The panel's current study copies its key, name and patient_guid from the first row of the
    // list.
    const qint64 first = study().current().CurrentStudyKey;
    EXPECT_EQ(study().current().CurrentPatientName,
              studies().field(QStringLiteral("patient_name")).toString());
    EXPECT_EQ(study().current().CurrentStudyNumber,
              studies().field(QStringLiteral("patient_guid")).toString());
    study().RichEdtFinding->setPlainText(QStringLiteral("尚未保存的所见"));

    // The same study listed again keeps the unsaved text.
    trigger("ActionQuery100");
    EXPECT_EQ(study().RichEdtFinding->toPlainText(), QStringLiteral("尚未保存的所见"));

    // Choosing another row loads that study, replacing the finding with its stored report_finding,
    // and sets the name editor and the info label.
    page().RzDBGridPatientListCellClick(1);
    EXPECT_NE(study().current().CurrentStudyKey, first);
    EXPECT_EQ(study().RichEdtFinding->toPlainText(),
              studies().field(QStringLiteral("report_finding")).toString());
    const QString name = studies().field(QStringLiteral("patient_name")).toString();
    EXPECT_EQ(study().RzEditName->text(), name);
    EXPECT_TRUE(
        page().LabelInfo->text().startsWith(QStringLiteral("【") + name + QStringLiteral("】:")));
    EXPECT_TRUE(page().LabelInfo->text().contains(QStringLiteral(";检查部位:")));

    // Bound editors: typing stays a pending edit of the study's own row, never of the list.
    const qint64 key = study().current().CurrentStudyKey;
    study().RzEditName->setFocus();
    study().RzEditName->selectAll();
    // A key press carrying text replaces the selected name; the edit goes to the study panel's own
    // row, not to the list dataset.
    QKeyEvent typed(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("新名字"));
    QApplication::sendEvent(study().RzEditName, &typed);
    EXPECT_EQ(study().row().field(QStringLiteral("patient_name")).toString(),
              QStringLiteral("新名字"));
    // The list dataset stays unmodified and the table keeps the old name until the panel's row is
    // posted.
    EXPECT_FALSE(studies().isModified());
    EXPECT_EQ(
        m_data.db()
            .scalar(QStringLiteral("select patient_name from study where study_key = ?"), {key})
            .toString(),
        name);
    study().row().post();
    EXPECT_EQ(
        m_data.db()
            .scalar(QStringLiteral("select patient_name from study where study_key = ?"), {key})
            .toString(),
        QStringLiteral("新名字"));

    // A row reached with the keyboard is the current study, as a click makes it: the study
    // that 删除 names is the one highlighted.
    page().RzDBGridPatientList->setFocus();
    const int before = studies().currentRow();
    // Moving down a row with the keyboard moves the dataset's current row; processing events lets
    // the change reach the study panel before the checks.
    QTest::keyClick(page().RzDBGridPatientList, Qt::Key_Down);
    QApplication::processEvents();
    EXPECT_EQ(studies().currentRow(), before + 1);
    EXPECT_EQ(study().current().CurrentStudyKey,
              studies().field(QStringLiteral("study_key")).toLongLong());
    EXPECT_EQ(study().RzEditName->text(),
              studies().field(QStringLiteral("patient_name")).toString());
}

TEST_F(RecordPageTest, AgeSplitsIntoDigitsAndUnit)
{
    // Study 1 gets an age with spaces and a unit and study 2 bare digits; 首位 then 下一位 is expected
    // to show them in that order.
    m_data.db().execute(QStringLiteral("update study set patient_studyage = ? where study_key = ?"),
                        {QStringLiteral(" 35岁 "), 1});
    m_data.db().execute(QStringLiteral("update study set patient_studyage = ? where study_key = ?"),
                        {QStringLiteral("7"), 2});
    QTest::mouseClick(m_window->GbTop->findChild<QToolButton*>(QStringLiteral("btnFirst")),
                      Qt::LeftButton);
    // " 35岁 " is trimmed and split into the digits 35 and the unit 岁.
    EXPECT_EQ(study().RzEditAge->text(), QStringLiteral("35"));
    EXPECT_EQ(study().DbCmbAgeType->currentText(), QStringLiteral("岁"));
    QTest::mouseClick(m_window->GbTop->findChild<QToolButton*>(QStringLiteral("btnNext")),
                      Qt::LeftButton);
    EXPECT_EQ(study().current().CurrentStudyKey, 2);
    // No unit: the digits in years, never the age of the study shown before.
    EXPECT_EQ(study().RzEditAge->text(), QStringLiteral("7"));
    EXPECT_EQ(study().DbCmbAgeType->currentText(), QStringLiteral("岁"));
}

TEST_F(RecordPageTest, OverlayAndTheMessageHook)
{
    EXPECT_TRUE(m_window->pgctrlMain->isVisible());
    // A short wait lets the event loop run, after which the close-search button shows with the
    // overlay, which sits just below the top bar.
    QTest::qWait(1);
    EXPECT_TRUE(m_window->btnCloseSearch->isVisible());
    EXPECT_EQ(m_window->pgctrlMain->y(), m_window->GbTop->height());
    // A double-click on a row hides the overlay and its close button and enables import for the
    // chosen study.
    page().RzDBGridPatientListDblClick(0);
    EXPECT_FALSE(m_window->pgctrlMain->isVisible());
    QTest::qWait(1);
    EXPECT_FALSE(m_window->btnCloseSearch->isVisible());
    EXPECT_TRUE(m_window->tlbtnImport->isEnabled());
    QTest::mouseClick(m_window->GbTop->findChild<QToolButton*>(QStringLiteral("btnFirst")),
                      Qt::LeftButton);
    // Stepping back from the first study leaves no study current, and after an event-loop turn
    // import is disabled.
    QTest::mouseClick(m_window->GbTop->findChild<QToolButton*>(QStringLiteral("btnPrior")),
                      Qt::LeftButton);
    QTest::qWait(1);
    EXPECT_FALSE(m_window->tlbtnImport->isEnabled());
}

// A department's years of studies: 不限时间 without the 100-row limit lists them all.
class RecordPageLongListTest : public BackendWindowFixture
{
protected:
    RecordPageLongListTest() : BackendWindowFixture(QStringLiteral("long-list-test")) {}
    void SetUp() override
    {
        // openData may mark the test skipped, in which case SetUp returns without adding studies
        // or opening a window.
        ASSERT_NO_FATAL_FAILURE(openData());
        if (IsSkipped())
            return;
        // The studies are added before the window opens, so the window starts on the full table.
        addStudies(m_data->db(), 20000, QDateTime(QDate(2019, 3, 1), QTime(8, 0)));
        openWindow();
    }
    RecordPage& page() { return m_window->recordPage(); }
    DataSet& studies() { return m_data->ADOQueryCommon; }
    qint64 current() { return m_window->studyPanel().current().CurrentStudyKey; }
    QString status() { return page().StatusMemo->toPlainText(); }
    int count(const QString& where, const QVariantList& params = {})
    {
        return m_data->db()
            .scalar(QStringLiteral("select count(*) from study where ") + where, params)
            .toInt();
    }
    // A list of the day, then the panel of the custom query.
    void openCustomQuery()
    {
        m_window->ShowRecordPage();
        // A list is filled first so the tests can show that nothing of it stays current once the
        // long read starts.
        page().runCommand(Command::Today);
        ASSERT_GT(current(), 0);
        page().action(QStringLiteral("ActionQueryCustom"))->trigger();
    }
    // Every study (whose name has this).
    void askForEverything(const QString& name = {})
    {
        // No date limit, CheckBox1 cleared and an optional name part; an empty name asks for every
        // study.
        page().CheckBoxNoLimitDate->setChecked(true);
        page().CheckBox1->setChecked(false);
        page().EditName2->setText(name);
        QTest::mouseClick(page().btnSearch, Qt::LeftButton);
    }
    void shoot(const QString& name)
    {
        const QString dir = qEnvironmentVariable("USWS_SCREENSHOTS");
        // Screenshots are taken only when a directory is given and only on the Sqlite backend.
        if (dir.isEmpty() || GetParam() != DbKind::Sqlite)
            return;
        QApplication::processEvents();
        m_window->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
    void waitForReaders()
    {
        // Waits up to 60 seconds for every background reader of the dataset to finish, then
        // delivers the events they left.
        ASSERT_TRUE(QTest::qWaitFor([&] { return studies().readersRunning() == 0; }, 60000));
        QCoreApplication::processEvents();
    }
    // The list shown is whole and its first study is the current one.
    void expectShown(int rows, const QString& label)
    {
        EXPECT_FALSE(studies().isLoading());
        EXPECT_EQ(page().RzDBGridPatientList->model()->rowCount(), rows);
        EXPECT_EQ(status(), QStringLiteral(" \n共【%1】条记录---").arg(rows) + label);
        ASSERT_GT(rows, 0);
        EXPECT_EQ(current(), studies().value(0, QStringLiteral("study_key")).toLongLong());
        EXPECT_TRUE(page().RzDBGridPatientList->selectionModel()->isRowSelected(0, {}));
        EXPECT_TRUE(page().LabelInfo->text().contains(
            studies().value(0, QStringLiteral("patient_name")).toString()));
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
};

TEST_P(RecordPageLongListTest, TheWindowGoesOnWhileTheListIsRead)
{
    const int all = count(QStringLiteral("1 = 1"));
    QStringList order;
    // A plain receiver for the connection and the queued call; it is destroyed at the end of the
    // test, which removes both.
    QObject context;
    ASSERT_NO_FATAL_FAILURE(openCustomQuery());
    QObject::connect(&studies(), &DataSet::opened, &context,
                     [&] { order << QStringLiteral("opened"); });
    askForEverything();
    // Queued right after the search, so it runs at the first return to the event loop; "event"
    // before "opened" shows the search returned before the rows were in.
    QMetaObject::invokeMethod(
        &context, [&] { order << QStringLiteral("event"); }, Qt::QueuedConnection);
    // Back in the event loop before the rows are in: nothing of the list before is current.
    EXPECT_TRUE(studies().isLoading());
    EXPECT_EQ(page().RzDBGridPatientList->model()->rowCount(), 0);
    EXPECT_EQ(current(), 0);
    // While reading, the status gives the total in advance and a busy cursor is set, yet the
    // search button stays enabled.
    EXPECT_EQ(status(), QStringLiteral(" \n正在读取病历列表（共%1条记录），请稍候…").arg(all));
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
    EXPECT_TRUE(page().btnSearch->isEnabled());
    // One message, naming the row count, is put up before the read starts.
    ASSERT_EQ(m_prompter.shown.size(), 1u); // so many rows are asked for first
    EXPECT_TRUE(m_prompter.shown[0].text.contains(QString::number(all)));

    shoot(QStringLiteral("long-list-loading"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !studies().isLoading(); }, 60000));
    shoot(QStringLiteral("long-list-read"));
    EXPECT_EQ(order, (QStringList{QStringLiteral("event"), QStringLiteral("opened")}));
    expectShown(all, QStringLiteral("自定义查询"));
}

TEST_P(RecordPageLongListTest, WhatComesDuringTheReadWins)
{
    const int today =
        count(QStringLiteral("study_dttm >= ?"),
              {m_data->db().serverNow().date().toString(QStringLiteral("yyyy-MM-dd"))});
    const struct
    {
        const char* what;
        std::function<void()> act;
        // Each case starts a full custom-query read and acts while it is still loading; whatever
        // comes last decides what the page shows.
        int rows; // 0: the page was left and shows nothing
        QString label;
    } cases[] = {
        {"a list command", [&] { page().runCommand(Command::Today); }, today,
         QStringLiteral("当日病人(全科)")},
        {"another long list", [&] { askForEverything(QStringLiteral("长列表1")); },
         1 + 10 + 100 + 1000 + 10000, QStringLiteral("自定义查询")},
        {"leaving the page", [&] { m_window->HideRecordPage(); }, 0, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(openCustomQuery());
        askForEverything();
        ASSERT_TRUE(studies().isLoading());
        c.act();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !studies().isLoading(); }, 60000));
        // Waits for background readers too, so a case's leftover reader cannot change the next
        // case's list.
        waitForReaders();
        if (c.rows > 0) {
            expectShown(c.rows, c.label);
            continue;
        }
        EXPECT_EQ(studies().recordCount(), 0);
        EXPECT_EQ(current(), 0);
        EXPECT_EQ(status(), QString());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

USWS_ON_EVERY_BACKEND(RecordPageLongListTest);

} // namespace
