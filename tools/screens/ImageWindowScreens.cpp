/*
 * Saves pictures of the image window for a look by eye when USWS_SHOT_DIR names a folder, and
 * times a large picture. Button presses and drags on the fixture's page draw marks and a text
 * label. The test saves fitted and zoomed views, then a DICOM picture, then prints load, zoom and
 * repaint times.
 */
#include "review/ImageWindowFixture.h"

namespace {

// Pictures of the page for a person to look at: USWS_SHOT_DIR=/some/folder.
TEST_F(ImageWindow, Screenshots)
{
    const QByteArray shots = qgetenv("USWS_SHOT_DIR");
    if (shots.isEmpty())
        GTEST_SKIP() << "USWS_SHOT_DIR not set";
    QDir().mkpath(QString::fromLocal8Bit(shots));
    page->pageEntry();
    TEMview* view = page->EMview1;
    press("SpeedButton14");
    const double z = view->zoom();
    // Points are given in picture pixels and scaled by the view's percent zoom: at z = 50, (984,
    // 80) becomes (492, 40).
    const QPoint ruler(qRound((1024 - 40) * z / 100), qRound(80 * z / 100));
    drag(view, ruler, ruler + QPoint(0, qRound(40 * z / 100)));
    page->btnCalibrateClick();
    drag(view, QPoint(qRound(440 * z / 100), qRound(420 * z / 100)),
         QPoint(qRound(625 * z / 100), qRound(420 * z / 100)));
    press("SpeedButton3");
    drag(view, QPoint(qRound(760 * z / 100), qRound(250 * z / 100)),
         QPoint(qRound(610 * z / 100), qRound(360 * z / 100)));
    press("SpeedButton5");
    nextText = QStringLiteral("右叶低回声结节");
    drag(view, QPoint(qRound(700 * z / 100), qRound(215 * z / 100)),
         QPoint(qRound(700 * z / 100), qRound(215 * z / 100)));
    press("SpeedButton1");
    host.grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/imgwin-fit.png"));
    view->ZoomBy(+30);
    host.grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/imgwin-zoom.png"));

    QFile::copy(QStringLiteral(USWS_SOURCE_DIR "/tests/fixtures/dicom/signed16.dcm"),
                root + QStringLiteral("s.dcm"));
    items.append(ImageItem::fromPath(root + QStringLiteral("s.dcm")));
    // The copied file was appended last, so its index is size − 1.
    page->ShowStripPicture(int(items.size()) - 1);
    host.grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/imgwin-dicom.png"));

    // How long a large picture takes: load once, then zoom steps on the cached picture.
    add(QStringLiteral("Image/large.jpg"), scanPicture(4000, 3000));
    QElapsedTimer t;
    t.start();
    page->ShowStripPicture(int(items.size()) - 1);
    // restart() returns the time since the last start and starts again, so each figure covers only
    // its own phase.
    const qint64 load = t.restart();
    for (int i = 0; i < 10; ++i)
        view->ZoomBy(+10);
    const qint64 zoom = t.restart();
    for (int i = 0; i < 50; ++i)
        view->repaint();
    std::cout << "4000x3000 JPG: load+fit " << load << " ms, 10 zoom steps " << zoom
              << " ms, 50 repaints " << t.elapsed() << " ms\n";
}

} // namespace
