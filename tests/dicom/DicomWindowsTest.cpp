/*
 * Widget-level tests of the worklist window, the DICOM options page and the main window's worklist
 * action. The peers are a real worklist server, built with DCMTK's wlmscpfs and dump2dcm, or a
 * bare QTcpServer that accepts connections but never answers. The fixture opens a database in a
 * temporary workspace, loads three items dated today into a WorklistServer, starts it and points
 * m_settings at it. Each test builds a TFormWorklist from the database, prompter and settings,
 * queries through query(), and takes a selected row with btnTakeClick. Modal dialogs opened by a
 * blocking call are answered from timers queued before that call.
 */
#include "DicomPeers.h"
#include "app/MainWindowFixture.h"
#include "common/IniFile.h"
#include "data/Database.h"
#include "intake/ui/TFormWorklist.h"
#include "settings/ui/DicomPage.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace DicomPeers;

namespace {

// Saves a grab of the widget into the directory named by USWS_SCREENSHOTS, creating it if needed.
// With the variable unset or empty nothing is written, so no test outcome depends on it.
void screenshot(QWidget& w, const char* name)
{
    if (const QString dir = qEnvironmentVariable("USWS_SCREENSHOTS"); !dir.isEmpty()) {
        QDir().mkpath(dir);
        // Pending events are handled first so layout and paint work queued by show() or by text
        // changes is done before the grab.
        QApplication::processEvents();
        w.grab().save(dir + QLatin1Char('/') + QString::fromLatin1(name));
    }
}

class WorklistWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both tools are needed to build and serve the worklist files. Without them every test of
        // this fixture is skipped, not failed.
        if (!have(QStringLiteral("wlmscpfs")) || !have(QStringLiteral("dump2dcm")))
            GTEST_SKIP() << "DCMTK's wlmscpfs and dump2dcm are not installed (package dcmtk)";
        ASSERT_TRUE(m_db.open(m_ws.settings(), m_ws.path()));
        // Items are dated today because the window is expected to list today's items; the test
        // below expects all three rows.
        const QString today = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
        // One row per WorklistEntry. Names use the person-name groups "alphabetic=ideographic",
        // and the grid is expected to show the ideographic group with the carets removed. The
        // third item has an empty birth date.
        const struct
        {
            const char* acc;
            const char16_t* name;
            const char* sex;
            const char* birth;
            const char16_t* procedure;
            const char* time;
        } items[] = {
            {"ACC201", u"Wang^Xiaodong=王^小东", "M", "19800315", u"肝胆胰脾彩超", "083000"},
            {"ACC202", u"Li^Na=李^娜", "F", "20260520", u"甲状腺彩超", "091500"},
            {"ACC203", u"Ouyang^Xiu=欧阳^修", "M", "", u"心脏彩超", "100000"},
        };
        for (const auto& i : items) {
            WorklistEntry e;
            e.accession = QString::fromLatin1(i.acc);
            // The patient ID is the accession with a "P" in front, e.g. "ACC201" gives "PACC201".
            e.patientId = QStringLiteral("P") + e.accession;
            e.name = QString::fromUtf16(i.name);
            e.sex = QString::fromLatin1(i.sex);
            e.birthDate = QString::fromLatin1(i.birth);
            e.procedure = QString::fromUtf16(i.procedure);
            e.service = QStringLiteral("消化内科");
            e.physician = QStringLiteral("Zhang^San=张^三");
            // The UID ends in the accession without its first three characters, e.g. "ACC202"
            // gives a UID ending ".2.202", so every item has its own study UID.
            e.studyUid = QStringLiteral("1.2.826.0.1.3680043.9.7133.2.") + e.accession.mid(3);
            e.date = today;
            e.time = QString::fromLatin1(i.time);
            ASSERT_TRUE(m_server.add(e));
        }
        ASSERT_TRUE(m_server.start());
        // Tests that need another peer overwrite m_settings.worklist before they build a window.
        m_settings.worklist = m_server.peer();
    }
    // Counts study rows, so a test can check whether a take registered anything.
    int studies() { return m_db.scalar(QStringLiteral("select count(*) from study")).toInt(); }
    // The spy is attached before the click so a queryFinished emitted during the click is not
    // lost. The method returns false if no signal arrives within 20 s.
    bool query(TFormWorklist& w)
    {
        QSignalSpy done(&w, &TFormWorklist::queryFinished);
        w.btnQueryClick();
        return done.wait(20000);
    }

    // SetUp opens the database against this workspace's settings and path.
    TempWorkspace m_ws{true};
    Database m_db{QStringLiteral("worklist-window")};
    WorklistServer m_server;
    DicomSettings m_settings;
    RecordingPrompter m_prompter;
};

TEST_F(WorklistWindowTest, ListsTheDayTakesAnItemAndAsksBeforeTakingItTwice)
{
    // Receives the study key passed to the window's callback; it stays 0 if nothing was
    // registered.
    qint64 taken = 0;
    // Body-part list given to the window; the first item's procedure "肝胆胰脾彩超" is expected to
    // register as the body part "肝胆胰脾".
    const QStringList parts{QStringLiteral("肝胆胰脾"), QStringLiteral("甲状腺")};
    {
        // This window lives in its own block, so it is destroyed before the database is checked
        // and before a second window queries the same list.
        TFormWorklist w({m_db, m_prompter, m_settings, QStringLiteral("LOGIQ"), parts},
                        [&](qint64 key) { taken = key; });
        w.show();
        ASSERT_TRUE(query(w));
        ASSERT_EQ(w.gridWorklist->rowCount(), 3) << w.lblStatus->text().toStdString();
        // The progress bar is expected to be hidden once the query has finished.
        EXPECT_FALSE(w.pbQuery->isVisible());
        EXPECT_EQ(w.lblStatus->text(), QStringLiteral("共 3 项预约"));
        EXPECT_EQ(w.gridWorklist->item(0, 2)->text(), QStringLiteral("王小东"));
        EXPECT_EQ(w.gridWorklist->item(1, 2)->text(), QStringLiteral("李娜"));
        EXPECT_EQ(w.gridWorklist->item(2, 2)->text(), QStringLiteral("欧阳修"));
        EXPECT_TRUE(w.gridWorklist->item(1, 4)->text().endsWith(QStringLiteral("月")))
            << w.gridWorklist->item(1, 4)->text().toStdString();
        // Column 8 shows the ideographic group of "Zhang^San=张^三".
        EXPECT_EQ(w.gridWorklist->item(0, 8)->text(), QStringLiteral("张三"));
        w.gridWorklist->selectRow(0);
        w.btnTakeClick();
        ASSERT_GT(taken, 0) << m_prompter.texts().join(u'|').toStdString();
    }
    EXPECT_EQ(
        m_db.scalar(QStringLiteral("select study_bodypart from study where study_key = ?"), {taken})
            .toString(),
        QStringLiteral("肝胆胰脾"));
    const int before = studies();
    TFormWorklist again({m_db, m_prompter, m_settings, QStringLiteral("LOGIQ"), parts}, {});
    again.show();
    ASSERT_TRUE(query(again));
    // Column 9 marks the item taken by the first window as registered; untouched items leave it
    // empty.
    EXPECT_EQ(again.gridWorklist->item(0, 9)->text(), QStringLiteral("已登记"));
    EXPECT_TRUE(again.gridWorklist->item(1, 9)->text().isEmpty());
    screenshot(again, "worklist.png");
    again.gridWorklist->selectRow(0);
    // The prompter answers No to the repeat question, so the study count must stay the same.
    m_prompter.answers = {false};
    again.btnTakeClick();
    ASSERT_FALSE(m_prompter.shown.empty());
    EXPECT_TRUE(m_prompter.shown.back().text.contains(QStringLiteral("已经登记过")));
    EXPECT_EQ(m_prompter.shown.back().buttons, Prompter::Buttons::YesNoSafe);
    EXPECT_EQ(studies(), before);
}

// A name too long for the list is shortened by the doctor in the window; the archive keeps
// the worklist's. At 1366 px, with long texts, 状态 stays in sight.
TEST_F(WorklistWindowTest, ALongItemIsTakenWithAShorterNameAndFitsTheScreen)
{
    // Name and procedure are longer than their columns, to check truncation, the tooltip and the
    // shorter-name dialog.
    WorklistEntry e;
    e.accession = QStringLiteral("ACC204");
    e.patientId = QStringLiteral("P204");
    e.name = QStringLiteral("Wolfeschlegelsteinhausen^Hubert Blaine");
    e.birthDate = QStringLiteral("19700101");
    e.procedure = QStringLiteral("肝胆胰脾、双肾输尿管膀胱、前列腺、甲状腺及颈部淋巴结、双侧颈动脉"
                                 "及椎动脉、双下肢深静脉彩色多普勒超声检查（床旁）");
    e.service = QStringLiteral("消化内科第二病区");
    e.physician = QStringLiteral("Zhang^San=张^三");
    e.studyUid = QStringLiteral("1.2.826.0.1.3680043.9.7133.2.204");
    e.date = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    e.time = QStringLiteral("110000");
    ASSERT_TRUE(m_server.add(e));
    qint64 taken = 0;
    TFormWorklist w({m_db, m_prompter, m_settings, QString(), {}},
                    [&](qint64 key) { taken = key; });
    w.resize(1366, 600);
    w.show();
    ASSERT_TRUE(query(w));
    ASSERT_EQ(w.gridWorklist->rowCount(), 4);
    QHeaderView* header = w.gridWorklist->horizontalHeader();
    // At 1366 px width, the left edge of column 9 plus 40 px must lie inside the viewport, so the
    // 状态 column is visible.
    EXPECT_LE(header->sectionViewportPosition(9) + 40, w.gridWorklist->viewport()->width())
        << "状态 is out of sight";
    // The full procedure text stays reachable as the tooltip of column 5.
    EXPECT_EQ(w.gridWorklist->item(3, 5)->toolTip(), e.procedure);
    screenshot(w, "worklist-1366.png");

    QString asked;
    // A zero timer fires once the take's input dialog is running its own event loop, so the test
    // answers it from there. If no modal dialog is active it returns, and the check on asked
    // fails.
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        if (!d)
            return;
        asked = d->labelText();
        // The prefill is the first 18 characters of the alphabetic name, "Wolfeschlegelstein",
        // matching the 18-byte limit the label names.
        EXPECT_EQ(d->textValue(), QStringLiteral("Wolfeschlegelstein"));
        screenshot(*d, "worklist-shorter-name.png");
        d->setTextValue(QStringLiteral("Wolfeschlegel H"));
        d->accept();
    });
    w.gridWorklist->selectRow(3);
    w.btnTakeClick();
    EXPECT_TRUE(asked.contains(QStringLiteral("超过 18 个字节"))) << asked.toStdString();
    ASSERT_GT(taken, 0) << m_prompter.texts().join(u'|').toStdString();
    QSqlQuery q = m_db.query(
        QStringLiteral("select patient_name, dicom_patient_name from study where study_key = ?"),
        {taken});
    ASSERT_TRUE(q.next());
    // The list keeps the shortened name, while dicom_patient_name keeps the worklist's full name
    // for the archive.
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("Wolfeschlegel H"));
    EXPECT_EQ(q.value(1).toString(), e.name);
}

TEST_F(WorklistWindowTest, ASilentServerNeverFreezesTheWindow)
{
    QTcpServer silent;
    // Port 0 makes the system pick a free port. This server accepts the association but never
    // answers.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    m_settings.worklist = {QStringLiteral("WLSCP"), QStringLiteral("127.0.0.1"),
                           silent.serverPort()};
    // Both timeouts are 1 s, so the failure has to arrive well within the 15 s wait below.
    m_settings.connectTimeout = m_settings.answerTimeout = 1;
    TFormWorklist w({m_db, m_prompter, m_settings, QString(), {}}, {});
    w.show();
    QSignalSpy done(&w, &TFormWorklist::queryFinished);
    w.btnQueryClick();
    // The query runs elsewhere: the window still answers while it waits.
    EXPECT_TRUE(w.isQuerying());
    // While querying, the query button is disabled and the progress bar is shown.
    EXPECT_FALSE(w.btnQuery->isEnabled());
    EXPECT_FALSE(w.pbQuery->isHidden());
    ASSERT_TRUE(done.wait(15000));
    EXPECT_EQ(w.gridWorklist->rowCount(), 0);
    EXPECT_TRUE(w.lblStatus->text().startsWith(QStringLiteral("查询预约列表失败：")));
    EXPECT_TRUE(w.lblStatus->text().contains(QStringLiteral("秒内没有应答")))
        << w.lblStatus->text().toStdString();
    EXPECT_TRUE(w.btnQuery->isEnabled());
}

TEST_F(WorklistWindowTest, OptionsPageTestsEachPeerAndKeepsUnknownKeys)
{
    const QString path = m_ws.path() + QStringLiteral("dicom-test.ini");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A CRLF ini file that holds a key the settings do not know, to check that writing keeps
        // it.
        f.write("[Dicom]\r\nAETitle=ROOM1\r\nVendorKey=kept\r\n");
    }
    IniFile ini(path);
    DicomSettings s = DicomSettings::read(ini);
    EXPECT_EQ(s.aeTitle, QStringLiteral("ROOM1"));
    s.worklist = m_server.peer();
    DicomPage page(s);
    page.resize(620, 640);
    page.show();
    QSignalSpy tested(&page, &DicomPage::tested);
    page.btnTestWorklist->click();
    // The status reads "正在连接…" at once; the result comes later through the tested signal.
    EXPECT_EQ(page.lblWorklistStatus->text(), QStringLiteral("正在连接…"));
    ASSERT_TRUE(tested.wait(15000));
    EXPECT_EQ(page.lblWorklistStatus->text(), QStringLiteral("连接成功"));
    page.edtArchiveHost->setText(QStringLiteral("127.0.0.1"));
    page.edtArchiveAe->setText(QStringLiteral("PACS"));
    // freePort gives a port nobody listens on, so the archive echo is refused.
    page.spnArchivePort->setValue(freePort());
    page.btnTestArchive->click();
    ASSERT_TRUE(tested.wait(15000));
    EXPECT_TRUE(page.lblArchiveStatus->text().startsWith(QStringLiteral("连接失败：")));
    EXPECT_TRUE(page.lblArchiveStatus->text().contains(QStringLiteral("连接被拒绝")))
        << page.lblArchiveStatus->text().toStdString();
    screenshot(page, "options-dicom.png");
    // Index 1 of the charset combo is expected to store "ISO_IR 192".
    page.cmbCharset->setCurrentIndex(1);
    page.chkSendAtSave->setChecked(true);
    ASSERT_TRUE(page.write(ini));
    const DicomSettings back = DicomSettings::read(ini);
    EXPECT_EQ(back.characterSet, QStringLiteral("ISO_IR 192"));
    EXPECT_TRUE(back.sendAtSave);
    EXPECT_EQ(back.archive.aeTitle, QStringLiteral("PACS"));
    EXPECT_EQ(back.worklist.port, m_server.peer().port);
    EXPECT_EQ(ini.readString(QStringLiteral("Dicom"), QStringLiteral("VendorKey"), {}),
              QStringLiteral("kept"));
    // Closed again unchanged: the file stays as it is (no settings change to audit).
    const auto bytes = [&path] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray before = bytes();
    ASSERT_TRUE(page.write(ini));
    EXPECT_EQ(bytes(), before);
    // Commitment and time-outs go to the file; an own title breaking the rules does not.
    page.chkCommitment->setChecked(false);
    // Unticking commitment disables the commitment wait spinner.
    EXPECT_FALSE(page.spnCommitWait->isEnabled());
    page.spnAnswerTimeout->setValue(120);
    ASSERT_TRUE(page.write(ini));
    EXPECT_FALSE(DicomSettings::read(ini).requestCommitment);
    EXPECT_EQ(DicomSettings::read(ini).answerTimeout, 120);
    const QByteArray good = bytes();
    page.edtOwnAe->setText(QStringLiteral("超声一室"));
    QString why;
    // An own AE title outside the rules makes write return false with the reason and leaves the
    // file bytes as they were.
    EXPECT_FALSE(page.write(ini, &why));
    EXPECT_TRUE(why.contains(QStringLiteral("1 到 16 个英文字母"))) << why.toStdString();
    EXPECT_EQ(bytes(), good);
    screenshot(page, "options-dicom-settings.png");
    IniFile fresh(m_ws.path() + QStringLiteral("fresh.ini"));
    ASSERT_TRUE(DicomSettings{}.write(fresh));
    // Writing default settings to a new ini is expected to create no file.
    EXPECT_FALSE(QFile::exists(m_ws.path() + QStringLiteral("fresh.ini")));
}

// F9 in the main window: the worklist where a worklist server is set; the picked item
// becomes the current study.
class MainWindowWorklistTest : public MainWindowFixture
{
protected:
    MainWindowWorklistTest() : MainWindowFixture(QStringLiteral("main-worklist-test")) {}
};

TEST_F(MainWindowWorklistTest, F9TakesThePatientFromTheWorklist)
{
    if (!have(QStringLiteral("wlmscpfs")) || !have(QStringLiteral("dump2dcm")))
        GTEST_SKIP() << "DCMTK's wlmscpfs and dump2dcm are not installed (package dcmtk)";
    WorklistServer server;
    WorklistEntry e;
    e.accession = QStringLiteral("ACC301");
    e.patientId = QStringLiteral("P301");
    e.name = QStringLiteral("Wang^Xiaodong=王^小东");
    e.birthDate = QStringLiteral("19800315");
    e.procedure = QStringLiteral("肝胆胰脾彩超");
    e.studyUid = QStringLiteral("1.2.826.0.1.3680043.9.7133.3.301");
    e.date = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    ASSERT_TRUE(server.add(e));
    ASSERT_TRUE(server.start());
    {
        IniFile ini(m_ws.ws().configPath());
        DicomSettings s;
        s.worklist = server.peer();
        ASSERT_TRUE(s.write(ini));
    }
    ASSERT_NO_FATAL_FAILURE(openWindow());
    m_window->HideRecordPage();
    // Set only when the poll below has found the worklist window with rows and taken the first
    // one.
    bool seen = false;
    QTimer poll;
    poll.setInterval(50);
    // trigger() blocks while the worklist window is modal, so a 50 ms timer looks for it. The
    // timer waits until the query is done and rows are present, then takes row 0.
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        auto* w = qobject_cast<TFormWorklist*>(QApplication::activeModalWidget());
        if (!w || w->isQuerying() || w->gridWorklist->rowCount() == 0)
            return;
        poll.stop();
        seen = true;
        screenshot(*w, "worklist-from-main.png");
        w->gridWorklist->selectRow(0);
        w->btnTakeClick();
    });
    poll.start();
    // After 20 s any modal window still open is closed, so trigger returns and the assertion on
    // seen can report.
    QTimer::singleShot(20000, [] {
        if (QWidget* w = QApplication::activeModalWidget())
            w->close();
    });
    // The action opens the worklist because a worklist server is set in the config written above;
    // the call returns when that window closes.
    m_window->findChild<QAction*>(QStringLiteral("ActionLoginFormMenzhen"))->trigger();
    ASSERT_TRUE(seen) << m_prompter.texts().join(u'|').toStdString();
    // The taken item is expected to become the main window's current study.
    const qint64 key = m_window->CurrentStudyKey();
    ASSERT_GT(key, 0);
    QSqlQuery q = m_data.db().query(
        QStringLiteral(
            "select patient_name, accession_number, study_bodypart from study where study_key = ?"),
        {key});
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("王小东"));
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("ACC301"));
    EXPECT_EQ(q.value(2).toString(), QStringLiteral("肝胆胰脾"));
}

} // namespace
