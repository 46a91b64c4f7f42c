// Statistics and exports: the doctors' workload template (groups, totals, a chart) over
// 10,000 studies of a month to PDF, and one study's one-page report to PDF, HTML and XLS.
#include "Smoke.h"
#include "report/engine/FrExport.h"
#include "report/engine/FrLayout.h"
#include "report/engine/FrPainter.h"
#include "report/engine/FrReader.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

QString resource(const QString& relative)
{
    // USWS_SOURCE_DIR comes from the build, so templates are read from the source tree's
    // resources.
    return QStringLiteral(USWS_SOURCE_DIR "/resources/") + relative;
}

// The rows as the program hands them over: sorted by the template's UswsOrderBy column,
// each field under its column name and its alias.
std::shared_ptr<FrDataSet> monthOfStudies(int count)
{
    // Ten columns: six under column names, then four aliases; each row repeats doctor, part,
    // charge and time under both.
    auto ds = std::make_shared<FrDataSet>(
        QStringLiteral("frxDBDataset"),
        QStringList{QStringLiteral("study_key"), QStringLiteral("report_diagnostician"),
                    QStringLiteral("study_bodypart"), QStringLiteral("study_charge"),
                    QStringLiteral("report_positive"), QStringLiteral("study_dttm"),
                    QStringLiteral("诊断医生"), QStringLiteral("检查部位"),
                    QStringLiteral("检查费用"), QStringLiteral("检查时间")});
    const QStringList doctors = {QStringLiteral("张明"), QStringLiteral("李华"),
                                 QStringLiteral("王芳"), QStringLiteral("赵磊"),
                                 QStringLiteral("陈静"), QStringLiteral("刘洋"),
                                 QStringLiteral("周杰"), QStringLiteral("吴敏")};
    const QStringList parts = {QStringLiteral("肝胆胰脾"), QStringLiteral("甲状腺"),
                               QStringLiteral("乳腺"),     QStringLiteral("心脏"),
                               QStringLiteral("子宫附件"), QStringLiteral("双肾输尿管膀胱")};
    const QDateTime start(QDate(2024, 3, 1), QTime(8, 0));
    for (int i = 0; i < count; ++i) {
        // Doctors come in contiguous blocks: with 10,000 rows each gets 1,250, rows 0 to 1,249
        // going to 张明 and 1,250 onward to 李华, so the rows stay sorted by doctor.
        const QString doctor = doctors.at(i * doctors.size() / count);
        // Since 7 leaves 1 over 6, this is i % 6: row 8 gives 乳腺.
        const QString part = parts.at((i * 7) % parts.size());
        // Day i % 31 of March at 08:00 plus (i % 40) × 10 minutes: row 45 falls on 15 March at
        // 08:50.
        const QDateTime when = start.addSecs(qint64(i % 31) * 86400 + (i % 40) * 600);
        // Charges cycle 60, 80, 100, 120, 140; every third row is positive.
        const int charge = 60 + (i % 5) * 20;
        const int positive = i % 3 == 0 ? 1 : 0;
        ds->addRow({i + 1, doctor, part, charge, positive, when, doctor, part, charge, when});
    }
    return ds;
}

void Stats_10000(benchmark::State& state)
{
    FrReader::Result read =
        FrReader::readFile(resource(QStringLiteral("Statist/1 医生工作量统计.fr3")));
    // An unreadable template skips with the reader's error as the reason.
    if (!read.report) {
        state.SkipWithError(read.error.toStdString().c_str());
        return;
    }
    FrReportData data;
    // The row count is the argument registered below.
    data.dataSets.push_back(monthOfStudies(int(state.range(0))));
    data.variables.insert(QStringLiteral("StartDate"), QDate(2024, 3, 1));
    data.variables.insert(QStringLiteral("EndDate"), QDate(2024, 3, 31));
    // Installed before layout and painting so both use the same substituted fonts.
    FrPainter::installFontSubstitutions();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("统计.pdf"));
    int pages = 0;
    for (auto _ : state) {
        // Layout runs in every iteration, so grouping, totals and the chart count along with
        // writing the PDF; pages keeps the last run's count.
        const FrPreparedReport report = FrLayout::prepare(*read.report, data);
        pages = int(report.pages.size());
        QString error;
        if (!FrPainter::writePdf(report, path, &error)) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
    }
    state.counters["pages"] = pages;
}
BENCHMARK(Stats_10000)
    ->Name("Stats")
    ->Arg(Smoke::pick(10000, 200))
    ->Unit(benchmark::kMillisecond)
    ->Apply(Smoke::minTime<3>);

// One study's report with two pictures, prepared once; each run writes the file.
FrPreparedReport onePage()
{
    // An unreadable template gives an empty report, which Export turns into a skip since it has no
    // page.
    FrReader::Result read =
        FrReader::readFile(resource(QStringLiteral("doc/A4/A4-2 二幅图像.fr3")));
    if (!read.report)
        return {};
    auto ds = std::make_shared<FrDataSet>(
        QStringLiteral("frxDBDataset"),
        QStringList{QStringLiteral("姓名"), QStringLiteral("性别"), QStringLiteral("年龄"),
                    QStringLiteral("检查部位"), QStringLiteral("超声所见"),
                    QStringLiteral("超声提示"), QStringLiteral("诊断医生"),
                    QStringLiteral("检查时间")});
    ds->addRow({QStringLiteral("王小明"), QStringLiteral("男"), QStringLiteral("46岁"),
                QStringLiteral("肝胆胰脾"),
                QStringLiteral("肝脏大小形态正常，包膜光滑，实质回声均匀，肝内血管走向清晰。"
                               "胆囊大小正常，壁光滑，腔内透声好。胰腺、脾脏未见异常。"),
                QStringLiteral("肝胆胰脾未见明显异常。"), QStringLiteral("张明"),
                QDateTime(QDate(2024, 3, 1), QTime(9, 30))});
    FrReportData data;
    data.dataSets.push_back(ds);
    FrPreparedReport report = FrLayout::prepare(*read.report, data);
    // One 800 × 600 frame of grey arcs, brightness 40 + 5r (235 at r = 39); angles are in
    // sixteenths of a degree, so each arc spans 120° from 30°.
    QImage frame(800, 600, QImage::Format_RGB32);
    frame.fill(Qt::black);
    {
        QPainter p(&frame);
        for (int r = 0; r < 40; ++r) {
            p.setPen(QColor::fromHsv(0, 0, 40 + r * 5));
            p.drawArc(QRect(100 + r * 3, 50 + r * 2, 600 - r * 6, 500 - r * 4), 30 * 16, 120 * 16);
        }
    }
    // Every picture object on every page gets the same frame.
    for (FrPreparedPage& page : report.pages)
        for (FrObject& o : page.items)
            if (o.kind == FrObjectKind::Picture)
                o.picture = frame;
    return report;
}

void Export(benchmark::State& state, const char* suffix)
{
    FrPainter::installFontSubstitutions();
    const FrPreparedReport report = onePage();
    // Anything but one page skips, including the empty report of a failed read.
    if (report.pages.size() != 1) {
        state.SkipWithError("the report should take one page");
        return;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("报告.") + QLatin1String(suffix));
    // The exporter is chosen by the path's suffix; every run overwrites the same file.
    std::unique_ptr<FrExport> exporter = FrExport::forFile(path);
    for (auto _ : state) {
        if (!exporter->write(report, path)) {
            state.SkipWithError(exporter->error().toStdString().c_str());
            return;
        }
    }
    // Size of the file left by the last run.
    state.counters["bytes"] = double(QFileInfo(path).size());
}
// Each registration passes the suffix that names its output file.
BENCHMARK_CAPTURE(Export, Pdf, "pdf")
    ->Name("Export/Pdf")
    ->Unit(benchmark::kMillisecond)
    ->Apply(Smoke::minTime<2>);
BENCHMARK_CAPTURE(Export, Html, "htm")
    ->Name("Export/Html")
    ->Unit(benchmark::kMillisecond)
    ->Apply(Smoke::minTime<2>);
BENCHMARK_CAPTURE(Export, Xls, "xls")
    ->Name("Export/Xls")
    ->Unit(benchmark::kMillisecond)
    ->Apply(Smoke::minTime<2>);
BENCHMARK_CAPTURE(Export, Xlsx, "xlsx")
    ->Name("Export/Xlsx")
    ->Unit(benchmark::kMillisecond)
    ->Apply(Smoke::minTime<2>);

} // namespace
