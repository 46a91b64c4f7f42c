/*
 * Checks that FrLayout::prepare turns a template plus supplied data sets and variables into
 * prepared pages of positioned objects, judging both the filled-in texts and the geometry.
 * Templates are either assembled in code with TemplateBuilder or read from report text by
 * FrReader. Prepared objects are found by name with the named and textOf helpers, which walk pages
 * in print order, so list positions follow print order. The tests cover expressions and display
 * formats, band flow and page breaks, stretching and splitting, keep-together, arbitrary input
 * that must still prepare and paint, and FrTotals driven by hand without a layout.
 */
#include "report/engine/FrLayout.h"
#include "report/engine/FrExprContext.h"
#include "report/engine/FrFormat.h"
#include "report/engine/FrPainter.h"
#include "report/engine/FrReader.h"
#include "report/engine/FrTextLayout.h"
#include "report/engine/FrTotals.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace {

// Pixels per millimetre. The tests multiply page margins given in millimetres by this to get the
// pixel positions that prepared objects carry.
const double kMm = kFrPixelsPerMm;

// Templates put together in code, the way the reader fills the model.
class TemplateBuilder
{
public:
    // Every template starts with exactly one page named Page1, and every band and page object
    // added later goes onto it.
    TemplateBuilder()
    {
        m_template.pages.emplace_back();
        m_template.pages.back().name = QStringLiteral("Page1");
        // band() hands out references into this vector. Reserving room keeps references to earlier
        // bands valid while more bands are added, as long as a template holds at most 64 bands.
        m_template.pages.back().bands.reserve(64);
    }
    // Always the last page, which is the only one the constructor creates.
    FrPage& page() { return m_template.pages.back(); }
    // Appends a band by value and returns a reference to the stored copy. Settings made through
    // that reference after the call are what prepare sees. The data set name stays empty unless
    // one is given, so the band has no data set.
    FrBand& band(FrBandKind kind, const QString& name, double top, double height,
                 const QString& dataSet = {})
    {
        FrBand b;
        b.kind = kind;
        b.name = name;
        b.top = top;
        b.height = height;
        b.width = 718;
        b.dataSet = dataSet;
        page().bands.push_back(b);
        return page().bands.back();
    }
    // Adds a memo to the given band and returns a reference into band.objects. That reference is
    // valid only until the next object is pushed onto the same band, so callers set its fields
    // right after the call.
    static FrObject& memo(FrBand& band, const QString& name, const QString& text, double left = 0,
                          double top = 0, double width = 300, double height = 20)
    {
        FrObject o;
        o.className = QStringLiteral("TfrxMemoView");
        o.name = name;
        o.text = text;
        o.left = left;
        o.top = top;
        o.width = width;
        o.height = height;
        // All memos share one font and 10 pt size. The stretch tests measure text with
        // FrTextLayout and rely on these settings being the same.
        o.font.name = QStringLiteral("宋体");
        o.font.sizePt = 10;
        band.objects.push_back(o);
        return band.objects.back();
    }
    FrTemplate& get() { return m_template; }

private:
    FrTemplate m_template;
};

// Collects pointers to every prepared object on the page with this exact, case-sensitive name, in
// item order. The pointers stay valid only while the page is alive and unchanged.
std::vector<const FrObject*> named(const FrPreparedPage& page, const QString& name)
{
    std::vector<const FrObject*> out;
    for (const FrObject& o : page.items)
        if (o.name == name)
            out.push_back(&o);
    return out;
}

// Gathers matches page by page, so index i is the i-th printed object with that name across the
// whole report.
std::vector<const FrObject*> named(const FrPreparedReport& report, const QString& name)
{
    std::vector<const FrObject*> out;
    for (const FrPreparedPage& page : report.pages)
        for (const FrObject* o : named(page, name))
            out.push_back(o);
    return out;
}

// Returns the first match's text. The "<missing>" marker makes a failed expectation print
// something readable instead of reading past an empty list.
QString textOf(const FrPreparedReport& report, const QString& name)
{
    const auto items = named(report, name);
    return items.empty() ? QStringLiteral("<missing>") : items.front()->text;
}

// One data set with seven columns of mixed types: text, a number, a date-time, a bool and an int.
std::shared_ptr<FrDataSet> patientData()
{
    auto ds = std::make_shared<FrDataSet>(
        QStringLiteral("frxDBDataset"),
        QStringList{QStringLiteral("姓名"), QStringLiteral("性别"), QStringLiteral("费用"),
                    QStringLiteral("检查日期"), QStringLiteral("已审核"),
                    QStringLiteral("超声所见"), QStringLiteral("Age")});
    // Only the first row is expected to reach the report-title memos in the expression test. The
    // second row differs in type: it holds a plain date and an empty string.
    ds->addRow({QStringLiteral("张三"), QStringLiteral("男"), 1234.5,
                QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)), true,
                QStringLiteral("肝脏大小形态正常"), 42});
    ds->addRow({QStringLiteral("李四"), QStringLiteral("女"), 80, QDate(2024, 1, 2), false,
                QString(), 30});
    return ds;
}

// ---- expressions ----------------------------------------------------------------------------

struct ExpressionCase
{
    // Memo text as written in the template, with [ ] expressions embedded.
    const char16_t* text;
    // Exact text the prepared memo must show.
    const char16_t* expected;
    // Display format set on the memo itself. It defaults to Text with an empty format string, so
    // most cases depend only on inline "#n", "#d" or "#b" notations.
    FrDisplayFormat::Kind formatKind = FrDisplayFormat::Kind::Text;
    const char16_t* format = u"";
};

TEST(FrLayoutExpressions, MemoTextsAreFilledFromFieldsVariablesAndFunctions)
{
    // Worked examples. Copy('abc', 0, 99) gives "abc", while a start of 9 gives "".
    // FormatFloat('000', -7.6) rounds to "-008". In the arithmetic case the pieces are 7 div 2 →
    // "3", 7 / 2 → "3.5", then "7", "9" and 10 mod 4 → "2", which concatenate to "33.5792".
    // Unclosed or empty brackets stay as literal text, and unknown names and division by zero give
    // empty text.
    const ExpressionCase cases[] = {
        {u"姓名：[frxDBDataset.\"姓名\"]", u"姓名：张三"},
        {u"[FRXDBDATASET.\"age\"]岁", u"42岁"},
        {u"[IIF(<frxDBDataset.\"性别\">='男','先生','女士')]", u"先生"},
        {u"[IIF(<frxDBDataset.\"Age\"> > 40 and <frxDBDataset.\"性别\"> <> '女', 'A', 'B')]", u"A"},
        {u"[Copy(<frxDBDataset.\"姓名\">, 2, 1)][Copy('abc', 0, 99)][Copy('abc', 9, 1)]", u"三abc"},
        {u"[FormatFloat('#,##0.00', <frxDBDataset.\"费用\">)]", u"1,234.50"},
        {u"[FormatFloat('0.#', 2)]|[FormatFloat('000', -7.6)]|[FormatFloat('#.00', 0.5)]",
         u"2|-008|.50"},
        {u"[<frxDBDataset.\"费用\"> #n%2.2f] [frxDBDataset.\"费用\" #n%2.2n]", u"1234.50 1,234.50"},
        {u"[<frxDBDataset.\"费用\"> #n#,##0.0]", u"1,234.5"},
        {u"[frxDBDataset.\"Age\" #n%5d]|[frxDBDataset.\"Age\" #n%.4d]|[frxDBDataset.\"姓名\" #n%d]",
         u"   42|0042|张三"},
        {u"[<frxDBDataset.\"检查日期\"> #dyyyy-mm-dd]", u"2024-03-05"},
        {u"[<frxDBDataset.\"检查日期\"> #d yyyy年m月d日 hh:nn:ss]", u"2024年3月5日 14:07:09"},
        {u"[<frxDBDataset.\"检查日期\"> #dyy/mm/dd h:mm]", u"24/03/05 14:07"},
        {u"[<frxDBDataset.\"已审核\"> #b 否,是]", u"是"},
        {u"[FormatDateTime('yyyy.mm.dd', <frxDBDataset.\"检查日期\">)]", u"2024.03.05"},
        {u"[frxDBDataset.\"费用\"]", u"1,234.50", FrDisplayFormat::Kind::Numeric, u"%2.2n"},
        {u"[frxDBDataset.\"检查日期\"]", u"05/03/2024", FrDisplayFormat::Kind::DateTime,
         u"dd/mm/yyyy"},
        {u"[frxDBDataset.\"已审核\"]", u"是", FrDisplayFormat::Kind::Boolean, u"否,是"},
        {u"[frxDBDataset.\"费用\" #n%g]", u"1234.5", FrDisplayFormat::Kind::Numeric, u"%2.2n"},
        {u"[UpperCase('abc')][LowerCase('DEF')][Trim('  x  ')][Length('超声所见')]", u"ABCdefx4"},
        {u"[IntToStr(7 div 2)][FloatToStr(7 / 2)][1 + 2 * 3][(1 + 2) * 3][10 mod 4]", u"33.5792"},
        {u"['It''s ' + 'ok'][3 > 2][not (1 = 1)]", u"It's okTrueFalse"},
        {u"[IIF(Length(Copy(<frxDBDataset.\"姓名\">, 1, 1)) = 1, UpperCase('ok') + '-' + "
         u"IntToStr(2 * 3 + 1), 'no')]",
         u"OK-7"},
        {u"[IIF([Page#] = 1, 'first', 'other')]", u"first"},
        {u"[医院名称]，[报告标题]", u"中心医院，中心医院超声科"},
        {u"[Hospital Name]", u"Central"},
        {u"结论：[未完", u"结论：[未完"},
        {u"[] [ ] a]b", u"[] [ ] a]b"},
        {u"[(((]", u"[(((]"},
        {u"[frxDBDataset.\"不存在\"]|[NoSuchThing]|[NoSuchFunc(1)]", u"||"},
        {u"[1/0][1 div 0][1 mod 0]", u""},
        {u"[Date #dyyyy]-[Time #dhh]", u"2024-09"},
        {u"[Line]/[Line#]/[Page]/[TotalPages]", u"0/0/1/1"},
        {u"[Format('%d 岁', <frxDBDataset.\"Age\">)][Format('%-4s|', 'ab')][Format('%5.1f', 2.26)]",
         u"42 岁ab  |  2.3"},
    };
    TemplateBuilder b;
    // Template variables. The second refers to the first by name, and the last is shadowed by a
    // program-supplied variable. The first has a name with a leading space and no value.
    b.get().variables = {{QStringLiteral(" 分类"), {}},
                         {QStringLiteral("医院名称"), QStringLiteral("'中心医院'")},
                         {QStringLiteral("报告标题"), QStringLiteral("<医院名称> + '超声科'")},
                         {QStringLiteral("Hospital Name"), QStringLiteral("'Ignored'")}};
    // A single title band 900 px tall holds all 34 memos. The last one starts at 33 × 22 = 726 and
    // ends at 746, so everything fits on one page. That is why the [Page#] and [TotalPages] cases
    // expect 1.
    FrBand& title = b.band(FrBandKind::ReportTitle, QStringLiteral("Title"), 0, 900);
    int i = 0;
    for (const ExpressionCase& c : cases) {
        // Memo names M0, M1, … are the cases' indices. Memos are spaced 22 px apart so they never
        // overlap.
        FrObject& m = TemplateBuilder::memo(title, QStringLiteral("M%1").arg(i),
                                            QString::fromUtf16(c.text), 0, i * 22, 700);
        ++i;
        // The memo's own display format applies when its text has no inline notation. In the
        // "#n%g" case the inline notation wins, giving "1234.5" rather than the memo's "%2.2n"
        // result "1,234.50".
        m.displayFormat.kind = c.formatKind;
        m.displayFormat.formatStr = QString::fromUtf16(c.format);
    }
    FrReportData data;
    data.dataSets.push_back(patientData());
    // Supplied in lower case, yet it replaces the template's 'Ignored' value for "Hospital Name".
    // The [Hospital Name] case expects "Central", so program-supplied variables are matched
    // regardless of case and take precedence over template ones.
    data.variables.insert(QStringLiteral("hospital name"), QStringLiteral("Central"));
    // A fixed clock, so [Date] and [Time] read this value rather than the current time and the
    // expected text is stable.
    data.now = QDateTime(QDate(2024, 6, 1), QTime(9, 30));
    const FrPreparedReport report = FrLayout::prepare(b.get(), data);

    // The index is reset so the names M0, M1, … line up with the cases again.
    i = 0;
    for (const ExpressionCase& c : cases)
        EXPECT_EQ(textOf(report, QStringLiteral("M%1").arg(i++)), QString::fromUtf16(c.expected))
            << "text: " << QString::fromUtf16(c.text).toStdString();

    // Warnings are joined so a single substring test covers all of them. Unknown fields, unknown
    // names, unknown functions (reported upper-cased) and unparsable bracket text are each
    // expected to be reported.
    const QString warnings = report.warnings.join(QLatin1Char('\n'));
    EXPECT_TRUE(warnings.contains(QStringLiteral("不存在"))) << warnings.toStdString();
    EXPECT_TRUE(warnings.contains(QStringLiteral("NoSuchThing")));
    EXPECT_TRUE(warnings.contains(QStringLiteral("NOSUCHFUNC")));
    EXPECT_TRUE(warnings.contains(QStringLiteral("(((")));
    // Exactly one copy of this warning is expected, so reporting the same unknown name twice would
    // fail the test.
    EXPECT_EQ(report.warnings.count(QStringLiteral("未知的字段或变量：NoSuchThing")), 1);
}

// Calls FrFormat::apply directly, with no template, to check format strings in isolation.
TEST(FrLayoutExpressions, DelphiFormatNotations)
{
    using Kind = FrDisplayFormat::Kind;
    struct Case
    {
        Kind kind;
        const char16_t* format;
        QVariant value;
        const char16_t* expected;
    };
    const QDateTime when(QDate(2024, 3, 5), QTime(14, 7, 9));
    // Worked examples. "#,##0.00;(#,##0.00);零" has positive, negative and zero sections, so
    // -1234.5 becomes "(1,234.50)". -0.001 rounds to "0.00" with no sign. "%.3e" counts
    // significant digits, giving "1.23E+003". A value that is not a number passes through
    // unchanged, and "12,5" reads as 12.5. An empty numeric format prints the shortest form, so
    // 0.1 + 0.2 shows "0.3". The Text kind ignores its format string.
    const Case cases[] = {
        {Kind::Numeric, u"#,##0.00;(#,##0.00);零", -1234.5, u"(1,234.50)"},
        {Kind::Numeric, u"#,##0.00;(#,##0.00);零", 0, u"零"},
        {Kind::Numeric, u"#,##0.00", -0.001, u"0.00"},
        {Kind::Numeric, u"0.00E+00", 12345, u"1.23E+04"},
        {Kind::Numeric, u"¥#,##0", 1234567, u"¥1,234,567"},
        {Kind::Numeric, u"0.0 'mm'", 11, u"11.0 mm"},
        {Kind::Numeric, u"%e", 1234.5, u"1.23450000000000E+003"},
        {Kind::Numeric, u"%.3e", 1234.5, u"1.23E+003"},
        {Kind::Numeric, u"%8.3f|", 3.14159, u"   3.142|"},
        {Kind::Numeric, u"%m", 1234.5, u"¥1,234.50"},
        {Kind::Numeric, u"%x", 255, u"FF"},
        {Kind::Numeric, u"%2.2f", QStringLiteral("abc"), u"abc"},
        {Kind::Numeric, u"%2.1f", QStringLiteral("12,5"), u"12.5"},
        {Kind::Numeric, u"", 1e20, u"1E20"},
        {Kind::Numeric, u"", -0.000001, u"-1E-6"},
        {Kind::Numeric, u"", 0.1 + 0.2, u"0.3"},
        {Kind::DateTime, u"dddd ampm h:nn", when, u"星期二 下午 14:07"},
        {Kind::DateTime, u"yyyy/m/d \"时\"hh", when, u"2024/3/5 时14"},
        {Kind::DateTime, u"yyyy-mm-dd", QStringLiteral("2024-03-05 08:00:00"), u"2024-03-05"},
        {Kind::DateTime, u"yyyy-mm-dd", QStringLiteral("明天"), u"明天"},
        {Kind::DateTime, u"hh:mm:ss.zzz", when.addMSecs(42), u"14:07:09.042"},
        {Kind::Boolean, u"否,是", QStringLiteral("True"), u"是"},
        {Kind::Boolean, u"否,是", 0, u"否"},
        {Kind::Text, u"%2.2f", 1.5, u"1.5"},
    };
    // Each case is built into a fresh FrDisplayFormat from its kind and format string.
    for (const Case& c : cases) {
        const FrDisplayFormat format{c.kind, QString::fromUtf16(c.format)};
        // On failure the format string is printed to identify the case.
        EXPECT_EQ(FrFormat::apply(format, c.value), QString::fromUtf16(c.expected))
            << QString::fromUtf16(c.format).toStdString();
    }
}

TEST(FrLayoutExpressions, DataFieldMemosAndPicturesReadTheirField)
{
    // Encodes a 4 × 3 image as PNG bytes, so the picture field holds raw bytes and the prepared
    // picture must be decoded from them.
    QImage red(4, 3, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");

    auto ds = std::make_shared<FrDataSet>(
        QStringLiteral("Study"), QStringList{QStringLiteral("诊断"), QStringLiteral("图像")});
    ds->addRow({QStringLiteral("未见异常"), png});
    TemplateBuilder b;
    // The band names the component; the memo names the alias.
    b.get().dataSets.push_back({QStringLiteral("frxStudyComponent"), QStringLiteral("Study")});
    FrBand& band = b.band(FrBandKind::MasterData, QStringLiteral("MD"), 0, 100,
                          QStringLiteral("frxStudyComponent"));
    FrObject& memo =
        TemplateBuilder::memo(band, QStringLiteral("Diagnosis"), QStringLiteral("[ignored]"));
    memo.dataSet = QStringLiteral("Study");
    memo.dataField = QStringLiteral("诊断");
    FrObject picture;
    picture.kind = FrObjectKind::Picture;
    picture.name = QStringLiteral("Image");
    picture.dataSet = QStringLiteral("Study");
    picture.dataField = QStringLiteral("图像");
    picture.width = picture.height = 50;
    band.objects.push_back(picture);
    // The same FrObject is reused. push_back stores copies, so each change below produces a
    // separate object in the band.
    picture.name = QStringLiteral("Empty");
    // With no field, the picture is still expected to be prepared, but with a null image.
    picture.dataField.clear();
    band.objects.push_back(picture);
    picture.name = QStringLiteral("Hidden");
    // An invisible picture is expected to be left out of the prepared pages entirely.
    picture.visible = false;
    band.objects.push_back(picture);

    FrReportData data;
    data.dataSets.push_back(ds);
    const FrPreparedReport report = FrLayout::prepare(b.get(), data);
    EXPECT_EQ(textOf(report, QStringLiteral("Diagnosis")), QStringLiteral("未见异常"));
    const auto image = named(report, QStringLiteral("Image"));
    ASSERT_EQ(image.size(), 1u);
    EXPECT_EQ(image[0]->picture.size(), QSize(4, 3));
    ASSERT_EQ(named(report, QStringLiteral("Empty")).size(), 1u);
    EXPECT_TRUE(named(report, QStringLiteral("Empty"))[0]->picture.isNull());
    EXPECT_TRUE(named(report, QStringLiteral("Hidden")).empty());
}

// ---- master-detail over 100 rows ------------------------------------------------------------

struct MasterDetail
{
    // Template with title, page header, one group, master and detail data, the detail footer, the
    // group footer, the master footer and the page footer.
    FrTemplate templ;
    // Two data sets: 100 item rows and 2 detail rows.
    FrReportData data;
    // Height shared by the master, detail and footer bands. The page-break check uses it as the
    // size of the next band that did not fit.
    double rowHeight = 20;
};

// Builds the shared master-detail fixture. RowSelection changes its Master band, so each use takes
// a fresh copy.
MasterDetail masterDetail()
{
    MasterDetail md;
    TemplateBuilder b;
    FrBand& title = b.band(FrBandKind::ReportTitle, QStringLiteral("Title"), 0, 40);
    TemplateBuilder::memo(title, QStringLiteral("TitleText"), QStringLiteral("检查清单"));
    // Page number and page count appear in both the header and the footer, so both must be known
    // on every page.
    FrBand& header = b.band(FrBandKind::PageHeader, QStringLiteral("PH"), 50, 24);
    TemplateBuilder::memo(header, QStringLiteral("PageNo"),
                          QStringLiteral("第[Page#]页 共[TotalPages#]页"));
    FrBand& group = b.band(FrBandKind::GroupHeader, QStringLiteral("GH"), 100, 20);
    // A new group starts whenever this field's value changes between master rows.
    group.condition = QStringLiteral("<Items.\"组\">");
    TemplateBuilder::memo(group, QStringLiteral("GroupName"), QStringLiteral("[Items.\"组\"]组"));
    FrBand& master =
        b.band(FrBandKind::MasterData, QStringLiteral("Master"), 130, 20, QStringLiteral("Items"));
    TemplateBuilder::memo(master, QStringLiteral("Row"), QStringLiteral("[Items.\"序号\"]"));
    // Shares the Row memo's top but sits to its right at 320 px. It prints the master's line
    // number, which the test expects to be 42 on the 42nd row.
    TemplateBuilder::memo(master, QStringLiteral("RowLine"), QStringLiteral("[Line]"), 320, 0, 80);
    FrBand& detail =
        b.band(FrBandKind::DetailData, QStringLiteral("Detail"), 160, 20, QStringLiteral("Parts"));
    // The detail data set has no filter, so each master row prints both detail rows.
    TemplateBuilder::memo(detail, QStringLiteral("Part"),
                          QStringLiteral("[Items.\"序号\"]-[Parts.\"部位\"]"), 40);
    // The first footer below the detail closes the detail, the next one the master.
    FrBand& detailFooter = b.band(FrBandKind::Footer, QStringLiteral("DF"), 180, 20);
    // Expected to read "2/n" for master row n, which shows that COUNT over the detail starts again
    // for each master row.
    TemplateBuilder::memo(detailFooter, QStringLiteral("PartCount"),
                          QStringLiteral("[COUNT(Detail)]/[Items.\"序号\"]"), 40);
    FrBand& groupFooter = b.band(FrBandKind::GroupFooter, QStringLiteral("GF"), 190, 20);
    TemplateBuilder::memo(groupFooter, QStringLiteral("GroupSum"),
                          QStringLiteral("[SUM(<Items.\"金额\">, Master)]/[COUNT(Master)]/"
                                         "[MAX(<Items.\"金额\">)]/[Items.\"组\"]"));
    FrBand& footer = b.band(FrBandKind::Footer, QStringLiteral("F"), 220, 20);
    TemplateBuilder::memo(footer, QStringLiteral("Total"),
                          QStringLiteral("[SUM(<Items.\"金额\">, Master)]/[COUNT(Master)]/"
                                         "[AVG(<Items.\"金额\">, Master) #n%2.2f]"));
    FrBand& pageFooter = b.band(FrBandKind::PageFooter, QStringLiteral("PF"), 300, 20);
    TemplateBuilder::memo(pageFooter, QStringLiteral("Folio"),
                          QStringLiteral("[Page#]/[TotalPages#]"));
    md.templ = b.get();

    auto items = std::make_shared<FrDataSet>(
        QStringLiteral("Items"),
        QStringList{QStringLiteral("序号"), QStringLiteral("组"), QStringLiteral("金额")});
    // Row i has amount 2i and group G((i - 1) / 15). For example, i = 16 goes to G1 and i = 100
    // goes to G6, giving seven groups of which the last holds rows 91 to 100.
    for (int i = 1; i <= 100; ++i)
        items->addRow({i, QStringLiteral("G%1").arg((i - 1) / 15), i * 2});
    auto parts =
        std::make_shared<FrDataSet>(QStringLiteral("Parts"), QStringList{QStringLiteral("部位")});
    parts->addRow({QStringLiteral("肝")});
    parts->addRow({QStringLiteral("胆")});
    md.data.dataSets = {items, parts};
    return md;
}

TEST(FrLayoutBands, MasterDetailBreaksPagesAndNumbersThem)
{
    const MasterDetail md = masterDetail();
    const FrPreparedReport report = FrLayout::prepare(md.templ, md.data);
    const int pages = int(report.pages.size());
    // At least three pages are needed so that middle pages, with neither the title nor the last
    // row, are also checked.
    ASSERT_GE(pages, 3);

    // Every master row once, in order, each followed by its two detail rows.
    QStringList rows, parts, partCounts;
    for (const FrObject* o : named(report, QStringLiteral("Row")))
        rows << o->text;
    for (const FrObject* o : named(report, QStringLiteral("Part")))
        parts << o->text;
    for (const FrObject* o : named(report, QStringLiteral("PartCount")))
        partCounts << o->text;
    ASSERT_EQ(rows.size(), 100);
    ASSERT_EQ(parts.size(), 200);
    ASSERT_EQ(partCounts.size(), 100);
    // Detail rows interleave with their master in print order, so detail rows 2i and 2i+1 belong
    // to master row i + 1.
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(rows[i], QString::number(i + 1));
        EXPECT_EQ(parts[2 * i], QStringLiteral("%1-肝").arg(i + 1));
        EXPECT_EQ(parts[2 * i + 1], QStringLiteral("%1-胆").arg(i + 1));
        EXPECT_EQ(partCounts[i], QStringLiteral("2/%1").arg(i + 1));
    }
    EXPECT_EQ(named(report, QStringLiteral("RowLine"))[41]->text, QStringLiteral("42"));

    // The test assumes the default page is 297 mm tall with 10 mm margins. The flow limit also
    // leaves 20 px at the bottom for the page footer.
    const double top = 10 * kMm, limit = (297 - 10) * kMm - 20; // page footer reserved
    for (int p = 0; p < pages; ++p) {
        const FrPreparedPage& page = report.pages[size_t(p)];
        SCOPED_TRACE(p);
        ASSERT_EQ(named(page, QStringLiteral("PageNo")).size(), 1u);
        EXPECT_EQ(named(page, QStringLiteral("PageNo"))[0]->text,
                  QStringLiteral("第%1页 共%2页").arg(p + 1).arg(pages));
        ASSERT_EQ(named(page, QStringLiteral("Folio")).size(), 1u);
        const FrObject& folio = *named(page, QStringLiteral("Folio"))[0];
        EXPECT_EQ(folio.text, QStringLiteral("%1/%2").arg(p + 1).arg(pages));
        // The page footer is pinned to the bottom of the printable area, right under the flow
        // limit.
        EXPECT_NEAR(folio.top, (297 - 10) * kMm - 20, 0.01);
        // The report title prints only on the first page.
        EXPECT_EQ(named(page, QStringLiteral("TitleText")).size(), p == 0 ? 1u : 0u);

        // Flow items stay in the printable area, one below the other.
        double lowest = top, previousTop = -1;
        for (const FrObject& o : page.items) {
            // Folio sits outside the flow, below the limit. RowLine shares its row's top, so it
            // would break the strictly increasing check.
            if (o.name == QLatin1String("Folio") || o.name == QLatin1String("RowLine"))
                continue;
            EXPECT_GE(o.top, top - 0.01);
            EXPECT_LE(o.top + o.height, limit + 0.01) << o.name.toStdString();
            // Each remaining flow band holds one memo at top 0, so strictly increasing tops mean
            // the bands never overlap and follow print order.
            EXPECT_GT(o.top, previousTop) << o.name.toStdString();
            previousTop = o.top;
            lowest = std::max(lowest, o.top + o.height);
        }
        // A page ends only when the next band (20 px) no longer fits.
        if (p + 1 < pages) {
            // A page other than the last must be too full for one more 20 px band, so no page
            // breaks early.
            EXPECT_GT(lowest + md.rowHeight, limit + 0.01);
        }
        // The first item starts at or inside the left margin.
        EXPECT_LE(page.items.front().left, 10 * kMm + 0.01);
    }

    // Per group (15 rows each, the last one 10) and for the whole run.
    const auto groupSums = named(report, QStringLiteral("GroupSum"));
    // Seven group footers: six groups of 15 rows and one of 10.
    ASSERT_EQ(groupSums.size(), 7u);
    for (int g = 0; g < 7; ++g) {
        int sum = 0, count = 0, max = 0;
        // Recomputes the expected text. For g = 6, rows 91 to 100 give a sum of 2 × 955 = 1910, a
        // count of 10 and a maximum of 200, so the text is "1910/10/200/G6".
        for (int i = g * 15 + 1; i <= std::min(100, g * 15 + 15); ++i, ++count)
            sum += i * 2, max = i * 2;
        EXPECT_EQ(groupSums[size_t(g)]->text,
                  QStringLiteral("%1/%2/%3/G%4").arg(sum).arg(count).arg(max).arg(g));
    }
    EXPECT_EQ(named(report, QStringLiteral("GroupName")).size(), 7u);
    // The sum over all rows is 2 × 5050 = 10100 across 100 rows, so the average is 101.00.
    EXPECT_EQ(textOf(report, QStringLiteral("Total")), QStringLiteral("10100/100/101.00"));
    EXPECT_TRUE(report.warnings.isEmpty()) << report.warnings.join(QLatin1Char('\n')).toStdString();
}

TEST(FrLayoutBands, RowSelection)
{
    struct Case
    {
        const char* what;
        QString dataSet;
        int rowCount;
        QString filter;
        int printed;
        bool warns;
    };
    // "Every row" prints all 100. The filter keeps amounts 2i divisible by 20, which are the 10
    // rows where i is a multiple of 10. A filter that does not parse prints everything and warns.
    // RowCount without a data set prints that many rows. A named data set that is not supplied
    // prints none and warns, whatever its RowCount.
    const Case cases[] = {
        {"every row", QStringLiteral("Items"), 0, {}, 100, false},
        {"filtered", QStringLiteral("Items"), 0, QStringLiteral("<Items.\"金额\"> mod 20 = 0"), 10,
         false},
        {"filter that is no expression prints all", QStringLiteral("Items"), 0,
         QStringLiteral("(("), 100, true},
        {"RowCount without data", {}, 3, {}, 3, false},
        {"data set not supplied", QStringLiteral("Missing"), 5, {}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh fixture for each case, because only the Master band is changed.
        MasterDetail md = masterDetail();
        for (FrBand& band : md.templ.pages[0].bands) {
            if (band.name == QLatin1String("Master")) {
                band.dataSet = c.dataSet;
                band.rowCount = c.rowCount;
                band.filter = c.filter;
            }
        }
        const FrPreparedReport report = FrLayout::prepare(md.templ, md.data);
        EXPECT_EQ(int(named(report, QStringLiteral("Row")).size()), c.printed);
        EXPECT_EQ(!report.warnings.isEmpty(), c.warns)
            << report.warnings.join(QLatin1Char('\n')).toStdString();
    }
}

TEST(FrLayoutBands, PageObjectsChildBandsAndInvisibleBands)
{
    TemplateBuilder b;
    // Margins in millimetres. Page objects are expected at margin × kMm plus their own offset, in
    // pixels.
    b.page().leftMargin = 20;
    b.page().topMargin = 15;
    FrObject logo;
    logo.kind = FrObjectKind::Picture;
    logo.name = QStringLiteral("Logo");
    logo.left = 5;
    logo.top = 7;
    logo.width = logo.height = 30;
    // A page object, not part of any band. The test expects it only once in the whole two-page
    // report.
    b.page().objects.push_back(logo);
    FrBand& master = b.band(FrBandKind::MasterData, QStringLiteral("MD"), 0, 400);
    master.rowCount = 3;
    // Names the child band printed right after each master row.
    master.child = QStringLiteral("Extra");
    TemplateBuilder::memo(master, QStringLiteral("Row"), QStringLiteral("[Line]"));
    FrBand& child = b.band(FrBandKind::Child, QStringLiteral("Extra"), 500, 30);
    // The child's [Line] is expected to equal its master's line, giving 1, 2 and 3.
    TemplateBuilder::memo(child, QStringLiteral("ChildText"), QStringLiteral("附[Line]"));
    FrBand& hidden = b.band(FrBandKind::ReportSummary, QStringLiteral("Sum"), 600, 30);
    // The invisible summary band and its memo are expected not to be prepared.
    hidden.visible = false;
    TemplateBuilder::memo(hidden, QStringLiteral("Hidden"), QStringLiteral("x"));

    // No data at all, so rowCount alone drives the master band.
    const FrPreparedReport report = FrLayout::prepare(b.get(), {});
    ASSERT_EQ(report.pages.size(), 2u);
    const auto logos = named(report, QStringLiteral("Logo"));
    ASSERT_EQ(logos.size(), 1u);
    EXPECT_NEAR(logos[0]->left, 20 * kMm + 5, 0.01);
    EXPECT_NEAR(logos[0]->top, 15 * kMm + 7, 0.01);
    const auto rows = named(report, QStringLiteral("Row"));
    const auto children = named(report, QStringLiteral("ChildText"));
    ASSERT_EQ(children.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(children[i]->text, QStringLiteral("附%1").arg(i + 1));
        // Each child starts exactly at its master's top plus the master's height of 400.
        EXPECT_NEAR(children[i]->top, rows[i]->top + 400, 0.01);
    }
    EXPECT_TRUE(named(report, QStringLiteral("Hidden")).empty());
}

// ---- stretching ------------------------------------------------------------------------------

QString findings(int lines)
{
    QStringList out;
    for (int i = 1; i <= lines; ++i)
        out << QStringLiteral("第%1行：肝脏大小形态正常，包膜光滑，实质回声均匀，血管走向清晰。")
                   .arg(i);
    return out.join(QStringLiteral("\r\n"));
}

TEST(FrLayoutStretch, AStretchingMemoGrowsItsBandAndPushesWhatFollows)
{
    TemplateBuilder b;
    FrBand& band = b.band(FrBandKind::MasterData, QStringLiteral("MD"), 0, 60);
    band.rowCount = 1;
    // The band may grow with its contents. Without this the memo's growth could not move the
    // band's other objects or the bands that follow.
    band.stretched = true;
    FrObject& text =
        TemplateBuilder::memo(band, QStringLiteral("Findings"), findings(8), 0, 10, 400, 20);
    // The memo takes the height its text actually needs.
    text.stretchMode = FrStretchMode::ActualHeight;
    // Starts at 35, below the stretching memo's bottom at 30, so it is expected to move down by
    // the memo's growth.
    TemplateBuilder::memo(band, QStringLiteral("Below"), QStringLiteral("诊断"), 0, 35, 400, 20);
    FrObject& fixed = TemplateBuilder::memo(band, QStringLiteral("Fixed"), QStringLiteral("签名"),
                                            0, 35, 400, 20);
    // Same place as "Below", but marked not to shift, so it keeps its top of 35.
    fixed.attributes.insert(QStringLiteral("ShiftMode"), QStringLiteral("smDontShift"));
    FrObject& side = TemplateBuilder::memo(band, QStringLiteral("Side"), QString(), 500, 0, 10, 10);
    // An empty memo stretched to the band's final height, which is 60 plus the growth.
    side.stretchMode = FrStretchMode::MaxHeight;
    FrBand& after = b.band(FrBandKind::ReportSummary, QStringLiteral("Sum"), 100, 20);
    TemplateBuilder::memo(after, QStringLiteral("After"), QStringLiteral("完"));

    const FrPreparedReport report = FrLayout::prepare(b.get(), {});
    ASSERT_EQ(report.pages.size(), 1u);
    const FrObject& grown = *named(report, QStringLiteral("Findings"))[0];
    // Measures the prepared memo's text the same way as the layout. The growth is this height
    // minus the designed 20.
    const double needed = FrTextLayout(grown).neededHeight();
    EXPECT_GT(needed, 8 * 13.0);
    EXPECT_NEAR(grown.height, needed, 0.01);
    const double growth = needed - 20;
    // The band starts at the top margin because it is the first band on the page.
    const double bandTop = 10 * kMm;
    EXPECT_NEAR(named(report, QStringLiteral("Below"))[0]->top, bandTop + 35 + growth, 0.01);
    EXPECT_NEAR(named(report, QStringLiteral("Fixed"))[0]->top, bandTop + 35, 0.01);
    EXPECT_NEAR(named(report, QStringLiteral("Side"))[0]->height, 60 + growth, 0.01);
    EXPECT_NEAR(named(report, QStringLiteral("After"))[0]->top, bandTop + 60 + growth, 0.01);
}

TEST(FrLayoutStretch, AMemoTallerThanAPageIsSplitAtLineBoundaries)
{
    TemplateBuilder b;
    FrBand& header = b.band(FrBandKind::PageHeader, QStringLiteral("PH"), 0, 30);
    TemplateBuilder::memo(header, QStringLiteral("Head"), QStringLiteral("[Page#]"));
    FrBand& intro = b.band(FrBandKind::ReportTitle, QStringLiteral("T"), 10, 300);
    TemplateBuilder::memo(intro, QStringLiteral("Intro"), QStringLiteral("超声检查报告"));
    FrBand& band = b.band(FrBandKind::MasterData, QStringLiteral("MD"), 50, 40);
    band.rowCount = 1;
    band.stretched = true;
    // 150 lines are far more than one page can hold, so the memo must be split across pages.
    const QString text = findings(150);
    FrObject& memo = TemplateBuilder::memo(band, QStringLiteral("Findings"), text, 0, 0, 600, 40);
    memo.stretchMode = FrStretchMode::ActualHeight;
    memo.frame.sides = FrFrameLeft | FrFrameRight;
    TemplateBuilder::memo(band, QStringLiteral("Sign"), QStringLiteral("医师签名"), 0, 40, 200, 20);

    const FrPreparedReport report = FrLayout::prepare(b.get(), {});
    ASSERT_GE(report.pages.size(), 3u);
    const auto parts = named(report, QStringLiteral("Findings"));
    // Exactly one piece of the memo per page.
    ASSERT_EQ(parts.size(), report.pages.size());
    QStringList joined;
    const double limit = (297 - 10) * kMm;
    for (size_t p = 0; p < report.pages.size(); ++p) {
        const FrObject& part = *named(report.pages[p], QStringLiteral("Findings"))[0];
        joined << part.text;
        EXPECT_LE(part.top + part.height, limit + 0.01);
        // Each piece is expected to start below the 30 px page header that every page prints.
        EXPECT_GE(part.top, 10 * kMm + 30 - 0.01); // below the page header
        if (p + 1 < report.pages.size()) {
            // Cut at the page's bottom, after the last line that fits.
            const double needed = FrTextLayout(part).neededHeight();
            EXPECT_NEAR(part.top + part.height, limit, 0.01);
            EXPECT_LE(needed, part.height + 0.01);
            // The piece holds its text but leaves less than 16 px unused, so no further line would
            // have fit.
            EXPECT_GT(needed + 16, part.height);
        }
        EXPECT_EQ(named(report.pages[p], QStringLiteral("Head"))[0]->text, QString::number(p + 1));
    }
    // Rejoining the pieces with CRLF gives back the source text, so the split falls between lines
    // and drops or repeats nothing.
    EXPECT_EQ(joined.join(QStringLiteral("\r\n")), text);
    // The band's other objects follow the end of the text on the last page.
    const auto sign = named(report, QStringLiteral("Sign"));
    ASSERT_EQ(sign.size(), 1u);
    EXPECT_TRUE(named(report.pages.back(), QStringLiteral("Sign")).size() == 1);
    // The signature memo, designed below the findings, ends up under the last piece.
    EXPECT_GE(sign[0]->top, parts.back()->top + parts.back()->height - 0.01);
    // The title does not fit above the findings' start; the findings start below it on page 1.
    EXPECT_EQ(named(report.pages[0], QStringLiteral("Findings")).size(), 1u);
}

TEST(FrLayoutStretch, KeepTogetherMovesARowWithItsDetailsToTheNextPage)
{
    TemplateBuilder b;
    // Six rows and their details fill 900 px; the seventh row's last detail does not fit.
    FrBand& master = b.band(FrBandKind::MasterData, QStringLiteral("MD"), 0, 60);
    master.rowCount = 8;
    // A master row and its details must print on the same page.
    master.keepTogether = true;
    TemplateBuilder::memo(master, QStringLiteral("Row"), QStringLiteral("[Line]"));
    FrBand& detail = b.band(FrBandKind::DetailData, QStringLiteral("DD"), 10, 30);
    // Three detail rows per master row, each 30 px high.
    detail.rowCount = 3;
    TemplateBuilder::memo(detail, QStringLiteral("Part"), QStringLiteral("[Line]"));

    const FrPreparedReport report = FrLayout::prepare(b.get(), {});
    ASSERT_EQ(named(report, QStringLiteral("Row")).size(), 8u);
    ASSERT_EQ(named(report, QStringLiteral("Part")).size(), 24u);
    EXPECT_EQ(named(report.pages[0], QStringLiteral("Row")).size(), 6u);
    for (size_t p = 0; p < report.pages.size(); ++p) {
        // Each page holds whole rows: a master and its three details.
        EXPECT_EQ(named(report.pages[p], QStringLiteral("Part")).size(),
                  3 * named(report.pages[p], QStringLiteral("Row")).size());
    }
}

TEST(FrLayoutStretch, KeepTogetherOnAGroupHeaderMovesTheWholeGroup)
{
    auto items =
        std::make_shared<FrDataSet>(QStringLiteral("Items"), QStringList{QStringLiteral("组")});
    // Group of row i is i / 5, giving eight groups of five rows.
    for (int i = 0; i < 40; ++i)
        items->addRow({i / 5});
    FrReportData data;
    data.dataSets.push_back(items);
    // Runs with and without keep-together, so the same data shows both behaviours.
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep);
        TemplateBuilder b;
        // A group is 20 + 5 * 30 + 20 = 190 px: five fill 950 of the page's 1047.
        FrBand& header = b.band(FrBandKind::GroupHeader, QStringLiteral("GH"), 0, 20);
        // A condition without angle brackets, unlike the fixture's, is also expected to work.
        header.condition = QStringLiteral("Items.\"组\"");
        header.keepTogether = keep;
        TemplateBuilder::memo(header, QStringLiteral("Head"), QStringLiteral("[Items.\"组\"]"));
        FrBand& master =
            b.band(FrBandKind::MasterData, QStringLiteral("MD"), 30, 30, QStringLiteral("Items"));
        TemplateBuilder::memo(master, QStringLiteral("Row"), QStringLiteral("[Items.\"组\"]"));
        FrBand& footer = b.band(FrBandKind::GroupFooter, QStringLiteral("GF"), 70, 20);
        // "k:5" is expected for every group, so COUNT(MD) restarts with each group footer.
        TemplateBuilder::memo(footer, QStringLiteral("Foot"),
                              QStringLiteral("[Items.\"组\"]:[COUNT(MD)]"));

        const FrPreparedReport report = FrLayout::prepare(b.get(), data);
        ASSERT_EQ(named(report, QStringLiteral("Row")).size(), 40u);
        QStringList feet;
        for (const FrObject* o : named(report, QStringLiteral("Foot")))
            feet << o->text;
        EXPECT_EQ(feet.join(QLatin1Char(' ')), QStringLiteral("0:5 1:5 2:5 3:5 4:5 5:5 6:5 7:5"));
        bool split = false;
        for (const FrPreparedPage& page : report.pages) {
            // Counts the rows of each group on this page. Any count other than 5 means the group
            // was split across pages.
            std::map<QString, int> rowsOfGroup;
            for (const FrObject* o : named(page, QStringLiteral("Row")))
                ++rowsOfGroup[o->text];
            for (const auto& [group, count] : rowsOfGroup)
                split |= count != 5;
        }
        // With keep-together no group is split. Without it at least one is, given 190 px groups on
        // a page that holds just over five.
        EXPECT_EQ(split, !keep);
        if (keep) {
            // With keep-together the first page holds exactly five whole groups.
            EXPECT_EQ(named(report.pages[0], QStringLiteral("Head")).size(), 5u);
        }
    }
}

TEST(FrLayoutBands, DetailFilterLinksRowsToTheirMaster)
{
    auto studies =
        std::make_shared<FrDataSet>(QStringLiteral("Studies"), QStringList{QStringLiteral("ID")});
    auto images = std::make_shared<FrDataSet>(
        QStringLiteral("Images"), QStringList{QStringLiteral("StudyID"), QStringLiteral("File")});
    for (int i = 1; i <= 4; ++i)
        studies->addRow({i});
    // Study 1 has one image, study 3 has two, and studies 2 and 4 have none.
    images->addRow({1, QStringLiteral("a")});
    images->addRow({3, QStringLiteral("b")});
    images->addRow({3, QStringLiteral("c")});
    FrReportData data;
    data.dataSets = {studies, images};
    struct Case
    {
        bool printIfEmpty;
        QString detailData;
        QString expected;
    };
    const Case cases[] = {
        {false, QStringLiteral("Images"), QStringLiteral("1 1a1 3 3b1 3c2")},
        {true, QStringLiteral("Images"), QStringLiteral("1 1a1 2 3 3b1 3c2 4")},
        // A detail over data the program does not supply hides no master.
        {false, QStringLiteral("Missing"), QStringLiteral("1 2 3 4")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        TemplateBuilder b;
        FrBand& master =
            b.band(FrBandKind::MasterData, QStringLiteral("MD"), 0, 20, QStringLiteral("Studies"));
        master.printIfDetailEmpty = c.printIfEmpty;
        TemplateBuilder::memo(master, QStringLiteral("Study"), QStringLiteral("[Studies.\"ID\"]"));
        FrBand& detail = b.band(FrBandKind::DetailData, QStringLiteral("DD"), 30, 20, c.detailData);
        // The filter compares each detail row against the current master row's field, which links
        // details to their master.
        detail.filter = QStringLiteral("<Images.\"StudyID\"> = <Studies.\"ID\">");
        TemplateBuilder::memo(detail, QStringLiteral("Image"),
                              QStringLiteral("[Studies.\"ID\"][Images.\"File\"][Line]"));
        const FrPreparedReport report = FrLayout::prepare(b.get(), data);
        // Collects every item on the first page in print order, masters and details together.
        QStringList printed;
        for (const FrObject& o : report.pages.at(0).items)
            printed << o.text;
        EXPECT_EQ(printed.join(QLatin1Char(' ')), c.expected);
    }
}

// ---- from a template file -------------------------------------------------------------------

TEST(FrLayoutFromFile, ATemplateReadFromFr3TextPreparesWithItsData)
{
    // Report text as FrReader would read from a file. The &#34;, &#60; and &#62; entities stand
    // for a double quote and angle brackets inside attribute values. Datasets maps the band's data
    // set name to the alias that expressions use.
    const QByteArray fr3 = R"(<?xml version="1.0" encoding="utf-8" standalone="no"?>
<TfrxReport Version="5.3.14">
  <Datasets><item DataSet="frxDBStudy" DataSetName="检查"/></Datasets>
  <Variables><item Name="医院" Value="'市医院'"/></Variables>
  <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297" LeftMargin="10" RightMargin="10" TopMargin="10" BottomMargin="10" Font.Name="宋体" Font.Height="-13">
    <TfrxPageHeader Name="PH" Height="30" Top="10" Width="718">
      <TfrxMemoView Name="Hospital" Width="718" Height="24" HAlign="haCenter" Text="[医院]超声检查报告"/>
    </TfrxPageHeader>
    <TfrxMasterData Name="MD" Height="60" Top="60" Width="718" DataSet="frxDBStudy" Stretched="True" Child="More">
      <TfrxMemoView Name="Patient" Width="300" Height="20" DataSet="frxDBStudy" DataField="姓名"/>
      <TfrxMemoView Name="Findings" Top="20" Width="300" Height="20" StretchMode="smActualHeight" Text="[检查.&#34;所见&#34;]"/>
      <TfrxMemoView Name="Shifted" Top="40" Width="300" Height="20" Text="提示"/>
      <TfrxMemoView Name="Pinned" Top="40" Width="300" Height="20" ShiftMode="smDontShift" Text="签名"/>
      <TfrxMemoView Name="Hidden" Left="400" Width="100" Height="20" Visible="False" Text="x"/>
    </TfrxMasterData>
    <TfrxChild Name="More" Height="20" Top="130" Width="718">
      <TfrxMemoView Name="Fee" Width="300" Height="20" Text="[&#60;检查.&#34;费用&#34;&#62; #n%2.2f] 元"/>
    </TfrxChild>
    <TfrxReportSummary Name="RS" Height="20" Top="200" Width="718">
      <TfrxMemoView Name="Total" Width="300" Height="20" Text="共[COUNT(MD)]人 [SUM(&#60;检查.&#34;费用&#34;&#62;, MD)]元"/>
    </TfrxReportSummary>
    <TfrxPageFooter Name="PF" Height="20" Top="300" Width="718">
      <TfrxMemoView Name="Folio" Width="300" Height="20" Text="[Page#]/[TotalPages#]"/>
    </TfrxPageFooter>
  </TfrxReportPage>
</TfrxReport>)";
    // The base directory and file name are passed along with the text. A null report means reading
    // failed, with the reason in read.error.
    const FrReader::Result read = FrReader::read(fr3, QDir::tempPath(), QStringLiteral("t.fr3"));
    ASSERT_TRUE(read.report) << read.error.toStdString();

    auto ds = std::make_shared<FrDataSet>(
        QStringLiteral("检查"),
        QStringList{QStringLiteral("姓名"), QStringLiteral("所见"), QStringLiteral("费用")});
    ds->addRow({QStringLiteral("张三"), findings(3), 120.5});
    ds->addRow({QStringLiteral("李四"), QStringLiteral("未见异常"), 80});
    FrReportData data;
    data.dataSets.push_back(ds);
    const FrPreparedReport report = FrLayout::prepare(*read.report, data);
    // No warnings are expected: every field, variable and band name used in the text resolves.
    EXPECT_TRUE(report.warnings.isEmpty()) << report.warnings.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(report.pages.size(), 1u);
    auto texts = [&](const QString& name) {
        QStringList out;
        for (const FrObject* o : named(report, name))
            out << o->text;
        return out.join(QLatin1Char('|'));
    };
    EXPECT_EQ(texts(QStringLiteral("Hospital")), QStringLiteral("市医院超声检查报告"));
    EXPECT_EQ(texts(QStringLiteral("Patient")), QStringLiteral("张三|李四"));
    // The child band repeats after each master row and formats its own row's fee.
    EXPECT_EQ(texts(QStringLiteral("Fee")), QStringLiteral("120.50 元|80.00 元"));
    // Two rows, and 120.5 + 80 = 200.5.
    EXPECT_EQ(texts(QStringLiteral("Total")), QStringLiteral("共2人 200.5元"));
    EXPECT_EQ(texts(QStringLiteral("Folio")), QStringLiteral("1/1"));
    EXPECT_TRUE(named(report, QStringLiteral("Hidden")).empty());

    const FrObject& first = *named(report, QStringLiteral("Findings"))[0];
    // Three long lines of findings need far more than the designed 20 px.
    const double grown = first.height - 20;
    EXPECT_GT(grown, 20);
    // Shifted moves down by the growth, while Pinned, marked not to shift, keeps its designed
    // place.
    EXPECT_NEAR(named(report, QStringLiteral("Shifted"))[0]->top, first.top + 20 + grown, 0.01);
    EXPECT_NEAR(named(report, QStringLiteral("Pinned"))[0]->top, first.top + 20, 0.01);
    // The second master row starts right after the first row's 20 px child band.
    EXPECT_NEAR(named(report, QStringLiteral("Patient"))[1]->top,
                named(report, QStringLiteral("Fee"))[0]->top + 20, 0.01);
}

// ---- bad input -----------------------------------------------------------------------------

TEST(FrLayoutRobustness, AnyTextPreparesAndPaints)
{
    // Each entry probes a different kind of input: unclosed brackets, empty or bad calls,
    // out-of-range arguments, bad inline formats, deep nesting and long operator chains, huge
    // numbers, HTML-like tags with odd entities, a 20000-character text, 64-bit minimum division,
    // and NaN arguments.
    const QStringList texts = {
        QStringLiteral("["),
        QStringLiteral("]]]["),
        QStringLiteral("[[[[[[[[[["),
        QStringLiteral("[<a.\""),
        QStringLiteral("[<>]"),
        QStringLiteral("[IIF(]"),
        QStringLiteral("[IIF()]"),
        QStringLiteral("[Copy('a', -5, 99999999999)]"),
        QStringLiteral("[SUM()][COUNT()][SUM(1, NoBand, 3)][AVG('x', MD)]"),
        QStringLiteral("[x #n%999.999f][x #n%][x #d][x #b][1 #n%*.*d][1 #n%5:d]"),
        QStringLiteral("[Format('%s %d %f %e %x %m %z %', 1)]"),
        QStringLiteral(
            "[FormatFloat('', 1)][FormatFloat('#;#;#', 0)][FormatFloat('0E+00', 1e300)]"),
        QStringLiteral("[FormatDateTime('', 1)][FormatDateTime('yyyy', 'x')][StrToInt('x')]"),
        QStringLiteral("[Loop][Self]"),
        QStringLiteral("[") + QString(5000, QLatin1Char('(')) + QStringLiteral("1]"),
        QStringLiteral("[") + QString(3000, QLatin1Char('-')) + QStringLiteral("1]"),
        QStringLiteral("[1e999999][99999999999999999999999][$FFFFFFFFFFFFFFFFFFFF][#1114112]"),
        QStringLiteral(
            "<b><i><u><font "
            "color=\"nonsense\">x</b></i></u></font></font><br/><br>&#0;&#99999999;&bogus;"),
        QStringLiteral(
            "[IntToStr(1e300)][Round(1e300)][Trunc(-1e300)][Abs(-9223372036854775807 - 1)]"),
        QStringLiteral("[-9223372036854775807 - 1 div -1][(-9223372036854775807 - 1) mod -1]"),
        QString(20000, QChar(0x4E2D)),
        QStringLiteral("[1") + QStringLiteral("+1").repeated(5000) + QStringLiteral("]"),
        QStringLiteral(
            "[Copy('abc', 0/0, 1 / 0)][IntToStr(0/0)][Format('%d|%x', StrToFloat('nan'))]"),
    };
    TemplateBuilder b;
    // Two variables that refer to each other, reached by the [Loop][Self] entry.
    b.get().variables = {{QStringLiteral("Loop"), QStringLiteral("<Self>")},
                         {QStringLiteral("Self"), QStringLiteral("<Loop> + 1")}};
    FrBand& band = b.band(FrBandKind::MasterData, QStringLiteral("MD"), 0, 30);
    band.rowCount = 2;
    band.stretched = true;
    // A filter that does not parse, on the band that holds every memo.
    band.filter = QStringLiteral("[[[");
    // A negative top and a condition over a data set that does not exist.
    FrBand& group = b.band(FrBandKind::GroupHeader, QStringLiteral("G"), -5, 10);
    group.condition = QStringLiteral("<Nothing.\"x\">");
    FrBand& orphanFooter = b.band(FrBandKind::GroupFooter, QStringLiteral("GF1"), 40, 10);
    // A footer whose child names the footer itself.
    orphanFooter.child = QStringLiteral("GF1");
    // A second group footer with no group header of its own.
    b.band(FrBandKind::GroupFooter, QStringLiteral("GF2"), 50, 10);
    for (int i = 0; i < texts.size(); ++i) {
        // Every third memo has zero width. Tops 3 px apart make the memos overlap.
        FrObject& m = TemplateBuilder::memo(band, QStringLiteral("M%1").arg(i), texts[i], 0, i * 3,
                                            i % 3 == 0 ? 0 : 200, 20);
        m.stretchMode = FrStretchMode::ActualHeight;
        // HTML on even memos, 90° rotation when i % 4 is 1, the display format kind cycling
        // through enum values 0 to 3, and a format string cut from the memo's own text.
        m.allowHtmlTags = i % 2 == 0;
        m.rotation = i % 4 == 1 ? 90 : 0;
        m.displayFormat.kind = FrDisplayFormat::Kind(i % 4);
        m.displayFormat.formatStr = texts[i].left(12);
    }
    // NaN left, huge negative top, negative width and huge height, plus a negative font size and
    // huge line gap below.
    FrObject& weird = TemplateBuilder::memo(band, QStringLiteral("Weird"), QStringLiteral("x"),
                                            std::nan(""), -1e308, -50, 1e308);
    weird.font.sizePt = -3;
    weird.gapY = 1e9;
    const FrPreparedReport report = FrLayout::prepare(b.get(), {});
    EXPECT_FALSE(report.pages.empty());
    // Bad input is expected to leave warnings, while preparation still returns pages.
    EXPECT_FALSE(report.warnings.isEmpty());
    for (const FrPreparedPage& page : report.pages)
        EXPECT_FALSE(FrPainter::renderPage(page, 20).isNull());
}

// The value of the row being counted, as the only name there is.
class CurrentValue : public FrExprContext
{
public:
    // Value the next accumulate call sees as "v".
    QVariant value;
    // Fields never resolve, so only names reach the totals.
    std::optional<QVariant> field(const QString&, const QString&) override { return std::nullopt; }
    // Only "v" resolves; every other name is unknown.
    std::optional<QVariant> name(const QString& n) override
    {
        return n == QLatin1String("v") ? std::optional<QVariant>(value) : std::nullopt;
    }
    // Nested aggregates yield an empty value.
    QVariant aggregate(const FrExpression::Node&) override { return {}; }
    // Warnings are dropped; this test checks only totals.
    void warn(const QString&) override {}
};

TEST(FrTotals, EachTotalRunsOverItsBandAndStartsAgainAfterItsFooter)
{
    FrBand data, hidden, footer;
    hidden.visible = false;
    // NaN marks an expectation that is not checked.
    const double skip = std::nan("");
    const struct
    {
        const char* text;
        const FrBand* over;
        // Expected value after the first group and after the second. NaN skips the check.
        double afterFirst, afterSecond;
    } cases[] = {
        {"SUM(v)", &data, 7, 5},        // a text adds nothing
        {"SUM(v, D, 2)", &data, 7, 12}, // running: the footer does not start it again
        {"COUNT(D)", &data, 3, 2},
        {"AVG(v)", &data, skip, 5}, // an empty value is no row of the average
        {"MIN(v)", &data, 3, 5},
        {"MAX(v)", &data, skip, 5},
        {"COUNT(H)", &hidden, 0, 0}, // an invisible band counts only when asked to
        {"COUNT(H, 1)", &hidden, 3, 2},
        {"COUNT(H, 3)", &hidden, 3, 5},
    };
    // Each case's parsed expression is kept alive here, since totals and calls point at its
    // aggregate nodes.
    std::vector<FrExpression> expressions;
    std::vector<const FrExpression::Node*> calls;
    FrTotals totals;
    for (const auto& c : cases) {
        expressions.push_back(FrExpression::parse(QString::fromLatin1(c.text)));
        expressions.back().forEachAggregate([&](FrExpression::Node& call) {
            // Registers the aggregate against the band it runs over and the footer that restarts
            // it.
            totals.add(call, c.over, &footer);
            calls.push_back(&call);
        });
    }
    // Each case text holds exactly one aggregate call.
    ASSERT_EQ(calls.size(), std::size(cases));

    CurrentValue row;
    auto print = [&](const QVariant& v) {
        row.value = v;
        // Every printed row is offered to both bands. COUNT(D) stays at 3 after three prints, so
        // each total only counts rows of its own band.
        totals.accumulate(data, row);
        totals.accumulate(hidden, row);
    };
    auto check = [&](bool first, const char* when) {
        for (size_t i = 0; i < calls.size(); ++i) {
            const double expected = first ? cases[i].afterFirst : cases[i].afterSecond;
            if (!std::isnan(expected)) {
                EXPECT_DOUBLE_EQ(totals.value(*calls[i]).toDouble(), expected)
                    << cases[i].text << ' ' << when;
            }
        }
    };
    // First group: 3, a text, 4. This gives SUM 7, COUNT 3 and MIN 3.
    print(3);
    print(QStringLiteral("x"));
    print(4);
    check(true, "first group");
    // Closing the footer restarts its totals except the running ones. After 5 and an empty value,
    // SUM(v) is 5, the running SUM reaches 12, and AVG is 5 because the empty value is not a row
    // of the average.
    totals.reset(footer);
    print(5);
    print(QVariant());
    check(false, "second group");

    // Back to an earlier state, then a new pass from nothing.
    const FrTotals::State second = totals.state();
    print(100);
    // Restoring undoes the row of 100, so the second group's values must hold again.
    totals.restore(second);
    check(false, "restored");
    // Clears every total, running ones included, so SUM(v) reads 0.
    totals.restart();
    EXPECT_EQ(totals.value(*calls[0]).toDouble(), 0);
    FrExpression::Node unknown;
    // A node that was never registered reads as 0.
    EXPECT_EQ(totals.value(unknown).toLongLong(), 0);
}

} // namespace
