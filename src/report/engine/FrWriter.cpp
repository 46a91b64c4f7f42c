/*
 * Serialises a FrTemplate into .fr3 XML with QXmlStreamWriter: write runs the private Writer over
 * an in-memory buffer, and save commits those bytes to disk. Writer walks report, pages, bands and
 * objects in that order, each level writing its element and attributes before its children, so the
 * XML nests as the model does. Enum fields become Delphi identifiers by indexing the constant
 * tables, colours become TColor integers, and numbers pass through number so they carry no
 * trailing zeros.
 */
#include "report/engine/FrWriter.h"

#include <QBuffer>
#include <QDir>
#include <QSaveFile>
#include <QXmlStreamWriter>

#include <cmath>

namespace {

// Each table is indexed by the integer value of a model enum, so its entries must stay in that
// enum's order.
const char* const kBandClasses[] = {"TfrxReportTitle",   "TfrxReportSummary", "TfrxPageHeader",
                                    "TfrxPageFooter",    "TfrxColumnHeader",  "TfrxColumnFooter",
                                    "TfrxOverlay",       "TfrxMasterData",    "TfrxDetailData",
                                    "TfrxSubdetailData", "TfrxHeader",        "TfrxFooter",
                                    "TfrxGroupHeader",   "TfrxGroupFooter",   "TfrxChild"};
const char* const kHAlign[] = {"haLeft", "haRight", "haCenter", "haBlock"};
const char* const kVAlign[] = {"vaTop", "vaBottom", "vaCenter"};
const char* const kStretch[] = {"smDontStretch", "smActualHeight", "smMaxHeight"};
const char* const kShapes[] = {"skRectangle", "skRoundRectangle", "skEllipse",  "skTriangle",
                               "skDiamond",   "skDiagonal1",      "skDiagonal2"};
const char* const kFrameStyles[] = {"fsSolid",   "fsDash",       "fsDot",
                                    "fsDashDot", "fsDashDotDot", "fsDouble"};
const char* const kFormatKinds[] = {"fkText", "fkNumeric", "fkDateTime", "fkBoolean"};
const char* const kChartKinds[] = {"ctBar", "ctLine"};
const char* const kChartAggregates[] = {"caCount", "caSum", "caAvg"};
const char* const kChartScopes[] = {"csReport", "csGroup"};
const char* const kChartSorts[] = {"soNone", "soCategory", "soValueDesc"};

// Fixed to four decimals, then trailing zeros and a bare dot are chopped: 2.5 gives 2.5000 then
// 2.5, 3 gives 3, and -0.00001 gives -0.0000, then -0, written as 0. Infinities and NaN are
// written as 0.
QString number(double v)
{
    if (!std::isfinite(v))
        v = 0;
    QString s = QString::number(v, 'f', 4);
    while (s.contains(QLatin1Char('.')) &&
           (s.endsWith(QLatin1Char('0')) || s.endsWith(QLatin1Char('.'))))
        s.chop(1);
    return s == QLatin1String("-0") ? QStringLiteral("0") : s;
}

// Delphi TColor: 0x00BBGGRR; no colour is clNone.
QString color(const QColor& c)
{
    if (!c.isValid())
        return QStringLiteral("536870911");
    // Red fills the low byte and blue the third: pure red gives 255, pure blue 16711680.
    return QString::number(c.red() | (c.green() << 8) | (c.blue() << 16));
}

QString boolean(bool b)
{
    return b ? QStringLiteral("True") : QStringLiteral("False");
}

class Writer
{
public:
    // Auto-formatting puts each element on its own indented line.
    explicit Writer(QIODevice* device) : m_xml(device) { m_xml.setAutoFormatting(true); }

    void report(const FrTemplate& r)
    {
        // With standalone set to false, Qt writes standalone="no" into the declaration, which
        // write then rewrites.
        m_xml.writeStartDocument(QStringLiteral("1.0"), false);
        m_xml.writeStartElement(QStringLiteral("TfrxReport"));
        m_xml.writeAttribute(QStringLiteral("Version"), QStringLiteral("4.0"));
        // Version is written first and skipped among the copied attributes, so it appears once;
        // attributes whose names contain PropData are not copied.
        for (auto it = r.attributes.constBegin(); it != r.attributes.constEnd(); ++it)
            if (it.key() != QLatin1String("Version") &&
                !it.key().contains(QLatin1String("PropData")))
                m_xml.writeAttribute(it.key(), it.value());
        m_xml.writeStartElement(QStringLiteral("Datasets"));
        for (const FrDataSetRef& d : r.dataSets) {
            m_xml.writeEmptyElement(QStringLiteral("item"));
            m_xml.writeAttribute(QStringLiteral("DataSet"), d.dataSet);
            m_xml.writeAttribute(QStringLiteral("DataSetName"), d.dataSetName);
        }
        m_xml.writeEndElement();
        m_xml.writeStartElement(QStringLiteral("Variables"));
        for (const FrVariable& v : r.variables) {
            m_xml.writeEmptyElement(QStringLiteral("item"));
            m_xml.writeAttribute(QStringLiteral("Name"), v.name);
            m_xml.writeAttribute(QStringLiteral("Value"), v.value);
        }
        m_xml.writeEndElement();
        for (const FrPage& p : r.pages)
            page(p);
        m_xml.writeEndElement();
        m_xml.writeEndDocument();
    }

private:
    void attr(const char* name, const QString& value)
    {
        m_xml.writeAttribute(QString::fromLatin1(name), value);
    }
    void attr(const char* name, double value) { attr(name, number(value)); }

    void font(const FrFont& f)
    {
        attr("Font.Name", f.name);
        // Font.Height is the negative pixel size at 96 dpi: 9 pt gives 9 * 96 / 72 = 12, written
        // as -12, and 10.5 pt gives -14.
        attr("Font.Height", QString::number(-std::lround(f.sizePt * 96.0 / 72.0)));
        attr("Font.Style", QString::number(f.style));
        attr("Font.Color", color(f.color));
        attr("Font.Charset", QStringLiteral("134"));
    }

    void frame(const FrFrame& f)
    {
        attr("Frame.Typ", QString::number(f.sides));
        // Colour, width and style are written only for a frame that has sides.
        if (f.sides) {
            attr("Frame.Color", color(f.color));
            attr("Frame.Width", f.width);
            attr("Frame.Style", QString::fromLatin1(kFrameStyles[int(f.style)]));
        }
    }

    void geometry(const QString& name, double left, double top, double width, double height)
    {
        attr("Name", name);
        attr("Left", left);
        attr("Top", top);
        attr("Width", width);
        attr("Height", height);
    }

    void page(const FrPage& p)
    {
        m_xml.writeStartElement(QStringLiteral("TfrxReportPage"));
        // An unnamed page is saved as Page1.
        attr("Name", p.name.isEmpty() ? QStringLiteral("Page1") : p.name);
        attr("PaperWidth", p.paperWidth);
        attr("PaperHeight", p.paperHeight);
        attr("PaperSize", QString::number(p.paperSize));
        attr("LeftMargin", p.leftMargin);
        attr("RightMargin", p.rightMargin);
        attr("TopMargin", p.topMargin);
        attr("BottomMargin", p.bottomMargin);
        if (p.landscape)
            attr("Orientation", QStringLiteral("poLandscape"));
        font(p.font);
        // Bands are written before the page's loose objects.
        for (const FrBand& b : p.bands)
            band(b);
        for (const FrObject& o : p.objects)
            object(o);
        m_xml.writeEndElement();
    }

    void band(const FrBand& b)
    {
        m_xml.writeStartElement(QString::fromLatin1(kBandClasses[int(b.kind)]));
        geometry(b.name, b.left, b.top, b.width, b.height);
        if (!b.visible)
            attr("Visible", boolean(false));
        if (b.fill.isValid())
            attr("Fill.BackColor", color(b.fill));
        frame(b.frame);
        if (!b.dataSet.isEmpty()) {
            // Both DataSet and DataSetName carry the band's data set name.
            attr("DataSet", b.dataSet);
            attr("DataSetName", b.dataSet);
        }
        if (b.rowCount)
            attr("RowCount", QString::number(b.rowCount));
        if (!b.filter.isEmpty())
            attr("Filter", b.filter);
        if (b.startNewPage)
            attr("StartNewPage", boolean(true));
        if (b.keepTogether)
            attr("KeepTogether", boolean(true));
        if (b.stretched)
            attr("Stretched", boolean(true));
        if (b.printIfDetailEmpty)
            attr("PrintIfDetailEmpty", boolean(true));
        if (!b.child.isEmpty())
            attr("Child", b.child);
        if (!b.condition.isEmpty())
            attr("Condition", b.condition);
        // Written only when false, while the other flags here are written only when true.
        if (!b.printOnFirstPage)
            attr("PrintOnFirstPage", boolean(false));
        for (const FrObject& o : b.objects)
            object(o);
        m_xml.writeEndElement();
    }

    void object(const FrObject& o)
    {
        static const char* const classes[] = {"TfrxMemoView", "TfrxPictureView", "TfrxLineView",
                                              "TfrxShapeView", "TfrxChartView"};
        // A memo read from a TfrxSysMemoView element keeps that class name; every other object
        // takes its class from its kind.
        const bool sysMemo =
            o.kind == FrObjectKind::Memo && o.className == QLatin1String("TfrxSysMemoView");
        m_xml.writeStartElement(
            QString::fromLatin1(sysMemo ? "TfrxSysMemoView" : classes[int(o.kind)]));
        geometry(o.name, o.left, o.top, o.width, o.height);
        if (!o.visible)
            attr("Visible", boolean(false));
        // ParentFont is always False, so every object carries its own Font attributes.
        attr("ParentFont", boolean(false));
        font(o.font);
        frame(o.frame);
        if (o.fill.isValid())
            attr("Fill.BackColor", color(o.fill));
        if (!o.dataSet.isEmpty())
            attr("DataSetName", o.dataSet);
        if (!o.dataField.isEmpty())
            attr("DataField", o.dataField);
        switch (o.kind) {
        case FrObjectKind::Memo:
            memo(o);
            break;
        case FrObjectKind::Picture:
            picture(o);
            break;
        case FrObjectKind::Line:
            if (o.diagonal)
                attr("Diagonal", boolean(true));
            if (o.arrowStart)
                attr("ArrowStart", boolean(true));
            if (o.arrowEnd)
                attr("ArrowEnd", boolean(true));
            break;
        case FrObjectKind::Shape:
            attr("Shape", QString::fromLatin1(kShapes[int(o.shape)]));
            if (o.curve > 0)
                attr("Curve", o.curve);
            break;
        case FrObjectKind::Chart:
            chart(o.chart);
            break;
        }
        m_xml.writeEndElement();
    }

    void memo(const FrObject& o)
    {
        attr("HAlign", QString::fromLatin1(kHAlign[int(o.hAlign)]));
        attr("VAlign", QString::fromLatin1(kVAlign[int(o.vAlign)]));
        attr("WordWrap", boolean(o.wordWrap));
        if (o.autoWidth)
            attr("AutoWidth", boolean(true));
        attr("StretchMode", QString::fromLatin1(kStretch[int(o.stretchMode)]));
        attr("GapX", o.gapX);
        attr("GapY", o.gapY);
        attr("LineSpacing", o.lineSpacing);
        if (!o.clipped)
            attr("Clipped", boolean(false));
        if (!o.allowExpressions)
            attr("AllowExpressions", boolean(false));
        // Delimiters are written only when they differ from [ and ], joined by a comma: < and >
        // give <,>.
        if (o.exprOpen != QLatin1String("[") || o.exprClose != QLatin1String("]"))
            attr("ExpressionDelimiters", o.exprOpen + QLatin1Char(',') + o.exprClose);
        if (o.allowHtmlTags)
            attr("AllowHTMLTags", boolean(true));
        // A plain text format with no format string writes neither DisplayFormat attribute.
        if (o.displayFormat.kind != FrDisplayFormat::Kind::Text ||
            !o.displayFormat.formatStr.isEmpty()) {
            attr("DisplayFormat.Kind",
                 QString::fromLatin1(kFormatKinds[int(o.displayFormat.kind)]));
            attr("DisplayFormat.FormatStr", o.displayFormat.formatStr);
        }
        if (o.hideZeros)
            attr("HideZeros", boolean(true));
        if (o.rotation != 0)
            attr("Rotation", o.rotation);
        attr("Text", o.text);
    }

    void picture(const FrObject& o)
    {
        attr("Stretched", boolean(o.stretched));
        attr("KeepAspectRatio", boolean(o.keepAspectRatio));
        if (o.center)
            attr("Center", boolean(true));
        if (o.transparent)
            attr("Transparent", boolean(true));
        if (!o.fileLink.isEmpty())
            attr("FileLink", o.fileLink);
        // Without a picture, only the flags and file link are saved.
        if (o.picture.isNull())
            return;
        // A Delphi stream: the class name as a short string, then the PNG.
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        o.picture.save(&buffer, "PNG");
        QByteArray stream;
        // The leading byte is the short string's length, the nine characters of TPngImage; the
        // whole stream is written as upper-case hex, so that byte becomes 09.
        stream.append(char(9)).append("TPngImage").append(png);
        attr("Picture.PropData", QString::fromLatin1(stream.toHex().toUpper()));
    }

    void chart(const FrChart& c)
    {
        attr("ChartType", QString::fromLatin1(kChartKinds[int(c.kind)]));
        attr("Category", c.category);
        attr("Aggregate", QString::fromLatin1(kChartAggregates[int(c.aggregate)]));
        if (!c.value.isEmpty())
            attr("Value", c.value);
        attr("Scope", QString::fromLatin1(kChartScopes[int(c.scope)]));
        attr("SortOrder", QString::fromLatin1(kChartSorts[int(c.sort)]));
        attr("SeriesColor", color(c.color));
        attr("ShowValues", boolean(c.showValues));
        if (!c.valueFormat.isEmpty())
            attr("ValueFormat", c.valueFormat);
        attr("Title", c.title);
        attr("XAxisTitle", c.xAxisTitle);
        attr("YAxisTitle", c.yAxisTitle);
    }

    QXmlStreamWriter m_xml;
};

} // namespace

QByteArray FrWriter::write(const FrTemplate& report)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    // The temporary Writer finishes the document before the declaration is patched below; the
    // patch only lowers the case of the encoding name and leaves out unchanged if Qt's declaration
    // differs from that exact text.
    Writer(&buffer).report(report);
    // The newer designer's dialect marks itself with standalone="no": UTF-8 throughout.
    out.replace("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>",
                "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>");
    return out;
}

bool FrWriter::save(const FrTemplate& report, const QString& path, QString* error)
{
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and replaces path only on commit; the checks
    // short-circuit, so a failed open skips the write, and any failure leaves the old file in
    // place.
    if (!file.open(QIODevice::WriteOnly) || file.write(write(report)) < 0 || !file.commit()) {
        // error may be null; the message holds the path in native separators and
        // file.errorString().
        if (error)
            *error = QStringLiteral("无法保存报告模板“%1”：%2")
                         .arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    return true;
}
