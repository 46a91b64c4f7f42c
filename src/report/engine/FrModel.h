#pragma once

#include <QColor>
#include <QImage>
#include <QMap>
#include <QString>
#include <QStringList>

#include <vector>

// The object model of a report template, as read from a .fr3 file. Geometry is in the
// template's own unit, pixels at 96 dpi (3.77953 px per mm), except the page's paper size and
// margins, which the format gives in millimetres. Every property carries the format's default,
// so a reader only overwrites what a file states. One struct serves every printable object
// kind: a newcomer finds every property in one place, and the layout copies objects freely.

constexpr double kFrPixelsPerMm = 96.0 / 25.4;

// Font.Style bits.
enum FrFontStyle { FrBold = 1, FrItalic = 2, FrUnderline = 4, FrStrikeOut = 8 };
// Frame.Typ bits.
enum FrFrameSide { FrFrameLeft = 1, FrFrameRight = 2, FrFrameTop = 4, FrFrameBottom = 8 };

struct FrFont
{
    QString name = QStringLiteral("Arial");
    double sizePt = 10.0; // Font.Height -13 (pixels at 96 dpi, negative) is 10 pt
    int style = 0;        // FrFontStyle bits
    QColor color = Qt::black;
};

struct FrFrame
{
    enum class Style { Solid, Dash, Dot, DashDot, DashDotDot, Double };
    int sides = 0; // FrFrameSide bits
    QColor color = Qt::black;
    double width = 1.0; // pixels at 96 dpi
    Style style = Style::Solid;
    // Frame.DropShadow: a strip under the right and bottom edges.
    bool dropShadow = false;
    QColor shadowColor = Qt::black;
    double shadowWidth = 4.0;
};

struct FrDisplayFormat
{
    enum class Kind { Text, Numeric, DateTime, Boolean };
    Kind kind = Kind::Text;
    QString formatStr; // Delphi notation: "%2.2n", "#,##0.00", "yyyy-mm-dd", "否,是"
};

enum class FrObjectKind { Memo, Picture, Line, Shape, Chart };
enum class FrHAlign { Left, Right, Center, Block };
enum class FrVAlign { Top, Bottom, Center };
enum class FrStretchMode { DontStretch, ActualHeight, MaxHeight };
enum class FrShapeKind { Rectangle, RoundRectangle, Ellipse, Triangle, Diamond, Diagonal1, Diagonal2 };

// Charts: our own form of TfrxChartView. FastReport's charts keep a binary TeeChart stream
// (a "Chart" attribute with SeriesData children); the reader skips those with a warning and
// reads only an element written in this form:
//
//   <TfrxChartView Name="ChartDoctors" Left="0" Top="40" Width="718" Height="300"
//       ChartType="ctBar"                 ctBar (default) or ctLine
//       DataSetName="frxDBDataset"        rows to aggregate; default: the band's data set
//       Category="&lt;frxDBDataset.&quot;诊断医生&quot;&gt;"   one bar or point per distinct text
//       Aggregate="caCount"               caCount (default), caSum or caAvg of Value
//       Value="&lt;frxDBDataset.&quot;检查费用&quot;&gt;"     expression summed or averaged
//       Scope="csReport"                  csReport (every row, default) or csGroup (the rows
//                                         of the group the band prints, by its Condition)
//       SortOrder="soNone"                soNone (first appearance), soCategory, soValueDesc
//       SeriesColor="11566128"            bars and line, 0x00BBGGRR like every colour
//       ShowValues="True"                 values over the bars and points
//       ValueFormat="%2.1f"               Format notation for those values and the axis
//       Title="..." XAxisTitle="..." YAxisTitle="..."   plain texts, may be empty
//   />
//
// plus the common Font.*, Frame.*, Fill.BackColor and Visible. Category and Value are
// expressions as inside a memo's brackets.
enum class FrChartKind { Bar, Line };
enum class FrChartAggregate { Count, Sum, Avg };
enum class FrChartScope { Report, Group };
enum class FrChartSort { None, Category, ValueDescending };

struct FrChart
{
    FrChartKind kind = FrChartKind::Bar;
    QString category; // expression
    QString value;    // expression; Count does not read it
    FrChartAggregate aggregate = FrChartAggregate::Count;
    FrChartScope scope = FrChartScope::Report;
    FrChartSort sort = FrChartSort::None;
    QColor color = QColor(0x3a, 0x78, 0xc2);
    bool showValues = true;
    QString valueFormat;
    QString title, xAxisTitle, yAxisTitle;

    // The series, filled in by the layout: one value per category.
    QStringList categories;
    std::vector<double> values;
};

struct FrObject
{
    FrObjectKind kind = FrObjectKind::Memo;
    QString className; // as in the file: TfrxMemoView, TfrxSysMemoView, ...
    QString name;
    double left = 0, top = 0, width = 0, height = 0; // relative to the band (or page)
    bool visible = true;
    FrFont font;
    bool parentFont = true; // the reader already resolved the font against the page's
    FrFrame frame;
    QColor fill; // invalid = no fill
    // Fill.Style (or the older BrushStyle): hatched in fillFore over the fill, when not solid.
    Qt::BrushStyle fillStyle = Qt::SolidPattern;
    QColor fillFore = Qt::black;
    QString dataSet;   // DataSet or DataSetName of the object, as written
    QString dataField; // prints this field directly (memo) or loads it (picture)

    // Memo.
    QString text; // Text (or Memo.Text), lines joined with "\r\n"
    FrHAlign hAlign = FrHAlign::Left;
    FrVAlign vAlign = FrVAlign::Top;
    bool wordWrap = true;
    bool autoWidth = false;
    FrStretchMode stretchMode = FrStretchMode::DontStretch;
    double gapX = 2, gapY = 1, lineSpacing = 2;
    bool clipped = true;
    bool allowExpressions = true;
    QString exprOpen = QStringLiteral("["), exprClose = QStringLiteral("]");
    bool allowHtmlTags = false;
    FrDisplayFormat displayFormat;
    bool hideZeros = false;
    double rotation = 0; // degrees; 90, 180 and 270 are drawn, others as 0

    // Picture.
    QImage picture; // embedded (Picture.PropData) or loaded later; null = empty
    QString fileLink;
    bool stretched = true;
    bool keepAspectRatio = true;
    bool center = false;
    bool autoSize = false;
    bool transparent = false;

    // Line.
    bool diagonal = false;
    bool arrowStart = false, arrowEnd = false;

    // Shape.
    FrShapeKind shape = FrShapeKind::Rectangle;
    double curve = 0;

    // Chart (dataSet names its rows).
    FrChart chart;

    // Every attribute of the element as read (decoded text), for properties the layout
    // consults that the fields above do not carry.
    QMap<QString, QString> attributes;
};

enum class FrBandKind {
    ReportTitle,
    ReportSummary,
    PageHeader,
    PageFooter,
    ColumnHeader,
    ColumnFooter,
    Overlay,
    MasterData,
    DetailData,
    SubdetailData,
    Header, // TfrxHeader: attaches to the data band below it
    Footer, // TfrxFooter: attaches to the data band above it
    GroupHeader,
    GroupFooter,
    Child
};

struct FrBand
{
    FrBandKind kind = FrBandKind::MasterData;
    QString className;
    QString name;
    double left = 0, top = 0, width = 0, height = 0; // top orders the bands, nothing more
    bool visible = true;
    QColor fill;
    FrFrame frame;

    // Data bands.
    QString dataSet; // DataSetName, else DataSet, as written
    int rowCount = 0; // print this many times without data when no data set is named
    QString filter;
    bool startNewPage = false;
    bool keepTogether = false;
    bool stretched = false;
    bool printIfDetailEmpty = false;
    // Any band.
    QString child; // name of the TfrxChild band printed after this one
    // Group header.
    QString condition;
    // Page header.
    bool printOnFirstPage = true;

    std::vector<FrObject> objects;
    QMap<QString, QString> attributes;
};

struct FrPage
{
    QString name;
    double paperWidth = 210, paperHeight = 297; // mm
    double leftMargin = 10, rightMargin = 10, topMargin = 10, bottomMargin = 10; // mm
    int paperSize = 9; // Windows paper code: 9 = A4, 13 = B5, 256 = custom
    bool landscape = false;
    FrFont font;
    std::vector<FrBand> bands;     // in file order; the layout orders them by top
    std::vector<FrObject> objects; // placed directly on the page: printed once at its start
    QMap<QString, QString> attributes;
};

struct FrDataSetRef
{
    QString dataSet;     // the component's name
    QString dataSetName; // the alias templates refer to
};

struct FrVariable
{
    QString name;  // a name starting with a blank is a category heading, not a variable
    QString value; // an expression
    bool isCategory() const { return name.startsWith(QLatin1Char(' ')); }
};

struct FrTemplate
{
    QString fileName;
    std::vector<FrPage> pages;
    std::vector<FrDataSetRef> dataSets;
    std::vector<FrVariable> variables;
    QStringList warnings; // what the reader skipped or repaired
    // The root element's attributes (ReportOptions.*, ScriptText.Text, ...), hex blobs aside.
    // Our statistics templates add UswsOrderBy: the Study column their rows must be sorted by
    // for their groups.
    QMap<QString, QString> attributes;
};
