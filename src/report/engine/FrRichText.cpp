/*
 * Turns memo text into plain text and format ranges in one pass. parse() walks the source keeping
 * the current Style, and appends each output character through append(), which closes the previous
 * run with flush() whenever the style changes. Opening a known tag saves the style in force before
 * it. A closing tag restores the style saved at its latest matching opening and forgets the tags
 * opened after that. Every character records its source offset in m_source, which sourceIndex()
 * reads back. openTagsAt() rescans the source up to a cut, with the same matching, to rebuild the
 * tags still open there.
 */
#include "report/engine/FrRichText.h"

#include <QColor>
#include <QRegularExpression>
#include <QTextCharFormat>

namespace {

struct Style
{
    bool bold = false, italic = false, underline = false, strike = false;
    QColor color;
    // The default equality lets parse() compare styles; a default Style gets no format range.
    bool operator==(const Style&) const = default;
};

QTextCharFormat toFormat(const Style& s)
{
    QTextCharFormat f;
    if (s.bold)
        f.setFontWeight(QFont::Bold);
    if (s.italic)
        f.setFontItalic(true);
    if (s.underline)
        f.setFontUnderline(true);
    if (s.strike)
        f.setFontStrikeOut(true);
    // An invalid colour means no colour was given, so the foreground stays unset.
    if (s.color.isValid())
        f.setForeground(s.color);
    return f;
}

struct Tag
{
    QString name; // lower case, without the slash
    bool closing = false;
    // The tag exactly as written, brackets included, so openTagsAt() can repeat it.
    QString raw;
    QString color;
};

bool knownTag(const QString& name)
{
    // sub and sup are consumed as tags, but they change no style, so their text shows unformatted.
    static const char* const names[] = {"b",      "strong", "i",  "em",  "u",  "s",
                                        "strike", "font",   "br", "sub", "sup"};
    for (const char* n : names)
        if (name == QLatin1String(n))
            return true;
    return false;
}

// The tag that starts at `at` ('<'), when it is one we understand; `end` gets its '>'.
std::optional<Tag> readTag(const QString& text, qsizetype at, qsizetype* end)
{
    const qsizetype close = text.indexOf(QLatin1Char('>'), at + 1);
    // A '>' more than 200 characters away is not taken as a tag's end, so a stray '<' cannot turn
    // a long stretch of text into one tag.
    if (close < 0 || close - at > 200)
        return std::nullopt;
    // "a < b" is text: a tag's name follows its bracket directly.
    if (at + 1 >= text.size() || !(text[at + 1].isLetter() || text[at + 1] == QLatin1Char('/')))
        return std::nullopt;
    QString body = text.mid(at + 1, close - at - 1).trimmed();
    Tag tag;
    tag.raw = text.mid(at, close - at + 1);
    if (body.startsWith(QLatin1Char('/'))) {
        tag.closing = true;
        body = body.mid(1).trimmed();
    }
    // A self-closing form such as <br/> is read by its name; for any other tag it counts as an
    // opening tag.
    if (body.endsWith(QLatin1Char('/')))
        body.chop(1);
    qsizetype nameEnd = 0;
    // The name is the leading run of letters, so "font color=red" gives "font".
    while (nameEnd < body.size() && body[nameEnd].isLetter())
        ++nameEnd;
    tag.name = body.left(nameEnd).toLower();
    if (!knownTag(tag.name))
        return std::nullopt;
    if (tag.name == QLatin1String("font")) {
        // Captures a quoted or bare value made of '#', letters and digits; e.g. color="#FF0000"
        // gives "#FF0000", and color=red gives "red".
        static const QRegularExpression color(QStringLiteral("color\\s*=\\s*[\"']?([#A-Za-z0-9]+)"),
                                              QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch m = color.match(body);
        if (m.hasMatch())
            tag.color = m.captured(1);
    }
    *end = close;
    return tag;
}

std::optional<QChar> readEntity(const QString& text, qsizetype at, qsizetype* end)
{
    const qsizetype semi = text.indexOf(QLatin1Char(';'), at + 1);
    // The ';' must be within 9 characters of the '&'; otherwise the '&' stays as text.
    if (semi < 0 || semi - at > 9)
        return std::nullopt;
    const QString name = text.mid(at + 1, semi - at - 1);
    QChar c;
    if (name == QLatin1String("lt"))
        c = QLatin1Char('<');
    else if (name == QLatin1String("gt"))
        c = QLatin1Char('>');
    else if (name == QLatin1String("amp"))
        c = QLatin1Char('&');
    else if (name == QLatin1String("quot"))
        c = QLatin1Char('"');
    else if (name == QLatin1String("apos"))
        c = QLatin1Char('\'');
    else if (name == QLatin1String("nbsp"))
        c = QChar(0x00A0);
    else if (name.startsWith(QLatin1Char('#'))) {
        bool ok = false;
        const uint code = name.startsWith(QLatin1String("#x"), Qt::CaseInsensitive)
                              ? name.mid(2).toUInt(&ok, 16)
                              : name.mid(1).toUInt(&ok);
        // Codes above U+FFFF are refused because one QChar holds a single UTF-16 unit.
        if (!ok || code == 0 || code > 0xFFFF)
            return std::nullopt;
        c = QChar(char16_t(code));
    } else {
        return std::nullopt;
    }
    *end = semi;
    return c;
}

} // namespace

FrRichText FrRichText::parse(const QString& text, bool html)
{
    FrRichText r;
    r.m_plain.reserve(text.size());
    r.m_source.reserve(size_t(text.size()) + 1);
    // current is the style for the next character; runStyle is the style of the run collected
    // since runStart.
    Style current, runStyle;
    int runStart = 0;
    std::vector<std::pair<QString, Style>> open;
    // Closes the run [runStart, end) and adds a range only for a non-default style, so unformatted
    // text gets no range.
    auto flush = [&] {
        const int end = int(r.m_plain.size());
        if (end > runStart && !(runStyle == Style()))
            r.m_formats.append({runStart, end - runStart, toFormat(runStyle)});
        runStart = end;
    };
    // Every output character goes through here, so m_plain and m_source keep the same length until
    // the end entry is added.
    auto append = [&](QChar c, qsizetype src) {
        if (!(current == runStyle)) {
            flush();
            runStyle = current;
        }
        r.m_plain += c;
        r.m_source.push_back(int(src));
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // "\r\n", a lone "\r" and a lone "\n" each become one line separator, mapped to the first
        // source character.
        if (c == QLatin1Char('\r')) {
            append(QChar::LineSeparator, i);
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                ++i;
            continue;
        }
        if (c == QLatin1Char('\n')) {
            append(QChar::LineSeparator, i);
            continue;
        }
        if (html && c == QLatin1Char('<')) {
            qsizetype end = 0;
            if (std::optional<Tag> tag = readTag(text, i, &end)) {
                if (tag->name == QLatin1String("br")) {
                    append(QChar::LineSeparator, i);
                } else if (tag->closing) {
                    // Restores the style saved at the latest matching opening and drops the tags
                    // opened after it, so in "<b><i>x</b>y" the y is plain. A closing tag with no
                    // matching opening is consumed and changes nothing.
                    for (auto it = open.rbegin(); it != open.rend(); ++it) {
                        if (it->first == tag->name) {
                            current = it->second;
                            open.erase(std::next(it).base(), open.end());
                            break;
                        }
                    }
                } else {
                    // The style before the tag is saved so that its closing tag can restore it.
                    open.emplace_back(tag->name, current);
                    const QString& n = tag->name;
                    if (n == QLatin1String("b") || n == QLatin1String("strong"))
                        current.bold = true;
                    else if (n == QLatin1String("i") || n == QLatin1String("em"))
                        current.italic = true;
                    else if (n == QLatin1String("u"))
                        current.underline = true;
                    else if (n == QLatin1String("s") || n == QLatin1String("strike"))
                        current.strike = true;
                    else if (n == QLatin1String("font") && !tag->color.isEmpty()) {
                        QColor color = QColor::fromString(tag->color);
                        // A value without '#' that is not a colour name is retried as hex, e.g.
                        // "FF0000" as "#FF0000". An unusable value keeps the current colour.
                        if (!color.isValid() && !tag->color.startsWith(QLatin1Char('#')))
                            color = QColor::fromString(QLatin1Char('#') + tag->color);
                        if (color.isValid())
                            current.color = color;
                    }
                }
                // Jumps to the '>' so that the loop's increment moves past the tag; only <br> adds
                // a plain character.
                i = end;
                continue;
            }
        }
        if (html && c == QLatin1Char('&')) {
            qsizetype end = 0;
            if (std::optional<QChar> e = readEntity(text, i, &end)) {
                append(*e, i);
                i = end;
                continue;
            }
        }
        append(c, i);
    }
    flush();
    // The extra entry maps plain().size() to the end of the source.
    r.m_source.push_back(int(text.size()));
    return r;
}

int FrRichText::sourceIndex(int plainIndex) const
{
    if (m_source.empty())
        return 0;
    // Indexes are clamped, so a negative one maps to the first character's source and a large one
    // to the end.
    return m_source[size_t(std::clamp(plainIndex, 0, int(m_source.size()) - 1))];
}

QString FrRichText::openTagsAt(const QString& text, int sourceIndex)
{
    std::vector<Tag> open;
    // Scans only up to sourceIndex and skips tags whose '>' lies at or past it. e.g. in
    // "<b>ab<i>cd</i>ef", the position of 'e' gives "<b>".
    for (qsizetype i = 0; i < std::min<qsizetype>(sourceIndex, text.size()); ++i) {
        if (text[i] != QLatin1Char('<'))
            continue;
        qsizetype end = 0;
        std::optional<Tag> tag = readTag(text, i, &end);
        if (!tag || end >= sourceIndex)
            continue;
        if (tag->closing) {
            for (auto it = open.rbegin(); it != open.rend(); ++it) {
                if (it->name == tag->name) {
                    open.erase(std::next(it).base(), open.end());
                    break;
                }
            }
        } else if (tag->name != QLatin1String("br")) {
            open.push_back(*tag);
        }
        i = end;
    }
    QString out;
    for (const Tag& t : open)
        out += t.raw;
    return out;
}
