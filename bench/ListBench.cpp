#include "BenchDatabase.h"
#include "Smoke.h"
#include "app/PatientListModel.h"
#include "app/StudyListQueries.h"
#include "data/DataSet.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHeaderView>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableView>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

using Command = StudyListQueries::Command;
using Statement = StudyListQueries::Statement;

// The department's million studies on SQLite or PostgreSQL, the hospital group's ten million.
enum class Backend
{
    Sqlite,
    Pg,
    Group
};

Database* backend(Backend b)
{
    switch (b) {
    case Backend::Sqlite:
        return &BenchDatabase::sqlite();
    case Backend::Pg:
        return BenchDatabase::postgres();
    case Backend::Group:
        return BenchDatabase::group();
    }
    return nullptr;
}

Statement listStatement(Database& db, Command command)
{
    const QDateTime now = StudyListQueries::isDated(command) ? db.serverNow() : QDateTime();
    const int studies =
        &db == BenchDatabase::group() ? BenchDatabase::groupCount() : BenchDatabase::studyCount();
    return StudyListQueries(db.dialect())
        .build(command, now, QStringLiteral("LOGIQ E9"), studies / 2);
}

// Opens the shared study data set the way a list command does: the server time for the
// dated commands, the statement, all rows fetched with every column.
int listOnce(Database& db, Command command)
{
    const Statement st = listStatement(db, command);
    DataSet set(db, QStringLiteral("ADOQueryCommon"));
    set.setStatement(st.sql, st.params);
    set.open();
    return set.recordCount();
}

int customOnce(Database& db, const Statement& st)
{
    DataSet set(db, QStringLiteral("ADOQueryCommon"));
    set.setStatement(st.sql, st.params);
    set.open();
    return set.recordCount();
}

// The same statement bare through the same Qt driver: prepared, bound, every value of
// every row read. What the data set adds on top is the program's own cost.
int bareOnce(Database& db, const Statement& st)
{
    QSqlQuery q(db.connection());
    q.setForwardOnly(true);
    q.prepare(st.sql);
    for (const QVariant& p : st.params)
        q.addBindValue(db.dialect().param(p));
    if (!q.exec())
        return -1;
    const int columns = q.record().count();
    int rows = 0;
    while (q.next()) {
        for (int i = 0; i < columns; ++i)
            benchmark::DoNotOptimize(q.value(i));
        ++rows;
    }
    return rows;
}

// The server's own time for the statement (PostgreSQL's EXPLAIN ANALYZE), without the
// transfer of the rows. EXPLAIN cannot be prepared: the bench's own values are written in
// as the driver quotes them.
double serverMs(Database& db, const Statement& st)
{
    QString sql = st.sql;
    const QSqlDriver* driver = db.connection().driver();
    for (const QVariant& p : st.params) {
        QSqlField field(QString(), p.metaType());
        field.setValue(p);
        const qsizetype at = sql.indexOf(QLatin1Char('?'));
        if (at < 0)
            return -1;
        sql.replace(at, 1, driver->formatValue(field));
    }
    QSqlQuery q = db.query(QStringLiteral("explain analyze ") + sql);
    static const QRegularExpression execution(QStringLiteral("Execution Time: ([0-9.]+) ms"));
    while (q.next()) {
        const auto m = execution.match(q.value(0).toString());
        if (m.hasMatch())
            return m.captured(1).toDouble();
    }
    return -1;
}

double medianOf(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The list as the program opens it and its bare twin, taken in turns so that a busy machine
// weighs on both alike: median of each, their ratio, and on PostgreSQL the server's own time.
// The data set must list exactly the rows of the bare statement.
void measurePair(benchmark::State& state, Database& db, const std::function<Statement()>& statement,
                 const std::function<int()>& open)
{
    std::vector<double> listed, bare, server;
    QElapsedTimer t;
    for (auto _ : state) {
        t.start();
        const int rows = open();
        listed.push_back(t.nsecsElapsed() / 1e6);
        state.PauseTiming();
        const Statement st = statement();
        t.start();
        const int bareRows = bareOnce(db, st);
        bare.push_back(t.nsecsElapsed() / 1e6);
        if (db.kind() == DbKind::Postgres)
            server.push_back(serverMs(db, st));
        state.counters["rows"] = rows;
        state.ResumeTiming();
        if (rows != bareRows) {
            state.SkipWithError(QStringLiteral("the list has %1 rows, the statement %2")
                                    .arg(rows)
                                    .arg(bareRows)
                                    .toStdString()
                                    .c_str());
            return;
        }
    }
    state.counters["median_ms"] = medianOf(listed);
    state.counters["bare_ms"] = medianOf(bare);
    state.counters["x_bare"] = medianOf(listed) / std::max(medianOf(bare), 1e-3);
    if (!server.empty())
        state.counters["server_ms"] = medianOf(server);
}

void BM_List(benchmark::State& state, Command command, Backend b)
{
    Database* db = backend(b);
    if (!db) {
        state.SkipWithError("the bench database is not at hand");
        return;
    }
    measurePair(
        state, *db, [&] { return listStatement(*db, command); },
        [&] { return listOnce(*db, command); });
}

void BM_Bare(benchmark::State& state, Command command, Backend b)
{
    Database* db = backend(b);
    if (!db) {
        state.SkipWithError("the bench database is not at hand");
        return;
    }
    for (auto _ : state)
        if (bareOnce(*db, listStatement(*db, command)) < 0)
            state.SkipWithError("the statement failed");
}

// What the custom query asks: a week, a name over all years, or 不限时间 with nothing else
// (every study of the department: the longest list a user can ask for).
enum class Ask
{
    Week,
    NameEver,
    ReturningPatient, // a name only a few studies of all years carry
    Everything,
    LongestAsked // 不限时间 lists up to this many rows without asking first
};

StudyListQueries::Criteria criteria(const Database& db, Ask ask)
{
    StudyListQueries::Criteria c;
    const QDate today = db.serverNow().date();
    if (ask == Ask::Everything) {
        c.noLimitDate = true;
        c.limit100 = false;
    } else if (ask == Ask::LongestAsked) {
        c.begin = today.addDays(-11); // 400 studies a day: 4 800 rows
        c.end = today;
        c.limit100 = false;
    } else if (ask == Ask::ReturningPatient) {
        c.noLimitDate = true;
        c.name = BenchDatabase::returningName().left(3);
    } else if (ask == Ask::NameEver) {
        c.noLimitDate = true;
        c.name = QStringLiteral("王建");
    } else {
        c.begin = today.addDays(-7);
        c.end = today;
    }
    return c;
}

void BM_Custom(benchmark::State& state, Ask ask, Backend b)
{
    Database* db = backend(b);
    if (!db) {
        state.SkipWithError("the bench database is not at hand");
        return;
    }
    const Statement st = StudyListQueries(db->dialect()).custom(criteria(*db, ask));
    measurePair(
        state, *db, [&] { return st; }, [&] { return customOnce(*db, st); });
}

// The same list read in the background, as the record page reads a long one, into the grid
// of the page: the time until the rows are in, and the longest time the window's thread was
// busy meanwhile (a 0 ms timer measures the gaps between the turns of its event loop).
void BM_CustomInBackground(benchmark::State& state, Ask ask, Backend b)
{
    Database* db = backend(b);
    if (!db) {
        state.SkipWithError("the bench database is not at hand");
        return;
    }
    const auto st = StudyListQueries(db->dialect()).custom(criteria(*db, ask));
    qint64 longest = 0;
    for (auto _ : state) {
        DataSet set(*db, QStringLiteral("ADOQueryCommon"));
        PatientListModel model(set);
        QTableView grid;
        grid.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        grid.setModel(&model);
        grid.resize(1200, 600);
        grid.show();
        set.setStatement(st.sql, st.params);
        QEventLoop loop;
        QTimer tick;
        tick.setInterval(0);
        QElapsedTimer clock;
        qint64 last = 0;
        bool in = false;
        DataSet::LoadEnd end = DataSet::LoadEnd::Dropped;
        QObject::connect(&tick, &QTimer::timeout, &tick, [&] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - last);
            last = now;
            if (in)
                loop.quit();
        });
        QObject::connect(&set, &DataSet::loadEnded, &set, [&](DataSet::LoadEnd how) {
            end = how;
            in = true;
        });
        clock.start();
        tick.start();
        set.openInBackground();
        loop.exec();
        state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
        benchmark::DoNotOptimize(set.recordCount());
        state.counters["rows"] = set.recordCount();
        if (end != DataSet::LoadEnd::Taken || set.isEmpty()) {
            state.SkipWithError("the list read in the background did not arrive");
            return;
        }
    }
    state.counters["window_busy_max_ms"] = static_cast<double>(longest) / 1e6;
}

struct Named
{
    const char* name;
    Command command;
};
const Named Commands[] = {
    {"ActionQueryTodayMachine", Command::TodayMachine},
    {"ActionQueryYesterdayMachine", Command::YesterdayMachine},
    {"ActionQueryThreeDayMachine", Command::ThreeDayMachine},
    {"ActionQuery100Machine", Command::HundredMachine},
    {"ActionQueryToday", Command::Today},
    {"ActionQueryYesterday", Command::Yesterday},
    {"ActionQueryThreeDay", Command::ThreeDay},
    {"ActionQuery100", Command::Hundred},
    {"ActionQueryLastPatient", Command::LastPatient},
    {"ActionSearchFavorite", Command::Favorites},
    {"First", Command::First},
    {"Last", Command::Last},
    {"Previous", Command::Previous},
    {"Next", Command::Next},
};

const bool registered = [] {
    for (bool pg : {false, true}) {
        // PostgreSQL is measured where a server is named; else its lines would only fail.
        if (pg && !BenchDatabase::postgresNamed())
            continue;
        const Backend b = pg ? Backend::Pg : Backend::Sqlite;
        const std::string prefix = pg ? "PG/List/" : "List/";
        for (const Named& n : Commands) {
            benchmark::RegisterBenchmark((prefix + n.name).c_str(), BM_List, n.command, b)
                ->Unit(benchmark::kMillisecond)
                ->Apply(Smoke::once);
            benchmark::RegisterBenchmark((prefix + n.name + "/Bare").c_str(), BM_Bare, n.command, b)
                ->Unit(benchmark::kMillisecond)
                ->Apply(Smoke::once);
        }
        benchmark::RegisterBenchmark((prefix + "ActionQueryCustom/Name").c_str(), BM_Custom,
                                     Ask::NameEver, b)
            ->Unit(benchmark::kMillisecond)
            ->Apply(Smoke::once);
        benchmark::RegisterBenchmark((prefix + "ActionQueryCustom/DateRange").c_str(), BM_Custom,
                                     Ask::Week, b)
            ->Unit(benchmark::kMillisecond)
            ->Apply(Smoke::once);
        benchmark::RegisterBenchmark((prefix + "ActionQueryCustom/NoLimit4800Rows").c_str(),
                                     BM_Custom, Ask::LongestAsked, b)
            ->Unit(benchmark::kMillisecond)
            ->Apply(Smoke::iterations<3>);
        benchmark::RegisterBenchmark((prefix + "ActionQueryCustom/NoLimitEverything").c_str(),
                                     BM_Custom, Ask::Everything, b)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
        benchmark::RegisterBenchmark(
            (prefix + "ActionQueryCustom/NoLimitEverythingInBackground").c_str(),
            BM_CustomInBackground, Ask::Everything, b)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(1);
    }
    // The hospital group: every list command, each beside its bare statement and the
    // server's own time, and the custom query by a returning patient's name and by a week.
    if (BenchDatabase::groupNamed()) {
        for (const Named& n : Commands)
            benchmark::RegisterBenchmark((std::string("Group/List/") + n.name).c_str(), BM_List,
                                         n.command, Backend::Group)
                ->Unit(benchmark::kMillisecond)
                ->Apply(Smoke::iterations<30>);
        benchmark::RegisterBenchmark("Group/List/ActionQueryCustom/Name", BM_Custom,
                                     Ask::ReturningPatient, Backend::Group)
            ->Unit(benchmark::kMillisecond)
            ->Apply(Smoke::iterations<10>);
        benchmark::RegisterBenchmark("Group/List/ActionQueryCustom/DateRange", BM_Custom, Ask::Week,
                                     Backend::Group)
            ->Unit(benchmark::kMillisecond)
            ->Apply(Smoke::iterations<30>);
    }
    return true;
}();

} // namespace
