/*
 * Runs the usws-cli binary as a child process to check the triage commands end to end. The
 * parametrised fixture runs each case against every database backend and passes the fixture's
 * workspace to each run, so the rows written by "triage add" can be read back through m_db. The
 * same rows are then checked through "triage list" and through Triage's own queries. A second test
 * needs no database: it starts "triage listen" on a system-chosen port and reads that port from
 * the first stderr line. It then sends GBK-encoded call texts through CallClient and expects each
 * one printed decoded before the process exits at its message count.
 */
#include "common/GbkText.h"
#include "data/Database.h"
#include "intake/CallClient.h"
#include "intake/Triage.h"
#include "support/DbFixture.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Outcome of one CLI run, with both output streams decoded as UTF-8.
struct CliRun
{
    // Set by cli to -1 when the child did not end in a normal exit; otherwise it holds the child's
    // exit code.
    int status = -1;
    QString out;
    QString err;
};

// Starts the binary and waits up to 60 s for it to finish, then collects the status and everything
// it printed.
CliRun cli(const QStringList& args)
{
    QProcess p;
    p.start(binaryPath(QStringLiteral("usws-cli")), args);
    // Standard input is closed at once, so a command that reads stdin sees end of file instead of
    // waiting for input.
    p.closeWriteChannel();
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

class TriageCliTest : public BackendTest
{
protected:
    // Every run gets "--workspace <fixture path>" ahead of the "triage" subcommand, so the CLI
    // writes to the same database the fixture queries.
    CliRun triage(const QStringList& args)
    {
        return cli(
            QStringList{QStringLiteral("--workspace"), m_ws->path(), QStringLiteral("triage")} +
            args);
    }
};

TEST_P(TriageCliTest, AddPutsAWaitingEntryThatARoomCanTake)
{
    const CliRun first =
        triage({QStringLiteral("add"), QStringLiteral("--name"), QStringLiteral("张三"),
                QStringLiteral("--sex"), QStringLiteral("男"), QStringLiteral("--age"),
                QStringLiteral("6月"), QStringLiteral("--body-part"), QStringLiteral("肝胆胰脾"),
                QStringLiteral("--type"), QStringLiteral("急诊"), QStringLiteral("--charge"),
                QStringLiteral("120.5"), QStringLiteral("--department"), QStringLiteral("儿科")});
    ASSERT_EQ(first.status, 0) << first.err.toStdString();
    // The second entry gives a plain numeric age and an explicit CT modality.
    const CliRun ct =
        triage({QStringLiteral("add"), QStringLiteral("--name"), QStringLiteral("李四"),
                QStringLiteral("--sex"), QStringLiteral("女"), QStringLiteral("--age"),
                QStringLiteral("40"), QStringLiteral("--modality"), QStringLiteral("CT")});
    ASSERT_EQ(ct.status, 0) << ct.err.toStdString();

    // Ordering by patient_key yields the two entries in the order they were added.
    QSqlQuery q = m_db.query(QStringLiteral("select * from patient order by patient_key"));
    ASSERT_TRUE(q.next());
    const auto col = [&q](const char* c) { return q.value(QString::fromLatin1(c)); };
    EXPECT_EQ(col("login_state").toInt(), 0);
    EXPECT_EQ(col("study_modalitytype").toString(), QStringLiteral("US"));
    EXPECT_EQ(col("patient_studyage").toString(), QStringLiteral("6月"));
    EXPECT_EQ(col("patient_type").toString(), QStringLiteral("急诊"));
    EXPECT_EQ(col("study_department").toString(), QStringLiteral("儿科"));
    EXPECT_DOUBLE_EQ(col("study_charge").toDouble(), 120.5);
    const QDate today = m_db.serverNow().date();
    EXPECT_EQ(Database::toDateTime(col("login_dttm")).date(), today);
    // login_guid is the server date as yyyyMMdd followed by a four-digit day sequence: 0001 for
    // the first add and 0002 for the second.
    EXPECT_EQ(col("login_guid").toString(),
              today.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("0001"));
    EXPECT_EQ(col("patient_guid").toString().size(), 11);
    // An age of "6月" becomes a birthday exactly six months before the server's date.
    EXPECT_EQ(Database::toDateTime(col("patient_Birthday")).date(), today.addMonths(-6));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(col("study_modalitytype").toString(), QStringLiteral("CT"));
    EXPECT_EQ(col("login_guid").toString(),
              today.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("0002"));
    EXPECT_NE(col("patient_guid").toString(), QString());
    // The day's counter row came with the first entry, once.
    EXPECT_EQ(m_db.scalar(QStringLiteral("select count(*) from system")).toInt(), 1);
    // Triage must be able to step the day's counter for the same date that the CLI used.
    EXPECT_TRUE(Triage(m_db).stepCounter(today));

    const CliRun list = triage({QStringLiteral("list")});
    ASSERT_EQ(list.status, 0) << list.err.toStdString();
    // list prints one tab-separated line per entry (name, sex, age, type, body part, charge,
    // modality, state) and a footer with the waiting count.
    EXPECT_TRUE(list.out.contains(QStringLiteral("张三\t男\t6月\t急诊\t肝胆胰脾\t120.5\tUS\t待诊")))
        << list.out.toStdString();
    EXPECT_TRUE(list.out.contains(QStringLiteral("待诊 2 人")));

    Triage triage(m_db);
    // The emergency pick must return the entry added with type 急诊.
    EXPECT_EQ(triage.pickEmergency().text(QStringLiteral("patient_name")), QStringLiteral("张三"));
}

TEST_P(TriageCliTest, AddRefusesBadInputWithAReason)
{
    const QStringList base{QStringLiteral("add"), QStringLiteral("--name"), QStringLiteral("张三"),
                           QStringLiteral("--sex"), QStringLiteral("男")};
    // Each case appends extra arguments to the valid base and names a fragment that stderr must
    // contain. The cases are a non-numeric age, an unknown type, a negative charge, a misspelled
    // option, a telephone of ten CJK characters and an option with no value.
    const struct
    {
        QStringList extra;
        const char16_t* says;
    } cases[] = {
        {{QStringLiteral("--age"), QStringLiteral("三十")}, u"年龄"},
        {{QStringLiteral("--age"), QStringLiteral("35"), QStringLiteral("--type"),
          QStringLiteral("加急")},
         u"类型"},
        {{QStringLiteral("--age"), QStringLiteral("35"), QStringLiteral("--charge"),
          QStringLiteral("-5")},
         u"收费"},
        {{QStringLiteral("--age"), QStringLiteral("35"), QStringLiteral("--bodypart"),
          QStringLiteral("肝")},
         u"未知选项"},
        {{QStringLiteral("--age"), QStringLiteral("35"), QStringLiteral("--telephone"),
          QString(10, QChar(u'一'))},
         u"--telephone 太长"},
        {{QStringLiteral("--age")}, u"缺少值"},
    };
    for (const auto& c : cases) {
        const CliRun r = triage(base + c.extra);
        // Status 2 is expected for every refusal, matching the usage error of the listen command
        // below.
        EXPECT_EQ(r.status, 2) << c.extra.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf16(c.says))) << r.err.toStdString();
    }
    // None of the refused runs may have left a row behind.
    EXPECT_EQ(m_db.scalar(QStringLiteral("select count(*) from patient")).toInt(), 0);
}

USWS_ON_EVERY_BACKEND(TriageCliTest);

TEST(TriageListen, PrintsEachMessageDecodedAndEndsAfterTheCount)
{
    QProcess server;
    // Port 0 lets the system pick a free port, and --count 2 makes the server exit after two
    // messages.
    server.start(binaryPath(QStringLiteral("usws-cli")),
                 {QStringLiteral("triage"), QStringLiteral("listen"), QStringLiteral("--port"),
                  QStringLiteral("0"), QStringLiteral("--count"), QStringLiteral("2"),
                  QStringLiteral("--host"), QStringLiteral("127.0.0.1")});
    QString banner;
    // Stderr is collected across reads until the first newline, because the banner ending in
    // ":<port>" can arrive in pieces.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            banner += QString::fromUtf8(server.readAllStandardError());
            return banner.contains(QLatin1Char('\n'));
        },
        20000));
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral(":(\\d+)\\n")).match(banner);
    ASSERT_TRUE(m.hasMatch()) << banner.toStdString();
    const QString port = m.captured(1);

    const QString first =
        Triage::callText(QStringLiteral("5"), QStringLiteral("张三"), QStringLiteral("g1"),
                         QStringLiteral("2024-05-01 08:00:00"));
    // The second text has no time, to check that an empty time also round-trips.
    const QString second = Triage::callText(QStringLiteral("5"), QStringLiteral("李四"),
                                            QStringLiteral("g2"), QString());
    CallClient client(2000);
    ASSERT_TRUE(client.open(QStringLiteral("127.0.0.1"), port));
    client.close(); // the settings test connects without a message: not counted
    for (const QString& text : {first, second}) {
        ASSERT_TRUE(client.open(QStringLiteral("127.0.0.1"), port));
        // Texts go out GBK-encoded, while the server prints them as UTF-8; the comparison below
        // proves the decoding.
        ASSERT_TRUE(client.send(GbkText::encode(text)));
    }
    ASSERT_TRUE(server.waitForFinished(20000));
    EXPECT_EQ(server.exitCode(), 0);
    // Stdout must hold exactly the two texts, in the order sent, one per line, and nothing for the
    // empty connection.
    EXPECT_EQ(QString::fromUtf8(server.readAllStandardOutput()),
              first + QLatin1Char('\n') + second + QLatin1Char('\n'));

    // A port that is not a number is rejected with status 2.
    EXPECT_EQ(cli({QStringLiteral("triage"), QStringLiteral("listen"), QStringLiteral("--port"),
                   QStringLiteral("x")})
                  .status,
              2);
}

} // namespace
