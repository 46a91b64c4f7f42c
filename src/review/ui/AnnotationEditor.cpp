/*
 * Lets the user draw, select, move, resize and measure annotation marks over a TEMview, and drives
 * right-drag windowing, the magnifier, panning, copying and save-as. Each mark is an
 * AnnotationMark widget on the panel whose Hint is the index of its AnnotationRecord in the view's
 * annotation list; recordOf uses it to write geometry back, and measuring lines get -1 and so have
 * no record. eventFilter receives mouse events from the view, the marks, the text boxes' viewports
 * and two handles, and routes them to handle, mark or view gestures. A view gesture is one press,
 * then moves, then one release, with m_pressed, m_start, m_last and m_copy carried between them.
 * The four handles and the length label are created once and reused for whichever mark is
 * selected.
 */
#include "review/ui/AnnotationEditor.h"

#include "common/Prompter.h"
#include "review/GreyWindow.h"
#include "review/ViewGeometry.h"
#include "review/ui/AnnotationMark.h"
#include "review/ui/TEMview.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QFontDialog>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSaveFile>

#include <cmath>

#include "review/AnnotationFile.h"

namespace {

// Handles are 11 px squares. Half of that (5) centres a handle on a line end.
constexpr int HandleSize = 11;

// These are the kinds LoadAnnotations rebuilds as marks. Freehand and measuring-line records are
// skipped there.
bool savable(int kind)
{
    return kind == AnnotationRecord::Rectangle || kind == AnnotationRecord::Ellipse ||
           kind == AnnotationRecord::TextBox || kind == AnnotationRecord::Arrow ||
           kind == AnnotationRecord::TextLabel;
}

} // namespace

AnnotationEditor::AnnotationEditor(TEMview* view, QWidget* pnlLayout, Hooks hooks, QObject* parent)
    : QObject(parent), m_view(view), m_panel(pnlLayout), m_hooks(std::move(hooks))
{
    const char* names[] = {"shpTopLeft", "shpTopRight", "shpBottomLeft", "shpBottomRight"};
    QWidget** handles[] = {&shpTopLeft, &shpTopRight, &shpBottomLeft, &shpBottomRight};
    for (int i = 0; i < 4; ++i) {
        auto* h = new QWidget(m_panel);
        h->setObjectName(QString::fromLatin1(names[i]));
        h->setFixedSize(HandleSize, HandleSize);
        h->setAutoFillBackground(true);
        QPalette pal = h->palette();
        pal.setColor(QPalette::Window, QColor(240, 202, 166)); // 10930928 as BGR
        h->setPalette(pal);
        h->hide();
        *handles[i] = h;
    }
    // Only these two handles get a resize cursor and an event filter, so only they can be dragged.
    // The other two just frame a box.
    for (QWidget* h : {shpTopLeft, shpBottomRight}) {
        h->setCursor(Qt::SizeFDiagCursor);
        h->installEventFilter(this);
    }
    lblCalCTLineV = new QLabel(m_panel);
    lblCalCTLineV->setObjectName(QStringLiteral("lblCalCTLineV"));
    QFont f(QStringLiteral("宋体"));
    f.setPixelSize(16);
    lblCalCTLineV->setFont(f);
    lblCalCTLineV->setStyleSheet(QStringLiteral("color: yellow; background: transparent;"));
    // The label lets presses through to the view beneath it.
    lblCalCTLineV->setAttribute(Qt::WA_TransparentForMouseEvents);
    lblCalCTLineV->hide();
    m_view->installEventFilter(this);
    // After a zoom or a new window the handles would point beside the marks.
    connect(m_view, &TEMview::viewChanged, this, [this] {
        hideHandles();
        // The last length shown is recomputed for the new zoom and spacing.
        if (m_lastLine && m_lastLine->isVisible())
            showLength(m_lastLine, m_lastLine->lineEnd());
    });
}

void AnnotationEditor::storeLine(AnnotationMark* line)
{
    // Both ends are divided by the zoom and so stored at 100%. At 200% the factor is 0.5, and a
    // view point (40, 20) becomes (20, 10). A non-positive zoom keeps factor 1.
    const double f = m_view->zoom() > 0 ? 100 / m_view->zoom() : 1;
    line->setPictureLine(QPointF(toView(line->lineStart())) * f,
                         QPointF(toView(line->lineEnd())) * f);
}

void AnnotationEditor::setMode(Mode mode)
{
    m_mode = mode;
    Qt::CursorShape cursor = Qt::CrossCursor;
    if (mode == Mode::Select)
        cursor = Qt::ArrowCursor;
    else if (mode == Mode::Pan)
        cursor = Qt::OpenHandCursor;
    else if (mode == Mode::Text)
        cursor = Qt::IBeamCursor;
    // viewRelease also calls this to restore the cursor after a right drag.
    m_view->setCursor(cursor);
}

AnnotationMark* AnnotationEditor::selected() const
{
    return m_selected;
}

QList<AnnotationMark*> AnnotationEditor::marks() const
{
    // Only direct AnnotationMark children count, so the handles and the length label are never
    // included.
    return m_panel->findChildren<AnnotationMark*>(Qt::FindDirectChildrenOnly);
}

void AnnotationEditor::clearMarks()
{
    hideHandles();
    lblCalCTLineV->hide();
    for (AnnotationMark* mark : marks())
        delete mark;
    // The record list is emptied along with the widgets, so no old Hint can reach a record.
    m_view->setAnnotations({});
}

AnnotationMark* AnnotationEditor::newMark(int kind)
{
    auto* mark = new AnnotationMark(kind, m_panel);
    mark->installEventFilter(this);
    // Only marks that have a text editor get this. Their viewport is filtered so presses in the
    // text reach eventFilter.
    if (mark->editor()) {
        mark->editor()->viewport()->installEventFilter(this);
        // The record keeps the first 20 bytes of whatever the box says.
        connect(mark->editor(), &QPlainTextEdit::textChanged, this, [this, mark] {
            if (AnnotationRecord* r = recordOf(mark))
                r->setText(mark->text());
        });
    }
    return mark;
}

int AnnotationEditor::appendRecord(const AnnotationRecord& r)
{
    m_view->annotations().append(r);
    // The returned index is the new last element, and it becomes the mark's Hint.
    return int(m_view->annotations().size()) - 1;
}

AnnotationRecord* AnnotationEditor::recordOf(AnnotationMark* mark)
{
    QList<AnnotationRecord>& list = m_view->annotations();
    // A Hint of -1 or one beyond the list gives null, so callers skip the write-back.
    if (!mark || mark->Hint() < 0 || mark->Hint() >= list.size())
        return nullptr;
    return &list[mark->Hint()];
}

QPoint AnnotationEditor::toView(QPoint pt) const
{
    // Panel coordinates become the view's own by subtracting the view's top-left corner.
    return pt - m_view->pos();
}

void AnnotationEditor::LoadAnnotations(const QString& path)
{
    QString error;
    QList<AnnotationRecord> records = AnnotationFile::load(path, &error);
    // A load error is reported, but whatever records came back are still applied.
    if (!error.isEmpty() && m_hooks.status)
        m_hooks.status(error);
    m_view->setAnnotations(records);
    const QPoint origin = m_view->pos();
    // Each mark is a widget of its own: beyond a number no picture needs, the rest stay in
    // the file (saved as they were) but are not shown.
    int shown = 0;
    int hidden = 0;
    for (int i = 0; i < records.size(); ++i) {
        const AnnotationRecord& r = records[i];
        if (!savable(r.Kind) || r.Deleted)
            continue;
        if (shown >= MaxShownMarks) {
            ++hidden;
            continue;
        }
        // A damaged record is counted before the check below, so it still uses one of the
        // MaxShownMarks slots.
        ++shown;
        // Damaged records (no zoom, sizes beyond any screen) get no mark but stay in the list.
        if (!(std::isfinite(r.Zoom) && r.Zoom > 0) || std::abs(qint64(r.Width)) > 100000 ||
            std::abs(qint64(r.Height)) > 100000)
            continue;
        AnnotationMark* mark = newMark(r.Kind);
        // The index in records matches the view's list, because setAnnotations was given the same
        // list.
        mark->setHint(i);
        const QPoint at =
            origin + QPoint(ViewGeometry::place(r.X, 100, 100), ViewGeometry::place(r.Y, 100, 100));
        switch (r.Kind) {
        case AnnotationRecord::Arrow:
            mark->setLine(at, at + QPoint(r.Width, r.Height));
            break;
        case AnnotationRecord::TextLabel:
            mark->move(at);
            mark->setText(r.text());
            break;
        case AnnotationRecord::TextBox:
            mark->setBox(QRect(at, QSize(r.Width, r.Height)));
            mark->setTextColor(Qt::yellow);
            mark->setText(r.text());
            break;
        default:
            mark->setBox(QRect(at, QSize(r.Width, r.Height)));
            break;
        }
        mark->show();
        mark->raise();
    }
    if (hidden > 0 && m_hooks.status)
        m_hooks.status(
            QStringLiteral("该图像有 %1 个标注，只显示前 %2 个；其余仍保存在标注文件中。")
                .arg(shown + hidden)
                .arg(MaxShownMarks));
}

bool AnnotationEditor::Save(const QString& path)
{
    const bool ok = m_view->SaveAnnotations(path);
    // The prompt appears on success and on failure alike.
    m_hooks.prompter.show(ok ? QStringLiteral("标注保存成功！")
                             : QStringLiteral("标注保存出现异常！"),
                          QStringLiteral("提示"), Prompter::Icon::Information);
    return ok;
}

void AnnotationEditor::DeleteSelected()
{
    AnnotationMark* mark = m_selected;
    if (!mark)
        return;
    // The record is only flagged, not removed, so the Hints of the other marks stay valid indices.
    if (AnnotationRecord* r = recordOf(mark))
        r->Deleted = true;
    hideHandles();
    if (mark->Tag() == AnnotationRecord::MeasuringLine)
        lblCalCTLineV->hide();
    m_selected = nullptr;
    // Deletion waits for the event loop, and hide removes the widget from the screen at once.
    mark->deleteLater();
    mark->hide();
}

double AnnotationEditor::selectedLinePixels() const
{
    // The result is 0 unless a measuring line is selected and the zoom is positive.
    if (!m_selected || m_selected->Tag() != AnnotationRecord::MeasuringLine ||
        !(m_view->zoom() > 0))
        return 0;
    const QPoint d = m_selected->lineEnd() - m_selected->lineStart();
    // This uses the same per-axis rounding as ViewGeometry::millimetres but without spacing. A
    // 300×400 line at 200% gives 150 and 200, which is 250 pixels.
    const double wi = qRound(std::abs(d.x()) * 100.0 / m_view->zoom());
    const double hi = qRound(std::abs(d.y()) * 100.0 / m_view->zoom());
    return std::sqrt(wi * wi + hi * hi);
}

void AnnotationEditor::select(AnnotationMark* mark)
{
    // mark must not be null, because its Tag is read below.
    m_selected = mark;
    showHandles(mark);
    if (mark->Tag() == AnnotationRecord::MeasuringLine)
        showLength(mark, mark->lineEnd());
}

void AnnotationEditor::showHandles(AnnotationMark* mark)
{
    hideHandles();
    if (!mark)
        return;
    const int half = HandleSize / 2;
    if (mark->isLine()) {
        // Line handles are centred on the two ends by moving them back half a handle.
        shpTopLeft->move(mark->lineStart() - QPoint(half, half));
        shpBottomRight->move(mark->lineEnd() - QPoint(half, half));
        for (QWidget* h : {shpTopLeft, shpBottomRight}) {
            h->show();
            h->raise();
        }
        return;
    }
    const QRect b = mark->box();
    const int out = HandleSize + 2;
    // Box handles sit 2 px outside the corners. Left 100 puts shpTopLeft at x 87, and handleMove
    // undoes this offset.
    shpTopLeft->move(b.left() - out, b.top() - out);
    shpTopRight->move(b.right() + 3, b.top() - out);
    shpBottomLeft->move(b.left() - out, b.bottom() + 3);
    shpBottomRight->move(b.right() + 3, b.bottom() + 3);
    for (QWidget* h : {shpTopLeft, shpTopRight, shpBottomLeft, shpBottomRight}) {
        h->show();
        h->raise();
    }
}

void AnnotationEditor::hideHandles()
{
    for (QWidget* h : {shpTopLeft, shpTopRight, shpBottomLeft, shpBottomRight})
        h->hide();
}

void AnnotationEditor::showLength(AnnotationMark* line, QPoint at)
{
    // This line is remembered so that viewChanged can redraw its length later.
    m_lastLine = line;
    const QPoint d = line->lineEnd() - line->lineStart();
    const double mm = ViewGeometry::millimetres(d.x(), d.y(), m_view->zoom(), m_view->spacingX(),
                                                m_view->spacingY());
    lblCalCTLineV->setText(ViewGeometry::lengthText(mm) + m_lengthNote);
    lblCalCTLineV->adjustSize();
    // The label is offset 8 px right and 4 px down from the given point, so it does not cover it.
    lblCalCTLineV->move(at + QPoint(8, 4));
    lblCalCTLineV->show();
    lblCalCTLineV->raise();
}

void AnnotationEditor::storeBox(AnnotationMark* mark)
{
    AnnotationRecord* r = recordOf(mark);
    if (!r)
        return;
    // Unlike storeLine, this records the current zoom and keeps view pixels at that zoom.
    r->Zoom = m_view->zoom();
    if (mark->isLine()) {
        const QPoint tail = toView(mark->lineStart()), d = mark->lineEnd() - mark->lineStart();
        r->X = tail.x();
        r->Y = tail.y();
        // For a line, Width and Height hold the vector from the tail to the head, not a box.
        r->Width = d.x();
        r->Height = d.y();
        return;
    }
    const QRect b = mark->box();
    const QPoint at = toView(b.topLeft());
    r->X = at.x();
    r->Y = at.y();
    r->Width = b.width();
    r->Height = b.height();
}

bool AnnotationEditor::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove &&
        type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick)
        return false;
    auto* e = static_cast<QMouseEvent*>(event);
    auto* w = qobject_cast<QWidget*>(watched);
    // Only widgets under the panel are handled. pt is mapped into panel coordinates so that every
    // gesture shares one frame.
    if (!w || !m_panel->isAncestorOf(w))
        return false;
    const QPoint pt = w->mapTo(m_panel, e->position().toPoint());

    if (w == shpTopLeft || w == shpBottomRight) {
        if (type == QEvent::MouseButtonPress && e->button() == Qt::LeftButton) {
            m_draggingHandle = w;
            m_last = pt;
        } else if (type == QEvent::MouseMove && m_draggingHandle == w) {
            handleMove(w, pt);
        } else if (type == QEvent::MouseButtonRelease) {
            m_draggingHandle = nullptr;
            showHandles(m_selected);
        }
        // Every mouse event on a handle is consumed. A release ends any handle drag and redraws
        // the handles around the final shape.
        return true;
    }

    AnnotationMark* mark = qobject_cast<AnnotationMark*>(w);
    // A press in a text box's text edits it; in select mode it also selects the box.
    if (!mark && w->parentWidget() && w->parentWidget()->parentWidget())
        if (auto* owner = qobject_cast<AnnotationMark*>(w->parentWidget()->parentWidget())) {
            if (type == QEvent::MouseButtonPress && m_mode == Mode::Select)
                select(owner);
            // The event is not consumed, so the text editor still receives it.
            return false;
        }

    if (mark && m_mode == Mode::Select) {
        if (type == QEvent::MouseButtonDblClick && mark->Tag() == AnnotationRecord::TextLabel) {
            bool ok = false;
            const QFont font = QFontDialog::getFont(&ok, mark->font(), m_panel);
            if (ok) {
                mark->setFont(font);
                mark->setText(mark->text());
                if (AnnotationRecord* r = recordOf(mark))
                    r->FontSize =
                        font.pointSize() > 0 ? font.pointSize() : qRound(font.pixelSize() * 0.75);
            }
            return true;
        }
        if (type == QEvent::MouseButtonPress && e->button() == Qt::LeftButton) {
            markPress(mark, e, pt);
            return true;
        }
        if (type == QEvent::MouseMove && m_dragging == mark) {
            markMove(pt);
            return true;
        }
        if (type == QEvent::MouseButtonRelease && m_dragging == mark) {
            m_dragging = nullptr;
            showHandles(mark);
            return true;
        }
        // Other events on a mark in select mode, such as moves with no drag, pass through.
        return false;
    }

    // The view, or a mark under a drawing tool: the gesture belongs to the view.
    if (w != m_view && !mark)
        return false;
    // A move or release with no press in the view is swallowed and ignored.
    if (type == QEvent::MouseButtonPress)
        viewPress(e, pt);
    else if (type == QEvent::MouseMove && m_pressed)
        viewMove(e, pt);
    else if (type == QEvent::MouseButtonRelease && m_pressed)
        viewRelease(e, pt);
    return true;
}

void AnnotationEditor::markPress(AnnotationMark* mark, QMouseEvent*, QPoint pt)
{
    // Focus goes to the panel before selecting, so keys no longer go to a text box.
    m_panel->setFocus();
    select(mark);
    m_dragging = mark;
    m_last = pt;
}

void AnnotationEditor::markMove(QPoint pt)
{
    AnnotationMark* mark = m_dragging;
    const QPoint d = pt - m_last;
    if (d.isNull())
        return;
    m_last = pt;
    mark->move(mark->pos() + d);
    if (AnnotationRecord* r = recordOf(mark)) {
        // Moved records keep the zoom they were made at.
        const double f = std::isfinite(r->Zoom) && r->Zoom > 0 ? r->Zoom / m_view->zoom() : 1.0;
        r->X += qRound(d.x() * f);
        r->Y += qRound(d.y() * f);
    }
    hideHandles();
    if (mark->Tag() == AnnotationRecord::MeasuringLine) {
        // A measuring line has no record, so its picture line is re-stored instead.
        storeLine(mark);
        showLength(mark, mark->lineEnd());
    }
}

void AnnotationEditor::handleMove(QWidget* handle, QPoint pt)
{
    AnnotationMark* mark = m_selected;
    if (!mark)
        return;
    // The handle follows the pointer's delta since the last event, not its absolute position.
    handle->move(handle->pos() + (pt - m_last));
    m_last = pt;
    const int half = HandleSize / 2;
    if (mark->isLine()) {
        // The line's ends are the handle centres.
        mark->setLine(shpTopLeft->pos() + QPoint(half, half),
                      shpBottomRight->pos() + QPoint(half, half));
        if (mark->Tag() == AnnotationRecord::MeasuringLine) {
            storeLine(mark);
            showLength(mark, mark->lineEnd());
        } else {
            storeBox(mark);
        }
        return;
    }
    const int out = HandleSize + 2;
    const QPoint tl = shpTopLeft->pos() + QPoint(out, out);
    // These are the inverse of the offsets in showHandles. normalized keeps the box positive when
    // a corner is dragged past the opposite one.
    const QPoint br = shpBottomRight->pos() - QPoint(3, 3);
    mark->setBox(QRect(tl, br).normalized());
    storeBox(mark);
}

void AnnotationEditor::viewPress(QMouseEvent* e, QPoint pt)
{
    m_panel->setFocus();
    m_pressed = true;
    m_moved = false;
    m_rightDrag = false;
    m_start = m_last = pt;
    if (m_mode == Mode::Select)
        hideHandles();
    if (e->button() == Qt::RightButton && m_rightDragAvailable) {
        m_rightDrag = true;
        // A wide grey image is windowed from its current centre within its real pixel range.
        // Anything else is treated as 0…255 around level 127.
        if (m_view->IsMeasurableGreyImage() && m_view->ImageInfo().isWide()) {
            m_view->pixelRange(&m_rangeMin, &m_rangeMax);
            m_startLevel = GreyWindow::startLevel(m_view->windowCentre(), m_rangeMin, m_rangeMax);
        } else {
            m_rangeMin = 0;
            m_rangeMax = 255;
            m_startLevel = 127;
        }
        // The bitmap is kept so each move adjusts from the original rather than building on the
        // previous step.
        m_copy = m_view->displayBitmap();
        m_view->setCursor(Qt::SizeAllCursor);
        return;
    }
    const double zoom = m_view->zoom();
    const QPoint at = toView(pt);
    AnnotationRecord r;
    r.X = at.x();
    r.Y = at.y();
    r.Width = 1;
    r.Height = 1;
    // Each new record starts as 1×1 at the press point with the current zoom, and moves then grow
    // it.
    r.Zoom = zoom;
    switch (m_mode) {
    case Mode::Arrow:
        m_drawing = newMark(AnnotationRecord::Arrow);
        m_drawing->setLine(pt, pt + QPoint(1, 1));
        r.Kind = AnnotationRecord::Arrow;
        m_drawing->setHint(appendRecord(r));
        break;
    case Mode::Rectangle:
    case Mode::Ellipse:
    case Mode::TextBox: {
        const int kind = m_mode == Mode::Rectangle ? AnnotationRecord::Rectangle
                         : m_mode == Mode::Ellipse ? AnnotationRecord::Ellipse
                                                   : AnnotationRecord::TextBox;
        m_drawing = newMark(kind);
        m_drawing->setBox(QRect(pt, QSize(1, 1)));
        r.Kind = kind;
        m_drawing->setHint(appendRecord(r));
        break;
    }
    case Mode::Freehand:
        m_drawing = newMark(AnnotationRecord::Freehand);
        m_drawing->setGeometry(m_view->geometry());
        m_drawing->addPoint(pt);
        r.Kind = AnnotationRecord::Freehand;
        // A freehand mark covers the whole view, and its record holds no geometry.
        r.X = r.Y = r.Width = r.Height = 0;
        m_drawing->setHint(appendRecord(r));
        break;
    case Mode::Text: {
        if (e->button() != Qt::LeftButton)
            break;
        m_pressed = false; // the input box takes the release
        const QString text = m_hooks.askText ? m_hooks.askText() : QString();
        // A cancelled or empty text creates nothing. The press still counts as consumed.
        if (text.isEmpty())
            return;
        AnnotationMark* label = newMark(AnnotationRecord::TextLabel);
        label->move(pt);
        label->setText(text);
        r.Kind = AnnotationRecord::TextLabel;
        r.setText(text);
        // The record takes the label's size after the text has been set.
        r.Width = label->width();
        r.Height = label->height();
        label->setHint(appendRecord(r));
        label->show();
        label->raise();
        return;
    }
    case Mode::Measure:
        m_drawing = newMark(AnnotationRecord::MeasuringLine);
        m_drawing->setLine(pt, pt);
        // A measuring line has no record, so recordOf always returns null for it.
        m_drawing->setHint(-1);
        break;
    case Mode::Magnifier:
        m_copy = m_view->displayBitmap();
        // The lens is drawn at the press point straight away, before any move.
        viewMove(e, pt);
        break;
    default:
        break;
    }
    if (m_drawing) {
        m_drawing->show();
        m_drawing->raise();
    }
}

void AnnotationEditor::viewMove(QMouseEvent* e, QPoint pt)
{
    const QPoint d = pt - m_start;
    // Any move away from the start point marks the gesture as a drag. Select mode then does not
    // toggle the image selection on release.
    if (!d.isNull())
        m_moved = true;
    if (m_rightDrag) {
        // Only a pure right-button drag with no modifier keeps adjusting.
        if (e->buttons() != Qt::RightButton || e->modifiers() != Qt::NoModifier)
            return;
        if (m_view->IsMeasurableGreyImage() && m_view->ImageInfo().isWide()) {
            // Both offsets are measured from the press, not from the last event.
            const auto s = GreyWindow::fromDrag(m_rangeMin, m_rangeMax, m_startLevel, d.x(), d.y());
            m_view->SetWindow(s.width, s.centre);
        } else if (!m_copy.isNull()) {
            // Up brightens, down darkens.
            QImage adjusted = m_copy.convertToFormat(QImage::Format_RGB32);
            // Dragging up 30 px adds 30 to each channel, and the total is clamped to ±255.
            const int amount = qBound(-255, -d.y(), 255);
            for (int y = 0; y < adjusted.height(); ++y) {
                auto* line = reinterpret_cast<QRgb*>(adjusted.scanLine(y));
                for (int x = 0; x < adjusted.width(); ++x) {
                    const QRgb c = line[x];
                    line[x] =
                        qRgb(qBound(0, qRed(c) + amount, 255), qBound(0, qGreen(c) + amount, 255),
                             qBound(0, qBlue(c) + amount, 255));
                }
            }
            m_view->ShowBitmap(adjusted);
        }
        return;
    }
    switch (m_mode) {
    case Mode::Arrow:
        if (m_drawing) {
            m_drawing->setLine(m_start, pt);
            storeBox(m_drawing);
        }
        break;
    case Mode::Rectangle:
    case Mode::Ellipse:
    case Mode::TextBox:
        if (m_drawing) {
            // Width and height are the distances the pointer went.
            m_drawing->setBox(QRect(QPoint(qMin(m_start.x(), pt.x()), qMin(m_start.y(), pt.y())),
                                    QSize(qMax(1, qAbs(d.x())), qMax(1, qAbs(d.y())))));
            storeBox(m_drawing);
        }
        break;
    case Mode::Freehand:
        if (m_drawing)
            m_drawing->addPoint(pt);
        break;
    case Mode::Measure:
        if (m_drawing) {
            m_drawing->setLine(m_start, pt);
            storeLine(m_drawing);
            showLength(m_drawing, pt);
        }
        break;
    case Mode::Magnifier: {
        if (m_copy.isNull())
            break;
        QImage lens = m_copy.convertToFormat(QImage::Format_RGB32);
        const QPoint c = toView(pt);
        QPainter p(&lens);
        // An 80×80 area around the pointer is drawn at 160×160, which is a 2× lens in view
        // coordinates.
        p.drawImage(QRect(c - QPoint(80, 80), QSize(160, 160)), m_copy,
                    QRect(c - QPoint(40, 40), QSize(80, 80)));
        p.end();
        m_view->ShowBitmap(lens);
        break;
    }
    case Mode::Pan: {
        // Panning uses the step since the last event, so m_last must be updated at the end.
        const QPoint step = pt - m_last;
        m_view->move(m_view->pos() + step);
        m_view->RepositionAnnotationControls();
        for (AnnotationMark* mark : marks())
            if (mark->Tag() == AnnotationRecord::Freehand)
                mark->move(mark->pos() + step);
        if (lblCalCTLineV->isVisible())
            lblCalCTLineV->move(lblCalCTLineV->pos() + step);
        m_view->setImageSelect(m_view->ImageSelect());
        hideHandles();
        break;
    }
    default:
        break;
    }
    m_last = pt;
}

void AnnotationEditor::viewRelease(QMouseEvent*, QPoint pt)
{
    m_pressed = false;
    if (m_rightDrag) {
        m_rightDrag = false;
        m_copy = QImage();
        // Restores the mode's cursor, which was replaced by the size-all cursor at the press.
        setMode(m_mode);
        return;
    }
    AnnotationMark* drawn = m_drawing;
    m_drawing = nullptr;
    switch (m_mode) {
    case Mode::Select:
        // A click without movement toggles the image selection.
        if (!m_moved)
            m_view->setImageSelect(!m_view->ImageSelect());
        break;
    case Mode::SaveAs:
        saveAs();
        break;
    case Mode::Copy:
        QGuiApplication::clipboard()->setImage(m_view->displayBitmap());
        m_hooks.prompter.show(QStringLiteral("图像复制到剪切板成功！"), QStringLiteral("提示"),
                              Prompter::Icon::Information);
        break;
    case Mode::Freehand:
        if (drawn)
            drawn->close();
        break;
    case Mode::Magnifier:
        if (!m_copy.isNull())
            m_view->ShowBitmap(m_copy);
        m_copy = QImage();
        break;
    case Mode::Rectangle:
    case Mode::Ellipse:
    case Mode::Arrow:
    case Mode::Measure:
        if (drawn) {
            // A new text box is not in this list, so it is not selected after drawing.
            select(drawn);
            if (drawn->Tag() == AnnotationRecord::MeasuringLine)
                showLength(drawn, pt);
        }
        break;
    default:
        break;
    }
}

void AnnotationEditor::saveAs()
{
    bool jpeg = false;
    const QString path = m_hooks.askSavePath ? m_hooks.askSavePath(&jpeg) : QString();
    // A cancelled dialog does nothing and reports nothing.
    if (path.isEmpty())
        return;
    QSaveFile file(path);
    const bool ok = file.open(QIODevice::WriteOnly) &&
                    m_view->displayBitmap().save(&file, jpeg ? "JPG" : "BMP", jpeg ? 90 : -1) &&
                    file.commit();
    if (m_hooks.status)
        m_hooks.status(ok ? QStringLiteral("图像已另存为 ") + QFileInfo(path).fileName()
                          : QStringLiteral("图像另存失败：") + path);
}
