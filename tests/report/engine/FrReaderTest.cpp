/*
 * Unit tests for a reader of .fr3 report templates and for its two helpers: FrReaderValues, which
 * parses single attribute strings into numbers, enums, sets, booleans and colours, and FrPropData,
 * which walks binary property streams. The anonymous-namespace helpers build inputs such as
 * fixture paths, one-page XML templates and length-prefixed stream pieces, and they search a
 * resulting FrTemplate by band or object name. FrReader is driven through readFile on fixtures and
 * temporary files, and through read on in-memory bytes with an explicit base directory. The tests
 * check parsed values, defaults, per-attribute encoding repair, template inheritance and embedded
 * pictures. They also check that broken, truncated or mutated input ends in either a template with
 * warnings or an error message.
 */
#include "report/engine/FrReader.h"
#include "report/engine/FrPropData.h"
#include "report/engine/FrReaderValues.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

// The path is built from the USWS_SOURCE_DIR macro at compile time, so the fixtures are found
// whatever working directory the test binary runs in.
QString fixtureDir()
{
    return QStringLiteral(USWS_SOURCE_DIR "/tests/fixtures/fr3");
}

QString fixture(const char* name)
{
    return fixtureDir() + QLatin1Char('/') + QLatin1String(name);
}

// A failed open is recorded as a non-fatal failure naming the fixture, and readAll on the unopened
// file then yields an empty array, so the calling test carries on with empty input.
QByteArray fixtureBytes(const char* name)
{
    QFile f(fixture(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

// Returns the first band with exactly this name, searching pages in order, or null. The pointer
// points into t, so it is only usable while t is alive and unchanged.
const FrBand* findBand(const FrTemplate& t, const QString& name)
{
    for (const FrPage& p : t.pages)
        for (const FrBand& b : p.bands)
            if (b.name == name)
                return &b;
    return nullptr;
}

// Searches each page's own objects before that page's bands, so a page-level object is found ahead
// of a band object with the same name on the same page. Only page objects and direct band objects
// are searched.
const FrObject* findObject(const FrTemplate& t, const QString& name)
{
    for (const FrPage& p : t.pages) {
        for (const FrObject& o : p.objects)
            if (o.name == name)
                return &o;
        for (const FrBand& b : p.bands)
            for (const FrObject& o : b.objects)
                if (o.name == name)
                    return &o;
    }
    return nullptr;
}

QStringList objectNames(const FrBand& band)
{
    QStringList names;
    for (const FrObject& o : band.objects)
        names.append(o.name);
    return names;
}

// Uses a substring match, so a test can check a warning by an object name or by a fragment of its
// text without pinning the full wording.
bool hasWarning(const FrTemplate& t, const QString& part)
{
    return std::any_of(t.warnings.begin(), t.warnings.end(),
                       [&](const QString& w) { return w.contains(part); });
}

// A failed read records a non-fatal failure with the reader's error and returns a default
// FrTemplate. Later ASSERT_EQ checks on pages.size() then fail cleanly instead of dereferencing an
// empty optional. The default base directory lets relative file links resolve against the
// fixtures.
FrTemplate readOk(const QByteArray& bytes, const QString& baseDir = fixtureDir())
{
    FrReader::Result r = FrReader::read(bytes, baseDir, QStringLiteral("test.fr3"));
    EXPECT_TRUE(r.report.has_value()) << r.error.toStdString();
    return r.report.value_or(FrTemplate{});
}

// A one-page UTF-8 template around the given page content.
QByteArray page(const QByteArray& content)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>"
           "<TfrxReport><TfrxReportPage Name=\"Page1\">" +
           content + "</TfrxReportPage></TfrxReport>";
}

// Delphi stream pieces.
QByteArray shortString(const QByteArray& s)
{
    // The length prefix is a single byte, so this is only correct for strings shorter than 256
    // bytes. For example, "Int8" becomes the five bytes 0x04 'I' 'n' 't' '8'.
    return char(s.size()) + s;
}

// Writes four bytes with the least significant byte first, which is the layout the tests use for
// stream lengths and integers; int32(3) gives 03 00 00 00.
QByteArray int32(qint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

} // namespace

// Numbers are accepted with a comma or a dot as the decimal mark, with spaces or dots as thousands
// grouping, and with exponents. Empty text, trailing garbage, NaN and values that overflow a
// double give nullopt. The case "1.234,5" giving 1234.5 shows that a dot before a comma is taken
// as grouping.
TEST(FrReaderValues, NumbersInTheAuthorsLocale)
{
    const struct
    {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"12", 12},
        {"94,48825", 94.48825},
        {"-2,685E-5", -2.685e-5},
        {" 1 024.5 ", 1024.5},
        {"1.234,5", 1234.5},
        {"3e2", 300},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"1,5x", std::nullopt},
        {"nan", std::nullopt},
        {"1e999", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<double> v = FrReaderValues::number(QString::fromUtf8(c.text));
        ASSERT_EQ(v.has_value(), c.value.has_value()) << c.text;
        if (v) {
            // The tolerance is relative, 1e-12 of the expected magnitude: for 12 it is ±1.2e-11.
            // Tiny values such as -2.685e-5 are therefore still checked tightly.
            EXPECT_NEAR(*v, *c.value, std::fabs(*c.value) * 1e-12) << c.text;
        }
    }
    EXPECT_EQ(FrReaderValues::integer(QStringLiteral("-13")), -13);
    // integer rounds the parsed number: "12,6" is 12.6 and becomes 13, rather than being truncated
    // to 12 or rejected.
    EXPECT_EQ(FrReaderValues::integer(QStringLiteral("12,6")), 13);
    // A value too large for the integer result gives nullopt instead of a wrapped number.
    EXPECT_EQ(FrReaderValues::integer(QStringLiteral("99999999999")), std::nullopt);
}

TEST(FrReaderValues, EnumsSetsAndBooleans)
{
    // enumValue matches names case-insensitively and returns their index in the given list. A
    // plain ordinal is accepted only when it is below the list size, so "4" fails for four names.
    const auto align = [](const char* text) {
        return FrReaderValues::enumValue(QString::fromUtf8(text),
                                         {"haLeft", "haRight", "haCenter", "haBlock"});
    };
    EXPECT_EQ(align("haCenter"), 2);
    EXPECT_EQ(align("HABLOCK"), 3);
    EXPECT_EQ(align("1"), 1);
    EXPECT_EQ(align("4"), std::nullopt);
    EXPECT_EQ(align("haMiddle"), std::nullopt);

    // setValue gives each listed name the bit 1 << index. "ftLeft, ftTop" is 1 + 4 = 5, and
    // "[ftBottom]" is 1 << 3 = 8. A plain number is taken as the mask itself, brackets are
    // optional, "[]" is the empty set, and any unknown name rejects the whole value.
    const auto sides = [](const char* text) {
        return FrReaderValues::setValue(QString::fromUtf8(text),
                                        {"ftLeft", "ftRight", "ftTop", "ftBottom"});
    };
    EXPECT_EQ(sides("12"), 12);
    EXPECT_EQ(sides("ftLeft, ftTop"), 5);
    EXPECT_EQ(sides("[ftBottom]"), 8);
    EXPECT_EQ(sides("[]"), 0);
    EXPECT_EQ(sides("ftDiagonal"), std::nullopt);

    // Booleans compare case-insensitively and "-1" counts as true. Other words such as "yes" are
    // rejected rather than guessed.
    EXPECT_EQ(FrReaderValues::boolean(QStringLiteral("True")), true);
    EXPECT_EQ(FrReaderValues::boolean(QStringLiteral("fAlSe")), false);
    EXPECT_EQ(FrReaderValues::boolean(QStringLiteral("-1")), true);
    EXPECT_EQ(FrReaderValues::boolean(QStringLiteral("yes")), std::nullopt);
}

// Colour integers carry red in the lowest byte: 255 is pure red, 16711680 (0xFF0000) is pure blue,
// and 32768 (0x008000) is green at 128. Negative values select fixed system colours. The none
// value, whether numeric or by name, yields a present but invalid QColor.
TEST(FrReaderValues, DelphiColors)
{
    const struct
    {
        const char* text;
        QColor color; // invalid: no colour
    } cases[] = {
        {"0", Qt::black},
        {"255", QColor(255, 0, 0)},
        {"16711680", QColor(0, 0, 255)},
        {"32768", QColor(0, 128, 0)},
        {"-16777208", Qt::black},        // clWindowText
        {"-16777211", Qt::white},        // clWindow
        {"-16777201", QColor(0xF0F0F0)}, // clBtnFace
        {"536870911", QColor()},         // clNone
        {"clNone", QColor()},
        {"clWhite", Qt::white},
    };
    for (const auto& c : cases) {
        const std::optional<QColor> v = FrReaderValues::color(QString::fromUtf8(c.text));
        ASSERT_TRUE(v.has_value()) << c.text;
        // Validity is compared first, so a present-but-invalid "no colour" is told apart from real
        // black; rgb() is only compared for valid colours.
        EXPECT_EQ(v->isValid(), c.color.isValid()) << c.text;
        if (c.color.isValid()) {
            EXPECT_EQ(v->rgb(), c.color.rgb()) << c.text;
        }
    }
    // A bare English colour word is not a recognised name and gives nullopt, unlike the invalid
    // colour returned for the none value.
    EXPECT_EQ(FrReaderValues::color(QStringLiteral("red")), std::nullopt);
}

// Each property is a short-string name, a one-byte value-type tag and a payload shaped by that
// tag. Chaining many tags means that misjudging the size of any payload would garble the names of
// every later property.
TEST(FrPropData, ReadsNamedStringListsPastValuesOfEveryType)
{
    QByteArray s;
    // 0xF6 read as a signed byte is -10 (props[0]). On the next line, "\x20\x02" read
    // little-endian is 0x0220 = 544 (props[1]).
    s += shortString("Int8") + '\x02' + '\xF6';
    s += shortString("Int16") + '\x03' + QByteArray("\x20\x02", 2);
    s += shortString("Int32") + '\x04' + int32(-70000);
    s += shortString("Int64") + '\x13' + QByteArray(8, '\x01');
    s += shortString("Ext") + '\x05' + QByteArray("\x00\x00\x00\x00\x00\x00\x00\xC0\x00\x40", 10);
    s += shortString("Single") + '\x0F' + QByteArray(4, '\0');
    s += shortString("Money") + '\x10' + QByteArray(8, '\0');
    s += shortString("When") + '\x11' + QByteArray(8, '\0');
    // A set payload is a run of short strings ended by a zero byte; props[8] collects them as
    // names in order.
    s += shortString("Flags") + '\x0B' + shortString("fsBold") + shortString("fsItalic") + '\0';
    s += shortString("Blob") + '\x0A' + int32(3) + "xyz";
    s += shortString("Kind") + '\x07' + shortString("skEllipse");
    s += shortString("On") + '\x09' + shortString("Off") + '\x08' + shortString("None") + '\x0D';
    // The Items payload carries two entries, each with a Tag property. The asserts expect
    // props[14] to hold two items, with 6 as the first value of the second item.
    s += shortString("Items") + '\x0E' + '\x02' + '\x00' + '\x01' + shortString("Tag") + '\x02' +
         '\x05' + '\0' + '\x01' + shortString("Tag") + '\x02' + '\x06' + '\0' + '\0';
    // The Datasets list mixes four string forms. There is a short string, a long string with an
    // int32 byte count, a string whose int32 count is in characters (2 for 4 bytes), and a UTF-8
    // string whose count is in bytes (6). stringList returns all four in order as QStrings.
    s += shortString("Datasets") + '\x01' + '\x06' + shortString(" DataSet=\"a\"") + '\x0C' +
         int32(4) + "long" + '\x12' + int32(2) + QByteArray("\x2D\x4E\x87\x65", 4) + '\x14' +
         int32(6) + QByteArray("\xE6\x96\x87\xE4\xB8\xAD") + '\0';
    // A list that is closed at once still counts as one property.
    s += shortString("Style") + '\x01' + '\0';

    FrPropData stream(s);
    std::vector<FrPropData::Property> props;
    ASSERT_TRUE(stream.readProperties(props)) << stream.error().toStdString();
    // Seventeen matches the number of named properties written above, so every payload, including
    // the unchecked ones, was skipped with the right length.
    ASSERT_EQ(props.size(), 17u);
    EXPECT_EQ(props[0].value.integer, -10);
    EXPECT_EQ(props[1].value.integer, 544);
    EXPECT_EQ(props[2].value.integer, -70000);
    EXPECT_DOUBLE_EQ(props[4].value.number, 3.0);
    EXPECT_EQ(props[8].value.names,
              (QStringList{QStringLiteral("fsBold"), QStringLiteral("fsItalic")}));
    EXPECT_EQ(props[14].value.items.size(), 2u);
    EXPECT_EQ(props[14].value.items[1].items.at(0).integer, 6);
    // The lookup name is lower-case while the stream says "Datasets", so stringList matches
    // property names case-insensitively.
    EXPECT_EQ(FrPropData::stringList(props, QStringLiteral("datasets")),
              (QStringList{QStringLiteral(" DataSet=\"a\""), QStringLiteral("long"),
                           QStringLiteral("中文"), QStringLiteral("文中")}));
}

// Cuts one stream at every length from 0 up to one byte short of the whole. At each cut, reading
// must stop with an error inside any value, yet keep the properties read before the cut.
TEST(FrPropData, DamageKeepsWhatCameBeforeAndNeverReadsPastTheEnd)
{
    const QByteArray list = shortString("Datasets") + '\x01' + '\x06' + shortString("one") +
                            '\x06' + shortString("two") + '\0';
    const QByteArray whole = shortString("Left") + '\x02' + '\x10' + list;
    // afterLeft is 7: the five-byte short string "Left", its one-byte tag and its one-byte value.
    const qsizetype afterLeft = 7, afterOne = whole.indexOf("one") + 3;
    const qsizetype afterTwo = whole.indexOf("two") + 3;
    for (qsizetype n = 0; n < whole.size(); ++n) {
        FrPropData stream(whole.left(n));
        std::vector<FrPropData::Property> props;
        const bool complete = stream.readProperties(props);
        // Only a cut at a property boundary reads completely, that is, no bytes at all or exactly
        // after Left. A cut inside the list is an error, even one that only lacks the closing
        // zero.
        EXPECT_EQ(complete, n == 0 || n == afterLeft) << n;
        EXPECT_EQ(complete, stream.error().isEmpty()) << n;
        // Once Left is fully read, it survives any later damage with its value 16 (0x10).
        if (n >= afterLeft) {
            ASSERT_FALSE(props.empty());
            EXPECT_EQ(props[0].value.integer, 16);
        }
        // Entries of a damaged list still count once their string is complete: none before "one",
        // one after it, two after "two".
        EXPECT_EQ(FrPropData::stringList(props, QStringLiteral("Datasets")).size(),
                  n >= afterTwo   ? 2
                  : n >= afterOne ? 1
                                  : 0)
            << n;
    }

    // Each stream misstates its own shape. Besides the cases commented inline, there is a negative
    // string length, a Blob-tag length of 0x40000000 bytes with nothing behind it, and an unknown
    // tag.
    const QByteArray lies[] = {
        shortString("S") + '\x0C' + int32(0x7FFFFFFF) + "abc", // a length far beyond the data
        shortString("S") + '\x12' + int32(-5),
        shortString("S") + '\x0A' + int32(0x40000000),
        shortString("S") + QByteArray(200, '\x01'), // lists nested without end
        shortString("S") + '\x63',                  // no such value type
    };
    // Every case must report failure and leave an error message.
    for (const QByteArray& bytes : lies) {
        FrPropData stream(bytes);
        std::vector<FrPropData::Property> props;
        EXPECT_FALSE(stream.readProperties(props));
        EXPECT_FALSE(stream.error().isEmpty());
    }
}

// Reads a fixture saved as UTF-8 and checks that report attributes, dataset and variable lists,
// page setup, bands and objects come through with their Chinese text intact.
TEST(FrReader, ReadsTheUtf8Dialect)
{
    const FrReader::Result r = FrReader::readFile(fixture("utf8-dialect.fr3"));
    ASSERT_TRUE(r.report) << r.error.toStdString();
    const FrTemplate& t = *r.report;
    EXPECT_EQ(t.fileName, fixture("utf8-dialect.fr3"));
    // Nested properties are kept in the template attributes under dotted names such as
    // ReportOptions.Name, with their CRLF line breaks preserved.
    EXPECT_EQ(t.attributes.value(QStringLiteral("ReportOptions.Name")), QStringLiteral("超声报告"));
    EXPECT_EQ(t.attributes.value(QStringLiteral("ScriptText.Text")),
              QStringLiteral("begin\r\n\r\nend."));

    ASSERT_EQ(t.dataSets.size(), 2u);
    EXPECT_EQ(t.dataSets[0].dataSet, QStringLiteral("frxDBPatient"));
    EXPECT_EQ(t.dataSets[0].dataSetName, QStringLiteral("病人"));
    EXPECT_EQ(t.dataSets[1].dataSetName, QStringLiteral("frxDBImages"));
    ASSERT_EQ(t.variables.size(), 2u);
    // A variable entry can be a category heading. The first of the two is one, so variables keeps
    // headings and values together in file order.
    EXPECT_TRUE(t.variables[0].isCategory());
    EXPECT_EQ(t.variables[1].name, QStringLiteral("HospitalName"));
    EXPECT_EQ(t.variables[1].value, QStringLiteral("'市第一人民医院'"));

    ASSERT_EQ(t.pages.size(), 1u);
    const FrPage& p = t.pages[0];
    EXPECT_TRUE(p.landscape);
    EXPECT_EQ(p.paperWidth, 297);
    EXPECT_EQ(p.paperHeight, 210);
    EXPECT_DOUBLE_EQ(p.leftMargin, 12.5);
    EXPECT_DOUBLE_EQ(p.rightMargin, 12.5);
    // A tiny negative margin written in locale format is stored as read, not clamped to zero.
    EXPECT_DOUBLE_EQ(p.topMargin, -2.685e-5);
    EXPECT_EQ(p.bottomMargin, 10);
    EXPECT_EQ(p.font.name, QStringLiteral("宋体"));
    EXPECT_EQ(p.font.sizePt, 12);
    EXPECT_EQ(p.font.style, FrBold);

    // p.objects holds only objects placed directly on the page; band contents sit under their
    // bands.
    ASSERT_EQ(p.objects.size(), 1u);
    EXPECT_EQ(p.objects[0].name, QStringLiteral("PageStamp"));
    EXPECT_EQ(p.objects[0].font.name, QStringLiteral("宋体"));

    QStringList bands;
    for (const FrBand& b : p.bands)
        bands.append(b.name);
    // Bands appear in file order. The Child band is listed in its own right and is linked from the
    // header through the header's child name.
    EXPECT_EQ(bands,
              QString(QStringLiteral("PageHeader1 Child1 MasterData1 GroupHeader1 PageFooter1"))
                  .split(QLatin1Char(' ')));

    const FrBand& header = p.bands[0];
    EXPECT_EQ(header.kind, FrBandKind::PageHeader);
    EXPECT_FALSE(header.printOnFirstPage);
    EXPECT_EQ(header.child, QStringLiteral("Child1"));
    // 60.47248 shows that band heights keep their full fractional value.
    EXPECT_DOUBLE_EQ(header.height, 60.47248);
    EXPECT_EQ(p.bands[1].kind, FrBandKind::Child);

    const FrBand& master = p.bands[2];
    EXPECT_EQ(master.kind, FrBandKind::MasterData);
    EXPECT_EQ(master.dataSet, QStringLiteral("病人"));
    EXPECT_EQ(master.filter, QStringLiteral("<病人.\"性别\">='女'"));
    // One expression checks four band flags at once, so a failure here does not say which of them
    // is false.
    EXPECT_TRUE(master.startNewPage && master.keepTogether && master.stretched &&
                master.printIfDetailEmpty);
    EXPECT_EQ(master.fill, QColor(Qt::white));
    EXPECT_EQ(objectNames(master),
              QString(QStringLiteral("Field Oval Logo")).split(QLatin1Char(' ')));
    EXPECT_EQ(p.bands[3].condition, QStringLiteral("病人.\"科室\""));

    const FrObject* title = findObject(t, QStringLiteral("Title"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->kind, FrObjectKind::Memo);
    EXPECT_EQ(title->text, QStringLiteral("[HospitalName]\r\n超声检查报告单"));
    EXPECT_EQ(title->hAlign, FrHAlign::Center);
    EXPECT_EQ(title->vAlign, FrVAlign::Center);
    EXPECT_FALSE(title->parentFont);
    EXPECT_EQ(title->font.name, QStringLiteral("黑体"));
    EXPECT_DOUBLE_EQ(title->font.sizePt, 15.75);
    // Font style and frame sides are bit masks, so two set flags are compared as their OR.
    EXPECT_EQ(title->font.style, FrBold | FrUnderline);
    EXPECT_EQ(title->font.color, QColor(255, 0, 0));
    EXPECT_EQ(title->frame.sides, FrFrameTop | FrFrameBottom);
    EXPECT_EQ(title->frame.color, QColor(0xF0F0F0));
    EXPECT_EQ(title->frame.width, 0.5);
    EXPECT_EQ(title->frame.style, FrFrame::Style::Dash);
    EXPECT_FALSE(title->fill.isValid());

    const FrObject* rule = findObject(t, QStringLiteral("Rule"));
    ASSERT_TRUE(rule);
    EXPECT_EQ(rule->kind, FrObjectKind::Line);
    EXPECT_TRUE(rule->diagonal && rule->arrowEnd && !rule->arrowStart);
    // Negative sizes are kept as read, not normalised.
    EXPECT_EQ(rule->width, -80);
    EXPECT_EQ(rule->height, -20);

    const FrObject* field = findObject(t, QStringLiteral("Field"));
    ASSERT_TRUE(field);
    EXPECT_EQ(field->dataSet, QStringLiteral("病人"));
    EXPECT_EQ(field->dataField, QStringLiteral("姓名"));
    EXPECT_EQ(field->stretchMode, FrStretchMode::MaxHeight);
    EXPECT_FALSE(field->wordWrap || field->clipped || field->allowExpressions);
    EXPECT_TRUE(field->autoWidth && field->allowHtmlTags && field->hideZeros);
    EXPECT_EQ(field->gapX, 3);
    EXPECT_EQ(field->gapY, 0);
    EXPECT_EQ(field->lineSpacing, 1.5);
    EXPECT_EQ(field->exprOpen, QStringLiteral("<%"));
    EXPECT_EQ(field->exprClose, QStringLiteral("%>"));
    EXPECT_EQ(field->displayFormat.kind, FrDisplayFormat::Kind::Numeric);
    EXPECT_EQ(field->displayFormat.formatStr, QStringLiteral("%2.2n"));
    EXPECT_EQ(field->rotation, 90);
    // The field takes the page's font name and size because it is not marked to use a font of its
    // own.
    EXPECT_EQ(field->font.name, QStringLiteral("宋体")) << "ParentFont is True by default";
    EXPECT_EQ(field->font.sizePt, 12);
    EXPECT_EQ(field->fill, QColor(0xF0F0F0)) << "Fill.BackColor wins over the older Color";
    // The raw attribute text stays in attributes next to the parsed values, so a mapped property
    // such as Font.Height can still be read in its original form.
    EXPECT_EQ(field->attributes.value(QStringLiteral("Font.Height")), QStringLiteral("-30"));

    const FrObject* oval = findObject(t, QStringLiteral("Oval"));
    ASSERT_TRUE(oval);
    EXPECT_EQ(oval->shape, FrShapeKind::Ellipse);
    EXPECT_EQ(oval->curve, 3);

    const FrObject* logo = findObject(t, QStringLiteral("Logo"));
    ASSERT_TRUE(logo);
    // A relative picture file link is resolved against the template's folder. The image itself is
    // not loaded, which the null picture below confirms.
    EXPECT_EQ(logo->fileLink, fixtureDir() + QStringLiteral("/images/logo.png"));
    EXPECT_FALSE(logo->stretched || logo->keepAspectRatio);
    EXPECT_TRUE(logo->center && logo->autoSize && logo->transparent);
    EXPECT_TRUE(logo->picture.isNull());

    const FrObject* pageNo = findObject(t, QStringLiteral("PageNo"));
    ASSERT_TRUE(pageNo);
    EXPECT_EQ(pageNo->className, QStringLiteral("TfrxSysMemoView"));
    EXPECT_EQ(pageNo->hAlign, FrHAlign::Right);

    // An unsupported object class is skipped with a warning naming its class and name. Unknown
    // band classes and dialog pages also produce warnings instead of errors.
    EXPECT_FALSE(findObject(t, QStringLiteral("InsideRich")));
    EXPECT_TRUE(hasWarning(t, QStringLiteral("跳过不支持的对象 TfrxRichView “Rich1”")));
    EXPECT_TRUE(hasWarning(t, QStringLiteral("TfrxBandWeDoNotKnow “Odd1”")));
    EXPECT_TRUE(hasWarning(t, QStringLiteral("对话框页“Dialog1”")));
    // Exactly three warnings are expected, so any new warning from this fixture fails here, and
    // the message lists them all.
    EXPECT_EQ(t.warnings.size(), 3) << t.warnings.join(QLatin1Char('\n')).toStdString();
}

// Builds a page with one band holding a bare memo and a bare picture. It checks that every
// unstated property matches a default-constructed FrPage, FrBand or FrObject.
TEST(FrReader, OmittedPropertiesKeepTheirDefaults)
{
    const FrTemplate t = readOk(page("<TfrxMasterData Name=\"M\">"
                                     "<TfrxMemoView Name=\"m\"/><TfrxPictureView Name=\"p\"/>"
                                     "</TfrxMasterData>"));
    ASSERT_EQ(t.pages.size(), 1u);
    const FrPage defaults;
    const FrPage& p = t.pages[0];
    EXPECT_EQ(p.paperWidth, defaults.paperWidth);
    EXPECT_EQ(p.leftMargin, defaults.leftMargin);
    EXPECT_EQ(p.paperSize, defaults.paperSize);
    EXPECT_FALSE(p.landscape);
    // The page font defaults to Arial 10 when the template states none.
    EXPECT_EQ(p.font.name, QStringLiteral("Arial"));
    EXPECT_EQ(p.font.sizePt, 10);

    const FrBand b;
    const FrBand* band = findBand(t, QStringLiteral("M"));
    ASSERT_TRUE(band);
    EXPECT_TRUE(band->visible && band->printOnFirstPage);
    EXPECT_FALSE(band->fill.isValid());
    EXPECT_EQ(band->rowCount, b.rowCount);
    EXPECT_TRUE(band->dataSet.isEmpty());

    const FrObject d;
    for (const char* name : {"m", "p"}) {
        SCOPED_TRACE(name);
        const FrObject* o = findObject(t, QLatin1String(name));
        ASSERT_TRUE(o);
        EXPECT_TRUE(o->visible && o->parentFont);
        EXPECT_EQ(o->font.name, d.font.name);
        EXPECT_EQ(o->font.sizePt, d.font.sizePt);
        EXPECT_EQ(o->font.color, d.font.color);
        // An unstated frame has no sides at all.
        EXPECT_EQ(o->frame.sides, 0);
        EXPECT_EQ(o->frame.color, d.frame.color);
        EXPECT_EQ(o->frame.width, d.frame.width);
        EXPECT_FALSE(o->fill.isValid());
        EXPECT_EQ(o->hAlign, d.hAlign);
        EXPECT_EQ(o->vAlign, d.vAlign);
        EXPECT_EQ(o->wordWrap, d.wordWrap);
        EXPECT_EQ(o->stretchMode, d.stretchMode);
        EXPECT_EQ(o->gapX, d.gapX);
        EXPECT_EQ(o->gapY, d.gapY);
        EXPECT_EQ(o->lineSpacing, d.lineSpacing);
        EXPECT_EQ(o->clipped, d.clipped);
        EXPECT_EQ(o->allowExpressions, d.allowExpressions);
        EXPECT_EQ(o->exprOpen, d.exprOpen);
        EXPECT_EQ(o->exprClose, d.exprClose);
        EXPECT_EQ(o->displayFormat.kind, d.displayFormat.kind);
        EXPECT_EQ(o->stretched, d.stretched);
        EXPECT_EQ(o->keepAspectRatio, d.keepAspectRatio);
        EXPECT_TRUE(o->fileLink.isEmpty());
    }
    // Omitted properties are not problems, so no warnings may appear.
    EXPECT_TRUE(t.warnings.isEmpty()) << t.warnings.join(QLatin1Char('\n')).toStdString();
}

// Reads a fixture in the older dialect, where text bytes are GBK rather than UTF-8. It checks the
// same kinds of values as the UTF-8 test.
TEST(FrReader, ReadsTheAnsiDialect)
{
    const FrReader::Result r = FrReader::readFile(fixture("ansi-dialect.fr3"));
    ASSERT_TRUE(r.report) << r.error.toStdString();
    const FrTemplate& t = *r.report;
    EXPECT_EQ(t.attributes.value(QStringLiteral("ReportOptions.Name")), QStringLiteral("旧报告"));

    // The lists come from the hex PropData stream, whose strings are GBK too.
    ASSERT_EQ(t.dataSets.size(), 2u);
    EXPECT_EQ(t.dataSets[0].dataSet, QStringLiteral("frxDBPatient"));
    EXPECT_EQ(t.dataSets[0].dataSetName, QStringLiteral("病人"));
    EXPECT_EQ(t.dataSets[1].dataSetName, QStringLiteral("检查"));
    ASSERT_EQ(t.variables.size(), 2u);
    // The leading space in the first variable name is kept as read.
    EXPECT_EQ(t.variables[0].name, QStringLiteral(" 报告"));
    EXPECT_EQ(t.variables[1].name, QStringLiteral("Doctor"));
    EXPECT_EQ(t.variables[1].value, QStringLiteral("\"张医生\""));

    ASSERT_EQ(t.pages.size(), 1u);
    EXPECT_EQ(t.pages[0].font.name, QStringLiteral("宋体"));
    EXPECT_EQ(t.pages[0].font.sizePt, 9);
    // Band and object names in GBK decode as well, so they can be looked up by their Chinese
    // names.
    const FrBand* band = findBand(t, QStringLiteral("主数据"));
    ASSERT_TRUE(band);
    EXPECT_DOUBLE_EQ(band->height, 94.48825);
    EXPECT_EQ(band->dataSet, QStringLiteral("frxDBPatient"));

    const FrObject* memo = findObject(t, QStringLiteral("诊断"));
    ASSERT_TRUE(memo);
    EXPECT_EQ(memo->text, QStringLiteral("超声所见：\r\n肝脏大小正常"));
    EXPECT_EQ(memo->font.name, QStringLiteral("黑体"));
    EXPECT_EQ(memo->font.sizePt, 12);
    EXPECT_EQ(memo->fill, QColor(0, 0, 255));
    EXPECT_DOUBLE_EQ(memo->left, 94.48825);

    const FrObject* oldest = findObject(t, QStringLiteral("Oldest"));
    ASSERT_TRUE(oldest);
    EXPECT_EQ(oldest->text, QStringLiteral("旧文本"));
    EXPECT_EQ(oldest->font.name, QStringLiteral("宋体"));
    // The GBK fixture must read without any warnings.
    EXPECT_TRUE(t.warnings.isEmpty()) << t.warnings.join(QLatin1Char('\n')).toStdString();
}

// Each case puts one raw byte sequence into a single attribute of a file that is otherwise UTF-8,
// and the reader decodes that value alone. Valid UTF-8 stays UTF-8; otherwise valid GBK is used;
// otherwise the bad bytes, including the control byte, become U+FFFD.
TEST(FrReader, RepairsEachAttributeValueOnItsOwn)
{
    const QByteArray gbkName("\xB8\xCE", 2);       // 肝 in GBK
    const QByteArray utf8Zhong("\xE4\xB8\xAD", 3); // 中 in UTF-8: not GBK (odd length)
    const struct
    {
        const char* header;
        QByteArray attribute;
        QByteArray value;
        QString expected;
    } cases[] = {
        {"", "Name", gbkName, QStringLiteral("肝")},
        {"", "Text", QByteArrayLiteral("\xE8\x82\x9D"), QStringLiteral("肝")},
        {"", "Text", gbkName + "x", QStringLiteral("肝x")}, // a GBK text in an older file
        {"", "Name", utf8Zhong, QStringLiteral("中")},      // hand-edited in UTF-8
        {"", "Name", QByteArray("a\x81", 2), QStringLiteral("a\uFFFD")},
        {"", "Text", QByteArray("b\xFF", 2), QStringLiteral("b\uFFFD")},
        {"", "Name", QByteArray("a\x01<b&c", 6), QStringLiteral("a\uFFFD<b&c")},
        {" standalone=\"no\"", "Name", QByteArrayLiteral("\xE8\x82\x9D"), QStringLiteral("肝")},
        {" standalone=\"no\"", "Name", gbkName + "y", QStringLiteral("肝y")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        // The header is either bare or carries standalone="no". Left="5" follows the damaged
        // value, so each case also proves that the repair does not swallow later attributes.
        const QByteArray bytes = QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"") + c.header +
                                 "?><TfrxReport><TfrxReportPage Name=\"Page1\">"
                                 "<TfrxMemoView " +
                                 c.attribute + "=\"" + c.value +
                                 "\" Left=\"5\"/></TfrxReportPage></TfrxReport>";
        const FrTemplate t = readOk(bytes);
        ASSERT_EQ(t.pages.size(), 1u);
        ASSERT_EQ(t.pages[0].objects.size(), 1u);
        const FrObject& o = t.pages[0].objects[0];
        // The attribute names are plain ASCII, so fromLatin1 gives exactly the key under which
        // attributes stores them.
        EXPECT_EQ(o.attributes.value(QString::fromLatin1(c.attribute)), c.expected);
        EXPECT_EQ(o.left, 5);
    }
}

// The child fixture names a parent template. Values the child states replace the parent's, matched
// by band and object name, and anything found only in the parent is kept.
TEST(FrReader, InheritedTemplateOverridesAndAddsByName)
{
    const FrReader::Result r = FrReader::readFile(fixture("inherited-child.fr3"));
    ASSERT_TRUE(r.report) << r.error.toStdString();
    const FrTemplate& t = *r.report;
    EXPECT_TRUE(t.warnings.isEmpty()) << t.warnings.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(t.attributes.value(QStringLiteral("ReportOptions.Name")), QStringLiteral("妇科模板"));
    EXPECT_EQ(t.attributes.value(QStringLiteral("ReportOptions.Author")), QStringLiteral("超声科"));
    ASSERT_EQ(t.dataSets.size(), 2u);
    EXPECT_EQ(t.dataSets[1].dataSetName, QStringLiteral("检查"));

    ASSERT_EQ(t.pages.size(), 1u);
    EXPECT_EQ(t.pages[0].leftMargin, 15);
    EXPECT_EQ(t.pages[0].paperHeight, 297);

    // Stated attributes replace the parent's, the rest of the parent's object stays.
    const FrObject* title = findObject(t, QStringLiteral("Title"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text, QStringLiteral("妇科超声报告"));
    EXPECT_EQ(title->hAlign, FrHAlign::Center);
    EXPECT_EQ(title->font.sizePt, 15);
    EXPECT_EQ(objectNames(*findBand(t, QStringLiteral("PageHeader1"))),
              QStringList{QStringLiteral("Title")});

    const FrBand* master = findBand(t, QStringLiteral("MasterData1"));
    ASSERT_TRUE(master);
    EXPECT_EQ(master->dataSet, QStringLiteral("病人"));
    // Extra comes after Field, so an object new in the child is appended to the matching band.
    EXPECT_EQ(objectNames(*master),
              (QStringList{QStringLiteral("Field"), QStringLiteral("Extra")}));
    const FrBand* summary = findBand(t, QStringLiteral("Summary1"));
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->kind, FrBandKind::ReportSummary);
    // A band found only in the child, here a report summary, is added to the page along with its
    // own objects.
    EXPECT_EQ(objectNames(*summary), QStringList{QStringLiteral("Sign")});
}

// Every broken inheritance, whether the parent is missing, the file itself, part of a cycle or
// unreadable, must still yield the child's own content plus a warning.
TEST(FrReader, InheritanceProblemsWarnAndReadTheChildAlone)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Writes into the temporary folder and returns the full path; the QFile closes when the lambda
    // returns.
    const auto write = [&](const char* name, const QByteArray& bytes) {
        QFile f(dir.filePath(QLatin1String(name)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    // The root element varies between inherited and TfrxReport, showing that ParentReport is
    // honoured on either.
    const auto child = [](const char* root, const char* parent) -> QByteArray {
        return QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?><") + root +
               " ParentReport=\"" + parent +
               "\"><TfrxReportPage Name=\"Page1\">"
               "<TfrxMemoView Name=\"Own\" Text=\"x\"/></TfrxReportPage></" +
               root + ">";
    };
    // notes.fr3 exists but holds plain text; it is the parent that the broken case points at.
    write("notes.fr3", "just some notes");
    // b.fr3 names a.fr3 as its parent, and the a.fr3 case below names b.fr3. Together they close a
    // two-file cycle that must be reported with the same warning as direct self-inheritance.
    write("b.fr3", child("TfrxReport", "a.fr3"));
    // SELF.FR3 differs from self.fr3 only in case, yet it must still count as the file itself.
    const struct
    {
        const char* file;
        QByteArray bytes;
        const char* warning;
    } cases[] = {
        {"missing.fr3", child("inherited", "nowhere.fr3"), "nowhere.fr3"},
        {"self.fr3", child("inherited", "SELF.FR3"), "继承自身"},
        {"a.fr3", child("TfrxReport", "b.fr3"), "继承自身"},
        {"broken.fr3", child("inherited", "notes.fr3"), "notes.fr3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const FrReader::Result r = FrReader::readFile(write(c.file, c.bytes));
        ASSERT_TRUE(r.report) << r.error.toStdString();
        EXPECT_TRUE(findObject(*r.report, QStringLiteral("Own")));
        EXPECT_TRUE(hasWarning(*r.report, QString::fromUtf8(c.warning)))
            << r.report->warnings.join(QLatin1Char('\n')).toStdString();
    }
}

// Encodes one small image in three formats and wraps each the way Picture.PropData stores it. The
// wrapping is a class-name short string, sometimes an int32 size, then the file bytes, all
// hex-encoded in the attribute.
TEST(FrReader, EmbeddedPictures)
{
    // Two distinct corner pixels on a white background let the lossless cases prove the image is
    // neither flipped nor shifted.
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::white);
    image.setPixel(0, 0, qRgb(200, 10, 10));
    image.setPixel(3, 2, qRgb(10, 10, 200));
    const auto encoded = [&](const char* format) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        EXPECT_TRUE(image.save(&buffer, format));
        return bytes;
    };
    const QByteArray png = encoded("PNG"), bmp = encoded("BMP"), jpeg = encoded("JPEG");
    const struct
    {
        const char* what;
        QByteArray propData;
        bool lossless;
    } cases[] = {
        {"png", shortString("TPngImage") + png, true},
        {"old png class", shortString("TPNGObject") + png, true},
        {"bitmap with its size", shortString("TBitmap") + int32(int(bmp.size())) + bmp, true},
        {"jpeg with its size", shortString("TJPEGImage") + int32(int(jpeg.size())) + jpeg, false},
        {"jpeg", shortString("TJPEGImage") + jpeg, false},
        {"png under a wrong class", shortString("TBitmap") + png, true},
        {"bare png", png, true},
    };
    // A wrong class name, or no class at all, still decodes, so the image format follows from the
    // bytes and not from the class name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const FrTemplate t = readOk(page("<TfrxPictureView Name=\"Pic\" Picture.PropData=\"" +
                                         c.propData.toHex().toUpper() + "\"/>"));
        const FrObject* pic = findObject(t, QStringLiteral("Pic"));
        ASSERT_TRUE(pic);
        EXPECT_EQ(pic->kind, FrObjectKind::Picture);
        ASSERT_EQ(pic->picture.size(), QSize(4, 3));
        // JPEG is lossy, so for those cases only the size is checked.
        if (c.lossless) {
            EXPECT_EQ(pic->picture.pixel(0, 0), qRgb(200, 10, 10));
            EXPECT_EQ(pic->picture.pixel(3, 2), qRgb(10, 10, 200));
        }
        // Once the picture is decoded, its raw hex is no longer kept in attributes.
        EXPECT_FALSE(pic->attributes.contains(QStringLiteral("Picture.PropData")));
        EXPECT_TRUE(t.warnings.isEmpty());
    }

    // The bad inputs are a PNG cut to 30 bytes, a metafile class with a text payload, and a hex
    // string holding non-hex characters. Each must leave picture null and produce a warning naming
    // the object.
    const QByteArray truncated = shortString("TPngImage") + png.left(30);
    const QByteArray metafile = shortString("TMetafile") + "not a picture";
    for (const QByteArray& bad :
         {truncated.toHex(), metafile.toHex(), QByteArray("0954506E67496D6167ZZ")}) {
        const FrTemplate t =
            readOk(page("<TfrxPictureView Name=\"Pic\" Picture.PropData=\"" + bad + "\"/>"));
        const FrObject* pic = findObject(t, QStringLiteral("Pic"));
        ASSERT_TRUE(pic);
        EXPECT_TRUE(pic->picture.isNull());
        EXPECT_TRUE(hasWarning(t, QStringLiteral("Pic"))) << bad.constData();
    }
}

// Each input is written to a temporary file. It must give no report and an error that starts with
// the fixed prefix followed by the file's path.
TEST(FrReader, RejectsFilesThatAreNotTemplates)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Casting i * 37 to char wraps it into a byte, giving 512 bytes of binary noise.
    QByteArray binary;
    for (int i = 0; i < 512; ++i)
        binary.append(char(i * 37));
    // other.fr3 is well-formed XML whose root is a page element, and text.fr3 begins with the
    // right word but is not XML; both must still be rejected.
    const struct
    {
        const char* name;
        std::optional<QByteArray> bytes; // none: the file does not exist
    } cases[] = {
        {"missing.fr3", std::nullopt},
        {"empty.fr3", QByteArray()},
        {"binary.fr3", binary},
        {"page.html", QByteArray("<html><body><p>报告</p></body></html>")},
        {"other.fr3", QByteArray("<?xml version=\"1.0\"?>\n<TfrxReportPage Name=\"P\"/>")},
        {"text.fr3", QByteArray("TfrxReport\nnot xml at all")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QLatin1String(c.name));
        if (c.bytes) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(*c.bytes);
        }
        const FrReader::Result r = FrReader::readFile(path);
        EXPECT_FALSE(r.report);
        EXPECT_TRUE(
            r.error.startsWith(QStringLiteral("无法读取报告模板“") + path + QStringLiteral("”：")))
            << r.error.toStdString();
    }
    // Passing the folder itself must also fail, with any error text.
    const FrReader::Result folder = FrReader::readFile(dir.path());
    EXPECT_FALSE(folder.report);
    EXPECT_FALSE(folder.error.isEmpty());
}

TEST(FrReader, TruncatedTemplateKeepsWhatWasRead)
{
    const QByteArray whole = fixtureBytes("utf8-dialect.fr3");
    // The cut falls 20 bytes into the group header's start tag, in the middle of an element.
    const qsizetype cut = whole.indexOf("<TfrxGroupHeader") + 20;
    // A template still comes back: everything parsed before the cut stays, later bands are absent,
    // and a warning marks the result as incomplete.
    const FrTemplate t = readOk(whole.left(cut));
    ASSERT_EQ(t.pages.size(), 1u);
    ASSERT_TRUE(findBand(t, QStringLiteral("MasterData1")));
    EXPECT_TRUE(findObject(t, QStringLiteral("Logo")));
    EXPECT_FALSE(findBand(t, QStringLiteral("PageFooter1")));
    EXPECT_TRUE(hasWarning(t, QStringLiteral("不完整")));
}

TEST(FrReader, AnyBytesAreReadWithoutHarm)
{
    // Mutations of real templates: every result is a template or an error, never a crash.
    std::mt19937 random(20240611);
    // Three fixtures are each put through 300 rounds, and every round applies 1 to 8 edits to a
    // fresh copy.
    for (const char* name : {"utf8-dialect.fr3", "ansi-dialect.fr3", "inherited-child.fr3"}) {
        const QByteArray original = fixtureBytes(name);
        for (int round = 0; round < 300; ++round) {
            QByteArray bytes = original;
            // The fixed seed makes every run apply the same mutations, so any failure reproduces.
            const int edits = 1 + int(random() % 8);
            for (int e = 0; e < edits && !bytes.isEmpty(); ++e) {
                const qsizetype at = qsizetype(random() % quint32(bytes.size()));
                // at is below bytes.size(), so length is at least 1 and never runs past the end.
                const qsizetype length = qMin<qsizetype>(1 + random() % 40, bytes.size() - at);
                // There are five kinds of edit: overwrite a byte, delete up to 40 bytes, duplicate
                // a span in place, insert one XML-special or non-UTF-8 byte, or truncate.
                switch (random() % 5) {
                case 0:
                    bytes[at] = char(random());
                    break;
                case 1:
                    bytes.remove(at, length);
                    break;
                case 2:
                    bytes.insert(at, bytes.mid(at, length));
                    break;
                case 3:
                    // The literal has seven characters, so the index random() % 7 stays inside it.
                    bytes.insert(at, "\"<>&#\x81\xFF"[random() % 7]);
                    break;
                default:
                    bytes.truncate(at);
                    break;
                }
            }
            const FrReader::Result r =
                FrReader::read(bytes, fixtureDir(), QString::fromLatin1(name));
            // Exactly one of report and error must be set for each mutated input.
            EXPECT_NE(r.report.has_value(), !r.error.isEmpty());
        }
    }

    // Opens 20000 nested start tags with no end tags. The result must still be a template, one
    // that carries a nesting-depth warning.
    QByteArray deep = "<TfrxReport><TfrxReportPage Name=\"P\">";
    for (int i = 0; i < 20000; ++i)
        deep += "<TfrxMemoView Name=\"m\">";
    const FrTemplate nested = readOk(deep);
    EXPECT_TRUE(hasWarning(nested, QStringLiteral("嵌套过深")));

    // Builds a PropData attribute whose tail repeats, 100000 times, the byte that the stream test
    // uses for lists nested without end. The dataset list must come out empty, with a warning that
    // mentions PropData.
    const QByteArray lists = "<TfrxReport PropData=\"" +
                             QByteArray("0844617461736574730101").repeated(1) +
                             QByteArray("01").repeated(100000) + "\"/>";
    const FrTemplate streamed = readOk(lists);
    EXPECT_TRUE(streamed.dataSets.empty());
    EXPECT_TRUE(hasWarning(streamed, QStringLiteral("PropData")));
}
