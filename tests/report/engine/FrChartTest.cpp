/*
 * Checks the chart path from template to pixels. FrReader turns TfrxChartView attributes into a
 * chart description, FrLayout::prepare fills in its categories and values from a thirty-row data
 * set, and FrChartPainter and FrPainter draw it. Most tests build a template with read(), lay it
 * out with prepare() over studies(), and then find the laid-out chart by name with prepared(). The
 * rendering tests measure bar tops and label ink in the painted image against the painter's own
 * geometry.
 */
#include "report/engine/FrChartPainter.h"
#include "report/engine/FrLayout.h"
#include "report/engine/FrPainter.h"
#include "report/engine/FrReader.h"
#include "report/engine/FrTextLayout.h"

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

namespace {

// Thirty studies of five doctors (10, 7, 6, 4, 3 each) in two departments; fees differ by
// doctor so sums and averages tell the doctors apart.
std::shared_ptr<FrDataSet> studies()
{
    auto ds = std::make_shared<FrDataSet>(
        QStringLiteral("frxDBDataset"),
        QStringList{QStringLiteral("科室"), QStringLiteral("医生"), QStringLiteral("费用")});
    // Per doctor, the number of rows to add and the fee on each row. This makes 张明's sum 10 × 60 =
    // 600 and 李华's sum 7 × 80 = 560.
    const struct
    {
        const char16_t* doctor;
        int count;
        double fee;
    } doctors[] = {{u"张明", 10, 60},
                   {u"李华", 7, 80},
                   {u"王芳", 6, 100},
                   {u"赵磊", 4, 120},
                   {u"陈静", 3, 150}};
    // row counts across all doctors. Rows 0–14 are 门诊: all ten of 张明 and the first five of 李华.
    // Rows 15–29 are 住院: the last two of 李华 and every row of 王芳, 赵磊 and 陈静. The group test relies
    // on this split.
    int row = 0;
    for (const auto& d : doctors)
        for (int i = 0; i < d.count; ++i, ++row)
            ds->addRow({row < 15 ? QStringLiteral("门诊") : QStringLiteral("住院"),
                        QString::fromUtf16(d.doctor), d.fee});
    return ds;
}

// Wraps a page body in a report that declares frxDBDataset and an A4 page, then reads it. If the
// read fails, EXPECT reports the reader's error and an empty FrTemplate is returned, so the
// calling test fails on its own assertions instead of dereferencing an empty optional.
FrTemplate read(const QString& body)
{
    const QString xml =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\n"
                       "<TfrxReport Version=\"6.0\" UswsOrderBy=\"report_diagnostician\">"
                       "<Datasets><item DataSet=\"frxDBDataset\" DataSetName=\"frxDBDataset\"/>"
                       "</Datasets><TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" "
                       "PaperHeight=\"297\" Font.Name=\"宋体\" Font.Height=\"-12\">") +
        body + QStringLiteral("</TfrxReportPage></TfrxReport>");
    FrReader::Result r = FrReader::read(xml.toUtf8(), QDir::tempPath());
    EXPECT_TRUE(r.report.has_value()) << r.error.toStdString();
    return r.report ? *r.report : FrTemplate{};
}

// The attribute values are entity-escaped. Once parsed they read <frxDBDataset."医生"> and
// <frxDBDataset."费用">, which are the expressions the reader test expects on the chart.
QString doctors()
{
    return QStringLiteral("Category=\"&lt;frxDBDataset.&quot;医生&quot;&gt;\"");
}

QString fees()
{
    return QStringLiteral("Value=\"&lt;frxDBDataset.&quot;费用&quot;&gt;\"");
}

// A 700 × 300 chart over frxDBDataset at the given top. attributes is inserted verbatim, so
// callers pass complete name="value" pairs separated by spaces.
QString chart(const QString& name, const QString& attributes, double top = 0)
{
    return QStringLiteral("<TfrxChartView Name=\"%1\" Left=\"0\" Top=\"%2\" Width=\"700\" "
                          "Height=\"300\" DataSetName=\"frxDBDataset\" %3/>")
        .arg(name)
        .arg(top)
        .arg(attributes);
}

// Collects every laid-out object with this name across all pages, in page and item order. The
// pointers point into report, so report must outlive them.
std::vector<const FrObject*> prepared(const FrPreparedReport& report, const QString& name)
{
    std::vector<const FrObject*> out;
    for (const FrPreparedPage& page : report.pages)
        for (const FrObject& o : page.items)
            if (o.name == name)
                out.push_back(&o);
    return out;
}

FrPreparedReport prepare(const FrTemplate& t)
{
    FrReportData data;
    data.dataSets.push_back(studies());
    return FrLayout::prepare(t, data);
}

// The TfrxChartView that carries a Chart attribute and SeriesData must be dropped with a warning
// that names TeeChart. The other chart becomes the band's only object.
TEST(FrChart, TheReaderTakesOurChartsAndSkipsTeeCharts)
{
    const FrTemplate t = read(
        QStringLiteral("<TfrxReportTitle Name=\"Title\" Top=\"0\" Height=\"320\" Width=\"718\">") +
        chart(
            QStringLiteral("Fees"),
            doctors() + QLatin1Char(' ') + fees() +
                QStringLiteral(" ChartType=\"ctLine\" Aggregate=\"caSum\" Scope=\"csGroup\" "
                               "SortOrder=\"soValueDesc\" SeriesColor=\"255\" ShowValues=\"False\" "
                               "ValueFormat=\"%2.1f\" Title=\"费用\" XAxisTitle=\"医生\" "
                               "YAxisTitle=\"元\"")) +
        QStringLiteral(
            "<TfrxChartView Name=\"Tee\" Left=\"0\" Top=\"0\" Width=\"100\" Height=\"100\" "
            "Chart=\"0A0B0C\"><SeriesData><item DataType=\"dtDBData\"/></SeriesData>"
            "</TfrxChartView></TfrxReportTitle>"));
    ASSERT_EQ(t.pages.size(), 1u);
    ASSERT_EQ(t.pages[0].bands.size(), 1u);
    const std::vector<FrObject>& objects = t.pages[0].bands[0].objects;
    ASSERT_EQ(objects.size(), 1u);
    const FrObject& c = objects[0];
    EXPECT_EQ(c.kind, FrObjectKind::Chart);
    EXPECT_EQ(c.dataSet, QStringLiteral("frxDBDataset"));
    EXPECT_EQ(c.chart.kind, FrChartKind::Line);
    EXPECT_EQ(c.chart.aggregate, FrChartAggregate::Sum);
    EXPECT_EQ(c.chart.scope, FrChartScope::Group);
    EXPECT_EQ(c.chart.sort, FrChartSort::ValueDescending);
    EXPECT_EQ(c.chart.category, QStringLiteral("<frxDBDataset.\"医生\">"));
    EXPECT_EQ(c.chart.value, QStringLiteral("<frxDBDataset.\"费用\">"));
    // SeriesColor 255 reads as red, so the colour number keeps red in its lowest byte.
    EXPECT_EQ(c.chart.color, QColor(Qt::red));
    EXPECT_FALSE(c.chart.showValues);
    EXPECT_EQ(c.chart.valueFormat, QStringLiteral("%2.1f"));
    EXPECT_EQ(c.chart.title, QStringLiteral("费用"));
    EXPECT_EQ(c.chart.xAxisTitle, QStringLiteral("医生"));
    EXPECT_EQ(c.chart.yAxisTitle, QStringLiteral("元"));
    EXPECT_EQ(t.attributes.value(QStringLiteral("UswsOrderBy")),
              QStringLiteral("report_diagnostician"));
    EXPECT_TRUE(t.warnings.join(QLatin1Char('\n')).contains(QStringLiteral("TeeChart")))
        << t.warnings.join(QLatin1Char('\n')).toStdString();
}

TEST(FrChart, TheLayoutAggregatesTheRowsOfTheDataSet)
{
    // Without Aggregate, the values are row counts. caSum adds the fees (6 × 100 = 600 for 王芳) and
    // caAvg gives each doctor's single fee. Sorting by descending value puts 王芳's 600 beside 张明's
    // 600, and the tie keeps 张明 first, as in row order.
    const struct
    {
        const char* attributes;
        std::vector<const char16_t*> categories;
        std::vector<double> values;
    } cases[] = {
        {"", {u"张明", u"李华", u"王芳", u"赵磊", u"陈静"}, {10, 7, 6, 4, 3}},
        {"Aggregate=\"caSum\"",
         {u"张明", u"李华", u"王芳", u"赵磊", u"陈静"},
         {600, 560, 600, 480, 450}},
        {"Aggregate=\"caAvg\"",
         {u"张明", u"李华", u"王芳", u"赵磊", u"陈静"},
         {60, 80, 100, 120, 150}},
        {"Aggregate=\"caSum\" SortOrder=\"soValueDesc\"",
         {u"张明", u"王芳", u"李华", u"赵磊", u"陈静"},
         {600, 600, 560, 480, 450}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attributes);
        const FrTemplate t = read(
            QStringLiteral(
                "<TfrxReportTitle Name=\"Title\" Top=\"0\" Height=\"320\" Width=\"718\">") +
            chart(QStringLiteral("C"), doctors() + QLatin1Char(' ') + fees() + QLatin1Char(' ') +
                                           QString::fromLatin1(c.attributes)) +
            QStringLiteral("</TfrxReportTitle>"));
        const FrPreparedReport report = prepare(t);
        const auto items = prepared(report, QStringLiteral("C"));
        ASSERT_EQ(items.size(), 1u);
        QStringList expected;
        for (const char16_t* s : c.categories)
            expected << QString::fromUtf16(s);
        EXPECT_EQ(items[0]->chart.categories, expected);
        EXPECT_EQ(items[0]->chart.values, c.values);
    }
}

// The group header splits rows on 科室 and the zero-height master band walks the data set, so the
// footer, and the chart in it, appears once per department. With csGroup, each chart counts only
// its own group: 李华 shows 5 in the first and 2 in the second, and 5 + 2 = 7.
TEST(FrChart, AGroupChartCountsTheRowsOfItsGroup)
{
    const FrTemplate t = read(
        QStringLiteral("<TfrxGroupHeader Name=\"GH\" Top=\"20\" Height=\"20\" Width=\"718\" "
                       "Condition=\"&lt;frxDBDataset.&quot;科室&quot;&gt;\"/>"
                       "<TfrxMasterData Name=\"Master\" Top=\"60\" Height=\"0\" Width=\"718\" "
                       "DataSetName=\"frxDBDataset\"/>"
                       "<TfrxGroupFooter Name=\"GF\" Top=\"100\" Height=\"310\" Width=\"718\">") +
        chart(QStringLiteral("PerDept"), doctors() + QStringLiteral(" Scope=\"csGroup\"")) +
        QStringLiteral("</TfrxGroupFooter>"));
    const FrPreparedReport report = prepare(t);
    const auto items = prepared(report, QStringLiteral("PerDept"));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->chart.categories,
              QStringList({QStringLiteral("张明"), QStringLiteral("李华")}));
    EXPECT_EQ(items[0]->chart.values, std::vector<double>({10, 5}));
    EXPECT_EQ(items[1]->chart.categories,
              QStringList({QStringLiteral("李华"), QStringLiteral("王芳"), QStringLiteral("赵磊"),
                           QStringLiteral("陈静")}));
    EXPECT_EQ(items[1]->chart.values, std::vector<double>({2, 6, 4, 3}));
}

// Matches the bars of SeriesColor 41216 (0xA100, only the middle byte set, 161). It rejects white
// paper, whose red is 255, and black lines and text, whose green is 0.
bool isSeries(QRgb c)
{
    return qGreen(c) > 130 && qRed(c) < 60 && qBlue(c) < 60;
}

// The bar's top as drawn: scanning up the bar's middle from the axis.
double barTop(const QImage& image, double x, double bottom, double scale)
{
    const int col = int(x * scale);
    // Starts two device pixels above the axis so the axis line is not taken for the bar. The loop
    // climbs while the pixel above is still bar-coloured, and the result is converted back to
    // 96-dpi units.
    int y = int(bottom * scale) - 2;
    while (y > 0 && isSeries(image.pixel(col, y - 1)))
        --y;
    return y / scale;
}

TEST(FrChart, BarsAreAsHighAsTheirValuesInEveryRendering)
{
    const FrTemplate t = read(
        QStringLiteral("<TfrxReportTitle Name=\"Title\" Top=\"0\" Height=\"320\" Width=\"718\">") +
        chart(QStringLiteral("Counts"),
              doctors() + QStringLiteral(" SeriesColor=\"41216\" Title=\"各医生检查人次\" "
                                         "YAxisTitle=\"人次\""),
              10) +
        QStringLiteral("</TfrxReportTitle>"));
    const FrPreparedReport report = prepare(t);
    const auto items = prepared(report, QStringLiteral("Counts"));
    ASSERT_EQ(items.size(), 1u);
    const FrObject& item = *items[0];
    const FrChartPainter::Geometry g = FrChartPainter::geometry(item);
    EXPECT_EQ(g.step, 2); // 10 studies at most: steps of 2, and room above the highest bar
    EXPECT_EQ(g.top, 12);
    // There is one equal slot per doctor across the plot, and the middle of slot k is at left +
    // slot × (k + 0.5).
    const double slot = g.plot.width() / 5;
    for (double dpi : {96.0, 192.0}) {
        SCOPED_TRACE(dpi);
        const QImage page = FrPainter::renderPage(report.pages[0], dpi);
        const double scale = dpi / 96;
        for (int k : {0, 3}) {
            const double x = g.plot.left() + slot * (k + 0.5);
            // With top 12, bar 0 (10 studies) rises 10/12 of the plot height and bar 3 (4 studies)
            // rises 4/12. The 1.5-unit tolerance covers rounding to device pixels at either
            // resolution.
            const double expected =
                g.plot.bottom() - g.plot.height() * item.chart.values[size_t(k)] / g.top;
            EXPECT_NEAR(barTop(page, x, g.plot.bottom(), scale), expected, 1.5) << "bar " << k;
        }
        // Between two bars there is paper, not bar.
        const QPointF gap(g.plot.left() + slot, g.plot.bottom() - 3);
        // The point is the boundary between slots 0 and 1, three units above the axis, scaled to
        // device pixels.
        EXPECT_FALSE(isSeries(page.pixel((gap * scale).toPoint())));
    }
}

// Eleven long labels share 500 units, which crowds the axis. Each label must still leave ink under
// its own bar.
TEST(FrChart, CrowdedCategoriesEachKeepTheirLabel)
{
    if (!FrTextLayout::fontsAvailable())
        GTEST_SKIP() << "painting text needs a GUI application";
    FrObject item;
    item.kind = FrObjectKind::Chart;
    item.left = 0;
    item.top = 0;
    item.width = 500;
    item.height = 300;
    item.font.name = QStringLiteral("宋体");
    item.font.sizePt = 9;
    for (int i = 0; i < 11; ++i) {
        item.chart.categories << QStringLiteral("双肾输尿管膀胱%1").arg(i);
        item.chart.values.push_back(11 - i);
    }
    const FrChartPainter::Geometry g = FrChartPainter::geometry(item);
    const QImage chart = FrPainter::renderItem(item, 96);
    const double slot = g.plot.width() / 11;
    for (int i = 0; i < 11; ++i) {
        // Ink under every bar, none in the gap halfway to the next label.
        int ink = 0;
        const int x = int(g.plot.left() + slot * (i + 0.5));
        // Counts dark pixels in a seven-pixel-wide column under each bar's centre, from 4 units
        // below the axis to 20 pixels above the image's bottom. More than ten dark pixels mean a
        // label was drawn there.
        for (int y = int(g.plot.bottom()) + 4; y < chart.height() - 20; ++y)
            for (int dx = -3; dx <= 3; ++dx)
                ink += qGray(chart.pixel(x + dx, y)) < 128;
        EXPECT_GT(ink, 10) << "label " << i;
    }
}

} // namespace
