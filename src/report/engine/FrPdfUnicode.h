#pragma once

#include <QByteArray>
#include <QHash>
#include <QStringList>

// Qt's PDF writer maps each embedded glyph back to the lowest code point that shows it. The
// CJK fonts draw 见, 大, 示 and many more with the same glyph as a radical (⻅ U+2EC5, ⼤
// U+2F24, ⽰ U+2F70), so copied or searched text came out as radicals and the space as a
// tab. This puts the ideographs back into the PDF's ToUnicode maps, in place: every code
// keeps its length, so the file's offsets stay right.
class FrPdfUnicode
{
public:
    // Radical -> ideograph for glyphs the fonts share, and tab -> space.
    static QHash<ushort, ushort> sharedGlyphMap(const QStringList& families);
    // Rewrites the destination codes of every bfchar/bfrange block; returns how many changed.
    static int repair(QByteArray& pdf, const QHash<ushort, ushort>& map);
};
