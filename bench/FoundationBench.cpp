#include "BenchDatabase.h"
#include "data/DataSet.h"
#include "data/PatientNumbers.h"

#include <benchmark/benchmark.h>

namespace {

void runOn(benchmark::State& state, Database* db, const std::function<void(Database&)>& body)
{
    if (!db) {
        state.SkipWithError("USWS_BENCH_PG not set");
        return;
    }
    for (auto _ : state)
        body(*db);
}

void nextPatientNumber(Database& db)
{
    benchmark::DoNotOptimize(PatientNumbers(db).next());
}

// Today's studies of the whole department, as the list command opens them.
void queryToday(Database& db)
{
    const QString today = db.serverNow().date().toString(QStringLiteral("yyyy-MM-dd"));
    DataSet set(db, QStringLiteral("ADOQueryCommon"));
    set.setStatement(QStringLiteral("select * from study where study_dttm >= ? order by study_dttm desc"),
                     {today});
    set.open();
    benchmark::DoNotOptimize(set.recordCount());
}

void BM_NextPatientNumber(benchmark::State& s) { runOn(s, &BenchDatabase::sqlite(), nextPatientNumber); }
void BM_QueryToday(benchmark::State& s) { runOn(s, &BenchDatabase::sqlite(), queryToday); }
void BM_NextPatientNumberPg(benchmark::State& s) { runOn(s, BenchDatabase::postgres(), nextPatientNumber); }
void BM_QueryTodayPg(benchmark::State& s) { runOn(s, BenchDatabase::postgres(), queryToday); }

} // namespace

BENCHMARK(BM_NextPatientNumber)->Name("NextPatientNumber")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryToday)->Name("List/ActionQueryToday")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NextPatientNumberPg)->Name("PG/NextPatientNumber")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryTodayPg)->Name("PG/List/ActionQueryToday")->Unit(benchmark::kMillisecond);
