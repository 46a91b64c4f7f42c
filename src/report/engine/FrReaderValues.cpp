/*
 * Converts .fr3 attribute text to typed values; each parser returns nullopt when the text does not
 * fit. Blanks are removed before numeric parsing. wholeNumber tries '$' hex, 0x hex and decimal
 * integers, then falls back to number(), which accepts '.' or ',' as the decimal separator, and
 * rounds the result. integer, boolean, enumValue, setValue and color all build on wholeNumber, so
 * each accepts the same numeric spellings.
 */
#include "report/engine/FrReaderValues.h"

#include <QStringList>

#include <array>
#include <cmath>
#include <limits>

namespace {

// Windows' default system colours, by COLOR_* index (what the designer's machine showed).
constexpr std::array<QRgb, 31> kSystemColors = {
    0xC8C8C8, 0x000000, 0x99B4D1, 0xBFCDDB, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000,
    0x000000, 0x000000, 0xB4B4B4, 0xF4F7FC, 0xABABAB, 0x3399FF, 0xFFFFFF, 0xF0F0F0,
    0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000, 0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000,
    0xFFFFE1, 0x000000, 0x0066CC, 0xB9D1EA, 0xD7E4F2, 0x3399FF, 0xF0F0F0};

// The two TColor values that color() turns into an invalid QColor, the same as the names clNone
// and clDefault.
constexpr qint64 kClNone = 0x1FFFFFFF;
constexpr qint64 kClDefault = 0x20000000;

bool isBlank(QChar c)
{
    // Blanks are removed wherever they occur, so "1 234" reads as 1234.
    return c.isSpace() || c == QChar(0x00A0) || c == QChar(0x202F);
}

std::optional<qint64> wholeNumber(const QString& text)
{
    QString t;
    t.reserve(text.size());
    for (QChar c : text)
        if (!isBlank(c))
            t.append(c);
    if (t.isEmpty())
        return std::nullopt;
    bool ok = false;
    qint64 v = 0;
    // "-$10" gives -16. A minus before 0x is not accepted: "-0x10" fails here and in number() too.
    if (t.startsWith(QLatin1Char('$')))
        v = t.mid(1).toLongLong(&ok, 16);
    else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        v = t.mid(2).toLongLong(&ok, 16);
    else if (t.startsWith(QLatin1String("-$")))
        v = -t.mid(2).toLongLong(&ok, 16);
    else
        v = t.toLongLong(&ok, 10);
    if (ok)
        return v;
    // Non-integers are parsed from the original text and rounded to nearest; e.g. "2,5" gives 2.5
    // and then 3. Magnitudes above 9e18 are refused so that the cast cannot overflow qint64.
    const std::optional<double> d = FrReaderValues::number(text);
    if (!d || std::fabs(*d) > 9.0e18)
        return std::nullopt;
    return static_cast<qint64>(std::llround(*d));
}

} // namespace

std::optional<double> FrReaderValues::number(const QString& text)
{
    QString t;
    t.reserve(text.size());
    for (QChar c : text)
        if (!isBlank(c))
            t.append(c);
    // "1.234,5" or "1,234.5": the last separator is the decimal one, the others group digits.
    const qsizetype dot = t.lastIndexOf(QLatin1Char('.'));
    const qsizetype comma = t.lastIndexOf(QLatin1Char(','));
    // e.g. in "1.234,5" the dot is at 1 and the comma at 5, so the comma is the decimal separator
    // and the text becomes "1234.5". A lone separator is always decimal, so "1,234" reads as
    // 1.234. With neither present, both indexes are -1 and the text is parsed unchanged.
    const qsizetype decimal = std::max(dot, comma);
    if (decimal >= 0) {
        QString cleaned;
        cleaned.reserve(t.size());
        for (qsizetype i = 0; i < t.size(); ++i) {
            const QChar c = t.at(i);
            if (c == QLatin1Char('.') || c == QLatin1Char(',')) {
                if (i == decimal)
                    cleaned.append(QLatin1Char('.'));
            } else {
                cleaned.append(c);
            }
        }
        t = cleaned;
    }
    bool ok = false;
    const double v = t.toDouble(&ok);
    // Non-finite results are refused, so callers only ever get finite numbers.
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::optional<int> FrReaderValues::integer(const QString& text)
{
    const std::optional<qint64> v = wholeNumber(text);
    // A value outside the int range gives nullopt instead of wrapping.
    if (!v || *v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(*v);
}

std::optional<bool> FrReaderValues::boolean(const QString& text)
{
    const QString t = text.trimmed();
    // Words are checked first, then any number, non-zero meaning true; e.g. "-1" is true, and
    // "0.4" rounds to 0 and is false.
    if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    if (const std::optional<qint64> v = wholeNumber(t))
        return *v != 0;
    return std::nullopt;
}

bool FrReaderValues::flag(const QMap<QString, QString>& attributes, const QString& name,
                          bool fallback)
{
    const auto it = attributes.constFind(name);
    if (it == attributes.constEnd())
        return fallback;
    // Unlike boolean(), this is not trimmed and reads no other numbers, so "-1", "2" or " True"
    // count as not set.
    return it->compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 ||
           *it == QLatin1String("1");
}

std::optional<int> FrReaderValues::enumValue(const QString& text,
                                             std::initializer_list<const char*> names)
{
    const QString t = text.trimmed();
    int i = 0;
    // A name gives its position in names. A number is accepted only as a valid position: with
    // three names, "2" gives 2 and "3" gives nullopt.
    for (const char* name : names) {
        if (t.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return i;
        ++i;
    }
    const std::optional<qint64> v = wholeNumber(t);
    if (v && *v >= 0 && *v < static_cast<qint64>(names.size()))
        return static_cast<int>(*v);
    return std::nullopt;
}

std::optional<int> FrReaderValues::setValue(const QString& text,
                                            std::initializer_list<const char*> names)
{
    QString t = text.trimmed();
    // Brackets are optional, and "[]" or an empty text is the empty set, 0.
    if (t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']')))
        t = t.mid(1, t.size() - 2).trimmed();
    if (t.isEmpty())
        return 0;
    // Text that starts like a number is a raw mask with its top bit cleared, so the result is
    // never negative; e.g. "-1" gives 0x7FFFFFFF.
    if (t.at(0).isDigit() || t.at(0) == QLatin1Char('-') || t.at(0) == QLatin1Char('$')) {
        const std::optional<qint64> v = wholeNumber(t);
        if (!v)
            return std::nullopt;
        return static_cast<int>(*v & 0x7FFFFFFF);
    }
    int bits = 0;
    // Each comma-separated name sets the bit of its position, and a repeated name sets the same
    // bit again. A single unknown name rejects the whole set.
    for (const QString& part : t.split(QLatin1Char(','))) {
        const QString name = part.trimmed();
        int i = 0;
        bool found = false;
        for (const char* n : names) {
            if (name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0) {
                bits |= 1 << i;
                found = true;
                break;
            }
            ++i;
        }
        if (!found)
            return std::nullopt;
    }
    return bits;
}

std::optional<QColor> FrReaderValues::color(const QString& text)
{
    const QString t = text.trimmed();
    // A few colour constants appear by name in hand-edited files.
    static constexpr std::array<std::pair<const char*, QRgb>, 8> named = {{{"clBlack", 0x000000},
                                                                           {"clWhite", 0xFFFFFF},
                                                                           {"clRed", 0xFF0000},
                                                                           {"clGreen", 0x008000},
                                                                           {"clBlue", 0x0000FF},
                                                                           {"clGray", 0x808080},
                                                                           {"clSilver", 0xC0C0C0},
                                                                           {"clNavy", 0x000080}}};
    // Names are checked before numbers. An invalid QColor means no colour, which callers can tell
    // apart from nullopt for unparsable text.
    if (t.compare(QLatin1String("clNone"), Qt::CaseInsensitive) == 0 ||
        t.compare(QLatin1String("clDefault"), Qt::CaseInsensitive) == 0)
        return QColor();
    for (const auto& [name, rgb] : named)
        if (t.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return QColor::fromRgb(rgb);
    const std::optional<qint64> v = wholeNumber(t);
    if (!v)
        return std::nullopt;
    const qint64 c = *v;
    if (c == kClNone || c == kClDefault)
        return QColor();
    // A negative value is a system colour: its low byte indexes kSystemColors, and an index past
    // the table gives black.
    if (c < 0) {
        const qint64 index = c & 0xFF;
        if (index < static_cast<qint64>(kSystemColors.size()))
            return QColor::fromRgb(kSystemColors[static_cast<size_t>(index)]);
        return QColor(Qt::black);
    }
    // Red sits in the low byte and the top byte is dropped; e.g. "$FF" gives red, and "$FF0000"
    // gives blue.
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

QString FrReaderValues::unescapeXml(const QString& text)
{
    // Text without '&' is returned as it is.
    if (!text.contains(QLatin1Char('&')))
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        const qsizetype semi = c == QLatin1Char('&') ? text.indexOf(QLatin1Char(';'), i) : -1;
        // Only a ';' within 12 characters of the '&' can end a reference. Otherwise the '&' is
        // kept and scanning goes on from the next character, so "AT&T" stays unchanged.
        if (semi < 0 || semi - i > 12) {
            out.append(c);
            ++i;
            continue;
        }
        const QString ref = text.mid(i + 1, semi - i - 1);
        char32_t code = 0;
        bool ok = true;
        if (ref.startsWith(QLatin1String("#x"), Qt::CaseInsensitive))
            code = ref.mid(2).toUInt(&ok, 16);
        else if (ref.startsWith(QLatin1Char('#')))
            code = ref.mid(1).toUInt(&ok, 10);
        else if (ref == QLatin1String("amp"))
            code = '&';
        else if (ref == QLatin1String("lt"))
            code = '<';
        else if (ref == QLatin1String("gt"))
            code = '>';
        else if (ref == QLatin1String("quot"))
            code = '"';
        else if (ref == QLatin1String("apos"))
            code = '\'';
        else
            ok = false;
        // An unknown or unparsable reference, NUL, a code past U+10FFFF or a surrogate keeps the
        // '&' as text, and the rest is then copied character by character. e.g. "&#65;" gives "A",
        // while "&#xD800;" stays as written.
        if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            out.append(c);
            ++i;
            continue;
        }
        // fromUcs4 produces a surrogate pair for codes above U+FFFF.
        out.append(QString::fromUcs4(&code, 1));
        i = semi + 1;
    }
    return out;
}
