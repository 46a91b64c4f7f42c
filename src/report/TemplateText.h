#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// One piece of a report template: a line start, a plain text or a group of alternatives.
struct TTemplateSegment
{
    int ChoiceIndex = 0; // -1 marks the start of a line
    int StartPos = 0;    // in GBK bytes, within its editor's text
    int EndPos = 0;      // StartPos plus the segment's length in GBK bytes
    QStringList Choices; // the alternatives; a plain text has exactly one
    QString CurrentText; // the alternative last picked, empty until a pick
    bool Picked = false; // CurrentText is what the editor shows, even when it is empty

    bool isLineStart() const { return ChoiceIndex == -1; }
    bool hasChoices() const { return Choices.size() > 1; }
    // What an editor shows for the segment.
    QString shown() const { return Picked ? CurrentText : Choices.value(0); }
    // The alternative the knowledge-base preview shows (ChoiceIndex).
    QString previewed() const;
};

using SegmentList = std::vector<TTemplateSegment>;

// The text form of knowledge-base texts and diagnosis templates: "*" separates lines,
// "@a^b^c@" offers the alternatives a, b and c. The template manager's memos write a group
// as "[a|b|c]". Positions count GBK bytes (GbkText), as the editors of the department's
// older workstations do.
class TemplateText
{
public:
    enum class Notation
    {
        Stored,
        Bracket
    };

    static SegmentList parse(const QString& text, Notation notation = Notation::Stored);
    // Every line, groups in the given notation, lines joined by "*".
    static QString write(const SegmentList& segments, Notation notation);
    // The stored form has no escape: "@" in a text, or "^" in an alternative, would come
    // back as something else.
    static bool storable(const SegmentList& segments);

    // The text of the first line (from the second record up to the next line start), with
    // every segment's position set; the caller shows it and styles the choice segments.
    static QString render(SegmentList& segments);
    // Puts an alternative into a choice segment of the first line: returns the new editor
    // text and moves the later segments by the change in length.
    static QString pick(SegmentList& segments, int index, const QString& choice);
    // A left click at a byte position: the choice segment to open (-1 when none); current
    // becomes the last segment of the first line that holds the position.
    static int hitTest(const SegmentList& segments, int position, int& current);
    // The choice segment of the first line whose span holds the position; -1 when none.
    static int choiceAt(const SegmentList& segments, int position);
    // Follows an edit of the editor text: removedBytes at `at` were replaced by addedBytes.
    // Segments keep tiling the text, so a later pick rebuilds exactly what the editor
    // held; typed text joins a plain neighbour rather than an alternative. current is the
    // clicked segment's index and follows it (one less when it went, not below -1).
    static void edit(SegmentList& segments, int& current, int at, int removedBytes, int addedBytes,
                     const QString& editorText);

    // The previewed alternatives of the records [from, to), line starts skipped.
    static QString joined(const SegmentList& segments, size_t from = 0,
                          size_t to = static_cast<size_t>(-1));
};
