/*
 * Shared fixture for the image window tests. Each test gets a temporary workspace with data and
 * Image folders, two synthetic scans, and the three-mark fixture copied as the first scan's marks.
 * The page is built through its Services callbacks, which read the fixture's fields at the moment
 * the page calls them. A test therefore sets items, current, nextText, savePath or saveJpeg before
 * the action that asks for them. makePage can be called again mid-test to replace the page in the
 * same workspace, and mouse and drag send synthetic events straight to a widget.
 */
#pragma once

#include "review/ui/ImageWindowPage.h"
#include "review/AnnotationFile.h"
#include "review/ui/AnnotationEditor.h"
#include "review/ui/AnnotationMark.h"
#include "review/ui/TEMview.h"

#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtMath>

#include <gtest/gtest.h>

#include <iostream>

namespace {

// Something like a scan: a grey fan with speckle, a dark nodule, and the machine's ruler
// with a tick every 40 pixels (10 mm).
QImage scanPicture(int w, int h)
{
    // The generator is seeded with 3 so every run paints the same picture.
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QRandomGenerator gen(3);
    QPainterPath fan;
    fan.moveTo(w / 2.0, h * 0.08);
    // An arc of radius 0.85 × height around the apex, from 240° through 60° and closed back to the
    // apex, makes a fan opening downward.
    fan.arcTo(QRectF(w / 2.0 - h * 0.85, h * 0.08 - h * 0.85, h * 1.7, h * 1.7), 240, 60);
    fan.closeSubpath();
    p.setClipPath(fan);
    // 60000 specks of 3 × 2 pixels in greys 60 to 169, kept inside the fan by the clip.
    for (int i = 0; i < 60000; ++i) {
        const int g = 60 + int(gen.bounded(110));
        p.fillRect(QRect(int(gen.bounded(w)), int(gen.bounded(h)), 3, 2), QColor(g, g, g));
    }
    p.setBrush(QColor(20, 20, 20));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(w * 0.52, h * 0.55), w * 0.09, h * 0.07);
    // Clipping is turned off so the ruler at the right edge is drawn outside the fan.
    p.setClipping(false);
    p.setPen(QPen(Qt::white, 2));
    for (int k = 0; k <= 12; ++k)
        p.drawLine(w - 40, 80 + k * 40, w - (k % 2 ? 55 : 70), 80 + k * 40);
    return img;
}

void mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button,
           Qt::MouseButtons buttons)
{
    // Both local and global positions are set. sendEvent delivers at once, so the widget has
    // handled the event on return.
    QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// A press, a few moves and a release on the view, in view coordinates.
void drag(QWidget* w, QPoint from, QPoint to, Qt::MouseButton button = Qt::LeftButton)
{
    mouse(w, QEvent::MouseButtonPress, from, button, button);
    // Moves at quarter points with the button held; e.g. (0, 0) to (40, 0) moves to x 10, 20, 30
    // and 40.
    for (int i = 1; i <= 4; ++i)
        mouse(w, QEvent::MouseMove, from + (to - from) * i / 4, Qt::NoButton, button);
    mouse(w, QEvent::MouseButtonRelease, to, button, Qt::NoButton);
}

class ImageWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // root ends with a slash so relative names can be appended to it.
        root = dir.path() + QLatin1Char('/');
        QDir().mkpath(root + QStringLiteral("data"));
        QDir().mkpath(root + QStringLiteral("Image"));
        add(QStringLiteral("Image/I30000481.jpg"), scanPicture(1024, 768));
        add(QStringLiteral("Image/I30000482.jpg"), scanPicture(800, 600));
        // Only the first scan gets a marks file; the second starts with none.
        QFile::copy(QStringLiteral(USWS_SOURCE_DIR "/tests/fixtures/annotation/three-marks.ann"),
                    root + QStringLiteral("data/I30000481.ann"));
        host.resize(1000, 700);
        new QVBoxLayout(&host);
        host.layout()->setContentsMargins(0, 0, 0, 0);
        makePage();
        host.show();
        QApplication::processEvents();
    }
    // A page as the main window makes it; again for what outlives the program.
    void makePage()
    {
        // The lambdas capture this, so each call returns the field's current value. The
        // save-target callback also reports saveJpeg through its pointer.
        ImageWindowPage::Services s{prompter,
                                    root,
                                    [this] { return items; },
                                    [this] { return current; },
                                    [] { return qint64(42); },
                                    {},
                                    {},
                                    [this] { return nextText; },
                                    [this](bool* jpeg) {
                                        *jpeg = saveJpeg;
                                        return savePath;
                                    },
                                    [](bool* ok) {
                                        *ok = true;
                                        return 10.0;
                                    }};
        // The old page is released before the widget it was built on; deleting that widget also
        // takes it out of the host's layout.
        page.reset();
        delete pageWidget;
        pageWidget = new QWidget(&host);
        host.layout()->addWidget(pageWidget);
        page = std::make_unique<ImageWindowPage>(std::move(s), pageWidget);
        pageWidget->show();
        QApplication::processEvents();
    }
    void add(const QString& name, const QImage& img)
    {
        // A failed save aborts only this helper, leaving the item out of the list.
        ASSERT_TRUE(img.save(root + name, "JPG", 90));
        items.append(ImageItem::fromPath(root + name));
    }
    // Writes raw bytes, readable or not, and adds them to the list as a picture.
    QString addFile(const QString& name, const QByteArray& bytes)
    {
        QFile f(root + name);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        items.append(ImageItem::fromPath(f.fileName()));
        return f.fileName();
    }
    QList<AnnotationMark*> marks() const
    {
        // Only direct children of pnlLayout count as marks.
        return page->pnlLayout->findChildren<AnnotationMark*>(Qt::FindDirectChildrenOnly);
    }
    AnnotationMark* markOf(int kind) const
    {
        // Returns the first visible mark whose tag equals the kind, or null.
        for (AnnotationMark* m : marks())
            if (m->Tag() == kind && m->isVisible())
                return m;
        return nullptr;
    }
    void press(const char* button)
    {
        // Searches the whole top-level window, so buttons outside grpAnn are found too.
        page->grpAnn->window()->findChild<QToolButton*>(QString::fromLatin1(button))->click();
    }

    QTemporaryDir dir;
    QString root;
    QWidget host;
    QWidget* pageWidget = nullptr;
    RecordingPrompter prompter;
    QList<ImageItem> items;
    // The index the page is given as the current picture.
    int current = 0;
    QString nextText = QStringLiteral("肝囊肿");
    QString savePath;
    bool saveJpeg = false;
    std::unique_ptr<ImageWindowPage> page;
};

} // namespace
