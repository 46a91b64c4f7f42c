/*
 * Splits a memo's text once into plain runs and expressions between delimiters, then expands them
 * on each print. parse finds each closing delimiter with findClose, which skips nested pairs and
 * quoted text, and splits an inline format off an expression with findFormat. expand evaluates
 * each expression against an FrExprContext and formats its value; an expression that did not parse
 * is tried as a name, and failing that is written as it stood with a warning.
 */
#include "report/engine/FrMemoText.h"

#include "report/engine/FrExprContext.h"
#include "report/engine/FrFormat.h"

namespace {

// The end of the expression that opens at `from` (just after the opening delimiter): the
// matching closing delimiter, nested pairs and quoted text skipped. -1 when none.
qsizetype findClose(const QString& s, qsizetype from, const QString& open, const QString& close)
{
    // The closing delimiter is tested before the opening one, so when both are the same string the
    // first one found closes. From index 1 in "[a[b]c]", the '[' at 2 raises depth, the ']' at 4
    // lowers it, and the ']' at 6 is returned.
    int depth = 0;
    QChar quote;
    for (qsizetype i = from; i < s.size(); ++i) {
        const QChar c = s[i];
        // A quote that never closes hides every delimiter after it, giving -1.
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            continue;
        }
        if (s.mid(i, close.size()) == close) {
            if (depth == 0)
                return i;
            --depth;
            i += close.size() - 1;
            continue;
        }
        if (s.mid(i, open.size()) == open) {
            ++depth;
            i += open.size() - 1;
        }
    }
    return -1;
}

// "expr #n%2.2f": the position of the '#' that starts an inline format at the top level of
// the expression, or -1. A '#' that ends a name (Page#) is not one.
qsizetype findFormat(const QString& s)
{
    QChar quote;
    int nesting = 0;
    // The loop stops one short of the end so s[i + 1] always exists.
    for (qsizetype i = 0; i + 1 < s.size(); ++i) {
        const QChar c = s[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
        } else if (c == QLatin1Char('(') || c == QLatin1Char('[')) {
            ++nesting;
        } else if (c == QLatin1Char(')') || c == QLatin1Char(']')) {
            --nesting;
        } else if (c == QLatin1Char('#') && nesting <= 0) {
            const QChar kind = s[i + 1].toLower();
            // In "Page#" the '#' follows a letter and stays part of the name; in "x #n%2.2f" it
            // follows a blank and starts a format.
            const bool afterName =
                i > 0 && (s[i - 1].isLetterOrNumber() || s[i - 1] == QLatin1Char('_') ||
                          s[i - 1] == QLatin1Char('#'));
            if (!afterName &&
                (kind == QLatin1Char('n') || kind == QLatin1Char('d') || kind == QLatin1Char('b')))
                return i;
        }
    }
    return -1;
}

} // namespace

FrMemoText FrMemoText::parse(const QString& text, const QString& open, const QString& close)
{
    FrMemoText memo;
    // Merges neighbouring plain pieces so plain text between two expressions stays one segment;
    // empty pieces add nothing.
    auto addText = [&](const QString& piece) {
        if (piece.isEmpty())
            return;
        if (!memo.m_segments.empty() && !memo.m_segments.back().isExpression)
            memo.m_segments.back().text += piece;
        else
            memo.m_segments.push_back({piece, {}, false, {}, false, {}});
    };
    // Without both delimiters the whole text is plain.
    if (open.isEmpty() || close.isEmpty()) {
        addText(text);
        return memo;
    }
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype start = text.indexOf(open, pos);
        if (start < 0) {
            addText(text.mid(pos));
            break;
        }
        addText(text.mid(pos, start - pos));
        const qsizetype end = findClose(text, start + open.size(), open, close);
        // An opening delimiter without its close becomes text and scanning resumes after it: "a
        // [b" ends as the single plain segment "a [b".
        if (end < 0) {
            addText(open);
            pos = start + open.size();
            continue;
        }
        const QString inner = text.mid(start + open.size(), end - start - open.size());
        pos = end + close.size();
        // Blank brackets such as "[ ]" print as written.
        if (inner.trimmed().isEmpty()) {
            addText(open + inner + close);
            continue;
        }
        Segment seg;
        seg.isExpression = true;
        seg.text = inner;
        seg.written = open + inner + close;
        QString source = inner;
        const qsizetype hash = findFormat(inner);
        if (hash >= 0) {
            seg.hasFormat = true;
            // The default case is 'b', the only letter left that findFormat accepts.
            switch (inner[hash + 1].toLower().unicode()) {
            case 'n':
                seg.format.kind = FrDisplayFormat::Kind::Numeric;
                break;
            case 'd':
                seg.format.kind = FrDisplayFormat::Kind::DateTime;
                break;
            default:
                seg.format.kind = FrDisplayFormat::Kind::Boolean;
                break;
            }
            // The format is what follows the letter, leading blanks removed: "x #n %2.2f" gives
            // "%2.2f" over the source "x ".
            QString fmt = inner.mid(hash + 2);
            qsizetype lead = 0;
            while (lead < fmt.size() && fmt[lead].isSpace())
                ++lead;
            seg.format.formatStr = fmt.mid(lead);
            source = inner.left(hash);
        }
        seg.expression = FrExpression::parse(source.trimmed());
        memo.m_segments.push_back(std::move(seg));
    }
    return memo;
}

QString FrMemoText::print(const QVariant& value, const FrDisplayFormat& format, bool hideZeros)
{
    // Only a numeric zero is blanked; every other value goes through the format.
    if (hideZeros) {
        const std::optional<double> d =
            FrFormat::isNumeric(value) ? FrFormat::toNumber(value) : std::nullopt;
        if (d && *d == 0)
            return {};
    }
    return FrFormat::apply(format, value);
}

QString FrMemoText::expand(FrExprContext& context, const FrDisplayFormat& displayFormat,
                           bool hideZeros) const
{
    QString out;
    for (const Segment& seg : m_segments) {
        if (!seg.isExpression) {
            out += seg.text;
            continue;
        }
        QVariant value;
        if (seg.expression.isValid()) {
            value = seg.expression.evaluate(context);
        } else if (std::optional<QVariant> named = context.name(seg.text.trimmed())) {
            // [Hospital name]: a variable whose name is no identifier.
            value = *named;
        } else {
            context.warn(
                QStringLiteral("表达式“%1”有误：%2").arg(seg.text, seg.expression.error()));
            out += seg.written;
            continue;
        }
        // An inline format wins over the memo's display format.
        out += print(value, seg.hasFormat ? seg.format : displayFormat, hideZeros);
    }
    return out;
}

bool FrMemoText::hasExpressions() const
{
    for (const Segment& seg : m_segments)
        if (seg.isExpression)
            return true;
    return false;
}

bool FrMemoText::mentions(const QString& name) const
{
    for (const Segment& seg : m_segments)
        if (seg.isExpression && (seg.expression.mentions(name) ||
                                 (!seg.expression.isValid() && seg.text.contains(name))))
            return true;
    return false;
}

void FrMemoText::forEachExpression(const std::function<void(FrExpression&)>& visit)
{
    for (Segment& seg : m_segments)
        if (seg.isExpression)
            visit(seg.expression);
}
