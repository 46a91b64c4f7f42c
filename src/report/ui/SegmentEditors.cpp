/*
 * Keeps the findings and impression editors in step with the template segment lists delivered for
 * them. Each side holds its editor, its container, an optional segment list and the last text
 * seen. Every change of a document reaches track through contentsChange: track compares the old
 * and new text, turns the edit into offsets in GbkText's byte count and lets TemplateText::edit
 * move the segments, while m_applying silences this during the class's own writes. Mouse events
 * reach the event filter, which hit-tests segments, sets m_current and m_currentSide and opens the
 * shared pick list; a pick rewrites only that segment's span.
 */
#include "report/ui/SegmentEditors.h"

#include "common/GbkText.h"

#include <QEvent>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>

SegmentEditors::SegmentEditors(QPlainTextEdit* finding, QWidget* findingContainer,
                               QPlainTextEdit* diag, QWidget* diagContainer, QObject* parent)
    : QObject(parent)
{
    // Index 0 is the findings side and 1 the impression side; side() and segments() map Which to
    // these same indices.
    m_sides[0].editor = finding;
    m_sides[0].container = findingContainer;
    m_sides[1].editor = diag;
    m_sides[1].container = diagContainer;

    // The list starts in the findings container; editorMouseDown moves it into the clicked
    // editor's container before it opens.
    RzListBox1 = new QListWidget(findingContainer);
    RzListBox1->setObjectName(QStringLiteral("RzListBox1"));
    RzListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    RzListBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    RzListBox1->setStyleSheet(QStringLiteral(
        "QListWidget#RzListBox1 { background: rgb(240,240,202); color: red;"
        " border: 1px solid rgb(160,150,100); }"
        "QListWidget#RzListBox1::item { padding: 0px 2px; }"
        "QListWidget#RzListBox1::item:hover { background: rgb(250,226,140); }"
        "QListWidget#RzListBox1::item:selected { background: rgb(200,60,40); color: white; }"));
    QFont font(QStringLiteral("宋体"));
    font.setPixelSize(13);
    RzListBox1->setFont(font);
    RzListBox1->hide();
    // Both a click and an activation (Enter or double-click) take the current item.
    connect(RzListBox1, &QListWidget::itemClicked, this, &SegmentEditors::RzListBox1Click);
    connect(RzListBox1, &QListWidget::itemActivated, this, &SegmentEditors::RzListBox1Click);

    // attach records lastText before any change arrives, so the first diff in track compares
    // against the real starting text.
    attach(m_sides[0]);
    attach(m_sides[1]);
}

void SegmentEditors::attach(Side& s)
{
    s.lastText = editorText(s.editor);
    s.editor->viewport()->setMouseTracking(true);
    s.editor->viewport()->installEventFilter(this);
    s.editor->installEventFilter(this);
    // The lambda keeps a reference into m_sides, a member array, so it stays valid for this
    // object's lifetime. The change position is stored before track so the diff's common head
    // cannot reach past where the document says the edit began.
    connect(s.editor->document(), &QTextDocument::contentsChange, this,
            [this, &s](int position, int, int) {
                s.changedAt = position;
                track(s);
            });
}

// toRawText keeps characters such as a no-break space as they are; the paragraph separator between
// blocks becomes '\n', so character positions match the text the segments were rendered from.
QString SegmentEditors::editorText(const QPlainTextEdit* editor)
{
    QString text = editor->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

// Selecting the whole document and inserting inside one edit block makes the replacement a single
// undo step; it still emits contentsChange, which callers that must not be tracked silence with
// m_applying.
void SegmentEditors::replaceText(QPlainTextEdit* editor, const QString& text)
{
    QTextCursor c(editor->document());
    c.beginEditBlock();
    c.select(QTextCursor::Document);
    c.insertText(text);
    c.endEditBlock();
}

const std::optional<SegmentList>& SegmentEditors::segments(Which which) const
{
    return m_sides[which == Which::Finding ? 0 : 1].segments;
}

// Old segment indices mean nothing in the new lists, so the current segment and its side are reset
// before both editors are rewritten.
void SegmentEditors::deliver(SegmentList finding, SegmentList diag)
{
    m_current = 0;
    m_currentSide = nullptr;
    m_sides[0].segments = std::move(finding);
    m_sides[1].segments = std::move(diag);
    render(m_sides[0]);
    render(m_sides[1]);
}

// Clearing the extra selections removes the blue marks along with the lists.
void SegmentEditors::clearSegments()
{
    RzListBox1->hide();
    for (Side& s : m_sides) {
        s.segments.reset();
        s.editor->setExtraSelections({});
    }
    m_current = 0;
    m_currentSide = nullptr;
}

// While m_applying is set, track only stores the new text, so rendering does not edit the list it
// came from.
void SegmentEditors::render(Side& s)
{
    RzListBox1->hide();
    const QString text = TemplateText::render(*s.segments);
    m_applying = true;
    replaceText(s.editor, text);
    s.lastText = editorText(s.editor);
    m_applying = false;
    restyle(s);
}

// StartPos and EndPos are byte offsets into lastText, converted to character positions for the
// cursor.
void SegmentEditors::restyle(Side& s)
{
    QList<QTextEdit::ExtraSelection> marks;
    if (s.segments) {
        const QString text = s.lastText;
        QTextCharFormat blue;
        blue.setForeground(QColor(0, 0, 255));
        blue.setFontUnderline(true);
        const SegmentList& list = *s.segments;
        // Marking starts at index 1 and stops at the next line-start segment, so only segments up
        // to that line start are marked; segments without choices or with an empty span are
        // skipped.
        for (size_t i = 1; i < list.size() && !list[i].isLineStart(); ++i) {
            const TTemplateSegment& seg = list[i];
            if (!seg.hasChoices() || seg.EndPos <= seg.StartPos)
                continue;
            QTextCursor c(s.editor->document());
            c.setPosition(GbkText::charIndex(text, seg.StartPos));
            c.setPosition(GbkText::charIndex(text, seg.EndPos), QTextCursor::KeepAnchor);
            marks.push_back({c, blue});
        }
    }
    s.editor->setExtraSelections(marks);
}

// Text is compared before anything else because a contentsChange can come with no real difference.
void SegmentEditors::track(Side& s)
{
    const QString now = editorText(s.editor);
    // The early return still stores the text, so changes made while applying or before a delivery
    // never turn up later as a diff.
    if (m_applying || !s.segments || now == s.lastText) {
        s.lastText = now;
        return;
    }
    // The edit is what lies between the common head and tail of the old and new text; the
    // document's own report bounds the head, so repeated letters go where they were typed.
    const QString& old = s.lastText;
    // Example: old "aab", new "aaab", an 'a' typed at position 1 (changedAt 1). The head stops at
    // the limit 1; the tail matches "ab" (2); removed is old.mid(1, 0) and added is now.mid(1, 1),
    // an insertion at 1. Without the limit the head would be 2 and the insertion would land after
    // the typed 'a'.
    const qsizetype shorter = std::min(old.size(), now.size());
    qsizetype head = 0;
    const qsizetype headLimit =
        s.changedAt >= 0 ? std::min<qsizetype>(shorter, s.changedAt) : shorter;
    while (head < headLimit && old.at(head) == now.at(head))
        ++head;
    qsizetype tail = 0;
    while (tail < shorter - head && old.at(old.size() - 1 - tail) == now.at(now.size() - 1 - tail))
        ++tail;
    const int at = GbkText::byteOffset(old, static_cast<int>(head));
    const int removed = GbkText::length(old.mid(head, old.size() - tail - head));
    const int added = GbkText::length(now.mid(head, now.size() - tail - head));
    int unused = 0;
    // Only the side that m_current counts in may have its current index moved by the edit; on the
    // other side the edit adjusts a throwaway value.
    int& current = m_currentSide == &s ? m_current : unused;
    TemplateText::edit(*s.segments, current, at, removed, added, now);
    s.lastText = now;
    // The open list belongs to a segment whose position may just have moved, so it is closed.
    RzListBox1->hide();
    restyle(s);
}

void SegmentEditors::editorMouseDown(Which which, const QPoint& point)
{
    Side& s = side(which);
    if (!s.segments)
        return;
    // The list is reparented only when it was last opened in the other editor's container.
    if (RzListBox1->parentWidget() != s.container)
        RzListBox1->setParent(s.container);
    RzListBox1->hide();
    const int position =
        GbkText::byteOffset(s.lastText, s.editor->cursorForPosition(point).position());
    // hitTest may move the current segment; m_current and m_currentSide change together so the
    // index always counts in the side it came from.
    int current = m_current;
    const int hit = TemplateText::hitTest(*s.segments, position, current);
    if (current != m_current || m_currentSide != &s) {
        m_current = current;
        m_currentSide = &s;
    }
    // A hit above 0 is a segment index with choices; 0 and below open nothing.
    if (hit > 0)
        openList(s, (*s.segments)[static_cast<size_t>(hit)], point);
}

// Width is the widest choice plus 4 and the scroll bar extent; height is 2 plus one font row per
// choice, capped at the container's height.
void SegmentEditors::openList(Side& s, const TTemplateSegment& segment, const QPoint& point)
{
    RzListBox1->clear();
    const QFontMetrics fm(RzListBox1->font());
    int width = 0;
    int height = 2;
    for (const QString& choice : segment.Choices) {
        auto* item = new QListWidgetItem(choice, RzListBox1);
        item->setSizeHint(QSize(fm.horizontalAdvance(choice) + 4, fm.height()));
        width = std::max(width, fm.horizontalAdvance(choice));
        height += fm.height();
    }
    width += 4 + RzListBox1->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // Just below the pointer; above it when the container ends first.
    QWidget* box = s.container;
    const QPoint below = s.editor->viewport()->mapTo(box, point + QPoint(0, 6));
    height = std::min(height, box->height());
    // Example: container 200 high, pointer mapped to y 180, list 50 high, font height 16: 180 + 50
    // > 200, so top = max(0, 180 - 12 - 50 - 8) = 110, above the pointer.
    int top = below.y();
    if (top + height > box->height())
        top = std::max(0, below.y() - 12 - height - fm.height() / 2);
    // The left edge is clamped so the list stays inside the container's width, or at 0 when the
    // list is wider.
    const int left = std::clamp(below.x(), 0, std::max(0, box->width() - width));
    RzListBox1->setGeometry(left, top, width, height);
    RzListBox1->show();
    RzListBox1->raise();
}

void SegmentEditors::editorMouseMove(Which which, const QPoint& point)
{
    Side& s = side(which);
    if (!s.segments)
        return;
    const int position =
        GbkText::byteOffset(s.lastText, s.editor->cursorForPosition(point).position());
    // The hand cursor shows where a click would open a pick list.
    s.editor->viewport()->setCursor(TemplateText::choiceAt(*s.segments, position) > 0
                                        ? Qt::PointingHandCursor
                                        : Qt::IBeamCursor);
}

void SegmentEditors::RzListBox1Click()
{
    RzListBox1->hide();
    QListWidgetItem* item = RzListBox1->currentItem();
    // Nothing happens unless an item is picked and a positive current segment exists on a side
    // that still has segments, in range and not a line start.
    if (!item || m_current <= 0 || !m_currentSide || !m_currentSide->segments)
        return;
    Side& s = *m_currentSide;
    SegmentList& list = *s.segments;
    if (static_cast<size_t>(m_current) >= list.size() ||
        list[static_cast<size_t>(m_current)].isLineStart())
        return;
    // A copy is kept because pick changes the list's entry; the span to replace is the old one,
    // counted in lastText as it was before the pick.
    const TTemplateSegment before = list[static_cast<size_t>(m_current)];
    const QString choice = item->text();
    TemplateText::pick(list, m_current, choice);
    // Only the segment's span changes, so the rest of the text, undo and scrolling stay.
    m_applying = true;
    QTextCursor c(s.editor->document());
    c.setPosition(GbkText::charIndex(s.lastText, before.StartPos));
    c.setPosition(GbkText::charIndex(s.lastText, before.EndPos), QTextCursor::KeepAnchor);
    c.insertText(choice);
    // The caret ends after the inserted choice.
    s.editor->setTextCursor(c);
    s.lastText = editorText(s.editor);
    m_applying = false;
    restyle(s);
}

// Mouse events come from each viewport and keys from the editor itself; mouse events are never
// consumed, so the editor still places its caret.
bool SegmentEditors::eventFilter(QObject* watched, QEvent* event)
{
    for (const Which which : {Which::Finding, Which::Diag}) {
        Side& s = side(which);
        if (watched == s.editor->viewport()) {
            if (event->type() == QEvent::MouseButtonPress) {
                auto* e = static_cast<QMouseEvent*>(event);
                if (e->button() == Qt::LeftButton)
                    editorMouseDown(which, e->position().toPoint());
            } else if (event->type() == QEvent::MouseMove) {
                editorMouseMove(which, static_cast<QMouseEvent*>(event)->position().toPoint());
            }
        } else if (watched == s.editor && event->type() == QEvent::KeyPress &&
                   static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
                   RzListBox1->isVisible()) {
            RzListBox1->hide();
            // Escape is consumed only while the list is visible, closing the list without reaching
            // the editor.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
