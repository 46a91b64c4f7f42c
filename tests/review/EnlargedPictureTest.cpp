/*
 * Exercises the enlarged-picture window over a list of four JPEG stills and one AVI clip, all
 * written by the fixture into a temporary folder. Buttons and the label are found by object name.
 * The tests follow the window's prior and next enabling, its numbering, the saved marks it
 * overlays on a still, and the clip it plays through ClipPlayer until a still replaces it. The
 * last test drives HoverPreview's ZoomPicture with the wheel, a drag and clicks, checking the
 * visible part in picture pixels.
 */
#include "review/ui/EnlargedPicture.h"
#include "capture/ClipPlayer.h"
#include "review/ui/HoverPreview.h"
#include "review/ui/ZoomPicture.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <gst/gst.h>

#include <gtest/gtest.h>

namespace {

// Four stills and one clip of a second, real files.
class EnlargedPictureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // GStreamer is initialised once per process, and later tests reuse it.
        if (!gst_is_initialized())
            gst_init(nullptr, nullptr);
        m_clip = m_dir.filePath(QStringLiteral("I10000002.avi"));
        // 25 buffers at 25 frames per second make a one-second 320 × 240 clip of JPEG frames in an
        // AVI container.
        const QByteArray launch =
            "videotestsrc num-buffers=25 ! video/x-raw,width=320,height=240,framerate=25/1 ! "
            "jpegenc ! avimux ! filesink location=\"" +
            QFile::encodeName(m_clip) + "\"";
        GstElement* p = gst_parse_launch(launch.constData(), nullptr);
        ASSERT_NE(p, nullptr);
        gst_element_set_state(p, GST_STATE_PLAYING);
        GstBus* bus = gst_element_get_bus(p);
        // Blocks up to 10 seconds until end of stream or an error, so the muxer has finished the
        // file before the window opens it.
        gst_message_unref(gst_bus_timed_pop_filtered(
            bus, 10 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
        gst_object_unref(bus);
        // The pipeline goes to NULL before its last reference is dropped, as GStreamer requires.
        gst_element_set_state(p, GST_STATE_NULL);
        gst_object_unref(p);
        // Files 1 to 5 in list order. File 2 is the clip, so the clip sits at list index 1 and the
        // stills at 0, 2, 3 and 4, each filled with hue i × 60.
        for (int i = 1; i <= 5; ++i) {
            if (i == 2) {
                m_items << ImageItem::fromPath(m_clip);
                continue;
            }
            const QString path = m_dir.filePath(QStringLiteral("I1000000%1.jpg").arg(i));
            QImage picture(320, 240, QImage::Format_RGB32);
            picture.fill(QColor::fromHsv(i * 60, 200, 200));
            ASSERT_TRUE(picture.save(path));
            m_items << ImageItem::fromPath(path);
        }
    }
    // Finds a child widget by object name, or returns null if the window has none by that name.
    template <typename T> static T* child(EnlargedPicture& w, const char* name)
    {
        return w.findChild<T*>(QString::fromLatin1(name));
    }
    static QString label(EnlargedPicture& w) { return child<QLabel>(w, "LabelName")->text(); }
    static bool prior(EnlargedPicture& w)
    {
        return child<QPushButton>(w, "BitBtnPrior")->isEnabled();
    }
    static bool next(EnlargedPicture& w)
    {
        return child<QPushButton>(w, "BitBtnNext")->isEnabled();
    }

    QTemporaryDir m_dir;
    QString m_clip;
    QList<ImageItem> m_items;
};

TEST_F(EnlargedPictureTest, PriorAndNextFollowThePlaceInTheList)
{
    // Starts on index 4, the last item: the label shows the 1-based position 5 and next is
    // disabled.
    EnlargedPicture w(m_items, 4);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("放大图像预览"));
    EXPECT_EQ(w.size(), QSize(773, 628));
    EXPECT_EQ(label(w), QStringLiteral("静态5"));
    EXPECT_FALSE(next(w));
    EXPECT_TRUE(prior(w));
    child<QPushButton>(w, "BitBtnPrior")->click();
    EXPECT_EQ(label(w), QStringLiteral("静态4"));
    EXPECT_TRUE(next(w));
    EXPECT_TRUE(prior(w));
    // More clicks than needed, so the index stops at 0 rather than wrapping.
    for (int i = 0; i < 5; ++i)
        child<QPushButton>(w, "BitBtnPrior")->click();
    EXPECT_EQ(w.index(), 0);
    EXPECT_FALSE(prior(w));

    // A picture taken meanwhile (RefreshEnlargedPreview): reachable at once.
    EnlargedPicture last(m_items.mid(0, 3), 2);
    EXPECT_FALSE(next(last));
    last.setItems(m_items);
    EXPECT_EQ(last.index(), 2);
    EXPECT_TRUE(next(last));
}

// A still is shown with its saved marks, as it prints.
TEST_F(EnlargedPictureTest, AStillShowsItsSavedMarks)
{
    // Samples every second pixel of the shown pixmap in both directions. A pixel counts when red
    // and green are above 180 and blue below 90.
    auto markPixels = [](EnlargedPicture& w) { // the marks are drawn in yellow
        const QImage shown = child<QLabel>(w, "ImagePreview")->pixmap().toImage();
        int marked = 0;
        for (int y = 0; y < shown.height(); y += 2)
            for (int x = 0; x < shown.width(); x += 2) {
                const QRgb p = shown.pixel(x, y);
                marked += qRed(p) > 180 && qGreen(p) > 180 && qBlue(p) < 90;
            }
        return marked;
    };
    // Index 2 is file 3 with hue 180; none of its pixels pass the yellow test, so the count starts
    // at zero.
    EnlargedPicture w(m_items, 2); // a cyan still
    EXPECT_EQ(markPixels(w), 0);
    AnnotationRecord frame;
    frame.Kind = AnnotationRecord::Rectangle;
    frame.X = 40;
    frame.Y = 40;
    frame.Width = 200;
    frame.Height = 150;
    // setMarks takes a lookup from picture path to records, and only the shown still gets the
    // rectangle. The count right after shows that the window redraws at once.
    w.setMarks([&](const QString& path) {
        return path == m_items[2].Path ? QList<AnnotationRecord>{frame} : QList<AnnotationRecord>();
    });
    EXPECT_GT(markPixels(w), 50);
}

TEST_F(EnlargedPictureTest, AClipPlaysInTheWindowToItsEndAndAStillStopsIt)
{
    // Index 1 is the clip, so the slider replaces the picture label and playback starts on
    // opening.
    EnlargedPicture w(m_items, 1);
    w.show();
    auto* bar = child<QSlider>(w, "DSTrackBar");
    auto* picture = child<QLabel>(w, "ImagePreview");
    EXPECT_EQ(label(w), QStringLiteral("动态2"));
    EXPECT_TRUE(bar->isVisible());
    EXPECT_FALSE(picture->isVisible());
    EXPECT_TRUE(w.player().isPlaying());
    EXPECT_EQ(w.player().path(), m_clip);

    // The slider reaches 1000 at the clip's end, so 400 is partway through; waits up to 10
    // seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->value() >= 400; }, 10000));
    // A picture of the playing window is saved only when USWS_SCREENSHOTS names a folder.
    if (!qEnvironmentVariableIsEmpty("USWS_SCREENSHOTS")) {
        QApplication::processEvents();
        w.grab().save(qEnvironmentVariable("USWS_SCREENSHOTS") +
                      QStringLiteral("/preview-clip.png"));
    }
    QSignalSpy finished(&w.player(), &ClipPlayer::finished);
    ASSERT_TRUE(finished.wait(10000));
    // A short wait lets the last position reach the slider after finished fires.
    QTest::qWait(150);
    EXPECT_EQ(bar->value(), 1000);
    EXPECT_FALSE(w.player().currentFrame().isNull());

    // Moving to a still closes the player and swaps the slider back for the picture.
    child<QPushButton>(w, "BitBtnNext")->click();
    EXPECT_EQ(label(w), QStringLiteral("静态3"));
    EXPECT_FALSE(w.player().isOpen());
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(picture->isVisible());
    // The 240-pixel-high still is scaled to 560 pixels high to fit the window.
    EXPECT_EQ(picture->pixmap().height(), 560); // scaled to the window
}

TEST_F(EnlargedPictureTest, TheHoverPreviewZoomsByWheelAndRectangleAndClosesOnADoubleClick)
{
    const QString big = m_dir.filePath(QStringLiteral("I10000009.jpg"));
    QImage picture(1400, 920, QImage::Format_RGB32);
    picture.fill(Qt::gray);
    ASSERT_TRUE(picture.save(big));
    QWidget owner;
    owner.resize(1000, 700);
    HoverPreview preview(&owner);
    preview.showPicture(big);
    ZoomPicture* view = preview.view();
    EXPECT_EQ(view->objectName(), QStringLiteral("ImageViewPreview"));
    EXPECT_EQ(view->toolTip(), QStringLiteral("双击鼠标左键关闭预览"));
    // visiblePart is in picture pixels; on opening it is the whole 1400 × 920 picture.
    EXPECT_EQ(view->visiblePart(), QRectF(0, 0, 1400, 920));

    // The wheel zooms about the cursor: the picture point under it stays put.
    const QPointF centre = QRectF(view->rect()).center();
    // One wheel notch of 120 at the view's centre. The visible width goes from 1400 to 1120, a
    // zoom of 1.25, while the centre stays at x 700.
    QWheelEvent wheel(centre, view->mapToGlobal(centre), {}, QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &wheel);
    EXPECT_NEAR(view->visiblePart().width(), 1120, 0.5);
    EXPECT_NEAR(view->visiblePart().center().x(), 700, 0.5);

    // A dragged rectangle fills the view; the right button shows the whole picture again.
    view->fit();
    const QRectF shown = QRectF(view->rect());
    // Picture pixels per view pixel when fitted: 1400 divided by the smaller of the view width and
    // the width its height allows at 1400 : 920. A 1000 × 700 view would give 1400 / 1000 = 1.4.
    const double scale = 1400 / qMin(shown.width(), shown.height() * 1400 / 920);
    const QPoint from(int(shown.center().x()), int(shown.center().y()));
    // The drag starts at the view centre, which maps to picture x 700 when fitted, and covers 100
    // × 60 view pixels.
    QTest::mousePress(view, Qt::LeftButton, {}, from);
    QTest::mouseMove(view, from + QPoint(100, 60));
    QTest::mouseRelease(view, Qt::LeftButton, {}, from + QPoint(100, 60));
    EXPECT_NEAR(view->visiblePart().width(), 100 * scale, 2);
    EXPECT_NEAR(view->visiblePart().left(), 700, 2);
    QTest::mouseClick(view, Qt::RightButton);
    EXPECT_EQ(view->visiblePart(), QRectF(0, 0, 1400, 920));

    // A left-button double-click hides the preview.
    QTest::mouseDClick(view, Qt::LeftButton);
    EXPECT_FALSE(preview.isVisible());
}

} // namespace
