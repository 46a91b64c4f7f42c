/*
 * Runs the triage queue against each database backend the fixture supports. The fixture stores the
 * day's counter row with System_number 7 and inserts waiting patient entries. Tests then pick
 * entries, take them into studies from one or more rooms, step the day counter and send studies
 * back. The concurrency tests give each thread its own Database opened with the fixture's settings
 * and path, tally winners and failures in atomics, and check afterwards through the fixture's
 * connection that each entry became exactly one study and that the counter rose once per take.
 * Plain tests cover the too-long check, the GBK call message and CallClient against local
 * listeners.
 */
#include "intake/Triage.h"
#include "common/GbkText.h"
#include "data/Database.h"
#include "intake/CallClient.h"
#include "intake/CallServerFixtures.h"
#include "intake/NewStudyRow.h"
#include "intake/Registration.h"
#include "support/DbFixture.h"

#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>

namespace {

// Defaults describe an ordinary ultrasound entry; bodyPart is a QVariant so a test can pass an
// empty QVariant and store a NULL body part.
struct NewEntry
{
    QString name;
    QString type = QStringLiteral("普通");
    QVariant bodyPart = QStringLiteral("肝胆胰脾");
    QString modality = QStringLiteral("US");
};

class TriageTest : public BackendTest
{
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        if (IsSkipped())
            return;
        // The day comes from the server's clock, and the counter row stored for it starts at 7, so
        // every count below is 7 plus the number of successful takes or steps.
        m_day = m_db.serverNow().date();
        m_db.execute(QStringLiteral("insert into system (system_today, System_number, "
                                    "System_number2) values (?, ?, ?)"),
                     {m_day, 7, 0});
    }
    // Each call bumps m_entries and derives unique keys from it: the third call stores login_guid
    // "Q0003", patient_guid "P3" and login_dttm 08:00:03, so entries sort by insertion order while
    // there are fewer than 60. Every entry starts with login_state 0 and returns its new
    // patient_key.
    qint64 add(const NewEntry& s)
    {
        const int n = ++m_entries;
        return m_db.insertRow(
            QStringLiteral("patient"), QStringLiteral("patient_key"),
            {{QStringLiteral("login_state"), 0},
             {QStringLiteral("login_dttm"), QDateTime(m_day, QTime(8, 0, n % 60))},
             {QStringLiteral("login_guid"), QStringLiteral("Q%1").arg(n, 4, 10, QLatin1Char('0'))},
             {QStringLiteral("study_modalitytype"), s.modality},
             {QStringLiteral("patient_name"), s.name},
             {QStringLiteral("patient_guid"), QStringLiteral("P%1").arg(n)},
             {QStringLiteral("patient_sex"), QStringLiteral("女")},
             {QStringLiteral("patient_studyage"), QStringLiteral("41岁")},
             {QStringLiteral("patient_type"), s.type},
             {QStringLiteral("study_bodypart"), s.bodyPart},
             {QStringLiteral("study_charge"), 85.5},
             {QStringLiteral("study_department"), QStringLiteral("消化内科")}});
    }
    // The fixture stores one counter row, so this reads that row's value for the test day.
    int counter()
    {
        return m_db
            .scalar(QStringLiteral("select System_number from system where system_today >= ?"),
                    {m_day})
            .toInt();
    }
    // Used to prove a take creates exactly one study and a lost take or a send-back leaves none
    // extra.
    int studiesOf(qint64 patientKey)
    {
        return m_db
            .scalar(QStringLiteral("select count(*) from study where patient_key = ?"),
                    {patientKey})
            .toInt();
    }
    // The column name is pasted into the SQL text, so only fixed column names from the tests
    // belong here.
    QVariant entryColumn(qint64 key, const QString& column)
    {
        return m_db.scalar(QStringLiteral("select ") + column +
                               QStringLiteral(" from patient where patient_key = ?"),
                           {key});
    }

    QDate m_day;
    int m_entries = 0;
};

TEST_P(TriageTest, PicksTakeEmergencyFirstAndLeaveOtherRoomsEntriesShown)
{
    Triage triage(m_db);
    const qint64 ordinary = add({QStringLiteral("甲")});
    add({QStringLiteral("乙"), QStringLiteral("急诊"), QStringLiteral("心脏彩超")});
    add({QStringLiteral("丙"), QStringLiteral("急诊"), QStringLiteral("头颅"),
         QStringLiteral("CT")});
    const qint64 emergency =
        add({QStringLiteral("丁"), QStringLiteral("急诊"), QStringLiteral("双肾输尿管")});
    add({QStringLiteral("戊"), QStringLiteral("普通"), QStringLiteral("双侧乳腺")});
    const qint64 noPart = add({QStringLiteral("己"), QStringLiteral("普通"), QVariant()});

    // 乙 is the earlier emergency yet 丁 is expected, and 丙 is CT, so the emergency pick passes over
    // both; pickLast is expected to yield 己, the newest entry, whose body part is NULL.
    EXPECT_EQ(triage.pickEmergency().key, emergency);
    EXPECT_EQ(triage.pickOrdinary().key, ordinary);
    EXPECT_EQ(triage.pickLast().key, noPart);
    EXPECT_EQ(triage.pickEmergency().text(QStringLiteral("patient_name")), QStringLiteral("丁"));
    // The queue listing is its own static query and shows all six rows, including those no pick
    // would take.
    QSqlQuery queue = m_db.query(Triage::queueSql(), Triage::queueParams());
    int shown = 0;
    while (queue.next())
        ++shown;
    EXPECT_EQ(shown, 6);

    // Room 5 takes 丁; the entry leaves the emergency pick while the ordinary pick still finds 甲.
    ASSERT_TRUE(triage.take(triage.pickEmergency(), 5, QStringLiteral("LOGIQ E9")).won);
    // The other emergencies are another room's: the emergency pick finds none now.
    EXPECT_TRUE(triage.pickEmergency().isNull());
    EXPECT_EQ(triage.pickOrdinary().key, ordinary);
}

TEST_P(TriageTest, EveryExcludedBodyPartAndOtherModalitiesStayInTheQueue)
{
    Triage triage(m_db);
    // Each excluded part is wrapped in other text, so the picks must match it inside the body
    // part, not only as the whole value.
    for (const QString& part : Triage::excludedBodyParts())
        add({QStringLiteral("甲"), QStringLiteral("急诊"),
             QString(QStringLiteral("左侧") + part + QStringLiteral("检查"))});
    // CT and MR entries are also never picked, even as emergencies.
    add({QStringLiteral("乙"), QStringLiteral("急诊"), QStringLiteral("腹部"),
         QStringLiteral("CT")});
    add({QStringLiteral("丙"), QStringLiteral("普通"), QStringLiteral("腹部"),
         QStringLiteral("MR")});
    EXPECT_TRUE(triage.pickEmergency().isNull());
    EXPECT_TRUE(triage.pickOrdinary().isNull());
    EXPECT_TRUE(triage.pickLast().isNull());
    // Every listed row is shown yet refused when designated by key, and the listing counts every
    // entry added.
    QSqlQuery q = m_db.query(Triage::queueSql(), Triage::queueParams());
    int shown = 0;
    while (q.next()) {
        EXPECT_TRUE(
            triage.pickDesignated(q.value(QStringLiteral("patient_key")).toLongLong()).isNull());
        ++shown;
    }
    EXPECT_EQ(shown, m_entries);
}

TEST_P(TriageTest, TakeMakesTheStudyClaimsTheEntryAndCountsTheDay)
{
    Triage triage(m_db);
    const qint64 key =
        add({QStringLiteral("王秀英"), QStringLiteral("急诊"), QStringLiteral("肝胆胰脾")});
    // e is a snapshot read before the take; it is reused below as the stale copy another room
    // would still hold.
    const Triage::Entry e = triage.entry(key);
    const Triage::Taken t = triage.take(e, 5, QStringLiteral("LOGIQ E9"));
    ASSERT_TRUE(t.won);
    ASSERT_GT(t.studyKey, 0);
    QSqlQuery s =
        m_db.query(QStringLiteral("select * from study where study_key = ?"), {t.studyKey});
    ASSERT_TRUE(s.next());
    const auto col = [&s](const char* c) { return s.value(QString::fromLatin1(c)); };
    EXPECT_EQ(col("patient_key").toLongLong(), key);
    EXPECT_EQ(col("patient_name").toString(), QStringLiteral("王秀英"));
    EXPECT_EQ(col("patient_guid").toString(), e.text(QStringLiteral("patient_guid")));
    EXPECT_EQ(col("report_guid").toString(), e.text(QStringLiteral("login_guid")));
    EXPECT_EQ(col("study_modalitytype").toString(), QStringLiteral("US"));
    EXPECT_EQ(col("study_modalityname").toString(), QStringLiteral("LOGIQ E9"));
    EXPECT_EQ(col("study_department").toString(), QStringLiteral("消化内科"));
    EXPECT_EQ(col("patient_studyage").toString(), QStringLiteral("41岁"));
    EXPECT_DOUBLE_EQ(col("study_charge").toDouble(), 85.5);
    EXPECT_EQ(col("report_state").toInt(), 0);
    EXPECT_EQ(Database::toDateTime(col("study_dttm")).date(), m_day);
    // A won take sets login_state to 2 and stores the room number (5) as login_ordinal.
    EXPECT_EQ(entryColumn(key, QStringLiteral("login_state")).toInt(), 2);
    EXPECT_EQ(entryColumn(key, QStringLiteral("login_ordinal")).toInt(), 5);
    // One take raises the counter from 7 to 8.
    EXPECT_EQ(counter(), 8);
    EXPECT_EQ(triage.studyOf(key), t.studyKey);

    // A room holding the stale entry loses and changes nothing.
    const Triage::Taken again = triage.take(e, 6, QStringLiteral("LOGIQ E9"));
    EXPECT_FALSE(again.won);
    EXPECT_EQ(studiesOf(key), 1);
    EXPECT_EQ(entryColumn(key, QStringLiteral("login_ordinal")).toInt(), 5);
    EXPECT_EQ(counter(), 8);
}

// A study taken from the queue starts as a registered one does: unreported, unsaved, this
// station's ultrasound study.
TEST_P(TriageTest, TakenAndRegisteredStudiesStartAlike)
{
    Triage triage(m_db);
    const Triage::Taken taken =
        triage.take(triage.entry(add({QStringLiteral("刘洋")})), 3, QStringLiteral("LOGIQ E9"));
    ASSERT_TRUE(taken.won);
    // The registered study uses the registration defaults with only the name changed.
    Registration::Fields f = NewStudyRow::fields();
    f.name = QStringLiteral("孙丽");
    const qint64 registered =
        Registration(m_db).insertStudy(f, QDateTime::currentDateTime(), m_day);
    // Every default column must read the same in both studies; _dttm columns are skipped because
    // the two rows are written at different times and QDateTime() is passed here.
    for (const auto& [column, value] : NewStudyRow::defaults(m_db, QDateTime())) {
        if (column.endsWith(QLatin1String("_dttm")))
            continue;
        const QString sql =
            QStringLiteral("select ") + column + QStringLiteral(" from study where study_key = ?");
        EXPECT_EQ(m_db.scalar(sql, {taken.studyKey}).toString(), value.toString())
            << column.toStdString();
        EXPECT_EQ(m_db.scalar(sql, {registered}).toString(), value.toString())
            << column.toStdString();
    }
}

TEST_P(TriageTest, TwoRoomsRacingForOneEntryNeverBothWin)
{
    constexpr int Rounds = 40;
    std::vector<qint64> keys;
    for (int i = 0; i < Rounds; ++i)
        keys.push_back(add({QStringLiteral("患者%1").arg(i)}));
    // Each round adds the winning room's number, so 0 means nobody won and 3 means both did; only
    // 1 or 2 passes.
    std::vector<std::atomic<int>> winners(Rounds);
    std::atomic<int> failures{0};
    // Both rooms wait here before each take so the two takes of one entry start together.
    std::barrier start(2);
    const DbSettings settings = m_ws->settings();
    const QString path = m_ws->path();
    auto room = [&](int number) {
        // Each thread opens its own named connection, since a Qt SQL connection is used only from
        // the thread that created it.
        Database db(QStringLiteral("room-%1").arg(number));
        const bool open = db.open(settings, path);
        Triage triage(db);
        for (int i = 0; i < Rounds; ++i) {
            Triage::Entry e;
            e.key = keys[static_cast<size_t>(i)];
            try {
                // When the connection failed to open, the room still reaches the barrier and skips
                // the take, so the other room is not left waiting.
                if (open)
                    e = triage.entry(e.key);
                start.arrive_and_wait();
                if (open && triage.take(e, number, QStringLiteral("LOGIQ E9")).won)
                    winners[static_cast<size_t>(i)] += number;
            } catch (const DbError&) {
                ++failures;
            }
        }
    };
    std::thread a(room, 1);
    std::thread b(room, 2);
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
    for (int i = 0; i < Rounds; ++i) {
        SCOPED_TRACE(i);
        const qint64 key = keys[static_cast<size_t>(i)];
        const int winner = winners[static_cast<size_t>(i)].load();
        EXPECT_TRUE(winner == 1 || winner == 2) << winner;
        EXPECT_EQ(studiesOf(key), 1);
        // The stored ordinal must be the room number recorded as winner, so the loser changed
        // nothing.
        EXPECT_EQ(entryColumn(key, QStringLiteral("login_ordinal")).toInt(), winner);
    }
    // 40 rounds, one win each: 7 + 40 = 47.
    EXPECT_EQ(counter(), 7 + Rounds);
}

TEST_P(TriageTest, RoomsDrainingTheQueueTakeEveryEntryOnce)
{
    // Every fourth entry (i = 0, 4, …, 28) is an emergency: 8 emergencies and 22 ordinary entries.
    constexpr int Entries = 30;
    for (int i = 0; i < Entries; ++i)
        add({QStringLiteral("患者%1").arg(i),
             i % 4 == 0 ? QStringLiteral("急诊") : QStringLiteral("普通")});
    std::atomic<int> taken{0};
    std::atomic<int> failures{0};
    const DbSettings settings = m_ws->settings();
    const QString path = m_ws->path();
    auto room = [&](int number) {
        Database db(QStringLiteral("drain-%1").arg(number));
        if (!db.open(settings, path)) {
            ++failures;
            return;
        }
        Triage triage(db);
        try {
            // As automatic triage does: a lost race moves on to the next entry.
            for (;;) {
                // Emergencies first, then ordinary entries; the room stops only when both picks
                // come back empty.
                Triage::Entry e = triage.pickEmergency();
                if (e.isNull())
                    e = triage.pickOrdinary();
                if (e.isNull())
                    break;
                if (triage.take(e, number, QStringLiteral("LOGIQ E9")).won)
                    ++taken;
            }
        } catch (const DbError&) {
            ++failures;
        }
    };
    std::vector<std::thread> rooms;
    for (int r = 1; r <= 3; ++r)
        rooms.emplace_back(room, r);
    for (std::thread& t : rooms)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(taken.load(), Entries);
    // patient_key > 0 counts only studies taken from entries; the distinct count proves no entry
    // was taken twice.
    EXPECT_EQ(
        m_db.scalar(QStringLiteral("select count(*) from study where patient_key > 0")).toInt(),
        Entries);
    EXPECT_EQ(
        m_db.scalar(QStringLiteral(
                        "select count(distinct patient_key) from study where patient_key > 0"))
            .toInt(),
        Entries);
    // Three rooms draining 30 entries step the counter exactly 30 times: 37.
    EXPECT_EQ(counter(), 7 + Entries);
}

TEST_P(TriageTest, CounterStepLosesNoIncrementUnderContention)
{
    constexpr int Rooms = 4;
    constexpr int Steps = 25;
    std::atomic<int> failures{0};
    const DbSettings settings = m_ws->settings();
    const QString path = m_ws->path();
    const QDate day = m_day;
    auto room = [&](int number) {
        Database db(QStringLiteral("counter-%1").arg(number));
        if (!db.open(settings, path)) {
            ++failures;
            return;
        }
        for (int i = 0; i < Steps; ++i) {
            try {
                // A false result means the day's row was not stepped and counts as a failure.
                if (!Triage(db).stepCounter(day))
                    ++failures;
            } catch (const DbError&) {
                ++failures;
            }
        }
    };
    std::vector<std::thread> rooms;
    for (int r = 0; r < Rooms; ++r)
        rooms.emplace_back(room, r);
    for (std::thread& t : rooms)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    // 4 rooms × 25 steps from 7 gives 107, so any lost increment shows.
    EXPECT_EQ(counter(), 7 + Rooms * Steps);
    // A day without its row is left alone.
    EXPECT_FALSE(Triage(m_db).stepCounter(m_day.addDays(3)));
}

// Both entries are taken by room 5 and each study gets one image row, so the test can show that
// only the first study's rows are removed.
TEST_P(TriageTest, SendBackRemovesTheStudyAndMarksItsOwnEntry)
{
    Triage triage(m_db);
    const qint64 first = add({QStringLiteral("甲")});
    const qint64 second = add({QStringLiteral("乙")});
    const qint64 firstStudy =
        triage.take(triage.entry(first), 5, QStringLiteral("LOGIQ E9")).studyKey;
    const qint64 secondStudy =
        triage.take(triage.entry(second), 5, QStringLiteral("LOGIQ E9")).studyKey;
    for (const qint64 study : {firstStudy, secondStudy})
        m_db.execute(QStringLiteral("insert into images (study_key, image_name) values (?, ?)"),
                     {study, QStringLiteral("I1.jpg")});
    const QDateTime now(m_day, QTime(10, 30));

    // The pictures go to the caller (files, marks, image server) and the audit trail says so.
    QList<std::pair<QString, QString>> pictures;
    // The pictures out-parameter receives one pair per image row, with the image name second.
    EXPECT_EQ(triage.sendBack(firstStudy, now, &pictures), Triage::SendBack::Done);
    ASSERT_EQ(pictures.size(), 1);
    EXPECT_EQ(pictures.front().second, QStringLiteral("I1.jpg"));
    EXPECT_EQ(m_db.scalar(QStringLiteral("select count(*) from usws_audit where study_key = ? and "
                                         "audit_detail like ?"),
                          {firstStudy, QStringLiteral("%退回分诊台%")})
                  .toInt(),
              1);
    EXPECT_EQ(studiesOf(first), 0);
    EXPECT_EQ(
        m_db.scalar(QStringLiteral("select count(*) from images where study_key = ?"), {firstStudy})
            .toInt(),
        0);
    // The sent-back entry returns with login_state -1 and its login_dttm set to the send-back
    // time.
    EXPECT_EQ(entryColumn(first, QStringLiteral("login_state")).toInt(), -1);
    EXPECT_EQ(Database::toDateTime(entryColumn(first, QStringLiteral("login_dttm"))), now);
    // The second entry, its study and its image are untouched.
    EXPECT_EQ(entryColumn(second, QStringLiteral("login_state")).toInt(), 2);
    EXPECT_EQ(studiesOf(second), 1);
    EXPECT_EQ(m_db.scalar(QStringLiteral("select count(*) from images where study_key = ?"),
                          {secondStudy})
                  .toInt(),
              1);

    // A study registered at the workstation came from no entry: nothing is removed.
    const qint64 own = m_db.insertRow(QStringLiteral("study"), QStringLiteral("study_key"),
                                      {{QStringLiteral("patient_name"), QStringLiteral("丙")}});
    EXPECT_EQ(triage.sendBack(own, now), Triage::SendBack::NotFromQueue);
    EXPECT_EQ(m_db.scalar(QStringLiteral("select count(*) from study where study_key = ?"), {own})
                  .toInt(),
              1);
    // Sending back the already removed study reports NoStudy.
    EXPECT_EQ(triage.sendBack(firstStudy, now), Triage::SendBack::NoStudy);
}

// The TEST_P cases above run only for the parameters this macro instantiates.
USWS_ON_EVERY_BACKEND(TriageTest);

// tooLong returns an empty text when every value fits, otherwise a message naming the offending
// column by its Chinese title: here a 10-character name, a 19-character telephone and a
// 65-character body part.
TEST(TriageTexts, TooLongEntryNamesItsColumn)
{
    Triage::Entry e;
    e.key = 1;
    e.values.insert(QStringLiteral("patient_name"), QStringLiteral("欧阳娜娜"));
    e.values.insert(QStringLiteral("study_bodypart"), QStringLiteral("肝胆胰脾"));
    EXPECT_TRUE(Triage::tooLong(e, QStringLiteral("LOGIQ E9")).isEmpty());
    const struct
    {
        const char* column;
        QString text;
        const char16_t* title;
    } cases[] = {{"patient_name", QStringLiteral("一二三四五六七八九十"), u"病人姓名"},
                 {"patient_telephone", QStringLiteral("0571-88888888-12345"), u"联系电话"},
                 {"study_bodypart", QString(65, QChar(u'肝')), u"检查部位"}};
    for (const auto& c : cases) {
        Triage::Entry bad = e;
        bad.values.insert(QString::fromLatin1(c.column), c.text);
        const QString message = Triage::tooLong(bad, QStringLiteral("LOGIQ E9"));
        EXPECT_TRUE(message.contains(QString::fromUtf16(c.title))) << message.toStdString();
    }
    // The second argument is checked too: a 10-character machine name is refused.
    EXPECT_FALSE(Triage::tooLong(e, QString(10, QChar(u'机'))).isEmpty());
}

TEST(TriageTexts, CallMessageIsTheFixedPiecesAroundTheValuesInGbk)
{
    // The expected bytes are the fixed XML pieces with the room, GBK-encoded name, login_guid and
    // time placed between them.
    const QByteArray expected =
        QByteArray(
            "<?xml version=\"1.0\" encoding=\"gb2312\" standalone=\"no\"?><message xmlns=\"kelvo\">"
            "<text type=\"30\" room=\"5\" patient_name=\"") +
        QByteArray("\xD5\xC5\xC8\xFD") // 张三
        + QByteArray("\" login_guid=\"202405010007\">2024-05-01 08:30:00</text></message>");
    EXPECT_EQ(Triage::callMessage(QStringLiteral("5"), QStringLiteral("张三"),
                                  QStringLiteral("202405010007"),
                                  QStringLiteral("2024-05-01 08:30:00")),
              expected);
    // A quote or bracket in a name stays inside the name.
    const QByteArray forged = Triage::callMessage(
        QStringLiteral("5"), QStringLiteral("A\" room=\"9<b>&"), QStringLiteral("g"), QString());
    EXPECT_TRUE(forged.contains("patient_name=\"A&quot; room=&quot;9&lt;b&gt;&amp;\""))
        << forged.toStdString();
    EXPECT_EQ(forged.count("room=\""), 1);
}

TEST(CallClientTest, SendsExactlyTheBytesAndCloses)
{
    CallListener listener;
    // With 2000 the open and send below have two seconds to finish.
    CallClient client(2000);
    ASSERT_TRUE(client.open(QStringLiteral("127.0.0.1"), listener.portText()));
    const QByteArray bytes = Triage::callMessage(QStringLiteral("12"), QStringLiteral("李四"),
                                                 QStringLiteral("g1"), QStringLiteral("x"));
    // One send writes the whole message and closes the connection.
    EXPECT_TRUE(client.send(bytes));
    EXPECT_FALSE(client.isOpen());
    ASSERT_TRUE(listener.waitForMessages(1));
    EXPECT_EQ(listener.messages, QList<QByteArray>{bytes});
    EXPECT_FALSE(client.send(bytes)); // the connection is gone after one message
}

TEST(CallClientTest, FailuresEndWithinTheTimeOutWhileEventsRun)
{
    CallClient client(600);
    QString why;
    // An empty, non-numeric, zero or out-of-range port is each refused with a reason mentioning
    // the port.
    for (const char* port : {"", "abc", "0", "70000"}) {
        EXPECT_FALSE(client.open(QStringLiteral("127.0.0.1"), QString::fromLatin1(port), &why))
            << port;
        EXPECT_TRUE(why.contains(QStringLiteral("端口"))) << why.toStdString();
    }
    // A room without a triage desk (no address, no port) is told what is missing and where
    // it is set, not that an empty port is no number.
    for (const char* port : {"1380", ""}) {
        why.clear();
        EXPECT_FALSE(client.open(QString(), QString::fromLatin1(port), &why));
        EXPECT_TRUE(why.startsWith(QStringLiteral("没有设置分诊台地址"))) << why.toStdString();
        EXPECT_TRUE(why.contains(QStringLiteral("CallServer"))) << why.toStdString();
    }
    EXPECT_FALSE(client.open(QStringLiteral("127.0.0.1"), closedPort()));
    EXPECT_FALSE(client.open(QStringLiteral("no-such-host.invalid"), QStringLiteral("1380")));

    // The silent server leaves the connect pending, so open fails only when the 600 ms limit runs
    // out: at least 500 ms, far below the system's own time-out.
    SilentServer silent;
    int ticks = 0;
    QTimer ticker;
    // The 50 ms ticker counts only while events are processed, so more than 3 ticks show the wait
    // did not block the event loop.
    QObject::connect(&ticker, &QTimer::timeout, &ticker, [&ticks] { ++ticks; });
    ticker.start(50);
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(client.open(QStringLiteral("127.0.0.1"), silent.portText()));
    EXPECT_GE(clock.elapsed(), 500);
    EXPECT_LT(clock.elapsed(), 20000); // the system's own connect time-out is minutes
    EXPECT_GT(ticks, 3);               // the window kept running meanwhile
    // After a failed open there is no connection, so send fails.
    EXPECT_FALSE(client.send("x"));
}

} // namespace
