/*
 * Turns template text with choice groups into a list of segments, writes it back, and keeps the
 * segments in step with an editor showing their first line. parse splits the text at '*' into
 * lines, each opened by a line-start segment. Each line becomes plain segments and groups of
 * alternatives between open and close marks; write is its inverse. render lays out the first line
 * and records each segment's span in GbkText::length units. pick, hitTest, choiceAt and edit then
 * read and move those spans as alternatives are picked or text is typed, so render must run before
 * them.
 */
#include "report/TemplateText.h"

#include "common/GbkText.h"

#include <algorithm>

namespace {

TTemplateSegment lineStart()
{
    // A line-start segment: ChoiceIndex -1 and no choices; parse puts one before each line.
    TTemplateSegment s;
    s.ChoiceIndex = -1;
    return s;
}

TTemplateSegment plain(const QString& text)
{
    // A plain segment holds its text as its only choice.
    TTemplateSegment s;
    s.Choices << text;
    return s;
}

struct Marks
{
    QChar open;
    QChar close;
    QChar separator;
};

Marks marks(TemplateText::Notation n)
{
    // Bracket notation is [a|b]; the other is @a^b@, where open and close are the same character,
    // so the next '@' after an opening one closes it.
    if (n == TemplateText::Notation::Bracket)
        return {QLatin1Char('['), QLatin1Char(']'), QLatin1Char('|')};
    return {QLatin1Char('@'), QLatin1Char('@'), QLatin1Char('^')};
}

// Index just past the first line: the next line start after the first record.
size_t firstLineEnd(const SegmentList& segments)
{
    // Index 0 is taken to be the first line start. For [start, A, group, start, B] this returns 3,
    // so segments 1 and 2 form the first line; without a second line start it returns the size.
    size_t i = 1;
    while (i < segments.size() && !segments[i].isLineStart())
        ++i;
    return std::min(i, segments.size());
}

// The editor makes one line break of CR LF, CR, U+2029 and its frame marks; the segments
// must say the same so that their lengths match what the editor holds.
QString editorBreaks(QString text)
{
    // CR LF is replaced first so that it becomes one break, not two.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (const char16_t c : {u'\r', u'\u2029', u'\uFDD0', u'\uFDD1'})
        text.replace(QChar(c), QLatin1Char('\n'));
    return text;
}

void setShown(TTemplateSegment& s, const QString& text)
{
    // A picked segment keeps the text in CurrentText; otherwise the text becomes its first choice,
    // or its only one when it had none.
    if (s.Picked)
        s.CurrentText = text;
    else if (s.Choices.isEmpty())
        s.Choices << text;
    else
        s.Choices[0] = text;
}

} // namespace

QString TTemplateSegment::previewed() const
{
    // ChoiceIndex is clamped into the list, so -1 previews the first choice; an empty list gives
    // an empty string.
    return Choices.value(
        std::clamp<qsizetype>(ChoiceIndex, 0, std::max<qsizetype>(0, Choices.size() - 1)));
}

SegmentList TemplateText::parse(const QString& input, Notation notation)
{
    const Marks m = marks(notation);
    SegmentList list;
    QString text = input;
    // Each pass takes one line up to the next '*', which is dropped; empty input gives an empty
    // list, and a trailing '*' adds no empty line.
    while (!text.isEmpty()) {
        list.push_back(lineStart());
        QString line;
        const qsizetype star = text.indexOf(QLatin1Char('*'));
        if (star >= 0) {
            line = text.left(star);
            text = text.mid(star + 1);
        } else {
            line = text;
            text.clear();
        }
        // In bracket notation the line "A[x|y]B" gives plain "A", a group {x, y} and plain "B".
        while (!line.isEmpty()) {
            const qsizetype open = line.indexOf(m.open);
            if (open < 0) {
                list.push_back(plain(line));
                break;
            }
            if (open > 0)
                list.push_back(plain(line.left(open)));
            // The open mark is dropped; without a close mark the rest of the line is read on as
            // text, so "A[B" gives plain "A" and plain "B".
            line = line.mid(open + 1);
            const qsizetype close = line.indexOf(m.close);
            // Without a closing mark the body is empty and nothing more is dropped.
            const QString body = close >= 0 ? line.left(close) : QString();
            // An empty pair of marks adds no segment.
            if (!body.isEmpty()) {
                TTemplateSegment group;
                QStringList choices = body.split(m.separator);
                // "x|y|" splits into x, y and an empty string, of which the last is removed; "x||"
                // keeps x and one empty alternative.
                if (body.endsWith(m.separator))
                    choices.removeLast(); // nothing is added after a trailing separator
                group.Choices = choices;
                list.push_back(group);
            }
            if (close >= 0)
                line = line.mid(close + 1);
        }
    }
    return list;
}

QString TemplateText::write(const SegmentList& segments, Notation notation)
{
    const Marks m = marks(notation);
    QString text;
    // Plain segments write their first choice as it is and groups their choices between the marks;
    // a group {x, ""} in bracket notation becomes "[x||]", which parse reads back as the same two
    // alternatives.
    for (size_t i = 0; i < segments.size(); ++i) {
        const TTemplateSegment& s = segments[i];
        if (s.isLineStart()) {
            // Every line start but the first writes the '*' that parse read it from.
            if (i > 0)
                text += QLatin1Char('*');
        } else if (s.hasChoices()) {
            // parse() drops what follows a trailing separator: an empty last alternative
            // needs one separator more to come back.
            text += m.open + s.Choices.join(m.separator)
                    + (s.Choices.last().isEmpty() ? QString(m.separator) : QString()) + m.close;
        } else {
            text += s.Choices.value(0);
        }
    }
    return text;
}

bool TemplateText::storable(const SegmentList& segments)
{
    // '@' in any text, or '^' inside a group, would be read as a mark by the '@' notation, so such
    // segments are refused whichever notation they came from.
    for (const TTemplateSegment& s : segments) {
        for (const QString& c : s.Choices)
            if (c.contains(QLatin1Char('@')) || (s.hasChoices() && c.contains(QLatin1Char('^'))))
                return false;
    }
    return true;
}

QString TemplateText::render(SegmentList& segments)
{
    QString text;
    // Only the first line is laid out; segments on later lines keep their spans.
    const size_t end = firstLineEnd(segments);
    for (size_t i = 1; i < end; ++i) {
        TTemplateSegment& s = segments[i];
        // Choices get the editor's breaks before their lengths are taken, so the spans match the
        // editor's text.
        for (QString& c : s.Choices)
            c = editorBreaks(c);
        // Any earlier pick is dropped, so each segment shows its first choice again.
        s.CurrentText.clear();
        s.Picked = false;
        const QString first = s.Choices.value(0);
        // Spans run from StartPos up to EndPos; if each character counts one, plain "A" then a
        // group showing "xy" get 0..1 and 1..3.
        s.StartPos = GbkText::length(text);
        s.EndPos = s.StartPos + GbkText::length(first);
        text += first;
    }
    return text;
}

QString TemplateText::pick(SegmentList& segments, int index, const QString& choice)
{
    const size_t end = firstLineEnd(segments);
    // Index 0, the line start, or one outside the first line changes nothing and returns an empty
    // string.
    if (index <= 0 || static_cast<size_t>(index) >= end)
        return {};
    QString text;
    for (size_t i = 1; i < end; ++i) {
        TTemplateSegment& s = segments[i];
        if (static_cast<int>(i) == index) {
            s.CurrentText = choice;
            s.Picked = true;
        }
        // The editor's new text is each first-line segment's shown text, the picked one now
        // showing the choice.
        text += s.shown();
    }
    TTemplateSegment& current = segments[static_cast<size_t>(index)];
    // The span changes by the new length less the old: a span 2..5 given a 1-long choice gets
    // delta -2 and ends at 3, and every later segment, on any line, moves 2 back.
    const int delta = GbkText::length(choice) - (current.EndPos - current.StartPos);
    if (delta != 0) {
        current.EndPos += delta;
        for (size_t i = static_cast<size_t>(index) + 1; i < segments.size(); ++i) {
            segments[i].StartPos += delta;
            segments[i].EndPos += delta;
        }
    }
    return text;
}

int TemplateText::hitTest(const SegmentList& segments, int position, int& current)
{
    const size_t end = firstLineEnd(segments);
    for (size_t i = 1; i < end; ++i) {
        const TTemplateSegment& s = segments[i];
        // Both ends count, so a position where one segment ends and the next begins matches both.
        if (s.StartPos <= position && position <= s.EndPos) {
            // current follows each segment containing the position, plain ones too, until a group
            // is found; that group is returned, else -1 with current at the last match or
            // unchanged.
            current = static_cast<int>(i);
            if (s.hasChoices())
                return current;
        }
    }
    return -1;
}

int TemplateText::choiceAt(const SegmentList& segments, int position)
{
    const size_t end = firstLineEnd(segments);
    for (size_t i = 1; i < end; ++i) {
        const TTemplateSegment& s = segments[i];
        // Like hitTest, but current is not tracked.
        if (s.hasChoices() && s.StartPos <= position && position <= s.EndPos)
            return static_cast<int>(i);
    }
    return -1;
}

void TemplateText::edit(SegmentList& segments, int& current, int at, int removedBytes,
                        int addedBytes, const QString& editorText)
{
    // A change that neither removes nor adds anything leaves the segments alone.
    if (removedBytes <= 0 && addedBytes <= 0)
        return;
    // A line start is put in front when missing, since every loop below starts at index 1.
    if (segments.empty() || !segments.front().isLineStart())
        segments.insert(segments.begin(), lineStart());
    // Segments whose text changed, by index; kept in step with erasures and insertions.
    std::vector<char> touched(segments.size(), 0);
    // erase keeps current on the same segment; when current itself goes, it moves to the one
    // before, not below -1.
    auto erase = [&](size_t i) {
        segments.erase(segments.begin() + static_cast<std::ptrdiff_t>(i));
        touched.erase(touched.begin() + static_cast<std::ptrdiff_t>(i));
        if (static_cast<int>(i) < current)
            --current;
        else if (static_cast<int>(i) == current)
            current = std::max(-1, current - 1);
    };

    if (removedBytes > 0) {
        // The removed range runs from a up to b, b excluded; segments ending at or before a stay,
        // and those starting at or after b slide back by the removed length.
        const int a = at;
        const int b = at + removedBytes;
        std::vector<size_t> gone;
        const size_t end = firstLineEnd(segments);
        for (size_t i = 1; i < end; ++i) {
            TTemplateSegment& s = segments[i];
            if (s.EndPos <= a)
                continue;
            if (s.StartPos >= b) {
                s.StartPos -= removedBytes;
                s.EndPos -= removedBytes;
                continue;
            }
            const bool hadText = s.EndPos > s.StartPos;
            // An overlapping segment starts at the earlier of its start and a. It ends at a if it
            // ended inside the range, else removedBytes earlier, never before its start: 3..8 with
            // 2 removed at 5 becomes 3..6, and 6..10 with 4 removed at 4 becomes 4..6.
            const int start = std::min(s.StartPos, a);
            s.EndPos = std::max(start, s.EndPos <= b ? a : s.EndPos - removedBytes);
            s.StartPos = start;
            // A segment emptied by the removal is erased; one that was already empty stays and is
            // read again.
            if (hadText && s.StartPos == s.EndPos)
                gone.push_back(i);
            else
                touched[i] = 1;
        }
        // Erasing from the highest index down keeps the indices still to be erased valid.
        for (auto it = gone.rbegin(); it != gone.rend(); ++it)
            erase(*it);
    }

    if (addedBytes > 0) {
        const size_t end = firstLineEnd(segments);
        size_t target = 0;
        // Text typed strictly inside a segment's span extends that segment.
        for (size_t i = 1; i < end && target == 0; ++i)
            if (segments[i].StartPos < at && at < segments[i].EndPos)
                target = i;
        if (target == 0) {
            // At a boundary: the plain segment before, else the plain one after, else a new
            // plain segment between them.
            size_t next = 1;
            while (next < end && segments[next].StartPos < at)
                ++next;
            // Typing at a group's edge never extends the group: the plain segment before or after
            // takes it, or a new empty plain segment is inserted, with touched and current shifted
            // to match.
            if (next > 1 && !segments[next - 1].hasChoices() && segments[next - 1].EndPos == at) {
                target = next - 1;
            } else if (next < end && !segments[next].hasChoices() &&
                       segments[next].StartPos == at) {
                target = next;
            } else {
                TTemplateSegment fresh = plain(QString());
                fresh.StartPos = fresh.EndPos = at;
                segments.insert(segments.begin() + static_cast<std::ptrdiff_t>(next), fresh);
                touched.insert(touched.begin() + static_cast<std::ptrdiff_t>(next), 0);
                if (static_cast<int>(next) <= current)
                    ++current;
                target = next;
            }
        }
        segments[target].EndPos += addedBytes;
        touched[target] = 1;
        // The line end is found again, since an inserted segment moved it by one.
        const size_t lineEnd = firstLineEnd(segments);
        // Only the segments after the target on the first line slide forward.
        for (size_t i = target + 1; i < lineEnd; ++i) {
            segments[i].StartPos += addedBytes;
            segments[i].EndPos += addedBytes;
        }
    }

    // Each changed segment then takes its span of the editor's text, which becomes CurrentText for
    // a picked segment and otherwise its first choice.
    for (size_t i = 1; i < segments.size(); ++i)
        if (touched[i])
            setShown(segments[i],
                     GbkText::mid(editorText, segments[i].StartPos, segments[i].EndPos));
}

QString TemplateText::joined(const SegmentList& segments, size_t from, size_t to)
{
    QString text;
    // Line starts add nothing, so lines are joined with no break; a to past the end is cut to the
    // size.
    for (size_t i = from; i < std::min(to, segments.size()); ++i)
        if (!segments[i].isLineStart())
            text += segments[i].previewed();
    return text;
}
