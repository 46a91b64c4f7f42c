#include "BenchDatabase.h"
#include "app/PatientListModel.h"
#include "app/StudyListQueries.h"
#include "data/DataSet.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHeaderView>
#include <QTableView>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

using Command = StudyListQueries::Command;

// Opens the shared study data set the way a list command does: the server time for the
// dated commands, the statement, all rows fetched with every column.
void listOnce(Database& db, Command command)
{
    const StudyListQueries queries(db.dialect());
    const QDateTime now = StudyListQueries::isDated(command) ? db.serverNow() : QDateTime();
    const qint64 middle = BenchDatabase::StudyCount / 2;
    const auto st = queries.build(command, now, QStringLiteral("LOGIQ E9"), middle);
    DataSet set(db, QStringLiteral("ADOQueryCommon"));
    set.setStatement(st.sql, st.params);
    set.open();
    benchmark::DoNotOptimize(set.recordCount());
}

void customOnce(Database& db, const StudyListQueries::Criteria& criteria)
{
    const auto st = StudyListQueries(db.dialect()).custom(criteria);
    DataSet set(db, QStringLiteral("ADOQueryCommon"));
    set.setStatement(st.sql, st.params);
    set.open();
    benchmark::DoNotOptimize(set.recordCount());
}

Database* backend(bool pg)
{
    return pg ? BenchDatabase::postgres() : &BenchDatabase::sqlite();
}

void BM_List(benchmark::State& state, Command command, bool pg)
{
    Database* db = backend(pg);
    if (!db) {
        state.SkipWithError("USWS_BENCH_PG not set");
        return;
    }
    for (auto _ : state)
        listOnce(*db, command);
}

// What the custom query asks: a week, a name over all years, or 不限时间 with nothing else
// (every study of the department: the longest list a user can ask for).
enum class Ask
{
    Week,
    NameEver,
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
    } else if (ask == Ask::NameEver) {
        c.noLimitDate = true;
        c.name = QStringLiteral("王建");
    } else {
        c.begin = today.addDays(-7);
        c.end = today;
    }
    return c;
}

void BM_Custom(benchmark::State& state, Ask ask, bool pg)
{
    Database* db = backend(pg);
    if (!db) {
        state.SkipWithError("USWS_BENCH_PG not set");
        return;
    }
    const StudyListQueries::Criteria c = criteria(*db, ask);
    for (auto _ : state)
        customOnce(*db, c);
}

// The same list read in the background, as the record page reads a long one, into the grid
// of the page: the time until the rows are in, and the longest time the window's thread was
// busy meanwhile (a 0 ms timer measures the gaps between the turns of its event loop).
void BM_CustomInBackground(benchmark::State& state, Ask ask, bool pg)
{
    Database* db = backend(pg);
    if (!db) {
        state.SkipWithError("USWS_BENCH_PG not set");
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
        QObject::connect(&tick, &QTimer::timeout, &tick, [&] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - last);
            last = now;
            if (in)
                loop.quit();
        });
        QObject::connect(&set, &DataSet::loadEnded, &set, [&] { in = true; });
        clock.start();
        tick.start();
        set.openInBackground();
        loop.exec();
        state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
        benchmark::DoNotOptimize(set.recordCount());
        state.counters["rows"] = set.recordCount();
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
        const std::string prefix = pg ? "PG/List/" : "List/";
        for (const Named& n : Commands)
            benchmark::RegisterBenchmark((prefix + n.name).c_str(), BM_List, n.command, pg)
                ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((prefix + "ActionQueryCustom/Name").c_str(), BM_Custom,
                                     Ask::NameEver, pg)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((prefix + "ActionQueryCustom/DateRange").c_str(), BM_Custom,
                                     Ask::Week, pg)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((prefix + "ActionQueryCustom/NoLimit4800Rows").c_str(),
                                     BM_Custom, Ask::LongestAsked, pg)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
        benchmark::RegisterBenchmark((prefix + "ActionQueryCustom/NoLimitEverything").c_str(),
                                     BM_Custom, Ask::Everything, pg)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
        benchmark::RegisterBenchmark(
            (prefix + "ActionQueryCustom/NoLimitEverythingInBackground").c_str(),
            BM_CustomInBackground, Ask::Everything, pg)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(1);
    }
    return true;
}();

} // namespace
