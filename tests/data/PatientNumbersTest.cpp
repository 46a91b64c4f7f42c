/*
 * Checks PatientNumbers, which hands out numbers made of the date as yyyyMMdd plus a sequence of
 * at least three digits. The sequence follows the highest such number of that day found in
 * Study.patient_guid, and numbers handed out are recorded in usws_number_claim so they are not
 * handed out again. A separate test runs two PostgreSQL connections in threads at the same time.
 */
#include "support/DbFixture.h"
#include "data/PatientNumbers.h"

#include <QSet>
#include <QThread>

#include <thread>

namespace {

class PatientNumbersTest : public BackendTest
{
protected:
    // The study has only patient_guid set.
    void addStudy(const QString& guid)
    {
        m_db.execute(QStringLiteral("insert into Study (patient_guid) values (?)"), {guid});
    }
    // A fixed time keeps the expected numbers predictable.
    const QDateTime now{QDate(2026, 12, 13), QTime(10, 0)};
};

TEST_P(PatientNumbersTest, FollowsTheHighestThreeDigitNumberOfTheServerDay)
{
    struct Case
    {
        const char* name;
        QStringList existing;
        QString expected;
    };
    // Studies from earlier cases stay in the table; only the claims are cleared between cases. So
    // the third case still sees 007 and expects 008, because none of its own forms count.
    const Case cases[] = {
        {"first of the day", {QStringLiteral("20261212005")}, QStringLiteral("20261213001")},
        {"after 007", {QStringLiteral("20261213007"), QStringLiteral("20261213003")}, QStringLiteral("20261213008")},
        {"other forms ignored",
         {QStringLiteral("202612130099"), QStringLiteral("2026121312"), QStringLiteral("2026121300a"),
          QStringLiteral("20261213abc"), QStringLiteral("20261213 99"), QStringLiteral("20261214001")},
         QStringLiteral("20261213008")},
    };
    for (const Case& c : cases) {
        for (const QString& g : c.existing)
            addStudy(g);
        // The number is expected under each case's name.
        EXPECT_EQ(PatientNumbers(m_db).nextAt(now), c.expected) << c.name;
        // Clearing the claims lets each case depend only on the studies in the table.
        m_db.execute(QStringLiteral("delete from usws_number_claim"));
    }
}

TEST_P(PatientNumbersTest, NumbersAreNeverHandedOutTwiceAndGoOnPast999)
{
    const PatientNumbers numbers(m_db);
    // Until a study is saved with it, a handed-out number stays taken.
    EXPECT_EQ(numbers.nextAt(now), QStringLiteral("20261213001"));
    EXPECT_EQ(numbers.nextAt(now), QStringLiteral("20261213002"));

    addStudy(QStringLiteral("20261213999"));
    // After 999 the sequence goes on with four digits.
    EXPECT_EQ(numbers.nextAt(now), QStringLiteral("202612131000"));
    EXPECT_EQ(numbers.nextAt(now), QStringLiteral("202612131001"));
    // A new day starts again at 001.
    EXPECT_EQ(numbers.nextAt(now.addDays(1)), QStringLiteral("20261214001"));
}

TEST_P(PatientNumbersTest, TakesTheDateFromTheServer)
{
    const QString number = PatientNumbers(m_db).next();
    // next() takes the date from the server's clock, not the local one.
    EXPECT_EQ(number, m_db.serverNow().date().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("001"));
}

USWS_ON_EVERY_BACKEND(PatientNumbersTest);

TEST(PatientNumbersConcurrency, TwoWorkstationsAtOnceGetDifferentNumbers)
{
    // The test is skipped when no PostgreSQL server is available.
    if (!PgDatabase::available())
        GTEST_SKIP() << "no PostgreSQL server (USWS_TEST_PG)";
    TempWorkspace ws(false, DbKind::Postgres);
    const DbSettings settings = ws.settings();
    const QDateTime now(QDate(2026, 12, 13), QTime(10, 0));
    QStringList a, b;
    // Each station opens its own named connection. If the open fails, its list stays short and the
    // size checks fail.
    auto station = [&](QStringList& out, int id) {
        Database db(QStringLiteral("station%1").arg(id));
        QString error;
        if (!db.open(settings, ws.path(), &error))
            return;
        const PatientNumbers numbers(db);
        for (int i = 0; i < 25; ++i) {
            const QString n = numbers.nextAt(now);
            // Saving each number as a study right away means both the studies and the claims are
            // in play while the two stations compete.
            db.execute(QStringLiteral("insert into Study (patient_guid) values (?)"), {n});
            out << n;
        }
    };
    std::thread t1(station, std::ref(a), 1);
    std::thread t2(station, std::ref(b), 2);
    t1.join();
    t2.join();
    ASSERT_EQ(a.size(), 25);
    ASSERT_EQ(b.size(), 25);
    const QSet<QString> all = QSet<QString>(a.begin(), a.end()) | QSet<QString>(b.begin(), b.end());
    // 50 distinct numbers out of 50 means no number was handed out to both stations.
    EXPECT_EQ(all.size(), 50);
}

} // namespace
