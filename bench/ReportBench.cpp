// Filling, laying out and painting reports: one study's A4 report with four images, its PDF,
// and a 100-row master-detail list.
#include "Smoke.h"
#include "data/Schema.h"
#include "report/ReportAliases.h"
#include "report/engine/FrLayout.h"
#include "report/engine/FrPainter.h"
#include "report/engine/FrReader.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// A one-page examination report as the designer writes it: page header with the hospital,
// patient fields, four images, findings that stretch, signature and page numbers.
const char* const kReportFr3 = R"(<?xml version="1.0" encoding="utf-8" standalone="no"?>
<TfrxReport Version="5.3.14" ReportOptions.Name="超声检查报告">
  <Datasets>
    <item DataSet="frxDBStudy" DataSetName="frxDBDataset"/>
  </Datasets>
  <Variables>
    <item Name=" 医院"/>
    <item Name="医院名称" Value="'市第一人民医院'"/>
  </Variables>
  <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297" PaperSize="9" LeftMargin="10" RightMargin="10" TopMargin="10" BottomMargin="10" Font.Name="宋体" Font.Height="-14">
    <TfrxPageHeader Name="PageHeader1" Height="120" Top="20" Width="718">
      <TfrxMemoView Name="Hospital" Left="0" Top="4" Width="718" Height="30" HAlign="haCenter" Text="[医院名称]" Font.Name="黑体" Font.Height="-24" ParentFont="False"/>
      <TfrxMemoView Name="Title" Left="0" Top="38" Width="718" Height="26" HAlign="haCenter" Text="超声检查报告单" Font.Name="宋体" Font.Height="-20" Font.Style="1" ParentFont="False"/>
      <TfrxMemoView Name="Name" Left="0" Top="72" Width="180" Height="20" Text="姓名：[frxDBDataset.&#34;姓名&#34;]"/>
      <TfrxMemoView Name="Sex" Left="180" Top="72" Width="120" Height="20" Text="性别：[frxDBDataset.&#34;性别&#34;]"/>
      <TfrxMemoView Name="Age" Left="300" Top="72" Width="120" Height="20" Text="年龄：[frxDBDataset.&#34;年龄&#34;]岁"/>
      <TfrxMemoView Name="StudyNo" Left="420" Top="72" Width="298" Height="20" Text="检查号：[frxDBDataset.&#34;检查号&#34;]"/>
      <TfrxMemoView Name="Dept" Left="0" Top="94" Width="300" Height="20" Text="科室：[frxDBDataset.&#34;科室&#34;]"/>
      <TfrxMemoView Name="Part" Left="300" Top="94" Width="418" Height="20" Text="检查部位：[frxDBDataset.&#34;检查部位&#34;]"/>
      <TfrxLineView Name="Rule" Left="0" Top="118" Width="718" Height="0" Frame.Typ="4" Frame.Width="2"/>
    </TfrxPageHeader>
    <TfrxMasterData Name="MasterData1" Height="560" Top="160" Width="718" DataSet="frxDBStudy" DataSetName="frxDBDataset" Stretched="True" Child="Child1">
      <TfrxPictureView Name="Image1" Left="10" Top="6" Width="340" Height="255" Frame.Typ="15"/>
      <TfrxPictureView Name="Image2" Left="368" Top="6" Width="340" Height="255" Frame.Typ="15"/>
      <TfrxPictureView Name="Image3" Left="10" Top="268" Width="340" Height="255" Frame.Typ="15"/>
      <TfrxPictureView Name="Image4" Left="368" Top="268" Width="340" Height="255" Frame.Typ="15"/>
      <TfrxMemoView Name="FindingsLabel" Left="0" Top="530" Width="718" Height="22" Text="超声所见：" Font.Style="1"/>
    </TfrxMasterData>
    <TfrxChild Name="Child1" Height="200" Top="740" Width="718" Stretched="True">
      <TfrxMemoView Name="Findings" Left="20" Top="0" Width="690" Height="60" StretchMode="smActualHeight" Text="[frxDBDataset.&#34;超声所见&#34;]"/>
      <TfrxMemoView Name="ConclusionLabel" Left="0" Top="70" Width="718" Height="22" Text="超声提示：" Font.Style="1"/>
      <TfrxMemoView Name="Conclusion" Left="20" Top="94" Width="690" Height="40" StretchMode="smActualHeight" Text="[frxDBDataset.&#34;超声提示&#34;]"/>
      <TfrxMemoView Name="Doctor" Left="400" Top="150" Width="318" Height="22" Text="检查医师：[frxDBDataset.&#34;医师&#34;]  [frxDBDataset.&#34;检查日期&#34; #dyyyy-mm-dd]"/>
    </TfrxChild>
    <TfrxPageFooter Name="PageFooter1" Height="24" Top="980" Width="718">
      <TfrxMemoView Name="Folio" Left="0" Top="2" Width="718" Height="20" HAlign="haCenter" Text="第[Page#]页 共[TotalPages#]页（本报告仅供临床参考）"/>
    </TfrxPageFooter>
  </TfrxReportPage>
</TfrxReport>
)";

// One study row under frxDBDataset, the data set name the template's fields use, and with the
// field names they quote. The findings hold several lines broken by \r\n. That text is long enough
// to make the Findings memo, which takes its actual height, grow its stretched child band.
FrReportData studyData()
{
    auto ds = std::make_shared<FrDataSet>(
        QStringLiteral("frxDBDataset"),
        QStringList{QStringLiteral("姓名"), QStringLiteral("性别"), QStringLiteral("年龄"),
                    QStringLiteral("检查号"), QStringLiteral("科室"), QStringLiteral("检查部位"),
                    QStringLiteral("超声所见"), QStringLiteral("超声提示"), QStringLiteral("医师"),
                    QStringLiteral("检查日期")});
    ds->addRow(
        {QStringLiteral("王小明"), QStringLiteral("男"), 46, QStringLiteral("US20260101001"),
         QStringLiteral("消化内科"), QStringLiteral("肝胆胰脾"),
         QStringLiteral("肝脏大小形态正常，包膜光滑，实质回声均匀，肝内血管走向清晰，门静脉内径"
                        "约11mm。\r\n胆囊大小约65×25mm，壁光滑，腔内透声好，未见明显异常回声。"
                        "\r\n胰腺大小形态正常，回声均匀，主胰管未见扩张。\r\n脾脏厚约35mm，"
                        "回声均匀。"),
         QStringLiteral("肝胆胰脾未见明显异常。"), QStringLiteral("李医生"), QDate(2026, 1, 1)});
    FrReportData data;
    data.dataSets.push_back(ds);
    return data;
}

// Four frames, one for each picture object of the template. Each carries 40 antialiased arcs, each
// ring 6 × 4 pixels smaller than the last. A ring's grey is 40 + (r * 37 + i * 11) % 200, so
// between 40 and 239: ring 1 of frame 0 gives 77. Arc angles are in sixteenths of a degree, from
// 30° over 120°.
std::vector<QImage> studyImages()
{
    std::vector<QImage> images;
    for (int i = 0; i < 4; ++i) {
        QImage frame(800, 600, QImage::Format_RGB32);
        frame.fill(Qt::black);
        QPainter p(&frame);
        p.setRenderHint(QPainter::Antialiasing);
        for (int r = 0; r < 40; ++r) {
            p.setPen(QColor::fromHsv(0, 0, 40 + (r * 37 + i * 11) % 200));
            p.drawArc(QRect(100 + r * 3, 50 + r * 2, 600 - r * 6, 500 - r * 4), 30 * 16, 120 * 16);
        }
        images.push_back(frame);
    }
    return images;
}

// Read, fill, lay out and hand the study's images to the picture objects, as the program does.
FrPreparedReport prepareReport(const QByteArray& fr3, const FrReportData& data,
                               const std::vector<QImage>& images)
{
    FrReader::Result read = FrReader::read(fr3, QDir::tempPath(), QStringLiteral("bench.fr3"));
    // A template that does not read gives a report without pages, which the callers treat as the
    // failure.
    if (!read.report)
        return {};
    FrPreparedReport report = FrLayout::prepare(*read.report, data);
    // Pictures are filled in page order, one image each, until the images run out; later pictures
    // keep what the layout gave them.
    size_t next = 0;
    for (FrPreparedPage& page : report.pages)
        for (FrObject& o : page.items)
            if (o.kind == FrObjectKind::Picture && next < images.size())
                o.picture = images[next++];
    return report;
}

// Template, data and images are made once. Each iteration reads the template again, prepares it
// and paints its first page at 96 dpi, so parsing is inside the measured time.
void Report_Render(benchmark::State& state)
{
    const QByteArray fr3(kReportFr3);
    const FrReportData data = studyData();
    const std::vector<QImage> images = studyImages();
    // Called once, before the loop, so its cost stays out of the timings.
    FrPainter::installFontSubstitutions();
    int pages = 0;
    for (auto _ : state) {
        const FrPreparedReport report = prepareReport(fr3, data, images);
        if (report.pages.empty()) {
            state.SkipWithError("the report template did not prepare");
            return;
        }
        // The counter keeps the page count of the last iteration.
        pages = int(report.pages.size());
        benchmark::DoNotOptimize(FrPainter::renderPage(report.pages.front(), 96));
    }
    state.counters["pages"] = pages;
}
BENCHMARK(Report_Render)
    ->Name("Report/Render")
    ->Unit(benchmark::kMillisecond)
    ->Apply(Smoke::minTime<2>);

void Report_Pdf(benchmark::State& state)
{
    const QByteArray fr3(kReportFr3);
    const FrReportData data = studyData();
    const std::vector<QImage> images = studyImages();
    // Each iteration writes over the same file. Its size is read while the temporary directory
    // still exists, before the directory is removed at the end of the function.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("报告.pdf"));
    for (auto _ : state) {
        const FrPreparedReport report = prepareReport(fr3, data, images);
        QString error;
        if (!FrPainter::writePdf(report, path, &error, 0, 0)) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
    }
    state.counters["bytes"] = double(QFileInfo(path).size());
}
BENCHMARK(Report_Pdf)->Name("Report/Pdf")->Unit(benchmark::kMillisecond)->Apply(Smoke::minTime<2>);

// Builds a template in code rather than from an fr3 file. It has a page header, a group header on
// the department, master rows of studies with a detail band of images, a group footer with
// subtotals, a report summary and a page footer.
FrTemplate masterDetailTemplate()
{
    FrTemplate t;
    t.pages.emplace_back();
    FrPage& page = t.pages.back();
    // Appends a band and returns a reference to the copy held in page.bands.
    auto band = [&](FrBandKind kind, const QString& name, double top, double height,
                    const QString& dataSet = {}) -> FrBand& {
        FrBand b;
        b.kind = kind;
        b.name = name;
        b.top = top;
        b.height = height;
        b.dataSet = dataSet;
        page.bands.push_back(b);
        return page.bands.back();
    };
    // Every memo is as high as its band, framed on all four sides and set in 宋体.
    auto memo = [](FrBand& b, const QString& name, const QString& text, double left, double width) {
        FrObject o;
        o.name = name;
        o.text = text;
        o.left = left;
        o.width = width;
        o.height = b.height;
        o.font.name = QStringLiteral("宋体");
        o.frame.sides = FrFrameLeft | FrFrameRight | FrFrameTop | FrFrameBottom;
        b.objects.push_back(o);
    };
    // Seven bands are appended, and group, master and detail are held by reference while later
    // ones are added. Reserving room for eight keeps the vector from reallocating, which would
    // leave those references dangling.
    page.bands.reserve(8);
    memo(band(FrBandKind::PageHeader, QStringLiteral("PH"), 0, 30), QStringLiteral("Head"),
         QStringLiteral("检查统计 第[Page#]页/共[TotalPages#]页"), 0, 718);
    FrBand& group = band(FrBandKind::GroupHeader, QStringLiteral("GH"), 40, 22);
    // The condition is the department field, which groups the studies by department.
    group.condition = QStringLiteral("<Studies.\"科室\">");
    memo(group, QStringLiteral("Dept"), QStringLiteral("[Studies.\"科室\"]"), 0, 718);
    FrBand& master =
        band(FrBandKind::MasterData, QStringLiteral("Master"), 70, 22, QStringLiteral("Studies"));
    master.stretched = true;
    memo(master, QStringLiteral("No"), QStringLiteral("[Line#]"), 0, 60);
    memo(master, QStringLiteral("Name"), QStringLiteral("[Studies.\"姓名\"]"), 60, 120);
    memo(master, QStringLiteral("Fee"), QStringLiteral("[Studies.\"费用\" #n%2.2f]"), 180, 100);
    memo(master, QStringLiteral("Conclusion"), QStringLiteral("[Studies.\"提示\"]"), 280, 438);
    // Only the conclusion stretches to its text's actual height; the band is stretched so the row
    // can grow with it.
    master.objects.back().stretchMode = FrStretchMode::ActualHeight;
    FrBand& detail =
        band(FrBandKind::DetailData, QStringLiteral("Detail"), 100, 20, QStringLiteral("Images"));
    memo(detail, QStringLiteral("Image"), QStringLiteral("[Images.\"图像\"]"), 60, 300);
    // The subtotal per department: the count of master rows and the sum of their fees, with two
    // decimals.
    memo(band(FrBandKind::GroupFooter, QStringLiteral("GF"), 130, 22), QStringLiteral("Subtotal"),
         QStringLiteral("小计 [COUNT(Master)] 例 [SUM(<Studies.\"费用\">, Master) #n%2.2n] 元"), 0,
         718);
    memo(band(FrBandKind::ReportSummary, QStringLiteral("RS"), 160, 22), QStringLiteral("Total"),
         QStringLiteral("合计 [SUM(<Studies.\"费用\">, Master) #n%2.2n] 元"), 0, 718);
    memo(band(FrBandKind::PageFooter, QStringLiteral("PF"), 200, 20), QStringLiteral("Folio"),
         QStringLiteral("[Page#]/[TotalPages#]"), 0, 718);
    return t;
}

// Lays out 100 studies over three departments, each with the one image row as detail, and times
// the layout alone: no template read and no painting.
void Report_Layout100(benchmark::State& state)
{
    const FrTemplate templ = masterDetailTemplate();
    FrReportData data;
    auto studies = std::make_shared<FrDataSet>(
        QStringLiteral("Studies"), QStringList{QStringLiteral("科室"), QStringLiteral("姓名"),
                                               QStringLiteral("费用"), QStringLiteral("提示")});
    const QString depts[] = {QStringLiteral("内科"), QStringLiteral("外科"),
                             QStringLiteral("妇产科")};
    // depts[i / 34] puts rows 0-33 in 内科, 34-67 in 外科 and 68-99 in 妇产科. The fee is 120 + (i % 7) *
    // 30, so row 10 costs 210. Every fifth row has the long conclusion, whose memo grows.
    for (int i = 0; i < 100; ++i)
        studies->addRow({depts[i / 34], QStringLiteral("患者%1").arg(i + 1), 120 + i % 7 * 30,
                         i % 5 == 0
                             ? QStringLiteral("肝胆胰脾未见明显异常，双肾输尿管膀胱未见明显异常，"
                                              "前列腺大小形态正常。")
                             : QStringLiteral("未见异常。")});
    auto images =
        std::make_shared<FrDataSet>(QStringLiteral("Images"), QStringList{QStringLiteral("图像")});
    images->addRow({QStringLiteral("I1.jpg")});
    data.dataSets = {studies, images};
    FrPainter::installFontSubstitutions();
    int pages = 0;
    for (auto _ : state) {
        const FrPreparedReport report = FrLayout::prepare(templ, data);
        pages = int(report.pages.size());
        benchmark::DoNotOptimize(report.pages.data());
    }
    state.counters["pages"] = pages;
    // Checked after the loop against the last layout: fewer than three pages marks the run as
    // failed.
    if (pages < 3)
        state.SkipWithError("the list should run over three pages at least");
}
BENCHMARK(Report_Layout100)
    ->Name("Report/Layout100")
    ->Unit(benchmark::kMillisecond)
    ->Apply(Smoke::minTime<2>);

} // namespace

// Every shipped report template over a study whose every text column is as long as the
// column allows: values shrink and wrap, rows grow. Read, lay out and paint the first page.
void Report_LongFields(benchmark::State& state)
{
    // Each alias entry is read as column=alias. The value has half as many characters as Schema
    // gives the column in bytes: a 40-byte column gets 20 characters.
    const ReportAliases aliases;
    QStringList fields;
    QVariantList values;
    const QString words = QStringLiteral("心血管内科二病区肝胆胰脾双肾输尿管膀胱前列腺甲状腺乳腺");
    for (const QString& entry : aliases.list()) {
        const QString column = entry.section(QLatin1Char('='), 0, 0);
        const int bytes = Schema::columnWidth(QStringLiteral("Study"), column);
        QString v;
        // The characters cycle through words from an offset of fields.size(), which grows by two
        // per entry. The first column's text therefore starts at words[0] and the second's at
        // words[2].
        for (int i = 0; i < bytes / 2; ++i)
            v += words[(i + int(fields.size())) % words.size()];
        // The same value goes under the column name and under its alias, so a template may quote
        // either.
        fields << column << entry.section(QLatin1Char('='), 1);
        values << v << v;
    }
    auto ds = std::make_shared<FrDataSet>(QStringLiteral("frxDBDataset"), fields);
    ds->addRow(values);
    FrReportData data;
    data.dataSets.push_back(ds);
    std::vector<QByteArray> templates;
    // Every fr3 under resources/doc and its subfolders; a file that does not open is left out.
    QDirIterator it(QStringLiteral(USWS_SOURCE_DIR "/resources/doc"), {QStringLiteral("*.fr3")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            templates.push_back(f.readAll());
    }
    FrPainter::installFontSubstitutions();
    // Each iteration reads, lays out and paints the first page of every template, so the time is
    // for the whole set.
    for (auto _ : state) {
        for (const QByteArray& fr3 : templates) {
            FrReader::Result read = FrReader::read(fr3, QDir::tempPath(), QStringLiteral("t.fr3"));
            // One template that does not read ends the whole benchmark with an error.
            if (!read.report) {
                state.SkipWithError("a shipped template did not read");
                return;
            }
            const FrPreparedReport report = FrLayout::prepare(*read.report, data);
            benchmark::DoNotOptimize(FrPainter::renderPage(report.pages.front(), 96));
        }
    }
    // How many templates each iteration went through.
    state.counters["templates"] = double(templates.size());
}
BENCHMARK(Report_LongFields)
    ->Name("Report/LongFields")
    ->Unit(benchmark::kMillisecond)
    ->Apply(Smoke::minTime<2>);
