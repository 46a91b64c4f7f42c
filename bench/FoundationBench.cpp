#include "BenchDatabase.h"
#include "Smoke.h"
#include "data/PatientNumbers.h"

#include <benchmark/benchmark.h>

namespace {

void runOn(benchmark::State& state, Database* db, const std::function<void(Database&)>& body)
{
    if (!db) {
        state.SkipWithError("the PostgreSQL bench database is not reachable");
        return;
    }
    for (auto _ : state)
        body(*db);
}

void nextPatientNumber(Database& db)
{
    benchmark::DoNotOptimize(PatientNumbers(db).next());
}

void BM_NextPatientNumber(benchmark::State& s)
{
    runOn(s, &BenchDatabase::sqlite(), nextPatientNumber);
}
void BM_NextPatientNumberPg(benchmark::State& s)
{
    runOn(s, BenchDatabase::postgres(), nextPatientNumber);
}

// What opening the million-study file for writing costs on top of the connection: the
// check that refuses a damaged file before anything is written to it.
void BM_QuickCheck(benchmark::State& s)
{
    runOn(s, &BenchDatabase::sqlite(), [&s](Database& db) {
        if (!db.quickCheck())
            s.SkipWithError("damaged");
    });
}

} // namespace

BENCHMARK(BM_QuickCheck)
    ->Name("Database/QuickCheck1M")
    ->Unit(benchmark::kMillisecond)
    ->Apply(Smoke::iterations<3>);
BENCHMARK(BM_NextPatientNumber)
    ->Name("NextPatientNumber")
    ->Unit(benchmark::kMillisecond)
    ->Apply(Smoke::once);

namespace {
const bool registeredPg =
    BenchDatabase::postgresNamed() &&
    benchmark::RegisterBenchmark("PG/NextPatientNumber", BM_NextPatientNumberPg)
        ->Unit(benchmark::kMillisecond)
        ->Apply(Smoke::once);
} // namespace
