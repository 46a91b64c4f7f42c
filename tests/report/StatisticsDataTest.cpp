/*
 * Checks how StatisticsData builds the dataset for statistics templates, on every database backend
 * the fixture provides. A helper inserts one study per call and another reads back the study_key
 * of each returned row in order, so expectations are lists of keys. The tests cover the inclusive
 * date range, which ORDER BY values are accepted, and how body parts split into rows while totals
 * still count studies. Two tests feed the data through real statistics templates and read their
 * prepared memo texts.
 */
#include "report/StatisticsData.h"
#include "report/ReportAliases.h"
#include "report/engine/ReportEngine.h"
#include "support/DbFixture.h"

namespace {

// A shipped statistics template, loaded; texts() are its prepared memos in page order.
struct EngineTemplate : ReportEngine
{
    // A template that fails to load is reported but the object still exists, so later checks fail
    // with the loader's error in the message.
    explicit EngineTemplate(const QString& name)
    {
        EXPECT_TRUE(loadFromFile(QStringLiteral(USWS_SOURCE_DIR "/resources/Statist/") + name))
            << error().toStdString();
    }
    // Collects the prepared memo texts in the engine's object order; neighbouring cells of a table
    // row come out next to each other.
    QStringList texts()
    {
        QStringList out;
        forEachObject([&](int, FrObject& o) {
            if (o.kind == FrObjectKind::Memo)
                out << o.text;
            return true;
        });
        return out;
    }
};

class StatisticsDataTest : public BackendTest
{
protected:
    // Every study carries charge 60 and a positive flag, so only the time, doctor and body part
    // differ between rows.
    qint64 study(const QDateTime& when, const QString& doctor, const QString& part = {})
    {
        return m_db.insertRow(QStringLiteral("Study"), QStringLiteral("study_key"),
                              {{QStringLiteral("study_dttm"), when},
                               {QStringLiteral("report_diagnostician"), doctor},
                               {QStringLiteral("study_bodypart"), part},
                               {QStringLiteral("study_charge"), 60},
                               {QStringLiteral("report_positive"), 1}});
    }
    // Keys are returned in row order, so comparing vectors checks both which studies came back and
    // their order.
    std::vector<qint64> keys(const FrDataSet& rows)
    {
        std::vector<qint64> out;
        const int key = rows.fieldIndex(QStringLiteral("study_key"));
        for (int r = 0; r < rows.rowCount(); ++r)
            out.push_back(rows.value(r, key).toLongLong());
        return out;
    }

    ReportAliases m_aliases;
};

// Boundary moments: the last second before the first day and midnight after the last day stay out,
// while 23:59:30 on the last day is kept.
TEST_P(StatisticsDataTest, TheRangeHoldsEveryMomentFromTheFirstDayToTheEndOfTheLast)
{
    const struct
    {
        QDateTime when;
        bool counted;
    } cases[] = {
        {QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59)), false},
        {QDateTime(QDate(2024, 3, 1), QTime(0, 0)), true},
        {QDateTime(QDate(2024, 3, 15), QTime(9, 30)), true},
        {QDateTime(QDate(2024, 3, 31), QTime(20, 0)), true},
        {QDateTime(QDate(2024, 3, 31), QTime(23, 59)), true},
        {QDateTime(QDate(2024, 3, 31), QTime(23, 59, 30)), true}, // dropped by "<= 23:59" before
        {QDateTime(QDate(2024, 4, 1), QTime(0, 0)), false},
    };
    std::vector<qint64> expected;
    for (const auto& c : cases) {
        // Keys are collected in insertion order, which is also time order, matching the study_dttm
        // ordering passed below.
        const qint64 key = study(c.when, QStringLiteral("张明"));
        if (c.counted)
            expected.push_back(key);
    }
    const auto rows = StatisticsData::load(m_db, QDate(2024, 3, 1), QDate(2024, 3, 31), m_aliases,
                                           QStringLiteral("study_dttm"));
    EXPECT_EQ(keys(*rows), expected);
    // Fields by column and by alias, the examination time as a date.
    const int when = rows->fieldIndex(QStringLiteral("检查时间"));
    ASSERT_GE(when, 0);
    EXPECT_GE(rows->fieldIndex(QStringLiteral("诊断医生")), 0);
    EXPECT_EQ(rows->value(0, when).toDateTime(), QDateTime(QDate(2024, 3, 1), QTime(0, 0)));
    // The dataset's alias is the name templates use in their field references.
    EXPECT_EQ(rows->alias(), QStringLiteral("frxDBDataset"));

    // A start after the end: no study, the same fields.
    const auto none =
        StatisticsData::load(m_db, QDate(2024, 3, 31), QDate(2024, 3, 1), m_aliases, QString());
    EXPECT_EQ(none->rowCount(), 0);
    EXPECT_EQ(none->fields(), rows->fields());
}

TEST_P(StatisticsDataTest, RowsComeInTheTemplatesOrderAndOnlyColumnsOrderThem)
{
    const QDate day(2024, 5, 6);
    // Latin names sort alike under every collation.
    const qint64 a = study(QDateTime(day, QTime(8, 0)), QStringLiteral("Li"));
    const qint64 b = study(QDateTime(day, QTime(9, 0)), QStringLiteral("Zhang"));
    const qint64 c = study(QDateTime(day, QTime(10, 0)), QStringLiteral("Li"));
    const qint64 d = study(QDateTime(day, QTime(11, 0)), QStringLiteral("Wang"));
    // Ties on the doctor's name fall back to time order: Li at 8:00, Li at 10:00, then Wang, then
    // Zhang.
    const std::vector<qint64> byDoctor = {a, c, d, b}; // by the name, then by the time
    const struct
    {
        const char16_t* orderBy;
        std::vector<qint64> expected;
        int warnings;
    } cases[] = {
        {u"report_diagnostician", byDoctor, 0},
        {u"REPORT_DIAGNOSTICIAN", byDoctor, 0},
        {u"", {a, b, c, d}, 0},
        {u"诊断医生", {a, b, c, d}, 1}, // an alias is no column
        {u"study_key; drop table Study", {a, b, c, d}, 1},
        {u"study_dttm desc", {a, b, c, d}, 1},
    };
    for (const auto& k : cases) {
        const QString orderBy = QString::fromUtf16(k.orderBy);
        SCOPED_TRACE(orderBy.toStdString());
        QStringList warnings;
        const auto rows = StatisticsData::load(m_db, day, day, m_aliases, orderBy, &warnings);
        EXPECT_EQ(keys(*rows), k.expected);
        EXPECT_EQ(warnings.size(), k.warnings) << warnings.join(QLatin1Char('\n')).toStdString();
    }
    // The Study table still exists after the order value that contained a drop statement.
    EXPECT_TRUE(m_db.tableExists(QStringLiteral("Study")));
}

// Parts are split on spaces and on 、, a part repeated within one study counts once, and a study
// without a part gives one row with an empty part: 3 + 1 + 1 + 1 = 6 rows from 4 studies.
TEST_P(StatisticsDataTest, EachBodyPartCountsOncePerStudyAndTotalsCountStudies)
{
    const QDate day(2024, 5, 6);
    study(QDateTime(day, QTime(8, 0)), QStringLiteral("Li"), QStringLiteral("肝脏 胆囊 胰腺"));
    study(QDateTime(day, QTime(9, 0)), QStringLiteral("Li"), QStringLiteral("肝脏"));
    study(QDateTime(day, QTime(10, 0)), QStringLiteral("Li"), QStringLiteral("胆囊、胆囊"));
    study(QDateTime(day, QTime(11, 0)), QStringLiteral("Li"));

    EngineTemplate engine(QStringLiteral("2 检查部位统计.fr3"));
    const FrReportData data =
        StatisticsData::reportData(m_db, day, day, m_aliases, engine.templ().attributes);
    const FrDataSet& rows = *data.dataSets.front();
    EXPECT_EQ(rows.rowCount(), 6);
    EXPECT_EQ(StatisticsData::studyCount(rows), 4);
    QMap<QString, int> perPart;
    for (int r = 0; r < rows.rowCount(); ++r) {
        const QString part = rows.value(r, rows.fieldIndex(QStringLiteral("检查部位"))).toString();
        // Both the alias field and the column hold the single split part, not the study's whole
        // part string.
        EXPECT_EQ(part, rows.value(r, rows.fieldIndex(QStringLiteral("study_bodypart"))).toString());
        perPart[part] += 1;
    }
    EXPECT_EQ(perPart, (QMap<QString, int>{{QString(), 1},
                                           {QStringLiteral("胆囊"), 2},
                                           {QStringLiteral("胰腺"), 1},
                                           {QStringLiteral("肝脏"), 2}}));

    // The table: one row a part, the total counts studies.
    engine.prepare(data);
    const QStringList texts = engine.texts();
    const int liver = int(texts.indexOf(QStringLiteral("肝脏")));
    ASSERT_GE(liver, 0) << texts.join(QLatin1Char('|')).toStdString();
    // The cell after a part's name holds its study count, and the cell after the total label holds
    // 4 studies rather than 6 rows.
    EXPECT_EQ(texts.value(liver + 1), QStringLiteral("2"));
    const int total = int(texts.indexOf(QStringLiteral("合计")));
    ASSERT_GE(total, 0);
    EXPECT_EQ(texts.value(total + 1), QStringLiteral("4"));
}

TEST_P(StatisticsDataTest, AReversedRangeShowsTheTableHeadAndSaysWhy)
{
    study(QDateTime(QDate(2024, 5, 6), QTime(8, 0)), QStringLiteral("Li"), QStringLiteral("肝脏"));
    // With the start after the end, both templates still print their table head and a message
    // explaining why nothing was counted.
    for (const char16_t* name : {u"1 医生工作量统计.fr3", u"2 检查部位统计.fr3"}) {
        EngineTemplate engine(QString::fromUtf16(name));
        engine.prepare(StatisticsData::reportData(m_db, QDate(2024, 5, 7), QDate(2024, 5, 1),
                                                  m_aliases, engine.templ().attributes));
        const QStringList texts = engine.texts();
        EXPECT_TRUE(texts.contains(QStringLiteral("检查人次")))
            << texts.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(texts.contains(
            QStringLiteral("起始日期晚于截止日期，没有可统计的检查，请重新选择统计日期。")));
    }
}

// Instantiates the parameterised tests above; without it the TEST_P cases would not run.
USWS_ON_EVERY_BACKEND(StatisticsDataTest);

} // namespace
