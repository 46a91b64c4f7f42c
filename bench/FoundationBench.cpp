#include "BenchDatabase.h"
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

void BM_NextPatientNumber(benchmark::State& s) { runOn(s, &BenchDatabase::sqlite(), nextPatientNumber); }
void BM_NextPatientNumberPg(benchmark::State& s) { runOn(s, BenchDatabase::postgres(), nextPatientNumber); }

} // namespace

BENCHMARK(BM_NextPatientNumber)->Name("NextPatientNumber")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NextPatientNumberPg)->Name("PG/NextPatientNumber")->Unit(benchmark::kMillisecond);
