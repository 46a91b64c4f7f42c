#pragma once

#include <QList>
#include <QString>
#include <QTextLayout>

#include <vector>

// A memo's text as the text layout takes it: line breaks as line separators and, when the
// memo allows HTML tags, the tags <b>, <i>, <u>, <s>, <font color>, <br> turned into format
// ranges. Unknown tags stay as text. Every character remembers where it came from, so a
// memo split across pages is cut in its own text.
class FrRichText
{
public:
    static FrRichText parse(const QString& text, bool html);

    const QString& plain() const { return m_plain; }
    const QList<QTextLayout::FormatRange>& formats() const { return m_formats; }
    // The source position of a plain position (plain().size() maps to the text's end).
    int sourceIndex(int plainIndex) const;
    // The tags still open at a source position, to reopen them on the rest of a split text.
    static QString openTagsAt(const QString& text, int sourceIndex);

private:
    QString m_plain;
    QList<QTextLayout::FormatRange> m_formats;
    std::vector<int> m_source; // per plain character, plus the end
};
