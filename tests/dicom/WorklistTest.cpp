#include "intake/Worklist.h"
#include "DicomPeers.h"
#include "capture/ArchiveQueue.h"
#include "capture/ImageStore.h"
#include "common/Configer.h"
#include "common/IniFile.h"
#include "common/PatientAge.h"
#include "data/Database.h"
#include "data/DictionaryLists.h"
#include "data/PatientNumbers.h"
#include "dicom/CommitmentListener.h"
#include "dicom/DicomNet.h"
#include "dicom/WorklistClient.h"
#include "intake/Registration.h"
#include "support/DbFixture.h"

#include <QElapsedTimer>

#include <QProcess>
#include <QSqlQuery>
#include <functional>

#include <gtest/gtest.h>

using namespace DicomPeers;

namespace {

const QString Today = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));

WorklistEntry entry(const QString& acc, const QString& name,
                    const QString& charset = QStringLiteral("GB18030"))
{
    WorklistEntry e;
    e.charset = charset;
    e.accession = acc;
    e.patientId = QStringLiteral("PID") + acc;
    e.name = name;
    e.birthDate = QStringLiteral("19800315");
    e.procedure = QStringLiteral("肝胆胰脾彩超");
    e.service = QStringLiteral("消化内科");
    e.physician = QStringLiteral("Li^Ming=李^明");
    e.studyUid = QStringLiteral("1.2.826.0.1.3680043.9.7133.1.") + acc.mid(3);
    e.date = Today;
    return e;
}

// The day's list of the tests: names in the three character sets, a missing and a wrong
// birth date, another modality and another station.
class WorklistTest : public BackendTest
{
protected:
    bool demo() const override { return true; }
    void SetUp() override
    {
        BackendTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        if (!have(QStringLiteral("wlmscpfs")) || !have(QStringLiteral("dump2dcm")))
            GTEST_SKIP() << "DCMTK's wlmscpfs and dump2dcm are not installed (package dcmtk)";
        ASSERT_TRUE(
            m_server.add(entry(QStringLiteral("ACC001"), QStringLiteral("Wang^Xiaodong=王^小东"))));
        WorklistEntry utf8 =
            entry(QStringLiteral("ACC002"), QStringLiteral("张^伟"), QStringLiteral("ISO_IR 192"));
        utf8.sex = QStringLiteral("F");
        ASSERT_TRUE(m_server.add(utf8));
        ASSERT_TRUE(m_server.add(entry(QStringLiteral("ACC003"), QStringLiteral("Müller^Hans"),
                                       QStringLiteral("ISO_IR 100"))));
        WorklistEntry noBirth = entry(QStringLiteral("ACC004"), QStringLiteral("赵^六"));
        noBirth.birthDate.clear();
        ASSERT_TRUE(m_server.add(noBirth));
        WorklistEntry badDate = entry(QStringLiteral("ACC005"), QStringLiteral("钱^七"));
        badDate.birthDate = QStringLiteral("19800231");
        ASSERT_TRUE(m_server.add(badDate));
        WorklistEntry ct = entry(QStringLiteral("ACC006"), QStringLiteral("孙^八"));
        ct.modality = QStringLiteral("CT");
        ASSERT_TRUE(m_server.add(ct));
        WorklistEntry otherRoom = entry(QStringLiteral("ACC007"), QStringLiteral("周^九"));
        otherRoom.stationAe = QStringLiteral("US_ROOM2");
        ASSERT_TRUE(m_server.add(otherRoom));
        ASSERT_TRUE(m_server.start());
    }

    WorklistClient::Result find(const QString& station = QStringLiteral("USWS"))
    {
        WorklistQuery q;
        q.from = q.to = QDate::currentDate();
        q.stationAe = station;
        return WorklistClient::find(QStringLiteral("USWS"), m_server.peer(), q);
    }
    const WorklistItem* item(const WorklistClient::Result& r, const QString& acc)
    {
        for (const WorklistItem& i : r.items)
            if (i.accessionNumber == acc)
                return &i;
        return nullptr;
    }
    int studies() { return m_db.scalar(QStringLiteral("select count(*) from study")).toInt(); }
    // The items of a server of their own, each taken (storedName for every one).
    // adjust changes an item as received (for what wlmscpfs does not serve).
    std::vector<Worklist::Taken> takeAll(const std::vector<WorklistEntry>& entries,
                                         const QString& storedName = {},
                                         const std::function<void(WorklistItem&)>& adjust = {})
    {
        WorklistServer server;
        for (const WorklistEntry& e : entries)
            EXPECT_TRUE(server.add(e));
        EXPECT_TRUE(server.start());
        WorklistQuery q;
        q.from = q.to = QDate::currentDate();
        const WorklistClient::Result r =
            WorklistClient::find(QStringLiteral("USWS"), server.peer(), q);
        EXPECT_TRUE(r.outcome.ok) << r.outcome.error.toStdString();
        std::vector<Worklist::Taken> taken;
        for (const WorklistEntry& e : entries) {
            const WorklistItem* found = item(r, e.accession);
            EXPECT_TRUE(found) << e.accession.toStdString();
            if (!found) {
                taken.emplace_back();
                continue;
            }
            WorklistItem i = *found;
            if (adjust)
                adjust(i);
            taken.push_back(Worklist(m_db).take(i, {}, QString(), QString(), PatientNumbers(m_db),
                                                QDateTime::currentDateTime(), storedName));
        }
        return taken;
    }
    // What the archive is sent of the study.
    DicomStudy sent(qint64 studyKey)
    {
        const std::optional<DicomStudy> s = ArchiveQueue::dicomStudy(m_db, studyKey, {});
        EXPECT_TRUE(s.has_value());
        return s.value_or(DicomStudy{});
    }

    WorklistServer m_server;
};

TEST_P(WorklistTest, ItemsOfThisStationAndModalityAreReadInTheirCharacterSets)
{
    const WorklistClient::Result r = find();
    ASSERT_TRUE(r.outcome.ok) << r.outcome.error.toStdString();
    QStringList accessions;
    for (const WorklistItem& i : r.items)
        accessions << i.accessionNumber;
    accessions.sort();
    EXPECT_EQ(accessions, (QStringList{QStringLiteral("ACC001"), QStringLiteral("ACC002"),
                                       QStringLiteral("ACC003"), QStringLiteral("ACC004"),
                                       QStringLiteral("ACC005")}));
    const struct
    {
        const char* acc;
        const char16_t* name;
        const char16_t* sex;
    } names[] = {{"ACC001", u"王小东", u"男"},
                 {"ACC002", u"张伟", u"女"},
                 {"ACC003", u"Müller Hans", u"男"}};
    for (const auto& n : names) {
        const WorklistItem* i = item(r, QString::fromLatin1(n.acc));
        ASSERT_TRUE(i) << n.acc;
        EXPECT_EQ(i->patientName, QString::fromUtf16(n.name)) << n.acc;
        EXPECT_EQ(i->sex, QString::fromUtf16(n.sex)) << n.acc;
    }
    const WorklistItem* first = item(r, QStringLiteral("ACC001"));
    EXPECT_EQ(first->requestingPhysician, QStringLiteral("李明"));
    EXPECT_EQ(first->requestingService, QStringLiteral("消化内科"));
    EXPECT_EQ(first->procedure, QStringLiteral("肝胆胰脾彩超"));
    EXPECT_EQ(first->birthDate, QDate(1980, 3, 15));
    EXPECT_EQ(first->scheduled, QDateTime(QDate::currentDate(), QTime(9, 30)));
    EXPECT_FALSE(item(r, QStringLiteral("ACC004"))->birthDate.isValid());
    EXPECT_TRUE(item(r, QStringLiteral("ACC004"))->problems.isEmpty());
    const WorklistItem* bad = item(r, QStringLiteral("ACC005"));
    EXPECT_FALSE(bad->birthDate.isValid());
    EXPECT_EQ(bad->problems, QStringList{QStringLiteral("出生日期“19800231”不是有效日期")});

    // Every station's list holds the other room's item too, never the other modality's.
    const WorklistClient::Result all = find(QString());
    ASSERT_TRUE(all.outcome.ok);
    EXPECT_TRUE(item(all, QStringLiteral("ACC007")));
    EXPECT_FALSE(item(all, QStringLiteral("ACC006")));
}

TEST_P(WorklistTest, TakingAnItemRegistersItOnceWithTheRisNumbers)
{
    const WorklistClient::Result r = find();
    ASSERT_TRUE(r.outcome.ok);
    const Worklist wl(m_db);
    const WorklistItem* i = item(r, QStringLiteral("ACC001"));
    EXPECT_TRUE(wl.taken(r.items).isEmpty());
    const Worklist::Taken t =
        wl.take(*i, DictionaryLists(m_db).bodyParts(), QStringLiteral("LOGIQ"),
                QStringLiteral("USWS"), PatientNumbers(m_db), QDateTime::currentDateTime());
    ASSERT_TRUE(t.error.isEmpty()) << t.error.toStdString();
    ASSERT_GT(t.study.key, 0);
    QSqlQuery q = m_db.query(
        QStringLiteral("select patient_name, patient_sex, patient_studyage, patient_birthday, "
                       "study_department, study_applicant, study_bodypart, study_examname, "
                       "accession_number, dicom_patient_id, study_instance, patient_guid, "
                       "study_modalityname from study where study_key = ?"),
        {t.study.key});
    ASSERT_TRUE(q.next());
    const int age = QDate::currentDate().year() - 1980 -
                    (QDate::currentDate() < QDate(QDate::currentDate().year(), 3, 15) ? 1 : 0);
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("王小东"));
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("男"));
    EXPECT_EQ(q.value(2).toString(), QStringLiteral("%1岁").arg(age));
    EXPECT_EQ(Database::toDateTime(q.value(3)).date(), QDate(1980, 3, 15));
    EXPECT_EQ(q.value(4).toString(), QStringLiteral("消化内科"));
    EXPECT_EQ(q.value(5).toString(), QStringLiteral("李明"));
    EXPECT_EQ(q.value(6).toString(), QStringLiteral("肝胆胰脾"));
    EXPECT_EQ(q.value(7).toString(), QStringLiteral("肝胆胰脾彩超"));
    EXPECT_EQ(q.value(8).toString(), QStringLiteral("ACC001"));
    EXPECT_EQ(q.value(9).toString(), QStringLiteral("PIDACC001"));
    EXPECT_EQ(q.value(10).toString(), i->studyInstanceUid);
    EXPECT_EQ(q.value(11).toString(), t.study.number);
    EXPECT_EQ(q.value(12).toString(), QStringLiteral("LOGIQ"));
    EXPECT_EQ(wl.taken(r.items), QSet<QString>{QStringLiteral("ACC001")});
}

TEST_P(WorklistTest, TextsLongerThanTheColumnsRegisterNothing)
{
    WorklistEntry e = entry(QStringLiteral("ACC010"), QStringLiteral("欧阳^长长长名字很长"));
    e.service = QStringLiteral("超声医学科第二门诊部");
    WorklistServer server;
    ASSERT_TRUE(server.add(e));
    ASSERT_TRUE(server.start());
    WorklistQuery q;
    q.from = q.to = QDate::currentDate();
    const WorklistClient::Result r = WorklistClient::find(QStringLiteral("USWS"), server.peer(), q);
    ASSERT_TRUE(r.outcome.ok);
    ASSERT_EQ(r.items.size(), 1u);
    const int before = studies();
    const Worklist::Taken t =
        Worklist(m_db).take(r.items.front(), {}, QString(), QString(), PatientNumbers(m_db),
                            QDateTime::currentDateTime());
    EXPECT_EQ(t.study.key, 0);
    EXPECT_TRUE(t.error.contains(QStringLiteral("ACC010"))) << t.error.toStdString();
    EXPECT_TRUE(t.error.contains(QStringLiteral("太长"))) << t.error.toStdString();
    EXPECT_EQ(studies(), before);
}

// Missing, impossible and future birth dates alike: no birthday, no age unless the item
// gives one, and nothing sent for it; a later save of the report keeps it unknown.
TEST_P(WorklistTest, AnUnknownBirthDateStaysUnknown)
{
    const struct
    {
        const char* acc;
        const char* birth;
        const char* age;
        const char16_t* stored;
    } cases[] = {{"ACC020", "", "", u""},         {"ACC021", "99999999", "", u""},
                 {"ACC022", "19800230", "", u""}, {"ACC023", "20991231", "", u""},
                 {"ACC024", "", "045Y", u"45岁"}, {"ACC025", "", "006M", u"6月"}};
    std::vector<WorklistEntry> entries;
    for (const auto& c : cases) {
        WorklistEntry e = entry(QString::fromLatin1(c.acc), QStringLiteral("赵^六"));
        e.birthDate = QString::fromLatin1(c.birth);
        entries.push_back(e);
    }
    // Patient's Age as a RIS sends it (wlmscpfs serves none).
    const std::vector<Worklist::Taken> taken = takeAll(entries, {}, [&](WorklistItem& i) {
        for (const auto& c : cases)
            if (i.accessionNumber == QLatin1String(c.acc))
                i.age = QString::fromLatin1(c.age);
    });
    for (size_t i = 0; i < taken.size(); ++i) {
        const qint64 key = taken[i].study.key;
        ASSERT_GT(key, 0) << cases[i].acc << ' ' << taken[i].error.toStdString();
        const auto stored = [&] {
            QSqlQuery q = m_db.query(QStringLiteral("select patient_birthday, patient_studyage "
                                                    "from study where study_key = ?"),
                                     {key});
            EXPECT_TRUE(q.next());
            return std::pair{Database::toDateTime(q.value(0)).date(), q.value(1).toString()};
        };
        EXPECT_FALSE(stored().first.isValid()) << cases[i].acc;
        EXPECT_EQ(stored().second, QString::fromUtf16(cases[i].stored)) << cases[i].acc;
        EXPECT_FALSE(sent(key).birthDate.isValid()) << cases[i].acc;

        const Registration reg(m_db);
        Registration::Report report;
        PatientAge::shown(stored().second, report.ageDigits, report.ageUnit);
        report.finding = QStringLiteral("未见异常");
        ASSERT_EQ(
            reg.saveReport(key, report, QDate::currentDate(), reg.stored(key).revision).outcome,
            Registration::Outcome::Saved);
        EXPECT_FALSE(stored().first.isValid()) << cases[i].acc;
        EXPECT_EQ(stored().second, QString::fromUtf16(cases[i].stored)) << cases[i].acc;
        // And so does a save of the new-study dialog.
        Registration::Fields dialog;
        dialog.name = QStringLiteral("赵六");
        PatientAge::shown(stored().second, dialog.ageDigits, dialog.ageUnit);
        ASSERT_TRUE(reg.updateStudy(key, dialog, QDate::currentDate()));
        EXPECT_FALSE(stored().first.isValid()) << cases[i].acc;
        EXPECT_EQ(stored().second, QString::fromUtf16(cases[i].stored)) << cases[i].acc;
    }
}

TEST_P(WorklistTest, AnItemWithoutStudyUidGetsOne)
{
    WorklistEntry e = entry(QStringLiteral("ACC026"), QStringLiteral("赵^六"));
    e.studyUid.clear();
    const Worklist::Taken t = takeAll({e}).front();
    ASSERT_GT(t.study.key, 0) << t.error.toStdString();
    const auto uid = [&] {
        return m_db
            .scalar(QStringLiteral("select study_instance from study where study_key = ?"),
                    {t.study.key})
            .toString();
    };
    EXPECT_TRUE(uid().startsWith(QStringLiteral("2.25."))) << uid().toStdString();

    // A study an older version stored with an empty UID gets one when it is sent.
    m_db.execute(QStringLiteral("update study set study_instance = ? where study_key = ?"),
                 {QStringLiteral(""), t.study.key});
    const Configer config(m_ws->ws().configPath());
    const ImageStore store(m_db, config, m_ws->ws(), QStringLiteral("ROOM1"));
    const QString made = ArchiveQueue(m_db, store).studyUid(t.study.key);
    EXPECT_TRUE(made.startsWith(QStringLiteral("2.25.")));
    EXPECT_EQ(uid(), made);
}

// The list shows the ideographic name; the archive gets the worklist's groups and
// components back, and the alphabetic group is the English name.
TEST_P(WorklistTest, NamesKeepTheirGroupsAndComponents)
{
    const std::vector<WorklistEntry> entries = {
        entry(QStringLiteral("ACC030"), QStringLiteral("Wang^Xiaodong=王^小东")),
        entry(QStringLiteral("ACC031"), QStringLiteral("O'Brien^Françoise"),
              QStringLiteral("ISO_IR 100"))};
    const std::vector<Worklist::Taken> taken = takeAll(entries);
    const struct
    {
        const char16_t* name;
        const char16_t* enName;
    } stored[] = {{u"王小东", u"Wang Xiaodong"}, {u"O'Brien Françoise", u"O'Brien Françoise"}};
    for (size_t i = 0; i < entries.size(); ++i) {
        ASSERT_GT(taken[i].study.key, 0) << taken[i].error.toStdString();
        QSqlQuery q = m_db.query(
            QStringLiteral("select patient_name, patient_Enname from study where study_key = ?"),
            {taken[i].study.key});
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toString(), QString::fromUtf16(stored[i].name));
        EXPECT_EQ(q.value(1).toString(), QString::fromUtf16(stored[i].enName));
        EXPECT_EQ(sent(taken[i].study.key).patientName, entries[i].name);
    }
}

// A name longer than the list's column is shortened by the doctor for the list; the
// archive still gets the worklist's full name.
TEST_P(WorklistTest, ALongNameIsShortenedForTheListAndSentInFull)
{
    const WorklistEntry e =
        entry(QStringLiteral("ACC040"), QStringLiteral("Wolfeschlegelsteinhausen^Hubert Blaine"));
    const int before = studies();
    const Worklist::Taken refused = takeAll({e}).front();
    EXPECT_EQ(refused.study.key, 0);
    EXPECT_TRUE(refused.nameTooLong);
    EXPECT_TRUE(refused.error.contains(QStringLiteral("姓名"))) << refused.error.toStdString();
    EXPECT_EQ(studies(), before);
    EXPECT_TRUE(takeAll({e}, QStringLiteral("Wolfeschlegelsteinhausen H")).front().nameTooLong);

    const Worklist::Taken t = takeAll({e}, QStringLiteral("Wolfeschlegel H")).front();
    ASSERT_GT(t.study.key, 0) << t.error.toStdString();
    EXPECT_EQ(m_db.scalar(QStringLiteral("select patient_name from study where study_key = ?"),
                          {t.study.key})
                  .toString(),
              QStringLiteral("Wolfeschlegel H"));
    EXPECT_EQ(sent(t.study.key).patientName, e.name);
}

TEST_P(WorklistTest, CommandLineListsAndTakesOnce)
{
    IniFile ini(m_ws->ws().configPath());
    DicomSettings s;
    s.worklist = m_server.peer();
    ASSERT_TRUE(s.write(ini));
    const auto run = [this](const QStringList& args) {
        QProcess p;
        p.start(
            binaryPath(QStringLiteral("usws-cli")),
            QStringList{QStringLiteral("--workspace"), m_ws->path(), QStringLiteral("worklist")} +
                args);
        p.waitForFinished(60000);
        return std::tuple{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                          QString::fromUtf8(p.readAllStandardError())};
    };
    auto [status, out, err] = run({});
    ASSERT_EQ(status, 0) << err.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("ACC001\tPIDACC001\t王小东\t男\t1980-03-15")))
        << out.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("出生日期“19800231”不是有效日期")));
    std::tie(status, out, err) = run({QStringLiteral("--take"), QStringLiteral("ACC002")});
    ASSERT_EQ(status, 0) << err.toStdString();
    EXPECT_TRUE(out.startsWith(QStringLiteral("study_key "))) << out.toStdString();
    std::tie(status, out, err) = run({QStringLiteral("--take"), QStringLiteral("ACC002")});
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(err.contains(QStringLiteral("已经登记过"))) << err.toStdString();
    std::tie(status, out, err) = run({});
    EXPECT_TRUE(out.contains(QStringLiteral("ACC002")) && out.contains(QStringLiteral("已登记")));

    // An accession number two items share takes neither and names both.
    WorklistEntry twin = entry(QStringLiteral("ACC003"), QStringLiteral("孙^二"));
    twin.patientId = QStringLiteral("PIDTWIN");
    ASSERT_TRUE(m_server.add(twin));
    const int before = studies();
    std::tie(status, out, err) = run({QStringLiteral("--take"), QStringLiteral("ACC003")});
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(err.contains(QStringLiteral("PIDACC003")) &&
                err.contains(QStringLiteral("PIDTWIN")))
        << err.toStdString();
    EXPECT_EQ(studies(), before);

    // A name too long for the list is given a shorter one with --name.
    ASSERT_TRUE(m_server.add(
        entry(QStringLiteral("ACC040"), QStringLiteral("Wolfeschlegelsteinhausen^Hubert Blaine"))));
    std::tie(status, out, err) = run({QStringLiteral("--take"), QStringLiteral("ACC040")});
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(err.contains(QStringLiteral("--name"))) << err.toStdString();
    std::tie(status, out, err) = run({QStringLiteral("--take"), QStringLiteral("ACC040"),
                                      QStringLiteral("--name"), QStringLiteral("Wolfeschlegel H")});
    EXPECT_EQ(status, 0) << err.toStdString();
}

USWS_ON_EVERY_BACKEND(WorklistTest);

TEST(WorklistItemTest, NameGroups)
{
    EXPECT_EQ(WorklistItem::displayName(QStringLiteral("Wang^Xiaodong=王^小东=wang^xiao")),
              QStringLiteral("王小东"));
    EXPECT_EQ(WorklistItem::displayName(QStringLiteral("Wang^Xiaodong")),
              QStringLiteral("Wang Xiaodong"));
    EXPECT_EQ(WorklistItem::displayName(QStringLiteral("Wang^Xiaodong=")),
              QStringLiteral("Wang Xiaodong"));
    EXPECT_EQ(WorklistItem::displayName(QStringLiteral("=李^明")), QStringLiteral("李明"));
    EXPECT_EQ(WorklistItem::displayName(QString()), QString());
}

// A title the peers cannot read ("超声一室" went out as ????) is refused with the rule
// before anything is sent.
TEST(DicomNetTest, TitlesBreakingTheRulesAreRefusedWithTheRule)
{
    const struct
    {
        const char16_t* title;
        bool valid;
    } cases[] = {{u"USWS", true},      {u"US_ROOM 1", true},
                 {u"超声一室", false}, {u"USWS-ROOM-NUMBER-1", false},
                 {u"US\\ROOM", false}, {u"", false}};
    for (const auto& c : cases) {
        const QString title = QString::fromUtf16(c.title);
        const QString problem = DicomSettings::aeTitleProblem(title, QStringLiteral("本工作站"));
        EXPECT_EQ(problem.isEmpty(), c.valid) << title.toStdString();
        if (!c.valid) {
            EXPECT_TRUE(problem.contains(QStringLiteral("1 到 16 个英文字母")))
                << problem.toStdString();
        }
    }
    QTcpServer peer; // would take the association: nothing may reach it
    ASSERT_TRUE(peer.listen(QHostAddress::LocalHost, 0));
    WorklistQuery q;
    q.from = q.to = QDate::currentDate();
    const WorklistClient::Result r = WorklistClient::find(
        QStringLiteral("超声一室"),
        {QStringLiteral("WLSCP"), QStringLiteral("127.0.0.1"), peer.serverPort()}, q, 2);
    EXPECT_FALSE(r.outcome.ok);
    EXPECT_TRUE(r.outcome.error.contains(QStringLiteral("超声一室")))
        << r.outcome.error.toStdString();
    EXPECT_FALSE(peer.waitForNewConnection(200));
}

TEST(DicomNetTest, APortInUseIsSaidWithWhatToDo)
{
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::Any, 0));
    CommitmentListener listener(QStringLiteral("USWS"), other.serverPort(), {});
    QString why;
    EXPECT_FALSE(listener.start(&why));
    EXPECT_TRUE(why.contains(QStringLiteral("已被其他程序占用"))) << why.toStdString();
    EXPECT_TRUE(why.contains(QStringLiteral("换一个端口"))) << why.toStdString();
}

TEST(DicomNetTest, SilentAndAbsentPeersFailWithAReason)
{
    QTcpServer silent; // accepts the connection, never says a word
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    WorklistQuery q;
    q.from = q.to = QDate::currentDate();
    QElapsedTimer clock;
    clock.start();
    const WorklistClient::Result r = WorklistClient::find(
        QStringLiteral("USWS"),
        {QStringLiteral("WLSCP"), QStringLiteral("127.0.0.1"), silent.serverPort()}, q, 2);
    EXPECT_FALSE(r.outcome.ok);
    EXPECT_LT(clock.elapsed(), 8000);
    EXPECT_TRUE(r.outcome.error.contains(QStringLiteral("2 秒内没有应答")))
        << r.outcome.error.toStdString();

    const int closed = freePort();
    const DicomOutcome refused =
        DicomNet::echo(QStringLiteral("USWS"),
                       {QStringLiteral("ARCHIVE"), QStringLiteral("127.0.0.1"), closed}, 2);
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.message().startsWith(QStringLiteral("连接失败：")));
    EXPECT_TRUE(refused.error.contains(QStringLiteral("连接被拒绝")))
        << refused.error.toStdString();
    const DicomOutcome unset = DicomNet::echo(QStringLiteral("USWS"), {}, 2);
    EXPECT_TRUE(unset.error.contains(QStringLiteral("尚未设置"))) << unset.error.toStdString();
}

} // namespace
