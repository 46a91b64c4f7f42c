// The hospital group's ten million studies on PostgreSQL: 新增 (the next number and the new
// row) and a year's statistics. The lists are measured with the department's, in ListBench.
#include "BenchDatabase.h"
#include "BenchWorkspace.h"
#include "Smoke.h"
#include "report/ReportAliases.h"
#include "report/StatisticsData.h"
#include "report/engine/FrLayout.h"
#include "report/engine/FrReader.h"

#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

double groupMedian(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// 新增 as the new-study dialog saves it: the day's next number, then the row and its audit
// entry.
void Group_NewStudy(benchmark::State& state)
{
    Database* db = BenchDatabase::group();
    if (!db) {
        state.SkipWithError("the group's database is not at hand");
        return;
    }
    std::vector<double> ms;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const auto r = registerBenchStudy(*db, QStringLiteral("新病人"));
        ms.push_back(t.nsecsElapsed() / 1e6);
        if (r.key <= 0 || r.number.size() != 11) {
            state.SkipWithError("the study was not registered");
            return;
        }
    }
    state.counters["median_ms"] = groupMedian(ms);
}

// The doctors' workload over the last year: the rows read as the template asks for them,
// then laid out.
void Group_StatisticsYear(benchmark::State& state)
{
    Database* db = BenchDatabase::group();
    if (!db) {
        state.SkipWithError("the group's database is not at hand");
        return;
    }
    const FrReader::Result read = FrReader::readFile(
        QStringLiteral(USWS_SOURCE_DIR "/resources/Statist/1 医生工作量统计.fr3"));
    if (!read.report) {
        state.SkipWithError(read.error.toStdString().c_str());
        return;
    }
    const ReportAliases aliases;
    const QDate to = db->serverNow().date();
    const QDate from = to.addYears(-1).addDays(1);
    std::vector<double> data, layout;
    int rows = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const FrReportData d =
            StatisticsData::reportData(*db, from, to, aliases, read.report->attributes);
        data.push_back(t.nsecsElapsed() / 1e6);
        t.start();
        const FrPreparedReport report = FrLayout::prepare(*read.report, d);
        layout.push_back(t.nsecsElapsed() / 1e6);
        rows = d.dataSets.empty() ? 0 : d.dataSets.front()->rowCount();
        if (rows == 0 || report.pages.empty()) {
            state.SkipWithError("the year gave no statistics");
            return;
        }
    }
    state.counters["rows"] = rows;
    state.counters["data_ms"] = groupMedian(data);
    state.counters["layout_ms"] = groupMedian(layout);
}

// Measured where the group's database can be had; else its lines would only fail.
const bool registeredGroup = [] {
    if (!BenchDatabase::groupNamed())
        return false;
    benchmark::RegisterBenchmark("Group/NewStudy", Group_NewStudy)
        ->Unit(benchmark::kMillisecond)
        ->Apply(Smoke::iterations<50>);
    benchmark::RegisterBenchmark("Group/StatisticsYear", Group_StatisticsYear)
        ->Unit(benchmark::kMillisecond)
        ->Apply(Smoke::iterations<3>);
    return true;
}();

} // namespace
