/*
 * Drives the F12 triage dialog (TFormFenZhen) and the registration settings dialog
 * (TFormDengJiSetup) inside a real main window, on every database backend. The fixture seeds
 * today's counter row, writes the call host, port and room to Configer.ini before opening the
 * window, and inserts waiting patient rows directly with predictable login times and guids. f12
 * triggers the window's action and uses a 20 ms timer to act on the modal dialog once it reports
 * ready, because the trigger only returns after the dialog closes. Fake desks record the call
 * messages, which are compared byte for byte with takeMessage, and m_prompter records every
 * message box.
 */
#include "app/LoginService.h"
#include "app/MainWindowFixture.h"
#include "app/ui/RecordPage.h"
#include "app/ui/StudyPanel.h"
#include "app/ui/TFormMain.h"
#include "common/AppState.h"
#include "common/Configer.h"
#include "common/GbkText.h"
#include "data/DataModule.h"
#include "intake/CallServerFixtures.h"
#include "intake/ui/RegistrationController.h"
#include "intake/ui/TFormDengJiSetup.h"
#include "intake/ui/TFormFenZhen.h"
#include "support/DbFixture.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Defaults describe an ordinary ultrasound entry; tests fill the fields positionally as name,
// type, body part, modality.
struct NewEntry
{
    QString name;
    QString type = QStringLiteral("普通");
    QString bodyPart = QStringLiteral("肝胆胰脾");
    QString modality = QStringLiteral("US");
};

// Gives the GBK bytes that a name has on the wire, for building expected messages.
QByteArray gbk(const char* utf8)
{
    return GbkText::encode(QString::fromUtf8(utf8));
}

class TriageDialogTest : public BackendWindowFixture
{
protected:
    TriageDialogTest() : BackendWindowFixture(QStringLiteral("triage-test")) {}
    void SetUp() override
    {
        const QString sans = QStringLiteral("Noto Sans CJK SC");
        // A CJK font is used when installed, so the Chinese captions render properly in the
        // screenshots; otherwise the default font stays.
        if (QFontDatabase::families().contains(sans))
            QApplication::setFont(QFont(sans, 10));
        ASSERT_NO_FATAL_FAILURE(openData());
        // openData may skip the test when the backend is unavailable; m_data must not be touched
        // then.
        if (IsSkipped())
            return;
        m_day = m_data->db().serverNow().date();
        // The day's counter row starts at 0, so a successful take shows as System_number 1 and a
        // refused one leaves it at 0.
        m_data->db().execute(QStringLiteral("insert into system (system_today, System_number, "
                                            "System_number2) values (?, ?, ?)"),
                             {m_day, 0, 0});
    }
    Configer config() { return Configer(m_ws->path() + QStringLiteral("Configer.ini")); }
    // The main window of room 5, whose call server listens on port.
    void start(const QString& port, const QString& room = QStringLiteral("5"))
    {
        // Settings are written before openWindow so the new window reads them; to change them
        // later a test resets the window and calls start again.
        Configer c = config();
        c.file().writeString(QStringLiteral("CallHost"), QStringLiteral("CallServer"),
                             QStringLiteral("127.0.0.1"));
        c.setCallPort(port);
        c.setRoomNumber(room);
        openWindow();
    }
    // Inserts a waiting entry (login_state 0) straight into the patient table and returns its key.
    // The n-th entry logs in at 08:n:00 with guid "2024" plus n padded to four digits, e.g. n = 3
    // gives 08:03:00 and "20240003".
    qint64 add(const NewEntry& s)
    {
        // Counting starts at 1, so the third add in a test matches takeMessage(name, 3).
        const int n = ++m_entries;
        return m_data->db().insertRow(
            QStringLiteral("patient"), QStringLiteral("patient_key"),
            {{QStringLiteral("login_state"), 0},
             {QStringLiteral("login_dttm"), loginTime(n)},
             {QStringLiteral("login_guid"), guid(n)},
             {QStringLiteral("study_modalitytype"), s.modality},
             {QStringLiteral("patient_name"), s.name},
             {QStringLiteral("patient_guid"), QStringLiteral("P%1").arg(n)},
             {QStringLiteral("patient_sex"), QStringLiteral("男")},
             {QStringLiteral("patient_studyage"), QStringLiteral("52岁")},
             {QStringLiteral("patient_type"), s.type},
             {QStringLiteral("patient_telephone"), QStringLiteral("13800000000")},
             {QStringLiteral("study_bodypart"), s.bodyPart},
             {QStringLiteral("study_charge"), 85.5},
             {QStringLiteral("study_examname"), QStringLiteral("常规检查")},
             {QStringLiteral("study_department"), QStringLiteral("消化内科")}});
    }
    // Minutes are n modulo 60, so login order follows insertion order only for the first 59
    // entries.
    QDateTime loginTime(int n) const { return QDateTime(m_day, QTime(8, n % 60, 0)); }
    static QString guid(int n) { return QStringLiteral("2024%1").arg(n, 4, 10, QLatin1Char('0')); }
    // The exact bytes the desk should receive when entry n is taken: GBK name, guid and login time
    // as the text body. The room is fixed at 5, so it only fits windows started with the default
    // room.
    QByteArray takeMessage(const char* nameUtf8, int n)
    {
        return QByteArray("<?xml version=\"1.0\" encoding=\"gb2312\" standalone=\"no\"?><message "
                          "xmlns=\"kelvo\">"
                          "<text type=\"30\" room=\"5\" patient_name=\"") +
               gbk(nameUtf8) + "\" login_guid=\"" + guid(n).toLatin1() + "\">" +
               loginTime(n).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toLatin1() +
               "</text></message>";
    }
    // The column name is pasted into the SQL text, so only literal column names are passed.
    QVariant entryColumn(qint64 key, const char* column)
    {
        return m_data->db().scalar(QStringLiteral("select ") + QString::fromLatin1(column) +
                                       QStringLiteral(" from patient where patient_key = ?"),
                                   {key});
    }
    int studiesOf(qint64 patientKey)
    {
        return m_data->db()
            .scalar(QStringLiteral("select count(*) from study where patient_key = ?"),
                    {patientKey})
            .toInt();
    }
    StudyPanel& study() { return m_window->studyPanel(); }
    // The data module's shared dataset, which the tests read as the main window's current study
    // row.
    DataSet& studies() { return m_data->ADOQueryCommon; }

    // F12 as the user presses it; act runs once the dialog has tried its connection. A
    // dialog still open afterwards is cancelled and noted in m_leftOpen.
    void f12(const std::function<void(TFormFenZhen&)>& act)
    {
        bool ran = false;
        m_leftOpen = false;
        QTimer poll;
        // Each tick looks at the active modal widget. Any other dialog fails the test and is
        // closed so the trigger cannot hang.
        QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            auto* d = qobject_cast<TFormFenZhen*>(modal);
            if (modal && !d) {
                ADD_FAILURE() << "another dialog opened: " << modal->objectName().toStdString();
                modal->close();
                return;
            }
            // Waits until the dialog has tried its call-server connection, and makes sure act runs
            // only once.
            if (ran || !d || !d->isReady())
                return;
            ran = true;
            // The timer is stopped before act, since act may spin the event loop (qWait) and the
            // timer would tick again meanwhile.
            poll.stop();
            act(*d);
            // A dialog that is still visible means the chosen action was refused; rejecting it
            // lets the trigger return.
            if (d->isVisible()) {
                m_leftOpen = true;
                d->reject();
            }
        });
        poll.start(20);
        study().RzEditName->setFocus();
        m_window->findChild<QAction*>(QStringLiteral("ActionLoginFromCall"))->trigger();
        // ran stays false if the dialog closed or never became ready before the trigger returned.
        EXPECT_TRUE(ran);
    }
    // Picks an option and presses OK the way a mouse user would.
    static void ok(TFormFenZhen& d, QRadioButton* choice)
    {
        choice->setChecked(true);
        QTest::mouseClick(d.RzButtonOk, Qt::LeftButton);
    }

    CallListener m_listener;
    QDate m_day;
    int m_entries = 0;
    bool m_leftOpen = false;
};

TEST_P(TriageDialogTest, AutomaticTriageTellsTheDeskAndMakesTheStudyCurrent)
{
    start(m_listener.portText());
    // Loading the study list gives the window a current patient, whose name the call option must
    // show.
    m_window->recordPage().runCommand(StudyListQueries::Command::Hundred);
    const QString before = study().current().CurrentPatientName;
    // Worked case: entry 2 is an emergency but for the heart, entry 4 is an emergency but CT, so
    // the automatic pick must pass over them and take entry 3.
    add({QStringLiteral("张三")});
    add({QStringLiteral("王五"), QStringLiteral("急诊"), QStringLiteral("心脏")});
    const qint64 emergency =
        add({QStringLiteral("李四"), QStringLiteral("急诊"), QStringLiteral("双肾输尿管")});
    add({QStringLiteral("赵六"), QStringLiteral("急诊"), QStringLiteral("腹部"),
         QStringLiteral("CT")});

    f12([&](TFormFenZhen& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("分诊/呼叫病人"));
        // The queue lists all four waiting entries, including the ones this room cannot take.
        EXPECT_EQ(d.GroupBox1->title(), QStringLiteral("待诊队列(共4人)"));
        EXPECT_EQ(d.RzDBGrid1->model()->rowCount(), 4);
        QStringList titles;
        for (int c = 0; c < d.RzDBGrid1->model()->columnCount(); ++c)
            titles << d.RzDBGrid1->model()->headerData(c, Qt::Horizontal).toString();
        EXPECT_EQ(titles.join(QLatin1Char(',')),
                  QStringLiteral("登记时间,病人姓名,性别,年龄,类型,检查部位,收费,序号,状态"));
        EXPECT_TRUE(d.RzRadioButton1->isChecked());
        EXPECT_EQ(d.RzRadioButton3->text(),
                  QStringLiteral("指定分诊->通知分诊台分配待诊队列当前病人【张三】到本诊室"));
        EXPECT_EQ(d.RzRadioButton4->text(),
                  QStringLiteral("呼叫病人->通知分诊台呼叫本机当前病人【") + before +
                      QStringLiteral("】速到本诊室就诊"));
        EXPECT_TRUE(d.callServerConnected());
        ok(d, d.RzRadioButton1);
    });
    EXPECT_FALSE(m_leftOpen);
    EXPECT_TRUE(m_prompter.shown.empty())
        << m_prompter.texts().join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(m_listener.waitForMessages(1));
    // Exactly one call goes out, for entry 3 and including its login time.
    EXPECT_EQ(m_listener.messages, QList<QByteArray>{takeMessage("李四", 3)});

    const qint64 key = study().current().CurrentStudyKey;
    ASSERT_GT(key, 0);
    // The new current study must belong to the emergency entry that was taken.
    EXPECT_EQ(
        m_data->db()
            .scalar(QStringLiteral("select patient_key from study where study_key = ?"), {key})
            .toLongLong(),
        emergency);
    EXPECT_EQ(studies().field(QStringLiteral("study_key")).toLongLong(), key);
    EXPECT_EQ(study().RzEditName->text(), QStringLiteral("李四"));
    EXPECT_EQ(study().current().CurrentPatientName, QStringLiteral("李四"));
    EXPECT_EQ(study().current().CurrentReportNumber, guid(3));
    EXPECT_TRUE(
        m_window->recordPage().LabelInfo->text().startsWith(QStringLiteral("【李四】:男;52岁;")));
    EXPECT_EQ(m_window->registration().RzEditCharge->text(), QStringLiteral("85.5"));
    EXPECT_EQ(m_window->registration().RzComboBoxExamMethod->currentText(),
              QStringLiteral("常规检查"));
    // Once taken, the entry's state is 2 and its ordinal is 5, and the day counter moves from 0 to
    // 1.
    EXPECT_EQ(entryColumn(emergency, "login_state").toInt(), 2);
    EXPECT_EQ(entryColumn(emergency, "login_ordinal").toInt(), 5);
    EXPECT_EQ(m_data->db().scalar(QStringLiteral("select System_number from system")).toInt(), 1);
}

TEST_P(TriageDialogTest, LastAndDesignatedTriageBringTheMainWindowToTheNewStudy)
{
    start(m_listener.portText());
    add({QStringLiteral("甲")});
    const qint64 second = add({QStringLiteral("乙")});
    add({QStringLiteral("丙"), QStringLiteral("普通"), QStringLiteral("乳腺")});
    const qint64 last = add({QStringLiteral("丁")});
    // Designated takes grid row 1 (the second entry) instead of the first; last takes the most
    // recently added entry.
    const struct
    {
        const char* what;
        int radio; // 2 last, 3 designated
        qint64 expected;
        const char* name;
    } cases[] = {{"designated", 3, second, "乙"}, {"last", 2, last, "丁"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Reloading and typing a finding leaves unsaved text, which must raise the save question
        // before the next patient is taken.
        m_window->recordPage().runCommand(StudyListQueries::Command::Hundred);
        study().RichEdtFinding->setPlainText(QStringLiteral("上一位病人的所见"));
        // The unsaved text is asked about (否: dropped) before the next patient is taken.
        m_prompter.shown.clear();
        // Answering No discards the text, so the finding editor must be empty afterwards.
        m_prompter.choices = {Prompter::Answer::No};
        f12([&](TFormFenZhen& d) {
            if (c.radio == 3) {
                // The row the user picks, not the first row, is the one taken.
                d.RzDBGrid1->selectRow(1);
                EXPECT_EQ(d.RzRadioButton3->text(),
                          QStringLiteral("指定分诊->通知分诊台分配待诊队列当前病人【乙】到本诊室"));
            }
            ok(d, c.radio == 3 ? d.RzRadioButton3 : d.RzRadioButton2);
        });
        EXPECT_FALSE(m_leftOpen);
        EXPECT_EQ(m_prompter.texts(), QStringList{QStringLiteral("是否保存对当前病历的修改？")});
        // The taken entry must have exactly one study, and it becomes the current row in the
        // window.
        EXPECT_EQ(studiesOf(c.expected), 1);
        const qint64 key = study().current().CurrentStudyKey;
        EXPECT_EQ(studies().field(QStringLiteral("study_key")).toLongLong(), key);
        EXPECT_EQ(studies().field(QStringLiteral("patient_key")).toLongLong(), c.expected);
        EXPECT_EQ(study().RzEditName->text(), QString::fromUtf8(c.name));
        EXPECT_TRUE(study().RichEdtFinding->toPlainText().isEmpty());
    }
    ASSERT_TRUE(m_listener.waitForMessages(2));
    // Calls arrive in the order the cases ran, for guid 2 and then guid 4.
    EXPECT_EQ(m_listener.messages, (QList<QByteArray>{takeMessage("乙", 2), takeMessage("丁", 4)}));
}

TEST_P(TriageDialogTest, DesignatedTriageRefusesAnotherRoomsEntry)
{
    start(m_listener.portText());
    // The only entry is a heart emergency, which the designated option refuses for this room.
    const qint64 heart =
        add({QStringLiteral("甲"), QStringLiteral("急诊"), QStringLiteral("心脏")});
    f12([&](TFormFenZhen& d) { ok(d, d.RzRadioButton3); });
    // The refusal keeps the dialog open, shows one prompt naming the entry, and leaves it waiting
    // with no study.
    EXPECT_TRUE(m_leftOpen);
    ASSERT_EQ(m_prompter.shown.size(), 1u);
    EXPECT_TRUE(m_prompter.shown[0].text.contains(QStringLiteral("【甲】")))
        << m_prompter.shown[0].text.toStdString();
    EXPECT_EQ(entryColumn(heart, "login_state").toInt(), 0);
    EXPECT_EQ(studiesOf(heart), 0);
}

TEST_P(TriageDialogTest, CallingSendsTheCurrentPatientAndSendingBackReturnsTheEntry)
{
    start(m_listener.portText());
    const qint64 first = add({QStringLiteral("张三")});
    const qint64 second = add({QStringLiteral("李四")});
    // With two ordinary entries, the automatic pick takes the earlier login.
    f12([&](TFormFenZhen& d) { ok(d, d.RzRadioButton1); });
    const qint64 taken = study().current().CurrentStudyKey;
    ASSERT_EQ(studiesOf(first), 1);

    f12([&](TFormFenZhen& d) {
        EXPECT_EQ(d.RzRadioButton4->text(),
                  QStringLiteral("呼叫病人->通知分诊台呼叫本机当前病人【张三】速到本诊室就诊"));
        EXPECT_EQ(d.RzRadioButton5->text(),
                  QStringLiteral("退回病人->通知分诊台退回当前病人【张三】到分诊台继续排队等待"));
        ok(d, d.RzRadioButton4);
    });
    ASSERT_TRUE(m_listener.waitForMessages(2));
    // A call for the current patient has the same form as a take message but an empty text body.
    EXPECT_EQ(
        m_listener.messages.at(1),
        QByteArray(
            "<?xml version=\"1.0\" encoding=\"gb2312\" standalone=\"no\"?><message xmlns=\"kelvo\">"
            "<text type=\"30\" room=\"5\" patient_name=\"") +
            gbk("张三") + "\" login_guid=\"" + guid(1).toLatin1() + "\"></text></message>");

    // A fresh dialog has taken nobody; the entry is found through the current study.
    m_data->db().execute(QStringLiteral("insert into images (study_key, image_name) values (?, ?)"),
                         {taken, QStringLiteral("I1.jpg")});
    // Sending back sets the entry's state to -1 and deletes its study along with that study's
    // images row, while the other entry stays waiting.
    f12([&](TFormFenZhen& d) { ok(d, d.RzRadioButton5); });
    EXPECT_FALSE(m_leftOpen);
    EXPECT_EQ(entryColumn(first, "login_state").toInt(), -1);
    EXPECT_EQ(entryColumn(second, "login_state").toInt(), 0);
    EXPECT_EQ(studiesOf(first), 0);
    EXPECT_EQ(
        m_data->db()
            .scalar(QStringLiteral("select count(*) from images where study_key = ?"), {taken})
            .toInt(),
        0);
    EXPECT_NE(study().current().CurrentStudyKey, taken);
    // The study list may be empty after the deletion; only a list that has rows must point at the
    // current study.
    if (studies().recordCount() > 0) {
        EXPECT_EQ(study().current().CurrentStudyKey,
                  studies().field(QStringLiteral("study_key")).toLongLong());
    }

    // A study registered here came from no entry: it is kept and the dialog says why.
    m_window->recordPage().runCommand(StudyListQueries::Command::Hundred);
    // After the reload, the current study is one that has no queue entry behind it.
    const qint64 own = study().current().CurrentStudyKey;
    ASSERT_GT(own, 0);
    m_prompter.shown.clear();
    f12([&](TFormFenZhen& d) { ok(d, d.RzRadioButton5); });
    // The refusal keeps the dialog open and leaves the study in place.
    EXPECT_TRUE(m_leftOpen);
    EXPECT_EQ(m_prompter.texts(),
              QStringList{QStringLiteral("当前病人不是从分诊队列接诊的，不能退回分诊台。")});
    EXPECT_EQ(m_data->db()
                  .scalar(QStringLiteral("select count(*) from study where study_key = ?"), {own})
                  .toInt(),
              1);
}

// A desk that hangs up on a connection that sends nothing for 200 ms.
class IdleDroppingDesk
{
public:
    // Listens on localhost with a system-chosen port. Every new connection counts as dropped until
    // it sends data, and a connection with no data after 200 ms is aborted.
    IdleDroppingDesk()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                ++dropped;
                // The timer uses the socket as its context, so it cannot fire after the socket is
                // gone.
                QTimer::singleShot(200, s, [s] {
                    if (s->bytesAvailable() == 0)
                        s->abort();
                });
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    // A connection that sends is taken off the dropped count, and its bytes are
                    // kept.
                    --dropped;
                    messages << s->readAll();
                });
            }
        });
    }
    QString portText() const { return QString::number(m_server.serverPort()); }
    QList<QByteArray> messages;
    int dropped = 0;

private:
    QTcpServer m_server;
};

TEST_P(TriageDialogTest, TheCallConnectsWhenSentSoADeskDroppingIdleConnectionsGetsIt)
{
    IdleDroppingDesk desk;
    start(desk.portText());
    add({QStringLiteral("张三")});
    f12([&](TFormFenZhen& d) {
        // Waiting 600 ms exceeds the desk's 200 ms idle limit, so a connection opened when the
        // dialog appeared would already be gone. The message arrives only if the call connects
        // when it is sent.
        QTest::qWait(600); // the doctor takes a while to choose
        ok(d, d.RzRadioButton1);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !desk.messages.isEmpty(); }, 10000));
    EXPECT_TRUE(desk.messages.front().contains(GbkText::encode(QStringLiteral("张三"))));
    EXPECT_TRUE(m_prompter.shown.empty()) << m_prompter.texts().join(u'|').toStdString();
}

TEST_P(TriageDialogTest, UnreachableCallServerIsReportedAndThePatientIsStillTaken)
{
    SilentServer silent;
    start(silent.portText());
    const qint64 entry = add({QStringLiteral("张三")});
    QElapsedTimer clock;
    clock.start();
    qint64 waited = 0;
    f12([&](TFormFenZhen& d) {
        // The time until the dialog reports ready covers its failed connection attempt.
        waited = clock.elapsed();
        EXPECT_FALSE(d.callServerConnected());
        ok(d, d.RzRadioButton1);
    });
    // The attempt must wait at least 1.5 s for the silent server, yet finish well within 20 s.
    EXPECT_GE(waited, 1500);
    EXPECT_LT(waited, 20000);
    // Told twice: the desk did not answer, and the call did not go out.
    ASSERT_EQ(m_prompter.texts().size(), 2)
        << m_prompter.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(m_prompter.texts().at(0), QStringLiteral("连接分诊台失败"));
    EXPECT_TRUE(
        m_prompter.texts().at(1).startsWith(QStringLiteral("呼叫没有送到分诊台 127.0.0.1:")))
        << m_prompter.texts().at(1).toStdString();
    // The call failed, but the take still happened: one study, state 2, and the name in the panel.
    EXPECT_EQ(studiesOf(entry), 1);
    EXPECT_EQ(entryColumn(entry, "login_state").toInt(), 2);
    EXPECT_EQ(study().RzEditName->text(), QStringLiteral("张三"));
}

TEST_P(TriageDialogTest, BadSettingsOrOverlongEntriesTakeNothing)
{
    // A room number that is not a number is refused with a prompt naming 诊室号, and nothing is
    // taken.
    start(m_listener.portText(), QStringLiteral("三号"));
    const qint64 entry = add({QStringLiteral("张三")});
    f12([&](TFormFenZhen& d) { ok(d, d.RzRadioButton1); });
    EXPECT_TRUE(m_leftOpen);
    ASSERT_EQ(m_prompter.shown.size(), 1u);
    EXPECT_TRUE(m_prompter.shown[0].text.contains(QStringLiteral("诊室号")))
        << m_prompter.shown[0].text.toStdString();
    EXPECT_EQ(entryColumn(entry, "login_state").toInt(), 0);

    // The window is reset so the next start reads the new settings.
    m_window.reset();
    start(m_listener.portText());
    // A ten-character name is refused with a prompt naming 病人姓名. Nothing is taken, the counter
    // stays at 0, and no message is sent.
    m_data->db().execute(
        QStringLiteral("update patient set patient_name = ? where patient_key = ?"),
        {QStringLiteral("一二三四五六七八九十"), entry});
    m_prompter.shown.clear();
    f12([&](TFormFenZhen& d) { ok(d, d.RzRadioButton1); });
    EXPECT_TRUE(m_leftOpen);
    ASSERT_EQ(m_prompter.shown.size(), 1u);
    EXPECT_TRUE(m_prompter.shown[0].text.contains(QStringLiteral("病人姓名")))
        << m_prompter.shown[0].text.toStdString();
    EXPECT_EQ(entryColumn(entry, "login_state").toInt(), 0);
    EXPECT_EQ(studiesOf(entry), 0);
    EXPECT_EQ(m_data->db().scalar(QStringLiteral("select System_number from system")).toInt(), 0);
    // The short wait gives any stray message time to reach the listener before the check.
    QTest::qWait(100);
    EXPECT_TRUE(m_listener.messages.isEmpty());

    // A port that is no number is named; the queue still works.
    m_window.reset();
    m_prompter.shown.clear();
    // A port with a CJK digit is reported as a failed connection, yet the queue still lists its
    // one entry.
    start(QStringLiteral("13八0"));
    f12([&](TFormFenZhen& d) {
        EXPECT_EQ(d.GroupBox1->title(), QStringLiteral("待诊队列(共1人)"));
    });
    ASSERT_EQ(m_prompter.shown.size(), 1u);
    EXPECT_TRUE(m_prompter.shown[0].text.startsWith(QStringLiteral("连接分诊台失败：")))
        << m_prompter.shown[0].text.toStdString();
}

TEST_P(TriageDialogTest, RegistrationSettingsShowWriteAndTest)
{
    start(m_listener.portText());
    Configer c = config();
    // These keys are written before either dialog is built, so the dialogs show them.
    c.file().writeString(QStringLiteral("CallHost"), QStringLiteral("sHostName"),
                         QStringLiteral("US-ROOM5"));
    c.file().writeString(QStringLiteral("HisConnection"), QStringLiteral("sHisConn2"),
                         QStringLiteral("DSN=his"));
    c.file().writeString(QStringLiteral("HisConnection"), QStringLiteral("sHisTable3"),
                         QStringLiteral("select 1"));
    c.file().writeString(QStringLiteral("ScanDevice"), QStringLiteral("DeviceName"),
                         QStringLiteral("扫描仪A"));

    // 登记设置 from the settings button of the capture controls.
    bool opened = false;
    // The settings dialog is modal and the trigger blocks, so a timer confirms it opened and
    // closes it.
    QTimer::singleShot(50, [&] {
        if (auto* d = qobject_cast<TFormDengJiSetup*>(QApplication::activeModalWidget())) {
            opened = true;
            d->close();
        }
    });
    m_window->findChild<QAction*>(QStringLiteral("N14"))->trigger();
    EXPECT_TRUE(opened);

    TFormDengJiSetup d(c, QStringLiteral("127.0.0.1"), m_prompter, nullptr, 1000);
    d.show();
    EXPECT_EQ(d.windowTitle(), QStringLiteral("登记设置"));
    QStringList pages;
    for (int i = 0; i < d.RzPageControl1->count(); ++i)
        pages << d.RzPageControl1->tabText(i);
    EXPECT_EQ(pages, (QStringList{QStringLiteral("默认设置"), QStringLiteral("分诊连接"),
                                  QStringLiteral("HIS连接")}));
    EXPECT_EQ(d.RzPageControl1->currentIndex(), 0);
    EXPECT_EQ(d.RzEditComputerName->text(), QStringLiteral("US-ROOM5"));
    EXPECT_TRUE(d.RzEditComputerName->isReadOnly());
    // Port and room come from what start wrote to the config.
    EXPECT_EQ(d.PortName->value(), m_listener.port());
    EXPECT_EQ(d.RoomNumber->value(), 5);
    EXPECT_EQ(d.Connection2->text(), QStringLiteral("DSN=his"));
    EXPECT_EQ(d.RzMemo3->toPlainText(), QStringLiteral("select 1"));
    EXPECT_EQ(d.ScanDevice->currentText(), QStringLiteral("扫描仪A"));
    QStringList captions;
    for (QCheckBox* b : d.findChildren<QCheckBox*>())
        captions << b->text();
    for (QLabel* l : d.findChildren<QLabel*>())
        captions << l->text();
    for (const char* shown :
         {"自动编号(格式:前缀+日期+数字)", "按检查项目自动计算收费金额，设置基价为(单位:元)",
          "计算公式:收费金额=基价+检查项目1收费金额+检查项目2收费金额", "快速扫描", "前缀固定为",
          "日期格式为", "数字格式为"})
        EXPECT_TRUE(captions.contains(QString::fromUtf8(shown))) << shown;
    EXPECT_TRUE(m_prompter.shown.empty());

    // RzButton1 tests the connection; the listener accepts it, so the dialog reports 连接成功.
    d.RzButton1->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_prompter.shown.empty(); }, 5000));
    EXPECT_EQ(m_prompter.texts(), QStringList{QStringLiteral("连接成功")});

    // Each change is written at once.
    d.PortName->setValue(std::stoi(closedPort().toStdString()));
    EXPECT_EQ(config().callPort(), QString::number(d.PortName->value()));
    d.RoomNumber->setValue(12);
    EXPECT_EQ(config().roomNumber(), QStringLiteral("12"));
    m_prompter.shown.clear();
    d.RzButton1->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_prompter.shown.empty(); }, 5000));
    EXPECT_EQ(m_prompter.texts(), QStringList{QStringLiteral("连接分诊台失败")});

    // A key that is no number shows the designed value and says so; nothing is written.
    c.setCallPort(QStringLiteral("abc"));
    m_prompter.shown.clear();
    TFormDengJiSetup bad(c, QStringLiteral("127.0.0.1"), m_prompter);
    bad.show();
    EXPECT_EQ(bad.PortName->value(), 1380);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_prompter.shown.empty(); }, 2000));
    EXPECT_TRUE(m_prompter.shown[0].text.contains(QStringLiteral("nPort=abc")));
    EXPECT_EQ(config().callPort(), QStringLiteral("abc"));
}

// Pictures of both dialogs with a filled queue: USWS_SCREENSHOTS=<folder>.
TEST_P(TriageDialogTest, Screenshots)
{
    // Runs only when USWS_SCREENSHOTS names a folder, and only on SQLite so that one set of
    // pictures is produced.
    const QString dir = qEnvironmentVariable("USWS_SCREENSHOTS");
    if (dir.isEmpty())
        GTEST_SKIP() << "USWS_SCREENSHOTS not set";
    if (GetParam() != DbKind::Sqlite)
        GTEST_SKIP() << "one set of pictures is enough";
    start(m_listener.portText());
    m_window->recordPage().runCommand(StudyListQueries::Command::Hundred);
    add({QStringLiteral("张三")});
    add({QStringLiteral("李四"), QStringLiteral("急诊"), QStringLiteral("双肾输尿管膀胱")});
    add({QStringLiteral("王秀英"), QStringLiteral("普通"), QStringLiteral("心脏")});
    add({QStringLiteral("欧阳建国"), QStringLiteral("VIP"), QStringLiteral("甲状腺 颈部淋巴结")});
    add({QStringLiteral("赵六"), QStringLiteral("急诊"), QStringLiteral("腹部"),
         QStringLiteral("CT")});
    add({QStringLiteral("孙七"), QStringLiteral("普通"), QStringLiteral("子宫附件")});
    // Selecting row 1 makes the designated option name the second entry in the picture.
    f12([&](TFormFenZhen& d) {
        d.RzDBGrid1->selectRow(1);
        QApplication::processEvents();
        EXPECT_TRUE(d.grab().save(dir + QStringLiteral("/triage-fenzhen.png")));
    });
    Configer settings = config();
    TFormDengJiSetup setup(settings, QStringLiteral("127.0.0.1"), m_prompter);
    setup.show();
    // One picture per settings tab, numbered from 1.
    for (int i = 0; i < setup.RzPageControl1->count(); ++i) {
        setup.RzPageControl1->setCurrentIndex(i);
        QApplication::processEvents();
        EXPECT_TRUE(
            setup.grab().save(dir + QStringLiteral("/triage-dengjisetup-%1.png").arg(i + 1)));
    }
}

// Instantiates every test of the fixture once per database backend.
USWS_ON_EVERY_BACKEND(TriageDialogTest);

} // namespace
