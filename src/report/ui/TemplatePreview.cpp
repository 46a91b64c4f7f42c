/*
 * Lays out a segment list as labels on a white canvas inside a vertically scrolling box. Each
 * line-start segment becomes a clickable arrow marker, and the segments after it become text
 * labels that wrap at the viewport width. Segments with choices become underlined green labels.
 * Clicks reach eventFilter: a marker emits lineChosen with its segment index, a choice word opens
 * a pick list of its Choices, and picking an entry sets ChoiceIndex and redraws. Labels are told
 * apart by the "segment" and "marker" properties, which hold the segment index. draw deletes and
 * rebuilds every label except Image1, whose pixmap each marker copies.
 */
#include "report/ui/TemplatePreview.h"

#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace {

// Markers are 36 px square and sit at x 10, so row text after a marker starts at 46.
constexpr int MarkerSize = 36;
// Set on labels to hold a segment index; words(), markers() and eventFilter sort labels by which
// of the two is present.
const char* const SegmentProperty = "segment";
const char* const MarkerProperty = "marker";

// An arrow into a page: "put this line into the report".
QPixmap markerPicture()
{
    QPixmap pm(MarkerSize, MarkerSize);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x1c, 0x5d, 0x8c), 1.5));
    p.setBrush(QColor(0xe8, 0xf1, 0xf8));
    p.drawRoundedRect(QRectF(14, 6, 16, 22), 2, 2);
    for (int y : {12, 16, 20})
        p.drawLine(QPointF(17, y), QPointF(27, y));
    QPainterPath arrow;
    arrow.moveTo(3, 13);
    arrow.lineTo(10, 13);
    arrow.lineTo(10, 9);
    arrow.lineTo(16, 17);
    arrow.lineTo(10, 25);
    arrow.lineTo(10, 21);
    arrow.lineTo(3, 21);
    arrow.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2e, 0x8b, 0x3a));
    p.drawPath(arrow);
    return pm;
}

// Segment text is laid out without its own breaks; rows end only at line-start segments or when
// the width runs out.
QString withoutBreaks(QString text)
{
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    return text;
}

} // namespace

TemplatePreview::TemplatePreview(QWidget* parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("ScrollBox1"));
    // The canvas is sized by draw and resizeEvent, not by the scroll area.
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_canvas = new QWidget;
    m_canvas->setObjectName(QStringLiteral("ScrollBox1Canvas"));
    m_canvas->setAutoFillBackground(true);
    QPalette pal = m_canvas->palette();
    pal.setColor(QPalette::Window, Qt::white);
    m_canvas->setPalette(pal);
    // Catches presses on the empty canvas, which hide the pick list.
    m_canvas->installEventFilter(this);
    setWidget(m_canvas);
    // Stays hidden and carries neither property, so draw keeps it and words() and markers() skip
    // it.
    Image1 = new QLabel(m_canvas);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(markerPicture());
    Image1->setFixedSize(MarkerSize, MarkerSize);
    Image1->hide();
    QFont f = font();
    f.setPixelSize(15);
    m_canvas->setFont(f);
    // Five rows of a phrase stay readable however far the splitter is pulled.
    setMinimumHeight(5 * RowHeight + 2 * frameWidth() + 4);
}

void TemplatePreview::setSegments(SegmentList segments)
{
    // Only stores the list; nothing is shown until draw is called.
    m_segments = std::move(segments);
}

// A segment that wrapped appears here as several labels with the same index.
QList<QLabel*> TemplatePreview::words() const
{
    QList<QLabel*> list;
    for (QLabel* l : m_canvas->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        if (!l->isHidden() && l->property(SegmentProperty).isValid())
            list << l;
    return list;
}

QList<QLabel*> TemplatePreview::markers() const
{
    QList<QLabel*> list;
    for (QLabel* l : m_canvas->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        if (!l->isHidden() && l->property(MarkerProperty).isValid())
            list << l;
    return list;
}

// Only choice labels get the filter, so only they can open a pick list.
QLabel* TemplatePreview::word(const QString& text, int segment, bool choice, int left, int top)
{
    auto* l = new QLabel(text, m_canvas);
    l->setProperty(SegmentProperty, segment);
    l->setTextFormat(Qt::PlainText);
    if (choice) {
        QFont f = l->font();
        f.setUnderline(true);
        l->setFont(f);
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, QColor(0, 128, 0));
        l->setPalette(pal);
        l->setCursor(Qt::PointingHandCursor);
        l->installEventFilter(this);
    }
    l->adjustSize();
    // Every label gets the canvas font height, so all pieces of a row line up.
    l->setFixedHeight(QFontMetrics(m_canvas->font()).height());
    l->move(left, top);
    l->show();
    return l;
}

void TemplatePreview::draw()
{
    // Hides the rebuild from view; the scroll position is saved first because deleting and
    // resizing the canvas would move it.
    setUpdatesEnabled(false);
    const int scroll = verticalScrollBar()->value();
    if (m_pickList)
        m_pickList->hide();
    // The pick list is not a QLabel, so it survives this loop and is only hidden.
    for (QLabel* l : m_canvas->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        if (l != Image1)
            delete l;

    const int clientWidth = viewport()->width();
    m_drawnWidth = clientWidth;
    const QFontMetrics fm(m_canvas->font());
    // Starts one row above, so the first line-start segment puts its marker at row top 0.
    int rowTop = -RowHeight;
    int left = 10;
    for (size_t i = 0; i < m_segments.size(); ++i) {
        const TTemplateSegment& s = m_segments[i];
        if (s.isLineStart()) {
            rowTop += RowHeight;
            auto* marker = new QLabel(m_canvas);
            marker->setPixmap(Image1->pixmap());
            marker->setFixedSize(MarkerSize, MarkerSize);
            marker->move(10, rowTop);
            marker->setCursor(Qt::PointingHandCursor);
            marker->setToolTip(QStringLiteral("插入这一行"));
            marker->setProperty(MarkerProperty, static_cast<int>(i));
            marker->installEventFilter(this);
            marker->show();
            // 10 for the marker's x plus 36 for its width.
            left = 46;
            continue;
        }
        // The text goes on in further labels of the same look at the row's start.
        QString rest = withoutBreaks(s.previewed());
        const bool choice = s.hasChoices();
        if (rest.isEmpty() && choice)
            rest = QStringLiteral(" "); // an empty alternative stays clickable
        while (!rest.isEmpty()) {
            // Keeps a 20 px right margin. For example, with a width of 300 and left at 46, room is
            // 234; with 15 px characters, 15 fit (225) and the 16th would go past.
            const int room = clientWidth - 20 - left;
            qsizetype n = 0;
            int width = 0;
            while (n < rest.size() && width + fm.horizontalAdvance(rest.at(n)) <= room)
                width += fm.horizontalAdvance(rest.at(n++));
            // Nothing fits: after other content, wrap to a fresh row and try again; at a row's
            // start, force one character so the loop always advances.
            if (n == 0) {
                if (left > 10) {
                    rowTop += RowHeight;
                    left = 10;
                    continue;
                }
                n = 1; // a box narrower than one character still shows it
            }
            // The piece keeps its segment index, so every part of a wrapped choice opens the same
            // pick list.
            QLabel* l = word(rest.left(n), static_cast<int>(i), choice, left, rowTop + 4);
            left = l->geometry().right() + 1;
            rest = rest.mid(n);
            // A new row starts only if text is left over; otherwise the next segment goes on right
            // after this label.
            if (!rest.isEmpty()) {
                rowTop += RowHeight;
                left = 10;
            }
        }
    }
    // At least the visible part, so that a pick list below a short phrase is not cut off.
    m_canvas->resize(clientWidth, std::max(viewport()->height(), rowTop + RowHeight));
    verticalScrollBar()->setValue(scroll);
    setUpdatesEnabled(true);
}

// markerIndex is the index of a line-start segment; joins the segments after it up to the next
// line start or the end. For example, with [L, a, b, L, c] and marker 0, end stops at 3, covering
// a and b.
QString TemplatePreview::lineText(int markerIndex) const
{
    size_t end = static_cast<size_t>(markerIndex) + 1;
    while (end < m_segments.size() && !m_segments[end].isLineStart())
        ++end;
    return TemplateText::joined(m_segments, static_cast<size_t>(markerIndex) + 1, end);
}

void TemplatePreview::markerClick(int markerIndex)
{
    // Only emits the index; a receiver can pass it to lineText.
    emit lineChosen(markerIndex);
}

void TemplatePreview::wordClick(QLabel* word)
{
    const int index = word->property(SegmentProperty).toInt();
    if (index <= 0 || static_cast<size_t>(index) >= m_segments.size())
        return;
    const TTemplateSegment& s = m_segments[static_cast<size_t>(index)];
    // Created once and reused; as a child of the canvas it scrolls with the words.
    if (!m_pickList) {
        m_pickList = new QListWidget(m_canvas);
        m_pickList->setObjectName(QStringLiteral("PreviewPickList"));
        m_pickList->setFrameShape(QFrame::NoFrame);
        m_pickList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_pickList->setStyleSheet(QStringLiteral(
            "QListWidget { background: rgb(255,255,193); border: 1px solid rgb(200,190,120); }"
            "QListWidget::item:hover { background: rgb(250,226,140); }"));
        m_pickList->setMouseTracking(true);
        connect(m_pickList, &QListWidget::itemEntered, this,
                [this](QListWidgetItem* item) { m_pickList->setToolTip(item->text()); });
        connect(m_pickList, &QListWidget::itemClicked, this,
                [this](QListWidgetItem* item) { pickListClick(m_pickList->row(item)); });
    }
    // Remembers which segment a later pick writes to.
    m_pickSegment = index;
    m_pickList->clear();
    m_pickList->addItems(s.Choices);
    const QFontMetrics fm(m_pickList->font());
    const int itemHeight = fm.height() + 4;
    // At least 1, so a list of empty choices still gets some width.
    qsizetype chars = 1;
    for (const QString& c : s.Choices)
        chars = std::max(chars, c.size());
    // Never larger than the visible part of the box; a long list scrolls inside itself.
    const int visibleTop = verticalScrollBar()->value();
    const int visibleBottom = visibleTop + viewport()->height();
    // 1.2 times the rows, capped at the viewport. For example, 3 choices with itemHeight 20 give
    // 72 px.
    const int height = std::min(static_cast<int>(std::lround(s.Choices.size() * itemHeight * 1.2)),
                                viewport()->height());
    const int right = viewport()->width();
    // Treats each character as about one item height wide; for example, itemHeight 20 and a
    // longest choice of 4 characters give 96 px.
    const int width = std::min(static_cast<int>(std::lround(itemHeight * chars * 1.2)), right);
    const QRect w = word->geometry();
    int left = w.left();
    int top = w.bottom() + 1;
    // Shifts left so the list ends at the right edge, but never past x 0.
    if (left + width > right)
        left = std::max(0, right - width);
    // Below the word unless the visible part ends first; then above it, and where neither
    // has room, as far up as it must go to be seen whole.
    if (top + height > visibleBottom)
        top = w.top() - height;
    // Example: visible range 100–400, height 120, word from 330 to 350. Below would end at 471, so
    // top becomes 210, which lies inside [100, 280].
    top = std::clamp(top, visibleTop, std::max(visibleTop, visibleBottom - height));
    m_pickList->setGeometry(left, top, width, height);
    m_pickList->show();
    m_pickList->raise();
}

void TemplatePreview::pickListClick(int row)
{
    // A row of -1 or a stale segment index changes nothing, but the list still closes and draw
    // rebuilds the labels.
    if (m_pickSegment > 0 && static_cast<size_t>(m_pickSegment) < m_segments.size() && row >= 0)
        m_segments[static_cast<size_t>(m_pickSegment)].ChoiceIndex = row;
    if (m_pickList)
        m_pickList->hide();
    draw();
}

void TemplatePreview::ScrollBox1Click()
{
    if (m_pickList)
        m_pickList->hide();
}

bool TemplatePreview::eventFilter(QObject* watched, QEvent* event)
{
    // Only left presses are handled; everything else goes to the base class.
    if (event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == m_canvas) {
            ScrollBox1Click();
            // Returning true consumes the press so it goes no further.
            return true;
        }
        if (auto* l = qobject_cast<QLabel*>(watched)) {
            if (l->property(MarkerProperty).isValid()) {
                markerClick(l->property(MarkerProperty).toInt());
                return true;
            }
            if (l->property(SegmentProperty).isValid()) {
                wordClick(l);
                return true;
            }
        }
    }
    return QScrollArea::eventFilter(watched, event);
}

void TemplatePreview::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    // Lines wrap at the box's width.
    if (viewport()->width() != m_drawnWidth && !m_segments.empty())
        draw();
    else if (m_canvas->height() < viewport()->height())
        m_canvas->resize(m_canvas->width(), viewport()->height());
}
