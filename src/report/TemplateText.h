#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// One piece of a report template: a line start, a plain text or a group of alternatives.
struct TTemplateSegment
{
    int ChoiceIndex = 0;  // -1 marks the start of a line
    int StartPos = 0;     // in GBK bytes, within its editor's text
    int EndPos = 0;       // StartPos plus the segment's length in GBK bytes
    QStringList Choices;  // the alternatives; a plain text has exactly one
    QString CurrentText;  // the alternative last picked, empty until a pick

    bool isLineStart() const { return ChoiceIndex == -1; }
    bool hasChoices() const { return Choices.size() > 1; }
};

using SegmentList = std::vector<TTemplateSegment>;

// The text form of knowledge-base texts and diagnosis templates: "*" separates lines,
// "@a^b^c@" offers the alternatives a, b and c. Positions count GBK bytes, as the editors
// of the department's older workstations do, so stored positions stay comparable.
class TemplateText
{
public:
    static SegmentList parse(const QString& text);
    // The text of the first line (from the second record up to the next line start), with
    // every segment's position set; the caller shows it and styles the choice segments.
    static QString render(SegmentList& segments);
    // Puts an alternative into a choice segment: returns the new editor text and moves the
    // later segments by the change in length.
    static QString pick(SegmentList& segments, int index, const QString& choice);
    // The segment (index) whose span holds the position and that offers alternatives; -1
    // when none does. Line starts are skipped.
    static int choiceAt(const SegmentList& segments, int position);

    // Edits tracked between key down and key up (positions in GBK bytes of the caret).
    // Backspace or cut removed text before `after`; the segment `current` shrinks or is
    // removed when all of it went. Returns the new current segment index.
    static int removed(SegmentList& segments, int current, int before, int after, const QString& editorText);
    // Enter or paste added text at `before`: the segment holding it grows.
    static void added(SegmentList& segments, int before, int after, const QString& editorText);

    // The characters of text between two GBK byte positions.
    static QString gbkMid(const QString& text, int start, int end);
};
