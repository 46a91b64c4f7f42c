/*
 * Runs against every database backend and checks DataSet, a set of rows read by one statement. It
 * covers the current row, pending edits that post writes back and cancel drops, sorting, refresh,
 * and StudyRows::openOn. It also covers pinyin ordering, the dictionary sets of TDataModu
 * following their master row, DbError on failure, background loading with its LoadEnd results, and
 * values matching a plain QSqlQuery whichever row is read first.
 */
#include "data/DataModule.h"
#include "data/StudyRows.h"
#include "support/DbFixture.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

#include <memory>

namespace {

// demo() returning true gives the fixture demo rows, which the counts below rely on, such as the
// LOGIQ E9 studies and the six departments.
class DataSetTest : public BackendTest
{
protected:
    bool demo() const override { return true; }
};

TEST_P(DataSetTest, RowsCurrentRowSortAndPendingEdits)
{
    DataSet set(m_db, QStringLiteral("ADOQueryCommon"));
    // The update table and key column name where post writes pending edits.
    set.setUpdateTable(QStringLiteral("Study"), QStringLiteral("study_key"));
    set.setStatement(
        QStringLiteral("select * from study where study_modalityname = ? order by study_key"),
        {QStringLiteral("LOGIQ E9")});
    set.open();
    ASSERT_GT(set.recordCount(), 5);
    EXPECT_EQ(set.currentRow(), 0);
    // Field names are found whatever their case: "PATIENT_NAME" here, "patient_name" below.
    EXPECT_GE(set.fieldIndex(QStringLiteral("PATIENT_NAME")), 0);

    // An edit stays pending while the rows are sorted, and is stored by post().
    set.setCurrentRow(2);
    const QVariant key = set.field(QStringLiteral("study_key"));
    set.setField(QStringLiteral("patient_name"), QStringLiteral("改名"));
    // After the sort, the current row still points to the same study and the unposted edit is
    // still shown.
    set.sortBy(QStringLiteral("study_key"), Qt::DescendingOrder);
    EXPECT_EQ(set.field(QStringLiteral("study_key")), key);
    EXPECT_EQ(set.field(QStringLiteral("patient_name")).toString(), QStringLiteral("改名"));
    // The database still holds the old name until post is called.
    EXPECT_EQ(
        m_db.scalar(QStringLiteral("select patient_name from study where study_key = ?"), {key})
                .toString() == QStringLiteral("改名"),
        false);
    set.post();
    EXPECT_FALSE(set.isModified());
    EXPECT_EQ(
        m_db.scalar(QStringLiteral("select patient_name from study where study_key = ?"), {key})
            .toString(),
        QStringLiteral("改名"));
    // The rows are now in descending key order.
    EXPECT_GT(set.value(0, QStringLiteral("study_key")).toLongLong(),
              set.value(1, QStringLiteral("study_key")).toLongLong());

    // Cancel drops the edit; moving to another row drops it too.
    set.setField(QStringLiteral("patient_name"), QStringLiteral("不保存"));
    // Cancel goes back to the value that was last posted.
    set.cancel();
    EXPECT_EQ(set.field(QStringLiteral("patient_name")).toString(), QStringLiteral("改名"));

    // A refresh keeps the same study current.
    m_db.execute(QStringLiteral("update study set patient_sex = ? where study_key = ?"),
                 {QStringLiteral("女"), key});
    // refresh rereads the rows, picks up the change made outside the set, and keeps the same study
    // key current.
    set.refresh();
    EXPECT_EQ(set.field(QStringLiteral("study_key")), key);
    EXPECT_EQ(set.field(QStringLiteral("patient_sex")).toString(), QStringLiteral("女"));
}

// The study set opened on one study, whether it showed a list before or nothing.
TEST_P(DataSetTest, StudyRowsOpenTheSetOnOneStudy)
{
    DataSet set(m_db, QStringLiteral("ADOQueryCommon"));
    set.setStatement(QStringLiteral("select * from study order by study_key"), {});
    set.open();
    ASSERT_GT(set.recordCount(), 2);
    const qint64 key = set.value(1, QStringLiteral("study_key")).toLongLong();

    // openOn leaves the set holding only the requested study as its single row.
    StudyRows::openOn(set, key);
    ASSERT_EQ(set.recordCount(), 1);
    EXPECT_EQ(set.field(QStringLiteral("study_key")).toLongLong(), key);

    // openOn also opens a closed set.
    set.close();
    StudyRows::openOn(set, key);
    EXPECT_TRUE(set.isOpen());
    EXPECT_EQ(set.field(QStringLiteral("study_key")).toLongLong(), key);

    // A study deleted meanwhile (by another workstation): no row.
    const qint64 gone =
        m_db.scalar(QStringLiteral("select max(study_key) from study")).toLongLong() + 1;
    StudyRows::openOn(set, gone);
    EXPECT_TRUE(set.isOpen());
    EXPECT_EQ(set.currentRow(), -1);
}

// Sorting by a Chinese column puts names in pinyin order, as a reader looks them up.
TEST_P(DataSetTest, NamesSortByTheirPinyin)
{
    const QStringList names{QStringLiteral("张伟"),   QStringLiteral("李秀英"),
                            QStringLiteral("王建国"), QStringLiteral("陈明"),
                            QStringLiteral("刘芳"),   QStringLiteral("安宁")};
    // The table is emptied so that only these six names are sorted.
    m_db.execute(QStringLiteral("delete from study"));
    for (const QString& name : names)
        m_db.execute(QStringLiteral("insert into study (patient_name) values (?)"), {name});
    DataSet set(m_db, QStringLiteral("ADOQueryCommon"));
    set.setStatement(QStringLiteral("select * from study"), {});
    set.open();
    set.sortBy(QStringLiteral("patient_name"), Qt::AscendingOrder);
    QStringList sorted;
    for (int i = 0; i < set.recordCount(); ++i)
        sorted << set.value(i, QStringLiteral("patient_name")).toString();
    // The expected pinyin order is an, chen, li, liu, wang, zhang.
    EXPECT_EQ(sorted, (QStringList{QStringLiteral("安宁"), QStringLiteral("陈明"),
                                   QStringLiteral("李秀英"), QStringLiteral("刘芳"),
                                   QStringLiteral("王建国"), QStringLiteral("张伟")}));
}

TEST_P(DataSetTest, DictionariesKeepUltrasoundRowsAndFollowTheirMaster)
{
    // A CT modality is added; the modality dictionary keeps only US rows, so its count stays at 2.
    m_db.execute(
        QStringLiteral("insert into DD_Modality (modality_type, modality_name) values (?, ?)"),
        {QStringLiteral("CT"), QStringLiteral("CT机")});
    TDataModu data(m_ws->path(), nullptr, QStringLiteral("dict"));
    QString error;
    ASSERT_TRUE(data.ConnectDatabase(m_ws->settings(), &error)) << error.toStdString();
    data.openDictionaries();
    for (int r = 0; r < data.ADOQueryModality.recordCount(); ++r)
        EXPECT_EQ(data.ADOQueryModality.value(r, QStringLiteral("modality_type")).toString(),
                  QStringLiteral("US"));
    EXPECT_EQ(data.ADOQueryModality.recordCount(), 2);

    // Department -> its doctors; disease kind -> its names.
    ASSERT_GE(data.ADOQueryDepartment.recordCount(), 2);
    // The doctor set follows the current department: 5 doctors for the first one, 3 after moving
    // to the second.
    EXPECT_EQ(data.ADOQueryDoctor.recordCount(), 5); // 超声科
    data.ADOQueryDepartment.setCurrentRow(1);        // 内科
    EXPECT_EQ(data.ADOQueryDoctor.recordCount(), 3);
    EXPECT_EQ(data.ADOQueryDiseaseName.recordCount(), 3);
    // Moving to the next disease kind filters the disease names again, from 3 rows to 2.
    data.ADOQueryDiseaseKind.next();
    EXPECT_EQ(data.ADOQueryDiseaseName.recordCount(), 2);
}

TEST_P(DataSetTest, AFailingStatementRaisesTheDriverMessageAndLeavesTheSetUsable)
{
    DataSet set(m_db, QStringLiteral("x"));
    set.setStatement(QStringLiteral("select * from no_such_table"));
    // A failing open throws DbError, and the same set then opens a valid statement normally.
    EXPECT_THROW(set.open(), DbError);
    set.setStatement(QStringLiteral("select * from DD_Department"));
    EXPECT_NO_THROW(set.open());
    EXPECT_EQ(set.recordCount(), 6);
}

TEST_P(DataSetTest, ABackgroundLoadTakesItsRowsAtOnceOrNeverWhenSomethingCameFirst)
{
    // 20000 extra studies make the background load last long enough for the loading state to be
    // seen.
    addStudies(m_db, 20000, QDateTime(QDate(2019, 3, 1), QTime(8, 0)));
    const QString all = QStringLiteral("select * from study order by study_key");
    // A set read directly is the reference for the rows the background load delivers.
    DataSet direct(m_db, QStringLiteral("direct"));
    direct.setStatement(all);
    direct.open();

    DataSet set(m_db, QStringLiteral("ADOQueryCommon"));
    QSignalSpy opened(&set, &DataSet::opened);
    QSignalSpy ended(&set, &DataSet::loadEnded);
    // lastEnd reads the LoadEnd from the first argument of the latest loadEnded signal.
    auto lastEnd = [&] { return ended.last().at(0).value<DataSet::LoadEnd>(); };
    // This waits until no reader threads run, then processes pending events so that anything a
    // finished reader posted is handled before the checks.
    auto waitForReaders = [&] {
        EXPECT_TRUE(QTest::qWaitFor([&] { return set.readersRunning() == 0; }, 60000));
        QCoreApplication::processEvents();
    };
    set.setStatement(all);
    set.openInBackground();
    // While loading, the set counts as open but has no rows and no current row.
    EXPECT_TRUE(set.isLoading());
    EXPECT_TRUE(set.isOpen());
    EXPECT_EQ(set.recordCount(), 0);
    EXPECT_EQ(set.currentRow(), -1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !set.isLoading(); }, 60000));
    ASSERT_EQ(ended.count(), 1);
    EXPECT_EQ(lastEnd(), DataSet::LoadEnd::Taken);
    EXPECT_EQ(opened.count(), 1);
    EXPECT_EQ(set.currentRow(), 0);
    // The same rows, values and order as read at once.
    EXPECT_EQ(set.fieldNames(), direct.fieldNames());
    ASSERT_EQ(set.recordCount(), direct.recordCount());
    for (int r = 0; r < set.recordCount(); ++r)
        for (int c = 0; c < set.fieldNames().size(); ++c)
            ASSERT_EQ(set.value(r, c), direct.value(r, c)) << r << ' ' << c;

    // A statement run while a load is on its way wins: the load's rows never come.
    set.openInBackground();
    set.setStatement(QStringLiteral("select * from DD_Department"));
    set.open();
    EXPECT_EQ(lastEnd(), DataSet::LoadEnd::Dropped);
    waitForReaders();
    EXPECT_EQ(set.recordCount(), 6);
    EXPECT_EQ(opened.count(), 2);
    EXPECT_EQ(ended.count(), 2);

    // A failing statement closes the set with the driver's message.
    set.setStatement(QStringLiteral("select * from no_such_table"));
    // A failed background load passes the driver's message as the second argument of loadEnded,
    // and the set ends up closed.
    set.openInBackground();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !set.isLoading(); }, 60000));
    EXPECT_EQ(lastEnd(), DataSet::LoadEnd::Failed);
    EXPECT_TRUE(ended.last().at(1).toString().contains(QStringLiteral("no_such_table")));
    EXPECT_FALSE(set.isOpen());

    // A set that goes while its worker reads waits for it.
    auto gone = std::make_unique<DataSet>(m_db, QStringLiteral("gone"));
    gone->setStatement(all);
    // The set is destroyed while its background read is still running.
    gone->openInBackground();
    gone.reset();
    QCoreApplication::processEvents();
}

// Rows are kept as read and made values when first asked for: every value is the driver's,
// whichever row is read first, after a sort, and in a row that was edited.
TEST_P(DataSetTest, EveryValueIsTheDriversWhicheverRowIsReadFirst)
{
    // The texts cover null, empty, Chinese, a 3000-character string and a line break with quotes.
    const QString texts[] = {QString(), QStringLiteral(""), QStringLiteral("王建国"),
                             QString(3000, u'超'), QStringLiteral("line1\r\nline2 'quoted'")};
    QVariantList keys;
    for (int i = 0; i < 5; ++i)
        keys << m_db.insertRow(
            QStringLiteral("study"), QStringLiteral("study_key"),
            {{QStringLiteral("patient_name"), texts[i].left(6)},
             {QStringLiteral("report_finding"), texts[4 - i]},
             {QStringLiteral("study_charge"), 12.5 * i},
             {QStringLiteral("report_positive"), i % 2},
             {QStringLiteral("study_dttm"), QDateTime(QDate(2024, 5, i + 1), QTime(9, i))}});
    const QString sql =
        QStringLiteral("select * from study where study_key >= ? order by study_key");
    // A plain QSqlQuery on the same statement gives the reference values.
    std::vector<std::vector<QVariant>> expected;
    QSqlQuery bare = m_db.query(sql, {keys.first()});
    const int columns = bare.record().count();
    while (bare.next()) {
        auto& row = expected.emplace_back();
        for (int c = 0; c < columns; ++c)
            row.push_back(bare.value(c));
    }
    ASSERT_EQ(expected.size(), 5u);

    DataSet set(m_db, QStringLiteral("ADOQueryCommon"));
    set.setUpdateTable(QStringLiteral("Study"), QStringLiteral("study_key"));
    set.setStatement(sql, {keys.first()});
    set.open();
    ASSERT_EQ(set.recordCount(), 5);
    ASSERT_EQ(set.fieldNames().size(), columns);
    // same compares every column of a set row with the expected row at index want.
    auto same = [&](int row, size_t want) {
        for (int c = 0; c < columns; ++c) {
            const QVariant& v = expected[want][static_cast<size_t>(c)];
            const QVariant got = set.value(row, c);
            // A null is null whatever type the driver gives it.
            ASSERT_TRUE(v.isNull() ? got.isNull() : got == v)
                << "row " << row << ", " << set.fieldNames().at(c).toStdString() << ": "
                << got.toString().left(20).toStdString();
        }
    };
    // Rows are read out of order, so a conversion that depended on which row was read first would
    // fail here.
    for (int r : {4, 1, 3, 0, 2})
        same(r, static_cast<size_t>(r));

    // Reopening brings back rows not yet converted; the edit then converts row 3 before any other
    // row is read.
    set.open();
    set.setCurrentRow(3); // an edit converts one row before the others
    set.setField(QStringLiteral("patient_sex"), QStringLiteral("女"));
    set.post();
    // The posted sex is written into the expected values.
    expected[3][static_cast<size_t>(set.fieldIndex(QStringLiteral("patient_sex")))] =
        QStringLiteral("女");
    // After the descending sort, set row r holds expected row 4 - r.
    set.sortBy(QStringLiteral("study_key"), Qt::DescendingOrder);
    for (int r = 0; r < 5; ++r)
        same(r, static_cast<size_t>(4 - r));
}

// The test cases are instantiated once for each backend.
USWS_ON_EVERY_BACKEND(DataSetTest);

} // namespace
