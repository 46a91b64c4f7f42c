/*
 * Turns QVariant values into report text the way the file's Delphi conventions print them. toText
 * gives the default text, and toNumber, toDateTime and toBool coerce loosely typed values, with
 * dates counted as days from kDelphiEpoch. format walks a printf-like template one conversion at a
 * time. formatFloat parses a picture such as "#,##0.00;(0.00);Zero" into digit counts and a
 * literal prefix and suffix, and formatDateTime reads runs of the same letter. apply chooses among
 * these by the display format's kind and falls back to toText whenever a value does not convert.
 */
#include "report/engine/FrFormat.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace {

// Delphi's TDateTime counts days from this date.
const QDate kDelphiEpoch(1899, 12, 30);

// True for every integer metatype; floats and doubles are left out so callers can treat them on
// their own.
bool isIntegerType(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

// Puts a comma before each group of three digits counted from the right: for "1234567" (n=7)
// commas go before i=1 and i=4, giving "1,234,567". Expects bare digits, since a sign would be
// counted as a digit.
QString groupThousands(const QString& digits)
{
    QString out;
    out.reserve(digits.size() + digits.size() / 3);
    const int n = int(digits.size());
    for (int i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0)
            out += QLatin1Char(',');
        out += digits[i];
    }
    return out;
}

// Fixed notation of the magnitude with thousands separators in the integer part.
QString fixedGrouped(double v, int decimals)
{
    // The sign is dropped here; format's 'n' case adds it back only when the rounded text is not
    // zero.
    QString s = QString::number(std::fabs(v), 'f', decimals);
    const qsizetype dot = s.indexOf(QLatin1Char('.'));
    const QString intPart = dot < 0 ? s : s.left(dot);
    const QString rest = dot < 0 ? QString() : s.mid(dot);
    return groupThousands(intPart) + rest;
}

// Delphi's %e: precision digits in all, three exponent digits at least.
QString scientific(double v, int precision)
{
    // Out-of-range precision falls back to 15. Qt's 'e' takes digits after the point, hence
    // precision - 1: precision 3 for 1234.5 gives 1.23E+03 before padding.
    if (precision < 1 || precision > 18)
        precision = 15;
    QString s = QString::number(v, 'e', precision - 1).toUpper();
    const qsizetype e = s.indexOf(QLatin1Char('E'));
    if (e < 0)
        return s;
    QString mantissa = s.left(e);
    QString exp = s.mid(e + 1);
    QChar sign = QLatin1Char('+');
    // Qt writes the exponent with a sign and at least two digits. The sign is split off so zeros
    // can be padded between it and the digits, turning E+03 into E+003.
    if (!exp.isEmpty() && (exp[0] == QLatin1Char('+') || exp[0] == QLatin1Char('-'))) {
        sign = exp[0];
        exp = exp.mid(1);
    }
    while (exp.size() < 3)
        exp.prepend(QLatin1Char('0'));
    return mantissa + QLatin1Char('E') + sign + exp;
}

// Pads with spaces to width, on the right when left is set (the '-' flag). Text already as wide or
// wider comes back untouched, and width -1 means no padding.
QString pad(const QString& s, int width, bool left)
{
    if (width <= s.size())
        return s;
    const QString fill(width - s.size(), QLatin1Char(' '));
    return left ? s + fill : fill + s;
}

// Rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3, where floor(v + 0.5) alone would
// give -2.
double roundHalfAway(double v)
{
    return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5);
}

// Kinds 0 and 1 give the long and short month names, 2 and the default the long and short day
// names, in the Chinese locale. index is 1-based as QLocale expects: month 1-12, or day of week 1
// (Monday) to 7.
QString chineseLocaleName(int kind, int index)
{
    const QLocale zh(QLocale::Chinese, QLocale::China);
    switch (kind) {
    case 0:
        return zh.monthName(index, QLocale::LongFormat);
    case 1:
        return zh.monthName(index, QLocale::ShortFormat);
    case 2:
        return zh.dayName(index, QLocale::LongFormat);
    default:
        return zh.dayName(index, QLocale::ShortFormat);
    }
}

} // namespace

// Only number metatypes count; booleans and numeric text are not numeric here, though toNumber
// still converts them.
bool FrFormat::isNumeric(const QVariant& value)
{
    return isIntegerType(value) || value.typeId() == QMetaType::Double ||
           value.typeId() == QMetaType::Float;
}

// Clamping to ±9.2e18, just inside qint64's range of about ±9.22e18, keeps the cast from
// overflowing. Truncation goes toward zero: 3.9 becomes 3 and -3.9 becomes -3.
qint64 FrFormat::toInt64(double value)
{
    if (!std::isfinite(value))
        return 0;
    return qint64(std::trunc(std::clamp(value, -9.2e18, 9.2e18)));
}

// Keeps up to 15 significant digits, in plain notation for magnitudes from 1e-5 up to 1e15 and in
// exponent form outside that range.
QString FrFormat::floatToStr(double value)
{
    if (!std::isfinite(value))
        return std::isnan(value) ? QStringLiteral("NAN")
                                 : (value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF"));
    if (value == 0)
        return QStringLiteral("0");
    const double mag = std::fabs(value);
    if (mag >= 1e15 || mag < 1e-5) {
        // Delphi writes 1E20 and 1E-6: no plus sign, no leading zeros in the exponent.
        QString s = QString::number(value, 'g', 15).toUpper();
        const qsizetype e = s.indexOf(QLatin1Char('E'));
        if (e < 0)
            return s;
        QString exp = s.mid(e + 1);
        const bool negative = exp.startsWith(QLatin1Char('-'));
        // Strips the sign and leading zeros but keeps a last digit, so e+20 becomes 20 and e-06
        // becomes 6; the minus is put back on return.
        while (!exp.isEmpty() && (exp[0] == QLatin1Char('+') || exp[0] == QLatin1Char('-') ||
                                  (exp[0] == QLatin1Char('0') && exp.size() > 1)))
            exp.remove(0, 1);
        return s.left(e + 1) + (negative ? QStringLiteral("-") : QString()) + exp;
    }
    // The number of decimals is 14 minus the position of the leading digit, so 15 significant
    // digits are kept. For 123.456, log10 gives 2, so 12 decimals are printed and then trailing
    // zeros and a bare point are chopped, giving 123.456.
    QString s = QString::number(value, 'f', std::max(0, 14 - int(std::floor(std::log10(mag)))));
    if (s.contains(QLatin1Char('.'))) {
        while (s.endsWith(QLatin1Char('0')))
            s.chop(1);
        if (s.endsWith(QLatin1Char('.')))
            s.chop(1);
    }
    return s == QStringLiteral("-0") ? QStringLiteral("0") : s;
}

QString FrFormat::toText(const QVariant& value)
{
    // Invalid and null variants both give empty text, so a null value prints nothing.
    if (!value.isValid() || value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Double:
    case QMetaType::Float:
        return floatToStr(value.toDouble());
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QTime:
        return value.toTime().toString(QStringLiteral("hh:mm:ss"));
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        // A date-time at exactly midnight prints as its date alone.
        if (dt.time() == QTime(0, 0))
            return dt.date().toString(QStringLiteral("yyyy-MM-dd"));
        return dt.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    }
    case QMetaType::QByteArray:
        // Byte arrays are read as UTF-8 text.
        return QString::fromUtf8(value.toByteArray());
    default:
        if (isIntegerType(value))
            return value.toString();
        return value.toString();
    }
}

std::optional<double> FrFormat::toNumber(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return 0.0;
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? 1.0 : 0.0;
    if (isNumeric(value))
        return value.toDouble();
    // Dates become day numbers counted from kDelphiEpoch, with the time of day as a fraction: noon
    // on the day after the epoch is 1.5.
    if (value.typeId() == QMetaType::QDate || value.typeId() == QMetaType::QDateTime) {
        const QDateTime dt = value.toDateTime();
        if (!dt.isValid())
            return std::nullopt;
        return double(kDelphiEpoch.daysTo(dt.date())) +
               dt.time().msecsSinceStartOfDay() / 86400000.0;
    }
    // Text is tried as a C-locale number first; blank text counts as 0.
    if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray) {
        const QString s = toText(value).trimmed();
        if (s.isEmpty())
            return 0.0;
        bool ok = false;
        double d = s.toDouble(&ok);
        if (ok)
            return d;
        // Without a dot, a comma is taken as the decimal separator, so "3,5" gives 3.5. "1,234.5"
        // keeps its dot, fails the first parse and gives nullopt.
        if (!s.contains(QLatin1Char('.'))) {
            d = QString(s).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
            if (ok)
                return d;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<QDateTime> FrFormat::toDateTime(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QDateTime:
        if (value.toDateTime().isValid())
            return value.toDateTime();
        return std::nullopt;
    case QMetaType::QDate:
        if (value.toDate().isValid())
            return value.toDate().startOfDay();
        return std::nullopt;
    // A time alone is placed on the epoch day, which is day 0 of the numeric scale.
    case QMetaType::QTime:
        if (value.toTime().isValid())
            return QDateTime(kDelphiEpoch, value.toTime());
        return std::nullopt;
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        const QString s = toText(value).trimmed();
        if (s.isEmpty())
            return std::nullopt;
        // Patterns are tried in order and the first valid parse wins. Qt::ISODate is the last
        // resort, for other ISO 8601 forms.
        static const char* const patterns[] = {"yyyy-MM-dd hh:mm:ss",
                                               "yyyy-MM-dd hh:mm",
                                               "yyyy-MM-dd",
                                               "yyyy/M/d h:mm:ss",
                                               "yyyy/M/d",
                                               "yyyy-M-d",
                                               "yyyyMMdd",
                                               "yyyy-MM-ddThh:mm:ss"};
        for (const char* p : patterns) {
            const QDateTime dt = QDateTime::fromString(s, QLatin1String(p));
            if (dt.isValid())
                return dt;
        }
        QDateTime dt = QDateTime::fromString(s, Qt::ISODate);
        if (dt.isValid())
            return dt;
        return std::nullopt;
    }
    default:
        if (isNumeric(value)) {
            const double d = value.toDouble();
            // Numbers are day counts from the epoch; non-finite values and magnitudes beyond 3e6
            // days are refused.
            if (!std::isfinite(d) || std::fabs(d) > 3e6)
                return std::nullopt;
            // floor keeps the fraction positive for negative numbers: -0.25 is day -1 plus 0.75,
            // which is 18:00 on the day before the epoch. The fraction is rounded to whole
            // milliseconds.
            const double days = std::floor(d);
            const qint64 ms = qint64(std::llround((d - days) * 86400000.0));
            return QDateTime(kDelphiEpoch.addDays(qint64(days)), QTime(0, 0)).addMSecs(ms);
        }
        return std::nullopt;
    }
}

bool FrFormat::toBool(const QVariant& value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (isNumeric(value))
        return value.toDouble() != 0;
    // Text is true only for "true" in any case or for a number other than zero, so "yes", "false"
    // and empty text give false.
    const QString s = toText(value).trimmed();
    if (s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    bool ok = false;
    const double d = s.toDouble(&ok);
    return ok && d != 0;
}

QString FrFormat::format(const QString& format, const QVariant& value)
{
    QString out;
    const int n = int(format.size());
    for (int i = 0; i < n; ++i) {
        const QChar c = format[i];
        if (c != QLatin1Char('%')) {
            out += c;
            continue;
        }
        // %% prints one percent sign.
        if (i + 1 < n && format[i + 1] == QLatin1Char('%')) {
            out += c;
            ++i;
            continue;
        }
        // %[index:][-][width][.prec]type
        int j = i + 1;
        // A leading run of digits followed by ':' is an argument index, skipped because only one
        // value is formatted. Without the ':', j stays put and the same digits are read again
        // below as the width.
        int k = j;
        while (k < n && format[k].isDigit())
            ++k;
        if (k < n && format[k] == QLatin1Char(':'))
            j = k + 1;
        bool left = false;
        if (j < n && format[j] == QLatin1Char('-')) {
            left = true;
            ++j;
        }
        int width = -1, prec = -1;
        // Reads a width or precision. A '*' is skipped and leaves the target unset. Digits stop
        // once the value reaches 1000 and are capped at 100, so %5000d pads to 100.
        auto number = [&](int& target) {
            if (j < n && format[j] == QLatin1Char('*')) {
                ++j;
                return;
            }
            int v = 0;
            bool any = false;
            while (j < n && format[j].isDigit() && v < 1000) {
                v = v * 10 + format[j].digitValue();
                ++j;
                any = true;
            }
            if (any)
                target = std::min(v, 100);
        };
        number(width);
        // A dot alone sets precision 0, so %.f prints no decimals.
        if (j < n && format[j] == QLatin1Char('.')) {
            ++j;
            prec = 0;
            number(prec);
        }
        // A conversion cut off by the end of the format is copied verbatim and ends the scan.
        if (j >= n) {
            out += format.mid(i);
            break;
        }
        const QChar type = format[j].toLower();
        // Every numeric conversion that gets no number prints the value's text instead.
        const std::optional<double> num = toNumber(value);
        QString piece;
        switch (type.unicode()) {
        case 'd':
        case 'u':
            if (!num) {
                piece = toText(value);
                break;
            }
            // d and u round half away from zero. The precision pads with zeros after the sign:
            // %.4d of -7 gives -0007.
            piece = QString::number(toInt64(roundHalfAway(*num)));
            if (prec > 0) {
                const bool neg = piece.startsWith(QLatin1Char('-'));
                QString digits = neg ? piece.mid(1) : piece;
                while (digits.size() < prec)
                    digits.prepend(QLatin1Char('0'));
                piece = neg ? QLatin1Char('-') + digits : digits;
            }
            break;
        case 'f':
            // f defaults to two decimals, and the precision is capped at 18.
            piece =
                num ? QString::number(*num, 'f', prec < 0 ? 2 : std::min(prec, 18)) : toText(value);
            break;
        case 'n':
        case 'm':
            if (!num) {
                piece = toText(value);
                break;
            }
            // n and m group thousands on the magnitude. The minus is added only when the rounded
            // text is not zero, so -0.001 with two decimals prints 0.00. m then puts U+00A5 in
            // front of any minus.
            piece = fixedGrouped(*num, prec < 0 ? 2 : std::min(prec, 18));
            if (*num < 0 && QString::number(*num, 'f', prec < 0 ? 2 : std::min(prec, 18)) !=
                                QString::number(0.0, 'f', prec < 0 ? 2 : std::min(prec, 18)))
                piece.prepend(QLatin1Char('-'));
            if (type == QLatin1Char('m'))
                piece.prepend(QChar(0x00A5));
            break;
        case 'e':
            // e defaults to 15 significant digits.
            piece = num ? scientific(*num, prec < 0 ? 15 : prec) : toText(value);
            break;
        case 'g':
            if (!num) {
                piece = toText(value);
                break;
            }
            // g without a precision uses floatToStr; with one, it uses Qt's 'g' with that many
            // significant digits, upper-cased.
            piece = prec <= 0 ? floatToStr(*num)
                              : QString::number(*num, 'g', std::min(prec, 18)).toUpper();
            break;
        case 'x':
            // x prints the truncated integer in upper-case hex, zero-padded to the precision.
            piece = num ? QString::number(toInt64(*num), 16).toUpper() : toText(value);
            if (prec > 0)
                while (piece.size() < prec)
                    piece.prepend(QLatin1Char('0'));
            break;
        case 's':
            piece = toText(value);
            // s cuts the text to the precision in characters; the width then pads it.
            if (prec >= 0)
                piece = piece.left(prec);
            break;
        default:
            // Not a conversion: the text stays as written.
            out += format.mid(i, j - i + 1);
            i = j;
            continue;
        }
        // Each conversion is padded to its width. i moves to the type letter so the loop's ++i
        // steps past it.
        out += pad(piece, width, left);
        i = j;
    }
    return out;
}

QString FrFormat::formatFloat(const QString& format, double value)
{
    // An empty format and NaN or infinite values fall back to floatToStr.
    if (format.isEmpty())
        return floatToStr(value);
    if (!std::isfinite(value))
        return floatToStr(value);

    // Sections: positive;negative;zero. Semicolons inside quotes are text.
    QStringList sections;
    {
        QString cur;
        QChar quote;
        for (const QChar c : format) {
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
                cur += c;
            } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                quote = c;
                cur += c;
            } else if (c == QLatin1Char(';')) {
                sections << cur;
                cur.clear();
            } else {
                cur += c;
            }
        }
        sections << cur;
    }
    // The first section serves positives, and negatives with a minus added when no other section
    // applies. A non-empty second section replaces it for negatives and supplies its own sign. A
    // non-empty third section serves exactly zero.
    QString section = sections[0];
    bool addMinus = value < 0;
    if (value < 0 && sections.size() > 1 && !sections[1].isEmpty()) {
        section = sections[1];
        addMinus = false;
    } else if (value == 0 && sections.size() > 2 && !sections[2].isEmpty()) {
        section = sections[2];
    }

    // Placeholders and the literal text around them.
    QString prefix, suffix;
    int minInt = 0, minFrac = 0, maxFrac = 0;
    bool grouping = false, seenDigit = false, afterDot = false, expo = false;
    int expDigits = 0;
    QChar expSign;
    const int n = int(section.size());
    for (int i = 0; i < n; ++i) {
        const QChar c = section[i];
        // Quoted text is literal. It goes to the prefix before the first placeholder and to the
        // suffix after it, and an unclosed quote takes the rest of the section.
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            const qsizetype end = section.indexOf(c, i + 1);
            const QString lit = section.mid(i + 1, end < 0 ? -1 : end - i - 1);
            (seenDigit ? suffix : prefix) += lit;
            i = end < 0 ? n : int(end);
            continue;
        }
        // After E+ or E-, each 0 adds a minimum exponent digit and anything else joins the suffix.
        if (expo) {
            if (c == QLatin1Char('0')) {
                ++expDigits;
                continue;
            }
            suffix += c;
            continue;
        }
        // Before the point each 0 raises minInt and # adds nothing. After it every placeholder
        // raises maxFrac, and a 0 sets minFrac to the count so far. "#,##0.0#" gives minInt 1,
        // maxFrac 2, minFrac 1 and grouping on.
        if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
            seenDigit = true;
            if (afterDot) {
                ++maxFrac;
                if (c == QLatin1Char('0'))
                    minFrac = maxFrac;
            } else if (c == QLatin1Char('0')) {
                ++minInt;
            }
            continue;
        }
        if (c == QLatin1Char('.') && !afterDot) {
            afterDot = true;
            seenDigit = true;
            continue;
        }
        // A comma anywhere before the point only switches grouping on; its position does not
        // matter.
        if (c == QLatin1Char(',') && !afterDot) {
            grouping = true;
            continue;
        }
        // E is an exponent only after a placeholder and when followed by a sign; otherwise it is
        // literal text.
        if ((c == QLatin1Char('E') || c == QLatin1Char('e')) && seenDigit && i + 1 < n &&
            (section[i + 1] == QLatin1Char('+') || section[i + 1] == QLatin1Char('-'))) {
            expo = true;
            expSign = section[i + 1];
            ++i;
            continue;
        }
        (seenDigit ? suffix : prefix) += c;
    }
    // A section with no placeholder prints its literal text alone, with no number and no minus.
    if (!seenDigit)
        return prefix + suffix;

    double v = std::fabs(value);
    QString exponent;
    // Scales v so its integer part has max(1, minInt) digits: 12345 with 0.00E+00 gives e=4 and
    // v=1.2345, printed as 1.23E+04. If rounding to maxFrac decimals would carry into another
    // integer digit, as 9.999 does to 10.00, v is divided once more.
    if (expo) {
        int e = 0;
        if (v != 0) {
            const int intDigits = std::max(1, minInt);
            e = int(std::floor(std::log10(v))) - (intDigits - 1);
            v /= std::pow(10.0, e);
            if (QString::number(v, 'f', maxFrac).toDouble() >= std::pow(10.0, intDigits)) {
                v /= 10;
                ++e;
            }
        }
        // Exponent digits are zero-padded to the count of 0s after the sign. E- prints a sign only
        // for negative exponents.
        QString digits = QString::number(std::abs(e));
        while (digits.size() < expDigits)
            digits.prepend(QLatin1Char('0'));
        exponent = QStringLiteral("E") +
                   (e < 0 ? QStringLiteral("-")
                          : (expSign == QLatin1Char('+') ? QStringLiteral("+") : QString())) +
                   digits;
    }
    // Decimals are capped at 18, and trailing zeros beyond minFrac are then removed, so 1.5 with
    // 0.00## prints 1.50.
    QString s = QString::number(v, 'f', std::min(maxFrac, 18));
    qsizetype dot = s.indexOf(QLatin1Char('.'));
    QString intPart = dot < 0 ? s : s.left(dot);
    QString frac = dot < 0 ? QString() : s.mid(dot + 1);
    while (frac.size() > minFrac && frac.endsWith(QLatin1Char('0')))
        frac.chop(1);
    // A lone 0 integer part is dropped when the format has no 0 before the point, so 0.5 with #.##
    // prints .5.
    if (intPart == QLatin1String("0") && minInt == 0)
        intPart.clear();
    while (intPart.size() < minInt)
        intPart.prepend(QLatin1Char('0'));
    if (grouping)
        intPart = groupThousands(intPart);
    QString number = intPart;
    if (!frac.isEmpty())
        number += QLatin1Char('.') + frac;
    // When nothing is left, as for 0 with #.##, the number prints as 0.
    if (number.isEmpty())
        number = QStringLiteral("0");
    // The minus is dropped when every printed digit is zero, so -0.001 with 0.00 prints 0.00.
    const bool allZero = std::all_of(number.begin(), number.end(),
                                     [](QChar c) { return !c.isDigit() || c == QLatin1Char('0'); });
    return (addMinus && !allZero ? QStringLiteral("-") : QString()) + prefix + number + exponent +
           suffix;
}

QString FrFormat::formatDateTime(const QString& format, const QDateTime& value)
{
    if (!value.isValid())
        return {};
    const QDate d = value.date();
    const QTime t = value.time();
    // An empty format falls back to toText, which prints the time only when it is not midnight.
    if (format.isEmpty())
        return toText(value);
    QString out;
    const int n = int(format.size());
    // lastWasHour makes an m or mm after an h, with only colons or spaces between, mean minutes
    // instead of month, as in hh:mm.
    bool lastWasHour = false;
    // Counts how often the letter repeats, ignoring case, so MMM and mmm are read alike.
    auto run = [&](int i, QChar c) {
        int k = i;
        while (k < n && format[k].toLower() == c.toLower())
            ++k;
        return k - i;
    };
    auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    for (int i = 0; i < n;) {
        const QChar c = format[i];
        const QChar lc = c.toLower();
        // Quoted text is copied without its quotes; an unclosed quote takes the rest of the
        // format.
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            const qsizetype end = format.indexOf(c, i + 1);
            out += format.mid(i + 1, end < 0 ? -1 : end - i - 1);
            i = end < 0 ? n : int(end) + 1;
            continue;
        }
        // am/pm, ampm and a/p are matched in any case and chosen by hour < 12. am/pm and a/p print
        // upper-case Latin markers, and ampm prints Chinese markers.
        if (lc == QLatin1Char('a')) {
            if (format.mid(i, 5).compare(QLatin1String("am/pm"), Qt::CaseInsensitive) == 0) {
                out += t.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM");
                i += 5;
                continue;
            }
            if (format.mid(i, 4).compare(QLatin1String("ampm"), Qt::CaseInsensitive) == 0) {
                out += t.hour() < 12 ? QStringLiteral("上午") : QStringLiteral("下午");
                i += 4;
                continue;
            }
            if (format.mid(i, 3).compare(QLatin1String("a/p"), Qt::CaseInsensitive) == 0) {
                out += t.hour() < 12 ? QStringLiteral("A") : QStringLiteral("P");
                i += 3;
                continue;
            }
        }
        const int len = run(i, c);
        switch (lc.unicode()) {
        case 'y':
            // y and yy give two digits; yyy and longer give the full year.
            out += len <= 2 ? two(d.year() % 100) : QString::number(d.year());
            break;
        case 'm':
            // mmmm and longer give the Chinese long month name, and mmm the short one.
            if (lastWasHour && len <= 2)
                out += len == 2 ? two(t.minute()) : QString::number(t.minute());
            else if (len >= 4)
                out += chineseLocaleName(0, d.month());
            else if (len == 3)
                out += chineseLocaleName(1, d.month());
            else
                out += len == 2 ? two(d.month()) : QString::number(d.month());
            break;
        case 'd':
            // dddddd and longer print the whole date in Chinese year-month-day form, and ddddd
            // prints yyyy-MM-dd. dddd and ddd print the long and short weekday names.
            if (len >= 6)
                out += d.toString(QStringLiteral("yyyy'年'M'月'd'日'"));
            else if (len == 5)
                out += d.toString(QStringLiteral("yyyy-MM-dd"));
            else if (len == 4)
                out += chineseLocaleName(2, d.dayOfWeek());
            else if (len == 3)
                out += chineseLocaleName(3, d.dayOfWeek());
            else
                out += len == 2 ? two(d.day()) : QString::number(d.day());
            break;
        case 'h':
            out += len >= 2 ? two(t.hour()) : QString::number(t.hour());
            break;
        case 'n':
            out += len >= 2 ? two(t.minute()) : QString::number(t.minute());
            break;
        case 's':
            out += len >= 2 ? two(t.second()) : QString::number(t.second());
            break;
        case 'z':
            // zzz pads milliseconds to three digits; z and zz print them unpadded.
            out += len >= 3 ? QStringLiteral("%1").arg(t.msec(), 3, 10, QLatin1Char('0'))
                            : QString::number(t.msec());
            break;
        // c prints the date and adds the time only when it is not midnight.
        case 'c':
            out += d.toString(QStringLiteral("yyyy-MM-dd"));
            if (t != QTime(0, 0))
                out += QLatin1Char(' ') + t.toString(QStringLiteral("hh:mm:ss"));
            break;
        case 't':
            // t gives hh:mm, and tt or longer gives hh:mm:ss.
            out += t.toString(len >= 2 ? QStringLiteral("hh:mm:ss") : QStringLiteral("hh:mm"));
            break;
        default:
            out += format.mid(i, len);
            i += len;
            // Separators between hours and minutes keep "hh:mm" meaning minutes.
            if (!(c == QLatin1Char(':') || c == QLatin1Char(' ')))
                lastWasHour = false;
            continue;
        }
        // Only a run of h leaves lastWasHour set for the next run.
        lastWasHour = lc == QLatin1Char('h');
        i += len;
    }
    return out;
}

QString FrFormat::apply(const FrDisplayFormat& format, const QVariant& value)
{
    switch (format.kind) {
    case FrDisplayFormat::Kind::Text:
        return toText(value);
    case FrDisplayFormat::Kind::Numeric: {
        // A null number prints nothing here, rather than the 0 that toNumber would return.
        if (value.isNull() || !value.isValid())
            return {};
        const std::optional<double> num = toNumber(value);
        if (!num)
            return toText(value);
        if (format.formatStr.contains(QLatin1Char('%')))
            return FrFormat::format(format.formatStr, *num);
        return formatFloat(format.formatStr, *num);
    }
    case FrDisplayFormat::Kind::DateTime: {
        // Only number, text, date, time and byte-array values are converted. Any other type, and
        // any failed conversion, prints as text.
        const std::optional<QDateTime> dt =
            isNumeric(value) || value.typeId() == QMetaType::QString ||
                    value.typeId() == QMetaType::QDate || value.typeId() == QMetaType::QDateTime ||
                    value.typeId() == QMetaType::QTime || value.typeId() == QMetaType::QByteArray
                ? toDateTime(value)
                : std::nullopt;
        if (!dt)
            return toText(value);
        return formatDateTime(format.formatStr, *dt);
    }
    case FrDisplayFormat::Kind::Boolean: {
        // Boolean formats read as "false text,true text": with "No,Yes" a true value prints Yes.
        // Everything after the first comma is the true text, and without a comma the value prints
        // as text.
        const qsizetype comma = format.formatStr.indexOf(QLatin1Char(','));
        if (comma < 0)
            return toText(value);
        return toBool(value) ? format.formatStr.mid(comma + 1) : format.formatStr.left(comma);
    }
    }
    return toText(value);
}
