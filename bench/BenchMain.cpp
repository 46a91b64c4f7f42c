#include "BenchDatabase.h"
#include "Smoke.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The console's table, and a list of the benchmarks that reported an error: a benchmark
// that cannot measure what it says is a failure, not a line to overlook.
class FailureReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.error_occurred)
                failures.push_back(run.benchmark_name() + ": " + run.error_message);
        ConsoleReporter::ReportRuns(runs);
    }
    std::vector<std::string> failures;
};

} // namespace

int main(int argc, char** argv)
{
    // The strip and video benchmarks draw widgets; no screen is needed for that.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int kept = 0;
    for (int i = 0; i < argc; ++i)
        if (std::strcmp(argv[i], "--smoke") != 0)
            argv[kept++] = argv[i];
    argc = kept;
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    FailureReporter reporter;
    const size_t ran = benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    BenchDatabase::shutdown();
    for (const std::string& f : reporter.failures)
        std::fprintf(stderr, "FAILED %s\n", f.c_str());
    if (Smoke::on() && ran == 0) {
        std::fprintf(stderr, "FAILED: no benchmark ran\n");
        return 1;
    }
    return reporter.failures.empty() ? 0 : 1;
}
