/*
 * Turns the parsed report tree into an FrTemplate, reading attributes into typed fields and
 * recording a warning for anything it cannot use. build first collects data sets and variables:
 * the Datasets and Variables element lists come first, then the root's hex PropData, which only
 * adds entries not already seen. It then reads each report page, splitting a page's children into
 * bands and loose objects. Fonts pass down from page to band to object and apply wherever
 * ParentFont is left true. The typed helpers (number, boolean, color, enumeration…) all report
 * through invalid and warn, which caps m_warnings at kMaxWarnings plus one closing notice.
 */
#include "report/engine/FrReaderModel.h"

#include "report/engine/FrPropData.h"
#include "report/engine/FrReaderPicture.h"
#include "report/engine/FrReaderTree.h"
#include "report/engine/FrReaderValues.h"

#include <QDir>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>

namespace {

// Enough to see what went wrong in a damaged file without the list growing with it.
constexpr int kMaxWarnings = 100;

// Band classes, matched case-insensitively by classKind; readPage reads any tag found here as a
// band, and readBand drops one found nested inside a band.
constexpr std::array<std::pair<const char*, FrBandKind>, 15> kBandClasses = {{
    {"TfrxReportTitle", FrBandKind::ReportTitle},
    {"TfrxReportSummary", FrBandKind::ReportSummary},
    {"TfrxPageHeader", FrBandKind::PageHeader},
    {"TfrxPageFooter", FrBandKind::PageFooter},
    {"TfrxColumnHeader", FrBandKind::ColumnHeader},
    {"TfrxColumnFooter", FrBandKind::ColumnFooter},
    {"TfrxOverlay", FrBandKind::Overlay},
    {"TfrxMasterData", FrBandKind::MasterData},
    {"TfrxDetailData", FrBandKind::DetailData},
    {"TfrxSubdetailData", FrBandKind::SubdetailData},
    {"TfrxHeader", FrBandKind::Header},
    {"TfrxFooter", FrBandKind::Footer},
    {"TfrxGroupHeader", FrBandKind::GroupHeader},
    {"TfrxGroupFooter", FrBandKind::GroupFooter},
    {"TfrxChild", FrBandKind::Child},
}};

// TfrxChartView is not listed here; readObjects accepts it separately, and only when isOwnChart
// holds.
constexpr std::array<std::pair<const char*, FrObjectKind>, 8> kObjectClasses = {{
    {"TfrxMemoView", FrObjectKind::Memo},
    {"TfrxSysMemoView", FrObjectKind::Memo},
    {"TfrxPictureView", FrObjectKind::Picture},
    {"TfrxLineView", FrObjectKind::Line},
    {"TfrxShapeView", FrObjectKind::Shape},
    // Dot-matrix pages: their texts and rules, printed as a page of monospaced text.
    {"TfrxDMPMemoView", FrObjectKind::Memo},
    {"TfrxDMPSysMemoView", FrObjectKind::Memo},
    {"TfrxDMPLineView", FrObjectKind::Line},
}};

// A dot-matrix printer prints 10 characters an inch and 6 lines an inch: 12 pt Courier New
// has that advance, and its lines fit.
void asDotMatrix(FrObject& o)
{
    o.font.name = QStringLiteral("Courier New");
    o.font.sizePt = 12;
    // Keeps only the bold, italic and underline bits, so strike-out and any other style bits are
    // cleared.
    o.font.style &= FrBold | FrItalic | FrUnderline;
    o.font.color = Qt::black;
}

// Linear scan that returns the first matching entry, or nullopt for an unknown tag, so callers can
// test the result directly to mean "is one of these classes".
template <typename T, size_t N>
std::optional<T> classKind(const std::array<std::pair<const char*, T>, N>& table,
                           const QString& tag)
{
    for (const auto& [name, kind] : table)
        if (tag.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return kind;
    return std::nullopt;
}

bool isClassName(const QString& tag)
{
    // A 'T' followed by an upper-case letter: "TfrxMemoView" passes, "Formats" and "Highlight"
    // fail, and a lone "T" fails the size test. readObjects uses this to tell nested objects from
    // sub-elements.
    return tag.size() > 1 && tag.at(0) == QLatin1Char('T') && tag.at(1).isUpper();
}

// Hex blobs stay out of the attribute maps: the model carries what they decode to, and a
// large picture would otherwise be held a second time as text.
QMap<QString, QString> keptAttributes(const FrReaderNode& node)
{
    QMap<QString, QString> kept = node.attributes;
    for (auto it = kept.begin(); it != kept.end();) {
        // Drops "PropData" and every dotted key ending in ".PropData", such as "Picture.PropData";
        // erase returns the following iterator, so no entry is skipped.
        if (it.key() == QLatin1String("PropData") || it.key().endsWith(QLatin1String(".PropData")))
            it = kept.erase(it);
        else
            ++it;
    }
    return kept;
}

QString attribute(const FrReaderNode& node, const char* key)
{
    return node.attributes.value(QLatin1String(key));
}

bool has(const FrReaderNode& node, const char* key)
{
    return node.attributes.contains(QLatin1String(key));
}

// Every line break becomes CRLF, and text without breaks is returned untouched. Order matters:
// "a\rb\nc\r\nd" becomes "a\rb\nc\nd", then "a\nb\nc\nd", then "a\r\nb\r\nc\r\nd". Expanding \n
// first would turn an existing CRLF into \r\r\n.
QString crlfLines(QString text)
{
    if (!text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return text;
}

// DataSetName is the alias the template's expressions use; DataSet names the component.
QString dataSetOf(const FrReaderNode& node)
{
    const QString alias = attribute(node, "DataSetName");
    return alias.isEmpty() ? attribute(node, "DataSet") : alias;
}

// Our charts state their category; FastReport's carry a TeeChart stream and series items.
bool isOwnChart(const FrReaderNode& node)
{
    // All three tests must hold: a Category attribute, no Chart or "Chart.*" attribute, and no
    // child other than Formats. A node with no children passes the last test.
    if (!node.attributes.contains(QStringLiteral("Category")))
        return false;
    for (auto it = node.attributes.cbegin(); it != node.attributes.cend(); ++it)
        if (it.key() == QLatin1String("Chart") || it.key().startsWith(QLatin1String("Chart.")))
            return false;
    for (const auto& child : node.children)
        if (child->tag != QLatin1String("Formats"))
            return false;
    return true;
}

QString described(const FrReaderNode& node)
{
    const QString name = node.name();
    // Just the tag when the node has no name, otherwise the tag followed by the quoted name; used
    // in every warning about a node.
    return name.isEmpty() ? node.tag : QStringLiteral("%1 “%2”").arg(node.tag, name);
}

// ' DataSet="frxDB" DataSetName="病人"' as written in the old PropData lists.
QMap<QString, QString> fragmentAttributes(const QString& fragment)
{
    // Keys start with a letter or underscore and may contain dots; values are any run without a
    // double quote, then XML-unescaped. In a fragment that repeats a key, the later value wins,
    // because QMap::insert replaces.
    const QRegularExpression pair(
        QStringLiteral(R"re(([A-Za-z_][A-Za-z0-9_.]*)\s*=\s*"([^"]*)")re"));
    QMap<QString, QString> out;
    for (auto it = pair.globalMatch(fragment); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out.insert(m.captured(1), FrReaderValues::unescapeXml(m.captured(2)));
    }
    return out;
}

} // namespace

FrReaderModel::FrReaderModel(const QString& baseDir) : m_baseDir(baseDir) {}

// A missing attribute leaves field untouched; a recognised name is cast to E; an unrecognised one
// leaves field untouched and goes to invalid.
template <typename E>
void FrReaderModel::enumeration(const FrReaderNode& node, const char* key, E& field,
                                std::initializer_list<const char*> names)
{
    const auto it = node.attributes.constFind(QLatin1String(key));
    if (it == node.attributes.cend())
        return;
    if (const std::optional<int> v = FrReaderValues::enumValue(it.value(), names))
        field = static_cast<E>(*v);
    else
        invalid(node, key, it.value());
}

// The first kMaxWarnings texts are kept. m_dropped counts the rest, and only the first of those
// appends the notice, so the list never grows past kMaxWarnings + 1 entries.
void FrReaderModel::warn(const QString& text)
{
    if (m_warnings.size() < kMaxWarnings) {
        m_warnings.append(text);
        return;
    }
    if (m_dropped++ == 0)
        m_warnings.append(QStringLiteral("……还有更多警告未列出"));
}

FrTemplate FrReaderModel::build(const FrReaderNode& root)
{
    FrTemplate report;
    report.attributes = keptAttributes(root);
    // Lists are read before any page.
    readRootLists(root, report);
    for (const auto& child : root.children) {
        const QString& tag = child->tag;
        // Datasets and Variables were already handled by readRootLists; TfrxDataPage is skipped
        // without a warning.
        if (tag == QLatin1String("Datasets") || tag == QLatin1String("Variables") ||
            tag == QLatin1String("TfrxDataPage"))
            continue;
        if (tag == QLatin1String("TfrxReportPage")) {
            report.pages.push_back(readPage(*child));
        } else if (tag == QLatin1String("TfrxDMPPage")) {
            // A dot-matrix page is read like a report page, then every loose and band object is
            // forced to the printer font. This runs after font inheritance, so ParentFont makes no
            // difference on these pages.
            FrPage page = readPage(*child);
            for (FrObject& o : page.objects)
                asDotMatrix(o);
            for (FrBand& b : page.bands)
                for (FrObject& o : b.objects)
                    asDotMatrix(o);
            report.pages.push_back(std::move(page));
        } else if (tag == QLatin1String("TfrxDialogPage")) {
            warn(QStringLiteral("跳过对话框页“%1”").arg(child->name()));
        } else {
            skip(*child);
        }
    }
    // A template without pages is still returned; the caller only learns of it through warnings.
    if (report.pages.empty())
        warn(QStringLiteral("报告模板中没有报告页"));
    return report;
}

// Datasets and Variables elements may each appear more than once, and every item is appended
// without de-duplication. A data set's alias falls back to its component name. PropData is read
// last, so its entries can only add names these lists lack.
void FrReaderModel::readRootLists(const FrReaderNode& root, FrTemplate& report)
{
    for (const auto& child : root.children) {
        const bool dataSets = child->tag == QLatin1String("Datasets");
        if (!dataSets && child->tag != QLatin1String("Variables"))
            continue;
        for (const auto& item : child->children) {
            if (dataSets) {
                const QString alias = attribute(*item, "DataSetName");
                const QString component = attribute(*item, "DataSet");
                report.dataSets.push_back({component, alias.isEmpty() ? component : alias});
            } else {
                report.variables.push_back({attribute(*item, "Name"), attribute(*item, "Value")});
            }
        }
    }
    const QString propData = attribute(root, "PropData");
    if (!propData.isEmpty())
        readPropDataLists(propData, report);
}

void FrReaderModel::readPropDataLists(const QString& hex, FrTemplate& report)
{
    QByteArray bytes;
    // On a false return the warning is recorded and reading goes on with whatever bytes were
    // produced. Likewise, a failed readProperties keeps the properties read before the error.
    if (!FrPropData::fromHex(hex, bytes))
        warn(QStringLiteral("报告的 PropData 不是完整的十六进制数据，只读取了前面的部分"));
    FrPropData stream(bytes);
    std::vector<FrPropData::Property> properties;
    if (!stream.readProperties(properties))
        warn(
            QStringLiteral("报告的 PropData 数据有误：%1，只读取了前面的部分").arg(stream.error()));

    // The alias is DataSetName, else DataSet, and a fragment with neither is skipped. A data set
    // is added only if no existing alias matches case-insensitively, whether it came from the
    // element list or an earlier fragment.
    for (const QString& fragment : FrPropData::stringList(properties, QStringLiteral("Datasets"))) {
        const QMap<QString, QString> a = fragmentAttributes(fragment);
        const QString component = a.value(QStringLiteral("DataSet"));
        QString alias = a.value(QStringLiteral("DataSetName"));
        if (alias.isEmpty())
            alias = component;
        if (alias.isEmpty())
            continue;
        const bool known =
            std::any_of(report.dataSets.begin(), report.dataSets.end(), [&](const FrDataSetRef& d) {
                return d.dataSetName.compare(alias, Qt::CaseInsensitive) == 0;
            });
        if (!known)
            report.dataSets.push_back({component, alias});
    }
    // Variables without a Name are skipped, and duplicates are found by exact, case-sensitive
    // name.
    for (const QString& fragment :
         FrPropData::stringList(properties, QStringLiteral("Variables"))) {
        const QMap<QString, QString> a = fragmentAttributes(fragment);
        const QString name = a.value(QStringLiteral("Name"));
        if (name.isEmpty())
            continue;
        const bool known = std::any_of(report.variables.begin(), report.variables.end(),
                                       [&](const FrVariable& v) { return v.name == name; });
        if (!known)
            report.variables.push_back({name, a.value(QStringLiteral("Value"))});
    }
}

// Absent paper and margin attributes keep FrPage's defaults. Only orientation index 1
// (poLandscape) sets landscape; absent or unreadable means portrait. The page font starts from
// FrFont defaults.
FrPage FrReaderModel::readPage(const FrReaderNode& node)
{
    FrPage page;
    page.name = node.name();
    page.attributes = keptAttributes(node);
    number(node, "PaperWidth", page.paperWidth);
    number(node, "PaperHeight", page.paperHeight);
    number(node, "LeftMargin", page.leftMargin);
    number(node, "RightMargin", page.rightMargin);
    number(node, "TopMargin", page.topMargin);
    number(node, "BottomMargin", page.bottomMargin);
    integer(node, "PaperSize", page.paperSize);
    int orientation = 0;
    enumeration(node, "Orientation", orientation, {"poPortrait", "poLandscape"});
    page.landscape = orientation == 1;
    page.font = readFont(node, FrFont{});

    // Non-band children go to readObjects at depth 0, which warns about and skips any tag it does
    // not know.
    for (const auto& child : node.children) {
        if (classKind(kBandClasses, child->tag))
            readBand(*child, page.font, page.bands);
        else
            readObjects(*child, page.font, page.objects, 0);
    }
    return page;
}

void FrReaderModel::readBand(const FrReaderNode& node, const FrFont& pageFont,
                             std::vector<FrBand>& bands)
{
    FrBand band;
    // readPage only passes tags found in kBandClasses, so this lookup has a value.
    band.kind = *classKind(kBandClasses, node.tag);
    band.className = node.tag;
    band.name = node.name();
    band.attributes = keptAttributes(node);
    number(node, "Left", band.left);
    number(node, "Top", band.top);
    number(node, "Width", band.width);
    number(node, "Height", band.height);
    boolean(node, "Visible", band.visible);
    band.fill = readFill(node);
    band.frame = readFrame(node);
    band.dataSet = dataSetOf(node);
    integer(node, "RowCount", band.rowCount);
    text(node, "Filter", band.filter);
    boolean(node, "StartNewPage", band.startNewPage);
    boolean(node, "KeepTogether", band.keepTogether);
    boolean(node, "Stretched", band.stretched);
    boolean(node, "PrintIfDetailEmpty", band.printIfDetailEmpty);
    text(node, "Child", band.child);
    text(node, "Condition", band.condition);
    boolean(node, "PrintOnFirstPage", band.printOnFirstPage);

    // A band's own font stands between the page's and its objects' when it has one.
    const FrFont bandFont = resolvedFont(node, pageFont);
    // A nested band is dropped together with everything inside it.
    for (const auto& child : node.children) {
        if (classKind(kBandClasses, child->tag))
            warn(QStringLiteral("带区%1放在另一个带区中，已忽略").arg(described(*child)));
        else
            readObjects(*child, bandFont, band.objects, 0);
    }
    bands.push_back(std::move(band));
}

void FrReaderModel::readObjects(const FrReaderNode& node, const FrFont& parentFont,
                                std::vector<FrObject>& objects, int depth)
{
    std::optional<FrObjectKind> kind = classKind(kObjectClasses, node.tag);
    if (!kind && node.tag.compare(QLatin1String("TfrxChartView"), Qt::CaseInsensitive) == 0) {
        if (!isOwnChart(node)) {
            warn(QStringLiteral("跳过图表%1：其中的 TeeChart 图表数据无法读取")
                     .arg(described(node)));
            return;
        }
        kind = FrObjectKind::Chart;
    }
    if (!kind) {
        skip(node);
        return;
    }
    FrObject o;
    o.kind = *kind;
    o.className = node.tag;
    o.name = node.name();
    o.attributes = keptAttributes(node);
    number(node, "Left", o.left);
    number(node, "Top", o.top);
    number(node, "Width", o.width);
    number(node, "Height", o.height);
    boolean(node, "Visible", o.visible);
    boolean(node, "ParentFont", o.parentFont);
    // resolvedFont reads ParentFont on its own; o.parentFont only records the attribute.
    o.font = resolvedFont(node, parentFont);
    o.frame = readFrame(node);
    o.fill = readFill(node);
    // Must follow readFill: bsClear clears the o.fill colour just read.
    readFillStyle(node, o);
    o.dataSet = dataSetOf(node);
    text(node, "DataField", o.dataField);

    switch (o.kind) {
    case FrObjectKind::Memo:
        readMemo(node, o);
        break;
    case FrObjectKind::Picture:
        readPicture(node, o);
        break;
    case FrObjectKind::Line:
        boolean(node, "Diagonal", o.diagonal);
        boolean(node, "ArrowStart", o.arrowStart);
        boolean(node, "ArrowEnd", o.arrowEnd);
        break;
    case FrObjectKind::Shape:
        enumeration(node, "Shape", o.shape,
                    {"skRectangle", "skRoundRectangle", "skEllipse", "skTriangle", "skDiamond",
                     "skDiagonal1", "skDiagonal2"});
        number(node, "Curve", o.curve);
        break;
    case FrObjectKind::Chart:
        readChart(node, o.chart);
        break;
    }
    // Copied before the move, because o is moved-from afterwards and nested objects inherit this
    // resolved font.
    const FrFont font = o.font;
    objects.push_back(std::move(o));

    // Objects inside an object (a hand-made or foreign file) print in the same container;
    // elements that are not objects (Formats, Highlight) belong to the object itself.
    if (depth >= FrReaderTree::kMaxDepth)
        return;
    for (const auto& child : node.children)
        if (isClassName(child->tag))
            readObjects(*child, font, objects, depth + 1);
}

void FrReaderModel::readMemo(const FrReaderNode& node, FrObject& o)
{
    // The first key present wins, in this order, even when its value is empty.
    for (const char* key : {"Text", "Memo.UTF8W", "Memo.UTF8", "Memo.Text"}) {
        if (has(node, key)) {
            o.text = crlfLines(attribute(node, key));
            break;
        }
    }
    enumeration(node, "HAlign", o.hAlign, {"haLeft", "haRight", "haCenter", "haBlock"});
    enumeration(node, "VAlign", o.vAlign, {"vaTop", "vaBottom", "vaCenter"});
    boolean(node, "WordWrap", o.wordWrap);
    boolean(node, "AutoWidth", o.autoWidth);
    enumeration(node, "StretchMode", o.stretchMode,
                {"smDontStretch", "smActualHeight", "smMaxHeight"});
    number(node, "GapX", o.gapX);
    number(node, "GapY", o.gapY);
    number(node, "LineSpacing", o.lineSpacing);
    boolean(node, "Clipped", o.clipped);
    boolean(node, "AllowExpressions", o.allowExpressions);
    boolean(node, "AllowHTMLTags", o.allowHtmlTags);
    boolean(node, "HideZeros", o.hideZeros);
    number(node, "Rotation", o.rotation);

    if (has(node, "ExpressionDelimiters")) {
        const QString value = attribute(node, "ExpressionDelimiters");
        const qsizetype comma = value.indexOf(QLatin1Char(','));
        // A comma with text on both sides is required, and the split is at the first comma: "[,]"
        // gives "[" and "]", "a,b,c" gives "a" and "b,c", while ",]" or "[" are invalid.
        if (comma > 0 && comma < value.size() - 1) {
            o.exprOpen = value.left(comma);
            o.exprClose = value.mid(comma + 1);
        } else {
            invalid(node, "ExpressionDelimiters", value);
        }
    }

    // Newer designers list formats as <Formats><item Kind=".." FormatStr=".."/></Formats>.
    const FrReaderNode* format = &node;
    const char* kindKey = "DisplayFormat.Kind";
    const char* formatKey = "DisplayFormat.FormatStr";
    // The Formats list is consulted only when neither dotted attribute exists, and only its first
    // item is read. Without Formats the dotted keys are looked up, find nothing, and the display
    // format keeps its defaults.
    if (!has(node, kindKey) && !has(node, formatKey)) {
        for (const auto& child : node.children) {
            if (child->tag == QLatin1String("Formats") && !child->children.empty()) {
                format = child->children.front().get();
                kindKey = "Kind";
                formatKey = "FormatStr";
                break;
            }
        }
    }
    enumeration(*format, kindKey, o.displayFormat.kind,
                {"fkText", "fkNumeric", "fkDateTime", "fkBoolean"});
    text(*format, formatKey, o.displayFormat.formatStr);
}

void FrReaderModel::readChart(const FrReaderNode& node, FrChart& chart)
{
    enumeration(node, "ChartType", chart.kind, {"ctBar", "ctLine"});
    text(node, "Category", chart.category);
    text(node, "Value", chart.value);
    enumeration(node, "Aggregate", chart.aggregate, {"caCount", "caSum", "caAvg"});
    enumeration(node, "Scope", chart.scope, {"csReport", "csGroup"});
    enumeration(node, "SortOrder", chart.sort, {"soNone", "soCategory", "soValueDesc"});
    // A temporary is used so that only a valid parsed colour replaces chart.color's default.
    QColor c = chart.color;
    color(node, "SeriesColor", c);
    if (c.isValid())
        chart.color = c;
    boolean(node, "ShowValues", chart.showValues);
    text(node, "ValueFormat", chart.valueFormat);
    text(node, "Title", chart.title);
    text(node, "XAxisTitle", chart.xAxisTitle);
    text(node, "YAxisTitle", chart.yAxisTitle);
    // Both checks only warn; the chart object is kept either way.
    if (chart.category.trimmed().isEmpty())
        warn(QStringLiteral("图表%1没有分类表达式（Category），不显示数据").arg(described(node)));
    // Count needs no Value expression, so it is exempt.
    if (chart.aggregate != FrChartAggregate::Count && chart.value.trimmed().isEmpty())
        warn(QStringLiteral("图表%1没有数值表达式（Value），数值按 0 计").arg(described(node)));
}

void FrReaderModel::readPicture(const FrReaderNode& node, FrObject& o)
{
    boolean(node, "Stretched", o.stretched);
    boolean(node, "KeepAspectRatio", o.keepAspectRatio);
    boolean(node, "Center", o.center);
    boolean(node, "AutoSize", o.autoSize);
    boolean(node, "Transparent", o.transparent);
    // Present links are resolved here against m_baseDir; expressions pass through untouched.
    if (has(node, "FileLink"))
        o.fileLink = resolvedLink(attribute(node, "FileLink"));
    const auto data = node.attributes.constFind(QStringLiteral("Picture.PropData"));
    // Missing or whitespace-only data is ignored silently; data that yields a null picture is kept
    // as null and warned about.
    if (data != node.attributes.cend() && !data.value().trimmed().isEmpty()) {
        o.picture = FrReaderPicture::fromPropData(data.value());
        if (o.picture.isNull())
            warn(QStringLiteral("图片“%1”的数据无法识别，显示为空").arg(node.name()));
    }
}

// Starts from base and overrides only what the node sets. Font.Height is in pixels at 96 dpi with
// its sign ignored: -16 gives 12 pt, 13 gives 9.75 pt. A height of 0 or none keeps base's size.
// Colour: an absent attribute keeps base's colour, and any invalid result becomes black.
FrFont FrReaderModel::readFont(const FrReaderNode& node, const FrFont& base)
{
    FrFont font = base;
    const QString name = attribute(node, "Font.Name").trimmed();
    if (!name.isEmpty())
        font.name = name;
    double height = 0;
    number(node, "Font.Height", height);
    if (height != 0)
        font.sizePt = std::fabs(height) * 72.0 / 96.0;
    if (has(node, "Font.Style")) {
        const QString value = attribute(node, "Font.Style");
        if (const std::optional<int> bits = FrReaderValues::setValue(
                value, {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"}))
            font.style = *bits & (FrBold | FrItalic | FrUnderline | FrStrikeOut);
        else
            invalid(node, "Font.Style", value);
    }
    QColor c = font.color;
    color(node, "Font.Color", c);
    font.color = c.isValid() ? c : QColor(Qt::black);
    return font;
}

// ParentFont defaults to true. When it is false the font is read over FrFont defaults rather than
// the parent's font, so attributes the node omits fall back to those defaults.
FrFont FrReaderModel::resolvedFont(const FrReaderNode& node, const FrFont& parentFont)
{
    bool parent = true;
    boolean(node, "ParentFont", parent);
    return parent ? parentFont : readFont(node, FrFont{});
}

// Sides are masked to the four frame bits, and a missing or invalid colour means transparent.
FrFrame FrReaderModel::readFrame(const FrReaderNode& node)
{
    FrFrame frame;
    if (has(node, "Frame.Typ")) {
        const QString value = attribute(node, "Frame.Typ");
        if (const std::optional<int> bits =
                FrReaderValues::setValue(value, {"ftLeft", "ftRight", "ftTop", "ftBottom"}))
            frame.sides = *bits & (FrFrameLeft | FrFrameRight | FrFrameTop | FrFrameBottom);
        else
            invalid(node, "Frame.Typ", value);
    }
    color(node, "Frame.Color", frame.color);
    if (!frame.color.isValid())
        frame.color = Qt::transparent;
    number(node, "Frame.Width", frame.width);
    // fsAltDot and fsSquare of newer designers are drawn as their nearest relatives.
    int style = 0;
    enumeration(node, "Frame.Style", style,
                {"fsSolid", "fsDash", "fsDot", "fsDashDot", "fsDashDotDot", "fsDouble", "fsAltDot",
                 "fsSquare"});
    // Lines up entry for entry with the eight names above; an absent style stays 0, which is
    // Solid.
    constexpr std::array<FrFrame::Style, 8> styles = {
        FrFrame::Style::Solid,   FrFrame::Style::Dash,       FrFrame::Style::Dot,
        FrFrame::Style::DashDot, FrFrame::Style::DashDotDot, FrFrame::Style::Double,
        FrFrame::Style::Dot,     FrFrame::Style::Solid};
    frame.style = styles[size_t(style)];
    boolean(node, "Frame.DropShadow", frame.dropShadow);
    color(node, "Frame.ShadowColor", frame.shadowColor);
    if (!frame.shadowColor.isValid())
        frame.shadowColor = Qt::black;
    number(node, "Frame.ShadowWidth", frame.shadowWidth);
    // Clamped to 0–100 (250 → 100, -3 → 0); a non-finite width becomes 4.
    frame.shadowWidth = std::isfinite(frame.shadowWidth)
                            ? std::clamp(frame.shadowWidth, 0.0, 100.0)
                            : 4.0;
    return frame;
}

void FrReaderModel::readFillStyle(const FrReaderNode& node, FrObject& o)
{
    // Fill.Style is preferred over BrushStyle. With neither, fillStyle and fillFore keep their
    // defaults.
    const char* key = has(node, "Fill.Style") ? "Fill.Style" : "BrushStyle";
    if (!has(node, key))
        return;
    int style = 0;
    enumeration(node, key, style,
                {"bsSolid", "bsClear", "bsHorizontal", "bsVertical", "bsFDiagonal", "bsBDiagonal",
                 "bsCross", "bsDiagCross"});
    constexpr std::array<Qt::BrushStyle, 8> styles = {
        Qt::SolidPattern,   Qt::NoBrush,        Qt::HorPattern,   Qt::VerPattern,
        Qt::FDiagPattern,   Qt::BDiagPattern,   Qt::CrossPattern, Qt::DiagCrossPattern};
    o.fillStyle = styles[size_t(style)];
    // A clear brush also drops the back colour that readFill set.
    if (o.fillStyle == Qt::NoBrush)
        o.fill = QColor();
    color(node, "Fill.ForeColor", o.fillFore);
    if (!o.fillFore.isValid())
        o.fillFore = Qt::black;
}

QColor FrReaderModel::readFill(const FrReaderNode& node)
{
    QColor fill;
    // Fill.BackColor is preferred over Color. With neither, or on a parse failure, the result is
    // an invalid QColor.
    color(node, has(node, "Fill.BackColor") ? "Fill.BackColor" : "Color", fill);
    return fill;
}

// Trims the link. Expressions (containing '[' or '<') and empty links are returned as they are.
// Backslashes become slashes, and a drive path such as "C:/img/a.png" is kept. Anything else is
// made absolute against m_baseDir and cleaned: base "/r" with "..\img\a.png" gives "/img/a.png".
QString FrReaderModel::resolvedLink(const QString& link) const
{
    QString path = link.trimmed();
    // An expression is evaluated later; an empty link stays empty.
    if (path.isEmpty() || path.contains(QLatin1Char('[')) || path.contains(QLatin1Char('<')))
        return path;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const bool windowsAbsolute =
        path.size() > 2 && path.at(1) == QLatin1Char(':') && path.at(2) == QLatin1Char('/');
    if (windowsAbsolute)
        return path;
    return QDir::cleanPath(QDir(m_baseDir).absoluteFilePath(path));
}

void FrReaderModel::skip(const FrReaderNode& node)
{
    warn(QStringLiteral("跳过不支持的对象 %1 “%2”").arg(node.tag, node.name()));
}

void FrReaderModel::number(const FrReaderNode& node, const char* key, double& field)
{
    const auto it = node.attributes.constFind(QLatin1String(key));
    if (it == node.attributes.cend())
        return;
    if (const std::optional<double> v = FrReaderValues::number(it.value()))
        field = *v;
    else
        invalid(node, key, it.value());
}

void FrReaderModel::integer(const FrReaderNode& node, const char* key, int& field)
{
    const auto it = node.attributes.constFind(QLatin1String(key));
    if (it == node.attributes.cend())
        return;
    if (const std::optional<int> v = FrReaderValues::integer(it.value()))
        field = *v;
    else
        invalid(node, key, it.value());
}

void FrReaderModel::boolean(const FrReaderNode& node, const char* key, bool& field)
{
    const auto it = node.attributes.constFind(QLatin1String(key));
    if (it == node.attributes.cend())
        return;
    if (const std::optional<bool> v = FrReaderValues::boolean(it.value()))
        field = *v;
    else
        invalid(node, key, it.value());
}

void FrReaderModel::color(const FrReaderNode& node, const char* key, QColor& field)
{
    const auto it = node.attributes.constFind(QLatin1String(key));
    if (it == node.attributes.cend())
        return;
    if (const std::optional<QColor> v = FrReaderValues::color(it.value()))
        field = *v;
    else
        invalid(node, key, it.value());
}

// No validation: a present attribute always overwrites, even with an empty string.
void FrReaderModel::text(const FrReaderNode& node, const char* key, QString& field)
{
    const auto it = node.attributes.constFind(QLatin1String(key));
    if (it != node.attributes.cend())
        field = it.value();
}

// Only the first 40 characters of the value are quoted, so a long hex or memo value cannot flood
// the list.
void FrReaderModel::invalid(const FrReaderNode& node, const char* key, const QString& value)
{
    warn(QStringLiteral("%1 的属性 %2 的值“%3”无法识别，按默认值处理")
             .arg(described(node), QLatin1String(key), value.left(40)));
}
