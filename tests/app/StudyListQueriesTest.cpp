/*
 * Runs the SQL built by StudyListQueries on each backend and compares the patient names it
 * returns. addStudy inserts rows with a shared guid and a device name. names opens a statement
 * through DataSet and lists patient_name in result order. A fixed now at 15:00 makes every day
 * bound checkable, and the second test checks literal matching of typed criteria and a count query
 * against its list.
 */
#include "app/StudyListQueries.h"
#include "data/DataSet.h"
#include "support/DbFixture.h"

namespace {

class StudyListQueriesTest : public BackendTest
{
protected:
    void addStudy(const QString& name, const QDateTime& when, const QString& device = QStringLiteral("LOGIQ E9"))
    {
        m_db.execute(QStringLiteral("insert into Study (patient_name, patient_guid, study_dttm, study_modalityname, "
                                    "study_IsFavorite, report_positive) values (?, ?, ?, ?, 0, 0)"),
                     {name, QStringLiteral("20261213001"), when, device});
    }
    QStringList names(const StudyListQueries::Statement& st)
    {
        DataSet set(m_db, QStringLiteral("t"));
        set.setStatement(st.sql, st.params);
        set.open();
        QStringList l;
        for (int r = 0; r < set.recordCount(); ++r)
            l << set.value(r, QStringLiteral("patient_name")).toString();
        return l;
    }
    // Fixed so the results never depend on the clock; each study is placed relative to it.
    const QDateTime now{QDate(2026, 12, 13), QTime(15, 0)};
};

TEST_P(StudyListQueriesTest, DatedAndDeviceListsCoverTheirDays)
{
    addStudy(QStringLiteral("四天前"), now.addDays(-4));
    addStudy(QStringLiteral("三天前零点"), QDateTime(QDate(2026, 12, 10), QTime(0, 0)));
    addStudy(QStringLiteral("昨天"), now.addDays(-1));
    addStudy(QStringLiteral("今天零点"), QDateTime(QDate(2026, 12, 13), QTime(0, 0)));
    addStudy(QStringLiteral("今天别的机器"), now.addSecs(-60), QStringLiteral("Mindray DC-80"));
    const StudyListQueries q(m_db.dialect());
    using C = StudyListQueries::Command;
    const QString device = QStringLiteral("LOGIQ E9");
    // Today covers both devices from midnight on, newest first: the study a minute ago, then the
    // one at midnight.
    EXPECT_EQ(names(q.build(C::Today, now, device, 0)),
              (QStringList{QStringLiteral("今天别的机器"), QStringLiteral("今天零点")}));
    EXPECT_EQ(names(q.build(C::TodayMachine, now, device, 0)), QStringList{QStringLiteral("今天零点")});
    EXPECT_EQ(names(q.build(C::Yesterday, now, device, 0)), QStringList{QStringLiteral("昨天")});
    // The range starts at midnight three days back, so the study at exactly that midnight is in,
    // the one four days back is out, and the other device is excluded.
    EXPECT_EQ(names(q.build(C::ThreeDayMachine, now, device, 0)),
              (QStringList{QStringLiteral("今天零点"), QStringLiteral("昨天"), QStringLiteral("三天前零点")}));
    EXPECT_EQ(names(q.build(C::Hundred, now, device, 0)).size(), 5);
    // Keys come out as 1 to 5 in insertion order, so Next from key 2 gives key 3, Previous from
    // key 1 finds none and Last gives key 5.
    EXPECT_EQ(names(q.build(C::Next, now, device, 2)), QStringList{QStringLiteral("昨天")});
    EXPECT_EQ(names(q.build(C::Previous, now, device, 1)), QStringList());
    EXPECT_EQ(names(q.build(C::Last, now, device, 0)), QStringList{QStringLiteral("今天别的机器")});
}

TEST_P(StudyListQueriesTest, CustomCriteriaMatchTypedTextLiterally)
{
    // A quote and the LIKE wildcards % and _ check that typed text is read neither as SQL nor as a
    // pattern.
    for (const char16_t* n : {u"O'Brien", u"100%纯", u"1000纯", u"a_b", u"axb", u"王建国", u"李王"})
        addStudy(QString::fromUtf16(n), now.addDays(-1));
    const StudyListQueries q(m_db.dialect());
    StudyListQueries::Criteria c;
    c.noLimitDate = true;
    auto byName = [&](const QString& name) {
        c.name = name;
        return names(q.custom(c));
    };
    EXPECT_EQ(byName(QStringLiteral("O'")), QStringList{QStringLiteral("O'Brien")});
    EXPECT_EQ(byName(QStringLiteral("100%")), QStringList{QStringLiteral("100%纯")});
    EXPECT_EQ(byName(QStringLiteral("a_")), QStringList{QStringLiteral("a_b")});
    // Only 王建国 starts with 王; 李王 holds it later.
    EXPECT_EQ(byName(QStringLiteral("王")), QStringList{QStringLiteral("王建国")}); // from the start only
    EXPECT_EQ(byName(QStringLiteral("'; delete from study; --")), QStringList());
    // All seven rows remain after the injected text.
    EXPECT_EQ(m_db.scalar(QStringLiteral("select count(*) from study")).toInt(), 7);

    // Dates: the end bound is midnight after the end date, inclusive.
    c.name.clear();
    c.noLimitDate = false;
    c.begin = QDate(2026, 12, 12);
    c.end = QDate(2026, 12, 12);
    // Seven studies a day before now plus the one at midnight make 8; the one a minute later falls
    // outside.
    addStudy(QStringLiteral("午夜"), QDateTime(QDate(2026, 12, 13), QTime(0, 0)));
    addStudy(QStringLiteral("午夜后"), QDateTime(QDate(2026, 12, 13), QTime(0, 1)));
    EXPECT_EQ(names(q.custom(c)).size(), 8);
    EXPECT_TRUE(names(q.custom(c)).contains(QStringLiteral("午夜")));
    // The count asked before a list without the 100-row limit is that list's length.
    c.limit100 = false;
    // Checked both with and without the date bound.
    for (bool anyTime : {false, true}) {
        c.noLimitDate = anyTime;
        const auto count = q.customCount(c);
        EXPECT_EQ(m_db.scalar(count.sql, count.params).toInt(), names(q.custom(c)).size());
    }
    // Every study was inserted with report_positive 0, so positive = 1 finds none.
    c.positive = 1;
    EXPECT_TRUE(names(q.custom(c)).isEmpty());
}

USWS_ON_EVERY_BACKEND(StudyListQueriesTest);

} // namespace
