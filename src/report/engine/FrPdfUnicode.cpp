/*
 * Builds a table from radical code points to the ideographs that the given fonts draw with the
 * same glyph, plus tab to space, and applies it to the ToUnicode maps inside raw PDF bytes.
 * sharedGlyphMap works font by font: it indexes each ideograph by its glyph, then maps each
 * radical whose glyph is in that index. repair scans every bfchar block first and every bfrange
 * block second, collects the hex codes on each line, and overwrites only four-digit destination
 * codes with four hex digits, so the byte length never changes.
 */
#include "report/engine/FrPdfUnicode.h"

#include <QFont>
#include <QRawFont>

namespace {

// Value of one hex digit in either case; -1 for anything else, which code4 treats as not a code.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The four-digit hex code at `at` ("<XXXX>"), or -1.
int code4(const QByteArray& s, qsizetype at)
{
    // The closing '>' must sit five bytes on, so only codes of exactly four digits match and
    // longer or shorter codes are left alone; the size test keeps s[at + 5] inside the buffer.
    if (at + 5 >= s.size() || s[at] != '<' || s[at + 5] != '>')
        return -1;
    int v = 0;
    for (int i = 1; i <= 4; ++i) {
        const int h = hexValue(s[at + i]);
        if (h < 0)
            return -1;
        v = v * 16 + h;
    }
    return v;
}

void put4(QByteArray& s, qsizetype at, ushort v)
{
    static const char digits[] = "0123456789ABCDEF";
    // Fills the digits from the last one backwards, shifting v right by four each step; e.g.
    // 0x4E00 writes '4','E','0','0' into positions 1 to 4 and leaves both brackets untouched.
    for (int i = 4; i >= 1; --i, v >>= 4)
        s[at + i] = digits[v & 0xF];
}

} // namespace

QHash<ushort, ushort> FrPdfUnicode::sharedGlyphMap(const QStringList& families)
{
    QHash<ushort, ushort> map;
    // Tab, line feed, vertical tab, form feed and carriage return all become space.
    for (ushort c = 0x09; c <= 0x0D; ++c)
        map.insert(c, 0x20);
    QString ideographs, radicals;
    for (char16_t c = 0x4E00; c <= 0x9FFF; ++c)
        ideographs += QChar(c);
    for (char16_t c = 0x2E80; c <= 0x2FDF; ++c)
        radicals += QChar(c);
    // Each font adds its pairs to the same map, so a later family overwrites an earlier one for
    // the same radical.
    for (const QString& family : families) {
        const QRawFont raw = QRawFont::fromFont(QFont(family));
        if (!raw.isValid())
            continue;
        const QList<quint32> ideographGlyphs = raw.glyphIndexesForString(ideographs);
        QHash<quint32, ushort> byGlyph;
        // Glyph 0 means the font lacks the character; because the loop runs upward and keeps the
        // first entry, the lowest ideograph drawn with a glyph wins.
        for (qsizetype i = 0; i < ideographGlyphs.size(); ++i)
            if (ideographGlyphs[i] != 0 && !byGlyph.contains(ideographGlyphs[i]))
                byGlyph.insert(ideographGlyphs[i], ushort(0x4E00 + i));
        const QList<quint32> radicalGlyphs = raw.glyphIndexesForString(radicals);
        // The index i maps back to 0x2E80 + i because the radical string was built from
        // consecutive single UTF-16 units.
        for (qsizetype i = 0; i < radicalGlyphs.size(); ++i) {
            const auto it = byGlyph.constFind(radicalGlyphs[i]);
            if (radicalGlyphs[i] != 0 && it != byGlyph.constEnd())
                map.insert(ushort(0x2E80 + i), *it);
        }
    }
    return map;
}

int FrPdfUnicode::repair(QByteArray& pdf, const QHash<ushort, ushort>& map)
{
    int changed = 0;
    // Rewrites the four-digit code starting at `at` in place when the map has an entry for it,
    // counting each change.
    auto fix = [&](qsizetype at) {
        const int v = code4(pdf, at);
        if (v < 0)
            return;
        const auto it = map.constFind(ushort(v));
        if (it == map.constEnd())
            return;
        put4(pdf, at, *it);
        ++changed;
    };
    // The bfchar pass runs first, then the bfrange pass, each searching from the start of the
    // data.
    for (const bool ranges : {false, true}) {
        const QByteArray begin = ranges ? "beginbfrange" : "beginbfchar";
        const QByteArray end = ranges ? "endbfrange" : "endbfchar";
        qsizetype pos = 0;
        while ((pos = pdf.indexOf(begin, pos)) >= 0) {
            const qsizetype stop = pdf.indexOf(end, pos);
            if (stop < 0)
                break;
            // Lines start after the first newline following the begin keyword, so the keyword's
            // own line is not read as a mapping.
            qsizetype line = pdf.indexOf('\n', pos);
            while (line >= 0 && line < stop) {
                // A line ends at its next newline or at the block's end keyword, whichever comes
                // first.
                const qsizetype next = std::min(
                    stop, pdf.indexOf('\n', line + 1) < 0 ? stop : pdf.indexOf('\n', line + 1));
                // Codes of the line: sources first, then destinations.
                std::vector<qsizetype> codes;
                bool array = false;
                for (qsizetype i = line + 1; i < next; ++i) {
                    if (pdf[i] == '[')
                        array = true;
                    if (pdf[i] == '<') {
                        codes.push_back(i);
                        // Jumps past the closing bracket so the hex digits are not rescanned; a
                        // code not closed on its line ends the scan of that line.
                        const qsizetype close = pdf.indexOf('>', i);
                        if (close < 0 || close >= next)
                            break;
                        i = close;
                    }
                }
                // A bfchar line is a source and a destination, so only the second code is
                // rewritten; a bfrange line has two source codes, then either one destination or
                // an array of them.
                if (!ranges && codes.size() == 2) {
                    fix(codes[1]);
                } else if (ranges && codes.size() >= 3) {
                    // A range onto consecutive codes can only be fixed when it is one code long.
                    if (array || code4(pdf, codes[0]) == code4(pdf, codes[1]))
                        for (size_t i = 2; i < codes.size(); ++i)
                            fix(codes[i]);
                }
                // Reaching the end keyword ends the block; otherwise the newline found becomes the
                // start of the next line.
                line = next == stop ? -1 : next;
            }
            // The search for the next block resumes after this block's end keyword.
            pos = stop + end.size();
        }
    }
    return changed;
}
