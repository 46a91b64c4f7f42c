#include "report/TemplateText.h"

#include "common/GbkText.h"

namespace {

TTemplateSegment lineStart()
{
    TTemplateSegment s;
    s.ChoiceIndex = -1;
    return s;
}

TTemplateSegment plain(const QString& text)
{
    TTemplateSegment s;
    s.Choices << text;
    return s;
}

// The records of the first line: from the second record up to the next line start.
template <typename F>
void eachOfFirstLine(SegmentList& segments, F f)
{
    for (size_t i = 1; i < segments.size() && !segments[i].isLineStart(); ++i)
        f(static_cast<int>(i), segments[i]);
}

} // namespace

QString TemplateText::gbkMid(const QString& text, int start, int end)
{
    QString out;
    int pos = 0;
    for (const QChar c : text) {
        const int w = c.unicode() > 0x7F ? 2 : 1;
        if (pos >= start && pos + w <= end)
            out += c;
        pos += w;
    }
    return out;
}

SegmentList TemplateText::parse(const QString& input)
{
    SegmentList list;
    QString text = input;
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
        while (!line.isEmpty()) {
            const qsizetype open = line.indexOf(QLatin1Char('@'));
            if (open < 0) {
                list.push_back(plain(line));
                break;
            }
            if (open > 0)
                list.push_back(plain(line.left(open)));
            line = line.mid(open + 1);
            const qsizetype close = line.indexOf(QLatin1Char('@'));
            // Without a closing "@" the body is empty and nothing more is dropped.
            const QString body = close >= 0 ? line.left(close) : QString();
            if (!body.isEmpty()) {
                TTemplateSegment group;
                QStringList choices = body.split(QLatin1Char('^'));
                if (body.endsWith(QLatin1Char('^')))
                    choices.removeLast(); // nothing is added after a trailing "^"
                group.Choices = choices;
                list.push_back(group);
            }
            if (close >= 0)
                line = line.mid(close + 1);
        }
    }
    return list;
}

QString TemplateText::render(SegmentList& segments)
{
    QString text;
    eachOfFirstLine(segments, [&](int, TTemplateSegment& s) {
        const QString first = s.Choices.value(0);
        s.StartPos = GbkText::length(text);
        s.EndPos = s.StartPos + GbkText::length(first);
        text += first;
    });
    return text;
}

QString TemplateText::pick(SegmentList& segments, int index, const QString& choice)
{
    if (index <= 0 || index >= static_cast<int>(segments.size()))
        return {};
    QString text;
    eachOfFirstLine(segments, [&](int i, TTemplateSegment& s) {
        if (i == index) {
            s.CurrentText = choice;
            text += choice;
        } else {
            text += s.CurrentText.isEmpty() ? s.Choices.value(0) : s.CurrentText;
        }
    });
    TTemplateSegment& current = segments[static_cast<size_t>(index)];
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

int TemplateText::choiceAt(const SegmentList& segments, int position)
{
    for (size_t i = 1; i < segments.size(); ++i) {
        const TTemplateSegment& s = segments[i];
        if (!s.isLineStart() && s.hasChoices() && s.StartPos <= position && position <= s.EndPos)
            return static_cast<int>(i);
    }
    return -1;
}

int TemplateText::removed(SegmentList& segments, int current, int before, int after, const QString& editorText)
{
    const int removedBytes = before - after;
    int remove = -1;
    bool edited = false;
    eachOfFirstLine(segments, [&](int i, TTemplateSegment& s) {
        if (!edited && i == current && s.StartPos <= after && after <= s.EndPos) {
            edited = true;
            if (s.EndPos - s.StartPos == removedBytes) {
                remove = i;
            } else {
                s.EndPos -= removedBytes;
                if (!s.Choices.isEmpty())
                    s.Choices[0] = gbkMid(editorText, s.StartPos, s.EndPos);
            }
        } else if (edited) {
            if (s.StartPos > 0)
                s.StartPos -= removedBytes;
            s.EndPos -= removedBytes;
        }
    });
    if (remove > 0) {
        segments.erase(segments.begin() + remove);
        return std::max(-1, current - 1);
    }
    return current;
}

void TemplateText::added(SegmentList& segments, int before, int after, const QString& editorText)
{
    const int addedBytes = after - before;
    bool grown = false;
    eachOfFirstLine(segments, [&](int, TTemplateSegment& s) {
        if (!grown && s.StartPos <= before && before <= s.EndPos) {
            grown = true;
            s.EndPos += addedBytes;
            if (!s.Choices.isEmpty())
                s.Choices[0] = gbkMid(editorText, s.StartPos, s.EndPos);
        } else if (grown) {
            if (s.StartPos > 0)
                s.StartPos += addedBytes;
            s.EndPos += addedBytes;
        }
    });
}
