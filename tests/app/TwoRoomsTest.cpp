// Two examination rooms of one department: one PostgreSQL database, one image server, each
// room its own workspace, picture folder and workstation name, both windows open at once.

#include "app/LoginService.h"
#include "app/StudyListQueries.h"
#include "app/ui/RecordPage.h"
#include "app/ui/StudyPanel.h"
#include "app/ui/TFormMain.h"
#include "capture/FtpClient.h"
#include "capture/ImageStore.h"
#include "capture/NetworkSetup.h"
#include "capture/PictureCache.h"
#include "capture/StillCapture.h"
#include "capture/UploadQueue.h"
#include "capture/ui/CaptureController.h"
#include "common/AppState.h"
#include "common/Configer.h"
#include "common/StartupSettings.h"
#include "common/ui/MessageBoxPrompter.h"
#include "data/DataModule.h"
#include "intake/Registration.h"
#include "intake/ui/PatientForm.h"
#include "intake/ui/RegistrationController.h"
#include "intake/ui/TfrmModifyPatientInfo.h"
#include "review/ui/ImageWindowPage.h"
#include "review/ui/TEMview.h"
#include "review/ui/ThumbnailStrip.h"
#include "review/ui/ThumbnailTile.h"
#include "settings/ui/TfrmOptionsConfig.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QSet>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

// One workstation: its workspace on the shared database, its picture folder, its window.
struct Room
{
    // Put into USWS_STATION just before the room's data module is created; start then requires
    // ComputerName() to give it back, and other rooms see it in conflict messages and login
    // warnings.
    QString station;
    // Looked up in DD_Doctor to fill state.CurrentUserKey, and passed to setSession so this
    // connection's saves carry the name.
    QString doctor;
    // The first room creates the PostgreSQL workspace. The second is built from the first's
    // settings, so both rooms reach the same database through different workspace folders.
    std::unique_ptr<TempWorkspace> ws;
    // The room's own picture folder. start writes it as the image folder, and both the capture
    // store root and the network options page must report it back.
    QTemporaryDir pictures;
    // Created in start only after the config and environment are written. TearDown resets it last,
    // because the window and the login service are built on it.
    std::unique_ptr<TDataModu> data;
    std::unique_ptr<LoginService> accounts;
    AppState state;
    // Records every prompt shown. Tests set picks or choices beforehand to answer questions, then
    // read shown or texts to see what was asked.
    RecordingPrompter prompter;
    // Declared after every service it is built from, so on destruction it goes first; TearDown
    // resets it in the same order.
    std::unique_ptr<TFormMain> window;

    // Valid only once start has created data; before that it dereferences an empty pointer.
    const Database& db() const { return data->db(); }
    StudyPanel& study() { return window->studyPanel(); }
    ThumbnailStrip& strip() { return window->strip(); }
    CaptureController& capture() { return window->capture(); }
    // Makes the study the window's current one.
    void open(qint64 key)
    {
        // The study must be among the rows of the Hundred list command. Otherwise locate fails,
        // and the helper returns through the assertion with nothing opened.
        window->recordPage().runCommand(StudyListQueries::Command::Hundred);
        // A fatal assertion inside a void helper leaves only the helper. Callers wrap open in
        // ASSERT_NO_FATAL_FAILURE so the test stops as well.
        ASSERT_TRUE(data->ADOQueryCommon.locate(QStringLiteral("study_key"), key));
        // Loads the located row of ADOQueryCommon into the study panel. That makes it the study
        // that saves and captures act on.
        study().ApplySelection();
        window->HideRecordPage();
        ASSERT_EQ(window->CurrentStudyKey(), key);
    }
    // A still of the current study, as the capture button takes it.
    QString still(qint64 key)
    {
        // Each still gets a random solid colour, so two stills of one study almost surely differ
        // in bytes. Later byte comparisons then tell pictures apart.
        QImage frame(320, 240, QImage::Format_RGB32);
        frame.fill(QColor::fromRgb(QRandomGenerator::global()->generate()));
        // The clock is the database server's time, not this machine's. The picture folder later
        // found through ImageStore::folderFor(serverNow().date(), key) depends on it.
        StillCapture capture(
            window->capture().store(), window->SettingsFile(), prompter,
            [this] { return db().serverNow(); }, window->capture().uploads());
        // Returns the path of the saved file, or an empty string when the capture is refused, as
        // for a deleted study. The study number is "N" followed by the key, e.g. key 1000123 gives
        // "N1000123".
        return capture.take({key, QStringLiteral("N%1").arg(key), state.CurrentUserKey}, frame);
    }
};

// Holds two rooms started in order, m_first then m_second, against one shared database and one FTP
// server, both windows open at once.
class TwoRooms : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Without a reachable PostgreSQL server or a USWS_TEST_FTP host, every test of this
        // fixture is skipped rather than failed.
        if (!PgDatabase::available() || qEnvironmentVariableIsEmpty("USWS_TEST_FTP"))
            GTEST_SKIP() << "needs the PostgreSQL and FTP servers of test.sh";
        m_first.station = QStringLiteral("ROOM1");
        m_first.doctor = QStringLiteral("张明");
        m_second.station = QStringLiteral("ROOM2");
        m_second.doctor = QStringLiteral("李华");
        // The boolean arguments differ between the two workspaces; only the first is given the
        // database kind.
        m_first.ws = std::make_unique<TempWorkspace>(true, DbKind::Postgres);
        m_second.ws = std::make_unique<TempWorkspace>(m_first.ws->settings(), false);
        // The image server keeps what earlier runs sent: keys of this run start elsewhere.
        {
            // A separate connection name, so this short-lived admin connection does not collide
            // with the rooms' connections opened later.
            Database admin(QStringLiteral("rooms-admin"));
            ASSERT_TRUE(admin.open(m_first.ws->settings(), m_first.ws->path()));
            // bounded(8000000) gives 0..7999999, so start lies in 1000000..8999999. For example, a
            // draw of 3456789 starts both sequences at 4456789.
            const qint64 start = 1000000 + QRandomGenerator::global()->bounded(8000000);
            // The study and images tables are set to the same start value, through the serial
            // sequence of study_key and image_key respectively. setval returns a value, so scalar
            // runs it.
            for (const char* table : {"study", "images"})
                admin.scalar(QStringLiteral("select setval(pg_get_serial_sequence(?, ?), ?)"),
                             {QString::fromLatin1(table),
                              QString::fromLatin1(table) == QLatin1String("study")
                                  ? QStringLiteral("study_key")
                                  : QStringLiteral("image_key"),
                              start});
        }
        // If the first room fails to start, the assertion ends SetUp before the second room is
        // tried.
        for (Room* r : {&m_first, &m_second})
            ASSERT_NO_FATAL_FAILURE(start(*r));
    }
    void TearDown() override
    {
        // The rooms go down in reverse start order. Within each room the window goes first, then
        // the login service, then the data module it depends on.
        for (Room* r : {&m_second, &m_first}) {
            r->window.reset();
            r->accounts.reset();
            r->data.reset();
        }
        // start sets USWS_STATION for the whole process. Clearing it keeps the last room's name
        // from leaking into later tests.
        qunsetenv("USWS_STATION");
    }

    void start(Room& r)
    {
        Configer c(r.ws->ws().configPath());
        // Marks the room as part of a network setup. The options test later expects isSingle()
        // still false after the network page is closed.
        c.setIsSingle(false);
        // USWS_TEST_FTP holds "host:port". The options page is expected to split it into the host
        // field and the port spin box.
        c.file().writeString(QStringLiteral("FtpInfo"), QStringLiteral("Host"),
                             qEnvironmentVariable("USWS_TEST_FTP"));
        c.file().writeString(QStringLiteral("FtpInfo"), QStringLiteral("User"),
                             qEnvironmentVariable("USWS_TEST_FTP_USER"));
        c.file().writeString(QStringLiteral("FtpInfo"), QStringLiteral("Passwd"),
                             qEnvironmentVariable("USWS_TEST_FTP_PASSWORD"));
        // As the options window leaves it before the room reached the department database.
        c.setImageFolder(r.pictures.path());
        // Turned off in both rooms, so opening a window does not itself pick a current study.
        c.setShowLastPat(false);
        // The workstation's name, as its host name would give it.
        qputenv("USWS_STATION", r.station.toUtf8());
        // The connection name includes the station, e.g. "room-ROOM1", so the two rooms' data
        // modules can be open side by side in one process.
        r.data =
            std::make_unique<TDataModu>(r.ws->path(), nullptr, QStringLiteral("room-") + r.station);
        QString error;
        ASSERT_TRUE(r.data->DataModuleCreate(&error)) << error.toStdString();
        r.accounts = std::make_unique<LoginService>(r.data->db(), r.data->passwords());
        r.state.CurrentUserName = r.doctor;
        // If no DD_Doctor row carries the name, the key is an empty string, and stills and
        // sessions run with that.
        r.state.CurrentUserKey =
            r.db()
                .scalar(QStringLiteral("select doctor_key from DD_Doctor where "
                                       "doctor_name = ?"),
                        {r.doctor})
                .toString();
        // The saving doctor's name is what the other room's conflict question is expected to name
        // alongside the station.
        r.data->db().setSession({}, r.doctor);
        r.window = std::make_unique<TFormMain>(
            TFormMain::Services{*r.data, r.state, *r.accounts, r.prompter, r.ws->path()});
        // FormCreate runs before the work area is set and the window is shown.
        r.window->FormCreate();
        r.window->setWorkArea(QRect(0, 0, 1366, 768));
        r.window->show();
        // Checks that the station name came from the environment set above, not from the machine's
        // host name.
        ASSERT_EQ(r.window->ComputerName(), r.station);
        ASSERT_EQ(r.capture().store().imageRoot(), r.pictures.path());
    }
    // Registers a study straight through Registration on the room's connection, bypassing the
    // window. It returns the new study_key from the sequence set in SetUp.
    qint64 newStudy(Room& r, const QString& name)
    {
        Registration::Fields f;
        f.name = name;
        f.sex = QStringLiteral("女");
        f.ageDigits = QStringLiteral("40");
        f.deviceName = QStringLiteral("LOGIQ E9");
        return Registration(r.db()).insertStudy(f, QDateTime::currentDateTime(),
                                                r.db().serverNow().date());
    }
    // Reads through the first room's connection. Both rooms share the database, so this is the
    // stored value whichever room wrote it.
    QString storedFinding(qint64 key)
    {
        return m_first.db()
            .scalar(QStringLiteral("select report_finding from study where study_key = ?"), {key})
            .toString();
    }

    Room m_first;
    Room m_second;
};

TEST_F(TwoRooms, PicturesOfAnotherRoomAreFetchedShownAndPrinted)
{
    // The study is registered and captured in the first room only; the second room never has these
    // files on its disk.
    const qint64 key = newStudy(m_first, QStringLiteral("刘一"));
    ASSERT_NO_FATAL_FAILURE(m_first.open(key));
    const QString a = m_first.still(key);
    const QString b = m_first.still(key);
    ASSERT_FALSE(a.isEmpty());
    ASSERT_FALSE(b.isEmpty());
    EXPECT_TRUE(a.startsWith(m_first.pictures.path() + QLatin1Char('/')));
    // The uploads must reach the server before the second room opens the study, otherwise its
    // tiles would find nothing to fetch.
    ASSERT_TRUE(m_first.capture().uploads()->waitUntilEmpty(20000));

    // The second room has none of them on its disk: the tiles fill in as they arrive.
    ASSERT_NO_FATAL_FAILURE(m_second.open(key));
    ThumbnailStrip& strip = m_second.strip();
    // Two tiles exist at once from the image rows, even while their files are still being fetched.
    ASSERT_EQ(strip.tileCount(), 2);
    // Both tiles count as arrived only once their fetch state is back to None.
    const auto arrived = [&] {
        return strip.tile(0)->fetching() == ThumbnailTile::Fetch::None &&
               strip.tile(1)->fetching() == ThumbnailTile::Fetch::None;
    };
    ASSERT_TRUE(QTest::qWaitFor(arrived, 20000));
    ASSERT_TRUE(strip.waitForPictures(10000));
    // Pictures fetched from the server land under this cache folder of the second room's
    // workspace, not in its picture folder.
    const QString cache = m_second.ws->ws().file(QStringLiteral("data/picture-cache"));
    for (int i = 0; i < 2; ++i) {
        const QString path = strip.ImageItems().at(i).Path;
        EXPECT_TRUE(path.startsWith(cache)) << path.toStdString();
        // Tile order follows capture order here: tile 0 carries a's bytes and tile 1 carries b's.
        EXPECT_EQ(fileBytes(path), fileBytes(i == 0 ? a : b));
        EXPECT_FALSE(strip.tile(i)->picture()->pixmap().isNull());
    }

    // Printing finds them in the cache; one the server lost is named, the other fetched.
    QDir(cache).removeRecursively();
    const QString lost = QFileInfo(b).fileName();
    // Finds b's file by name anywhere under the FTP root and deletes it there. That makes it the
    // picture the server lost.
    QDirIterator it(qEnvironmentVariable("USWS_TEST_FTP_ROOT"), {lost}, QDir::Files,
                    QDirIterator::Subdirectories);
    ASSERT_TRUE(it.hasNext());
    const QString lostOnServer = it.next();
    ASSERT_TRUE(QFile::remove(lostOnServer));
    // fetchPictures returns the names of the pictures it could not get; here only b's.
    EXPECT_EQ(m_second.window->studyPrint().fetchPictures(key), QStringList{lost});
    // The first image row by image_key is a, the picture still on the server. The resolver must
    // yield a file with a's bytes.
    QSqlQuery row = m_second.db().query(
        QStringLiteral("select image_path, image_name from images where study_key = ? order by "
                       "image_key"),
        {key});
    ASSERT_TRUE(row.next());
    const QString printed =
        m_second.window->imageResolver()(row.value(0).toString(), row.value(1).toString());
    EXPECT_EQ(fileBytes(printed), fileBytes(a));

    // The report page's preview waits for them as well, and names the lost one.
    QDir(cache).removeRecursively();
    m_second.prompter.shown.clear();
    m_second.window->ShowRecordPage();
    // The report page's tab at index 5 starts the preview, which fetches the pictures into the
    // emptied cache and prompts about the lost one.
    m_second.window->pgctrlMain->setCurrentIndex(5);
    EXPECT_EQ(fileBytes(strip.ImageItems().at(0).Path), fileBytes(a));
    EXPECT_TRUE(m_second.prompter.texts().join(QLatin1Char('\n')).contains(lost));

    // The first room after its own copy is gone: from the server as well.
    ASSERT_TRUE(QFile::remove(a));
    m_first.strip().ClearThumbnails();
    m_first.strip().LoadThumbnails(key);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return m_first.strip().tile(0)->fetching() == ThumbnailTile::Fetch::None; }, 20000));
    EXPECT_TRUE(QFileInfo::exists(m_first.strip().ImageItems().at(0).Path));
    // The picture the server lost is marked, not shown as another.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return m_first.strip().tile(1)->fetching() == ThumbnailTile::Fetch::None; }, 5000));

    // A picture the server could not give is asked for again: once it is there, it fills in.
    const QByteArray lostBytes = fileBytes(b);
    // A short fetch retry interval, so a failed tile is asked for again within the wait below.
    m_first.strip().setFetchRetry(200);
    ASSERT_TRUE(QFile::remove(b));
    m_first.strip().ClearThumbnails();
    m_first.strip().LoadThumbnails(key);
    // Tile 1 must first reach Failed, since b is now neither on this disk nor on the server.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return m_first.strip().tile(1)->fetching() == ThumbnailTile::Fetch::Failed; },
        20000));
    {
        // Putting the bytes back at the server path found earlier lets the next retry succeed.
        QFile back(lostOnServer);
        ASSERT_TRUE(back.open(QIODevice::WriteOnly));
        back.write(lostBytes);
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return m_first.strip().tile(1)->fetching() == ThumbnailTile::Fetch::None; }, 20000));
    EXPECT_EQ(fileBytes(m_first.strip().ImageItems().at(1).Path), lostBytes);
}

TEST_F(TwoRooms, SecondSaveIsToldWhoSavedAndChooses)
{
    const qint64 key = newStudy(m_first, QStringLiteral("陈二"));
    ASSERT_NO_FATAL_FAILURE(m_first.open(key));
    ASSERT_NO_FATAL_FAILURE(m_second.open(key));
    m_first.study().RichEdtFinding->setPlainText(QStringLiteral("肝脏大小正常。"));
    // Nobody else has saved this study since the first room opened it, so the save goes through
    // without a question and returns true.
    ASSERT_TRUE(m_first.window->registration().ActionSavePatientExecute());
    EXPECT_EQ(storedFinding(key), QStringLiteral("肝脏大小正常。"));

    // 取消: nothing written, the own text stays.
    m_second.study().RichEdtFinding->setPlainText(QStringLiteral("胆囊结石。"));
    // Picks index into the button labels checked below: 0 overwrites, 1 loads the other version, 2
    // cancels.
    m_second.prompter.picks = {2};
    // A cancelled save returns false and leaves both the stored report and the typed text
    // unchanged.
    EXPECT_FALSE(m_second.window->registration().ActionSavePatientExecute());
    ASSERT_EQ(m_second.prompter.shown.size(), 1u);
    const RecordingPrompter::Shown question = m_second.prompter.shown.front();
    EXPECT_EQ(question.labels,
              (QStringList{QStringLiteral("覆盖"), QStringLiteral("载入对方的版本"),
                           QStringLiteral("取消")}));
    // The question names the doctor and station that saved since this room opened the study,
    // followed by the time.
    EXPECT_TRUE(question.text.contains(QStringLiteral("张明（工作站 ROOM1）于 ")))
        << question.text.toStdString();
    EXPECT_EQ(storedFinding(key), QStringLiteral("肝脏大小正常。"));
    EXPECT_EQ(m_second.study().RichEdtFinding->toPlainText(), QStringLiteral("胆囊结石。"));
    // 打印 saves first: called off the same way, it writes nothing either.
    m_second.prompter.picks = {2};
    // Printing saves first, so the same question is asked a second time and cancelling again
    // writes nothing.
    m_second.window->btnPrintClick();
    EXPECT_EQ(storedFinding(key), QStringLiteral("肝脏大小正常。"));
    EXPECT_EQ(m_second.prompter.shown.size(), 2u);

    // Only when USWS_SCREENSHOTS is set: builds a real message box from the recorded question and
    // saves a picture of it.
    if (const QString dir = qEnvironmentVariable("USWS_SCREENSHOTS"); !dir.isEmpty()) {
        QMessageBox box(m_second.window.get());
        MessageBoxPrompter::buildChoice(box, question.text, question.caption, question.labels);
        box.show();
        // A short wait lets the shown box lay out and paint before it is grabbed.
        QTest::qWait(50);
        QDir().mkpath(dir);
        box.grab().save(dir + QStringLiteral("/save-conflict-question.png"));
    }

    // 载入对方的版本: the editor shows the other text, the own one is on the clipboard.
    m_second.prompter.picks = {1};
    // Loading the other version also returns false. Nothing is written; the editor now shows the
    // stored text and the room's own text goes to the clipboard.
    EXPECT_FALSE(m_second.window->registration().ActionSavePatientExecute());
    EXPECT_EQ(m_second.study().RichEdtFinding->toPlainText(), QStringLiteral("肝脏大小正常。"));
    EXPECT_TRUE(QApplication::clipboard()->text().contains(QStringLiteral("胆囊结石。")));
    // From the loaded version on, a save goes through without a question.
    m_second.prompter.shown.clear();
    m_second.study().RichEdtFinding->setPlainText(QStringLiteral("肝脏大小正常。胆囊结石。"));
    // After the load the room works from the stored version, so this save is not questioned and
    // returns true.
    EXPECT_TRUE(m_second.window->registration().ActionSavePatientExecute());
    EXPECT_TRUE(m_second.prompter.shown.empty());

    // The first room saves over it without having loaded it: asked, and 覆盖 writes.
    m_first.study().RichEdtFinding->setPlainText(QStringLiteral("复查：肝脏大小正常。"));
    m_first.prompter.picks = {0};
    // The first room last saved before the second room's save. It is asked, and pick 0 overwrites,
    // so the save returns true.
    EXPECT_TRUE(m_first.window->registration().ActionSavePatientExecute());
    ASSERT_EQ(m_first.prompter.shown.size(), 1u);
    EXPECT_TRUE(
        m_first.prompter.shown.front().text.contains(QStringLiteral("李华（工作站 ROOM2）")));
    EXPECT_EQ(storedFinding(key), QStringLiteral("复查：肝脏大小正常。"));

    // The second room typed nothing since: its save (as 打印 makes one) asks nothing,
    // writes nothing and shows the stored report.
    m_second.prompter.shown.clear();
    // The revision before the second room's save. Finding it unchanged afterwards shows the save
    // wrote nothing.
    const qint64 revision =
        m_first.db()
            .scalar(QStringLiteral("select usws_revision from study where study_key = ?"), {key})
            .toLongLong();
    // The second room typed nothing since its last save. Its save returns true with only an
    // information message and shows the stored report.
    EXPECT_TRUE(m_second.window->registration().ActionSavePatientExecute());
    EXPECT_EQ(m_second.prompter.texts(),
              QStringList{QStringLiteral("张明（工作站 ROOM1）在您打开此病历后保存了该报告，"
                                         "现在显示的是其保存的版本。")});
    EXPECT_EQ(m_second.study().RichEdtFinding->toPlainText(),
              QStringLiteral("复查：肝脏大小正常。"));
    EXPECT_EQ(
        m_first.db()
            .scalar(QStringLiteral("select usws_revision from study where study_key = ?"), {key})
            .toLongLong(),
        revision);
}

TEST_F(TwoRooms, StudyDeletedElsewhereTakesNoWritesAndKeepsTheText)
{
    const qint64 key = newStudy(m_first, QStringLiteral("张三"));
    ASSERT_NO_FATAL_FAILURE(m_second.open(key));
    m_second.study().RichEdtFinding->setPlainText(QStringLiteral("甲状腺结节。"));
    // The deletion comes from the first room's connection while the second room still has the
    // study open with typed text.
    Registration(m_first.db()).deleteStudy(key);

    // The save fails and the prompt explains the deletion; the typed finding and the name stay on
    // screen.
    EXPECT_FALSE(m_second.window->registration().ActionSavePatientExecute());
    ASSERT_FALSE(m_second.prompter.texts().isEmpty());
    EXPECT_TRUE(
        m_second.prompter.texts().back().startsWith(QStringLiteral("该病历已被其他工作站删除")))
        << m_second.prompter.texts().back().toStdString();
    EXPECT_EQ(m_second.study().RichEdtFinding->toPlainText(), QStringLiteral("甲状腺结节。"));
    EXPECT_EQ(m_second.study().RzEditName->text(), QStringLiteral("张三"));

    // 修改 on it: the dialog says so and keeps what was typed.
    {
        m_second.prompter.shown.clear();
        // The dialog is built directly on the second room's services rather than opened through
        // the window.
        TfrmModifyPatientInfo dialog(*m_second.data, m_second.prompter, m_second.study(),
                                     m_second.window->registration());
        dialog.show();
        dialog.form()->RzEditName->selectAll();
        // A key press whose text replaces the selected name, as typing would.
        QKeyEvent typed(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("李四"));
        QApplication::sendEvent(dialog.form()->RzEditName, &typed);
        dialog.btnSaveAndExitClick();
        // A failed save leaves the dialog open, with the typed name kept for another try.
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(m_second.prompter.texts(),
                  QStringList{
                      QStringLiteral("该记录已不存在（可能已被其他工作站删除），修改没有保存。")});
        EXPECT_EQ(dialog.form()->RzEditName->text(), QStringLiteral("李四"));
        dialog.reject();
    }

    // A still for it: no row, no file, nothing sent.
    m_second.prompter.shown.clear();
    // The capture is refused before anything is stored: no image row, no queued upload and no file
    // in the picture folder.
    EXPECT_TRUE(m_second.still(key).isEmpty());
    EXPECT_EQ(m_second.prompter.texts(), QStringList{StudyGone::text()});
    EXPECT_EQ(m_second.db()
                  .scalar(QStringLiteral("select count(*) from images where study_key = ?"), {key})
                  .toInt(),
              0);
    EXPECT_EQ(m_second.capture().uploads()->pending(), 0);
    QDirIterator files(m_second.pictures.path(), QDir::Files, QDirIterator::Subdirectories);
    EXPECT_FALSE(files.hasNext());
    // The database itself refuses a picture row of a study that does not exist.
    EXPECT_THROW(m_second.db().execute(
                     QStringLiteral("insert into images (study_key, volume_key, image_name, "
                                    "image_path, image_format) values (?, 1, 'x.jpg', 'x', 'JPG')"),
                     {key}),
                 DbError);
}

// What a room deletes leaves the image server too, so no other room, and nobody browsing
// the server, finds a deleted patient's pictures there.
TEST_F(TwoRooms, DeletedPicturesAndStudiesLeaveTheImageServer)
{
    const qint64 key = newStudy(m_first, QStringLiteral("王五"));
    const qint64 other = newStudy(m_first, QStringLiteral("赵六"));
    ASSERT_NO_FATAL_FAILURE(m_first.open(other));
    // A still of a second study, which must survive both deletions below.
    const QString kept = m_first.still(other);
    ASSERT_NO_FATAL_FAILURE(m_first.open(key));
    const QString a = m_first.still(key);
    const QString b = m_first.still(key);
    ASSERT_FALSE(a.isEmpty() || b.isEmpty() || kept.isEmpty());
    UploadQueue* uploads = m_first.capture().uploads();
    ASSERT_TRUE(uploads->waitUntilEmpty(20000));
    // Only checks that a file of that name exists somewhere under the FTP root, in any folder.
    const auto onServer = [](const QString& local) {
        QDirIterator it(qEnvironmentVariable("USWS_TEST_FTP_ROOT"), {QFileInfo(local).fileName()},
                        QDir::Files, QDirIterator::Subdirectories);
        return it.hasNext();
    };
    ASSERT_TRUE(onServer(a) && onServer(b) && onServer(kept));

    // One picture deleted from the strip.
    ASSERT_NO_FATAL_FAILURE(m_first.open(other));
    ASSERT_NO_FATAL_FAILURE(m_first.open(key));
    ThumbnailStrip& strip = m_first.strip();
    ASSERT_EQ(strip.tileCount(), 2);
    const QString deleted = strip.ImageItems().at(0).Path;
    // Tile 0 may hold either a or b; left is whichever of the two is not being deleted.
    const QString left = QFileInfo(deleted).fileName() == QFileInfo(a).fileName() ? b : a;
    // The click selects tile 0, which is the picture ActionDeleteExecute removes.
    QTest::mouseClick(strip.tile(0)->picture(), Qt::LeftButton);
    strip.ActionDeleteExecute();
    // Once the upload queue is empty the server removal is expected to be done, so the checks run
    // after it.
    ASSERT_TRUE(uploads->waitUntilEmpty(20000));
    EXPECT_FALSE(onServer(deleted));
    EXPECT_TRUE(onServer(left));

    // The whole study deleted: its other picture goes, the other patient's stays.
    m_first.window->registration().ActionDeletePatientExecute();
    ASSERT_TRUE(uploads->waitUntilEmpty(20000));
    EXPECT_FALSE(onServer(left));
    EXPECT_TRUE(onServer(kept));
}

TEST_F(TwoRooms, OneDoctorOnTwoStationsAndOneNameOnTheServer)
{
    // The same doctor logs in in the second room while working in the first.
    const QString doctorKey = m_first.state.CurrentUserKey;
    // beginSession returns the other stations where the doctor is already logged in, empty when
    // there are none.
    EXPECT_TRUE(m_first.accounts->beginSession(doctorKey, QStringLiteral("张明")).isEmpty());
    const QStringList elsewhere =
        m_second.accounts->beginSession(doctorKey, QStringLiteral("张明"));
    EXPECT_EQ(elsewhere, QStringList{QStringLiteral("ROOM1")});
    EXPECT_TRUE(LoginService::elsewhereMessage(elsewhere).startsWith(
        QStringLiteral("该医生已在工作站 ROOM1 登录")));
    // Ending the first room's session frees the doctor, so the second room's login finds no other
    // station.
    m_first.accounts->endSession();
    EXPECT_TRUE(m_second.accounts->beginSession(doctorKey, QStringLiteral("张明")).isEmpty());
    // Closing the window ends the session as well.
    EXPECT_TRUE(m_first.accounts->beginSession(doctorKey, QStringLiteral("张明")).size() == 1);
    m_first.window->close();
    // After the first window closed, only the second room's own session remains, and its own
    // station is not listed.
    EXPECT_TRUE(m_second.accounts->beginSession(doctorKey, QStringLiteral("张明")).isEmpty());
    m_first.window.reset();
    // Starts the first room again with a new window, data module and login service, so it can
    // capture below.
    ASSERT_NO_FATAL_FAILURE(start(m_first));

    // Both rooms capture into one study: every name once, every file whole on the server.
    const qint64 key = newStudy(m_first, QStringLiteral("周五"));
    // Both rooms capture under the same doctor key, so nothing but the station keeps their file
    // names apart.
    m_second.state.CurrentUserKey = doctorKey;
    QStringList names;
    // Four rounds alternating rooms give eight stills; all eight file names must be distinct.
    for (int i = 0; i < 4; ++i)
        for (Room* r : {&m_first, &m_second})
            names << QFileInfo(r->still(key)).fileName();
    for (Room* r : {&m_first, &m_second})
        ASSERT_TRUE(r->capture().uploads()->waitUntilEmpty(20000));
    EXPECT_EQ(QSet<QString>(names.cbegin(), names.cend()).size(), 8);

    // An upload never replaces a different file of the same name.
    FtpClient ftp({qEnvironmentVariable("USWS_TEST_FTP"),
                   qEnvironmentVariable("USWS_TEST_FTP_USER"),
                   qEnvironmentVariable("USWS_TEST_FTP_PASSWORD"), 3, 10});
    QTemporaryDir local;
    const QString mine = local.filePath(QStringLiteral("mine.jpg"));
    const QString theirs = local.filePath(QStringLiteral("theirs.jpg"));
    // Two local files with different content and length, uploaded under one remote name below.
    for (const auto& [path, text] :
         {std::pair{mine, QByteArray("mine, longer")}, std::pair{theirs, QByteArray("theirs")}}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // The random folder keeps this run away from files earlier runs left on the server. The path
    // uses backslashes, which are turned into slashes for the local server path.
    const QString remote =
        QStringLiteral("rooms-%1\\I0000001.jpg").arg(QRandomGenerator::global()->generate());
    // The first upload creates the file. The same name with other content is NameTaken, while the
    // same content again is AlreadyThere.
    EXPECT_EQ(ftp.uploadNew(theirs, remote), FtpClient::Sent::Sent);
    EXPECT_EQ(ftp.uploadNew(mine, remote), FtpClient::Sent::NameTaken);
    EXPECT_EQ(ftp.uploadNew(theirs, remote), FtpClient::Sent::AlreadyThere);
    const QString onServer = qEnvironmentVariable("USWS_TEST_FTP_ROOT") + QLatin1Char('/') +
                             QString(remote).replace(QLatin1Char('\\'), QLatin1Char('/'));
    EXPECT_EQ(fileBytes(onServer), QByteArray("theirs"));
    QDir folder = QFileInfo(onServer).dir();
    // Hidden files are listed too, so the folder must hold only the one file and no partial
    // upload.
    EXPECT_EQ(folder.entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("I0000001.jpg")});

    // The queue leaves such a file on this disk and writes it down.
    UploadQueue queue(local.filePath(QStringLiteral("queue.txt")), ftp.settings(), 1);
    QStringList refused;
    // Each refused upload is collected through the refused signal, connected in the queue's own
    // context.
    QObject::connect(&queue, &UploadQueue::refused, &queue,
                     [&](const QString& r) { refused << r; });
    queue.enqueue(mine, remote);
    ASSERT_TRUE(queue.waitUntilEmpty(20000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !refused.isEmpty(); }, 5000));
    // The queue leaves the server copy as it was and writes the remote name into its refused log.
    EXPECT_EQ(fileBytes(onServer), QByteArray("theirs"));
    EXPECT_TRUE(fileBytes(queue.refusedLog()).contains(remote.toUtf8()));
}

// The store check of one room looks for the other room's pictures on the image server, and
// its own lost copies there too, instead of calling them all lost.
TEST_F(TwoRooms, StoreCheckLooksForOtherRoomsPicturesOnTheServer)
{
    const qint64 key = newStudy(m_first, QStringLiteral("冯八"));
    const QString a = m_first.still(key);
    const QString b = m_first.still(key);
    const QString c = m_second.still(key);
    for (const QString& p : {a, b, c})
        ASSERT_FALSE(p.isEmpty());
    for (Room* r : {&m_first, &m_second})
        ASSERT_TRUE(r->capture().uploads()->waitUntilEmpty(20000));
    // The folder is derived from the server's date and the study key. The same value with slashes
    // is where the FTP root keeps it.
    const QString folder = ImageStore::folderFor(m_first.db().serverNow().date(), key);
    const QString serverFolder = qEnvironmentVariable("USWS_TEST_FTP_ROOT") + QLatin1Char('/') +
                                 QString(folder).replace(QLatin1Char('\\'), QLatin1Char('/'));
    // The server lost one of the first room's; the second room's own copy is gone.
    ASSERT_TRUE(QFile::remove(serverFolder + QLatin1Char('/') + QFileInfo(b).fileName()));
    ASSERT_TRUE(QFile::remove(c));

    QProcess fsck;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The command line check runs as the second room's station against the second workspace.
    env.insert(QStringLiteral("USWS_STATION"), QStringLiteral("ROOM2"));
    fsck.setProcessEnvironment(env);
    fsck.start(binaryPath(QStringLiteral("usws-cli")),
               {QStringLiteral("--workspace"), m_second.ws->path(), QStringLiteral("fsck")});
    ASSERT_TRUE(fsck.waitForFinished(60000));
    const QString out = QString::fromUtf8(fsck.readAllStandardOutput());
    // Exit code 1 because problems were found. The output is expected to report no record without
    // a file, two other-station images checked on the server, b missing there, and c gone locally
    // but present on the server.
    EXPECT_EQ(fsck.exitCode(), 1) << out.toStdString();
    const QString lostOnServer = folder + QLatin1Char('\\') + QFileInfo(b).fileName();
    const QString ownOnServer = folder + QLatin1Char('\\') + QFileInfo(c).fileName();
    for (const QString& line :
         QStringList{QStringLiteral("有记录无文件: 0\n"),
                     QStringLiteral("其他工作站的图像（在图像服务器上检查）: 2\n"),
                     QStringLiteral("图像服务器上没有: 1\n  ") + lostOnServer + QLatin1Char('\n'),
                     QStringLiteral("本机文件已不在、图像服务器上有（查看时自动下载）: 1\n  ") +
                         ownOnServer})
        EXPECT_TRUE(out.contains(line)) << out.toStdString();

    // Without the server nothing of the other room is called lost: it is said unchecked.
    Configer config(m_second.ws->ws().configPath());
    // An address no server answers on, so the next check cannot reach the image server.
    config.file().writeString(QStringLiteral("FtpInfo"), QStringLiteral("Host"),
                              QStringLiteral("127.0.0.1:1"));
    fsck.start(binaryPath(QStringLiteral("usws-cli")),
               {QStringLiteral("--workspace"), m_second.ws->path(), QStringLiteral("fsck")});
    ASSERT_TRUE(fsck.waitForFinished(60000));
    const QString offline = QString::fromUtf8(fsck.readAllStandardOutput());
    EXPECT_EQ(fsck.exitCode(), 1);
    // The other room's two pictures are reported unchecked instead of lost.
    EXPECT_TRUE(offline.contains(QStringLiteral("无法连接图像服务器，其他工作站的 2 张图像未检查")))
        << offline.toStdString();
    // Its own picture whose copy is gone everywhere it could be looked for is lost.
    EXPECT_TRUE(offline.contains(QStringLiteral("有记录无文件: 1\n  ") + c))
        << offline.toStdString();
}

// Marks saved in one room go with the picture: the other room prints them, and a later
// save there replaces them everywhere.
TEST_F(TwoRooms, MarksTravelWithThePicture)
{
    const qint64 key = newStudy(m_first, QStringLiteral("褚十"));
    ASSERT_FALSE(m_first.still(key).isEmpty());
    ASSERT_TRUE(m_first.capture().uploads()->waitUntilEmpty(20000));
    // A rectangle drawn over the picture in the image window, from (x, x) to (200, 160).
    auto mark = [](Room& r, qint64 study, int x) {
        ASSERT_NO_FATAL_FAILURE(r.open(study));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return r.strip().tileCount() == 1 &&
                       QFileInfo::exists(r.strip().ImageItems().at(0).Path);
            },
            20000));
        QTest::mouseClick(r.strip().tile(0)->picture(), Qt::LeftButton);
        r.window->ShowImageWindowPage();
        ImageWindowPage& page = r.window->imageWindow();
        ASSERT_FALSE(page.EMview1->FileName().isEmpty());
        page.grpAnn->findChild<QToolButton*>(QStringLiteral("SpeedButton7"))->click();
        // Mouse events go straight to the view, with the view's local position and its matching
        // global position.
        auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons held) {
            QMouseEvent e(type, QPointF(at), page.EMview1->mapToGlobal(QPointF(at)), Qt::LeftButton,
                          held, Qt::NoModifier);
            QApplication::sendEvent(page.EMview1, &e);
        };
        send(QEvent::MouseButtonPress, QPoint(x, x), Qt::LeftButton);
        send(QEvent::MouseMove, QPoint(200, 160), Qt::LeftButton);
        send(QEvent::MouseButtonRelease, QPoint(200, 160), Qt::NoButton);
        page.grpAnn->findChild<QToolButton*>(QStringLiteral("SpeedButton16"))->click();
        // The last prompt must be the success message, otherwise the marks were not saved.
        ASSERT_EQ(r.prompter.texts().last(), QStringLiteral("标注保存成功！"));
        ASSERT_TRUE(r.capture().uploads()->waitUntilEmpty(20000));
        r.window->HideRecordPage();
    };
    ASSERT_NO_FATAL_FAILURE(mark(m_first, key, 40));
    // The marks file is named after the picture's base name with an .ann suffix under each
    // workspace's data folder.
    const QString name = QFileInfo(m_first.strip().ImageItems().value(0).Path).completeBaseName();
    auto marksOf = [&](Room& r) {
        return fileBytes(r.ws->ws().file(QStringLiteral("data/")) + name + QStringLiteral(".ann"));
    };
    const QByteArray first = marksOf(m_first);
    ASSERT_FALSE(first.isEmpty());

    // The second room prints the first room's marks.
    EXPECT_TRUE(m_second.window->studyPrint().fetchPictures(key).isEmpty());
    EXPECT_EQ(marksOf(m_second), first);

    // Its own change replaces them on the server; the first room prints that one next.
    ASSERT_NO_FATAL_FAILURE(mark(m_second, key, 60));
    const QByteArray second = marksOf(m_second);
    ASSERT_NE(second, first);
    EXPECT_TRUE(m_first.window->studyPrint().fetchPictures(key).isEmpty());
    EXPECT_EQ(marksOf(m_first), second);
}

// The command line's report of another room's study has that room's chosen pictures.
TEST_F(TwoRooms, CommandLineReportFetchesOtherRoomsPictures)
{
    const qint64 key = newStudy(m_first, QStringLiteral("陈九"));
    const QString still = m_first.still(key);
    ASSERT_FALSE(still.isEmpty());
    ASSERT_TRUE(m_first.capture().uploads()->waitUntilEmpty(20000));
    // Setting image_reportindex to 1 makes the still one of the pictures chosen for the report.
    m_first.db().execute(
        QStringLiteral("update images set image_reportindex = 1 where study_key = ?"), {key});
    QTemporaryDir out;
    QProcess report;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("USWS_STATION"), QStringLiteral("ROOM2"));
    report.setProcessEnvironment(env);
    report.start(binaryPath(QStringLiteral("usws-cli")),
                 {QStringLiteral("--workspace"), m_second.ws->path(), QStringLiteral("report"),
                  QStringLiteral("--study"), QString::number(key), QStringLiteral("--pdf"),
                  out.filePath(QStringLiteral("r.pdf"))});
    ASSERT_TRUE(report.waitForFinished(60000));
    // The command line report of the second workspace must succeed and leave the first room's
    // picture in its cache with the same bytes.
    EXPECT_EQ(report.exitCode(), 0) << report.readAllStandardError().toStdString();
    const QString cached = m_second.ws->ws().file(QStringLiteral("data/picture-cache"));
    QDirIterator it(cached, {QFileInfo(still).fileName()}, QDir::Files,
                    QDirIterator::Subdirectories);
    ASSERT_TRUE(it.hasNext());
    EXPECT_EQ(fileBytes(it.next()), fileBytes(still));
}

TEST_F(TwoRooms, LastPatientIsThisStationsOwn)
{
    const qint64 own = newStudy(m_first, QStringLiteral("吴六"));
    // Registered after the first room's study, so it is the newest study in the shared database.
    newStudy(m_second, QStringLiteral("郑七")); // newer, in the other room
    m_first.window->recordPage().runCommand(StudyListQueries::Command::LastPatient);
    // LastPatient in the first room still picks its own station's study over the other room's
    // newer one.
    EXPECT_EQ(m_first.window->CurrentStudyKey(), own);
}

TEST_F(TwoRooms, NetworkPageShowsTheRoomWritesItsFolderAndNeverAPassword)
{
    Configer& config = m_second.window->SettingsFile();
    const QString savedPassword = config.ftpPassword();
    QTemporaryDir moved;
    StartupSettings inUse = StartupSettings::read(config);
    {
        // Opens the options window straight on its network tab, with the room's data module,
        // config and startup settings.
        TfrmOptionsConfig w(*m_second.data, config, inUse, m_second.ws->path(),
                            TfrmOptionsConfig::NetworkTab);
        w.show();
        EXPECT_EQ(w.PageCtrlSys->tabText(w.PageCtrlSys->currentIndex()), QStringLiteral("网络"));
        EXPECT_TRUE(w.rbNetwork->isChecked());
        EXPECT_FALSE(w.chkSingleJQ->isChecked());
        EXPECT_EQ(w.edtDbServer->text(), qEnvironmentVariable("USWS_TEST_PG"));
        const QString ftp = qEnvironmentVariable("USWS_TEST_FTP");
        // The host field gets the part of USWS_TEST_FTP before the colon, and the port the part
        // after it.
        EXPECT_EQ(w.edtFtpHost->text(), ftp.section(QLatin1Char(':'), 0, 0));
        EXPECT_EQ(w.spnFtpPort->value(), ftp.section(QLatin1Char(':'), 1).toInt());
        EXPECT_EQ(w.edtImageFolder->text(), m_second.pictures.path());
        EXPECT_TRUE(w.lblStation->text().contains(QStringLiteral("ROOM2")));
        // A saved password is never put into a field.
        EXPECT_TRUE(w.edtFtpPassword->text().isEmpty());
        EXPECT_EQ(w.edtFtpPassword->placeholderText(), QStringLiteral("已保存（不修改请留空）"));
        EXPECT_EQ(w.edtFtpPassword->echoMode(), QLineEdit::Password);
        EXPECT_EQ(w.edtDbPassword->echoMode(), QLineEdit::Password);
        // With the field empty the connection test uses the saved password and succeeds.
        EXPECT_TRUE(w.btnTestFtpClick());
        EXPECT_EQ(w.lblFtpStatus->text(), QStringLiteral("连接成功"));
        if (const QString dir = qEnvironmentVariable("USWS_SCREENSHOTS"); !dir.isEmpty()) {
            QDir().mkpath(dir);
            QApplication::processEvents();
            w.grab().save(dir + QStringLiteral("/options-network.png"));
        }
        // A typed password is used instead of the saved one, so a wrong one fails and the status
        // names the FTP address.
        w.edtFtpPassword->setText(QStringLiteral("wrong"));
        EXPECT_FALSE(w.btnTestFtpClick());
        EXPECT_TRUE(w.lblFtpStatus->text().startsWith(QStringLiteral("无法连接图像服务器 ") + ftp))
            << w.lblFtpStatus->text().toStdString();
        // Clearing the field before closing keeps the saved password; only the new image folder is
        // written on close.
        w.edtFtpPassword->clear();
        w.edtImageFolder->setText(moved.path());
        w.close();
    }
    // The image folder is kept per station in the database. Closing the window changed only
    // ROOM2's, while ROOM1's is still its own picture folder.
    EXPECT_EQ(NetworkSetup::volumeFolder(m_second.db(), QStringLiteral("ROOM2")), moved.path());
    EXPECT_EQ(NetworkSetup::volumeFolder(m_second.db(), QStringLiteral("ROOM1")),
              m_first.pictures.path());
    EXPECT_EQ(config.ftpPassword(), savedPassword);
    EXPECT_FALSE(config.isSingle());
}

} // namespace
