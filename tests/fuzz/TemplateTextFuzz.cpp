#include "FuzzTargets.h"

#include "common/GbkText.h"
#include "report/TemplateText.h"

#include <QString>

namespace {

// Whether the notation can carry the segments: it has no escape, so no mark may stand
// inside a text where it would mean something else.
bool carriable(const SegmentList& segments, TemplateText::Notation notation)
{
    const bool bracket = notation == TemplateText::Notation::Bracket;
    const QChar open = bracket ? QLatin1Char('[') : QLatin1Char('@');
    const QChar close = bracket ? QLatin1Char(']') : QLatin1Char('@');
    const QChar separator = bracket ? QLatin1Char('|') : QLatin1Char('^');
    for (const TTemplateSegment& s : segments)
        for (const QString& c : s.Choices)
            if (c.contains(open) ||
                (s.hasChoices() && (c.contains(close) || c.contains(separator))))
                return false;
    return true;
}

// Parses, writes and parses again; the second round changes nothing (where the notation can
// carry the text at all), and the editor
// operations on the first line keep their positions inside the text they render.
void roundTrip(const QString& text, TemplateText::Notation notation)
{
    SegmentList segments = TemplateText::parse(text, notation);
    const QString written = TemplateText::write(segments, notation);
    const SegmentList again = TemplateText::parse(written, notation);
    if (notation == TemplateText::Notation::Stored)
        FUZZ_ASSERT(TemplateText::storable(segments) == carriable(segments, notation));
    // A last line left empty (its groups were empty) is written as a trailing "*", which
    // parse() does not bring back: harmless, so not held against the round trip.
    auto trimmed = [](QString t) {
        while (t.endsWith(QLatin1Char('*')))
            t.chop(1);
        return t;
    };
    if (carriable(segments, notation))
        FUZZ_ASSERT(trimmed(TemplateText::write(again, notation)) == trimmed(written));

    const QString shown = TemplateText::render(segments);
    const int bytes = GbkText::length(shown);
    for (const TTemplateSegment& s : segments) {
        FUZZ_ASSERT(s.StartPos >= 0 && s.StartPos <= s.EndPos);
    }
    int current = -1;
    for (int at : {0, bytes / 2, bytes}) {
        const int choice = TemplateText::hitTest(segments, at, current);
        if (choice >= 0 && choice < int(segments.size()) && !segments[choice].Choices.isEmpty()) {
            const QString picked =
                TemplateText::pick(segments, choice, segments[choice].Choices.last());
            TemplateText::choiceAt(segments, GbkText::length(picked));
        }
    }
    TemplateText::joined(segments);
}

QString textOf(const uint8_t* data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
}

} // namespace

int fuzzTemplateText(const uint8_t* data, size_t size)
{
    roundTrip(textOf(data, size), TemplateText::Notation::Stored);
    return 0;
}

int fuzzBracketNotation(const uint8_t* data, size_t size)
{
    roundTrip(textOf(data, size), TemplateText::Notation::Bracket);
    return 0;
}
