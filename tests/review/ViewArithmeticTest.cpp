/*
 * Checks the arithmetic behind the image viewer. ViewGeometry covers fitting, zoom steps, moving
 * marks between zooms and millimetre lengths. GreyWindow covers mapping stored values to grey
 * levels, turning a right-button drag into a window, and rendering one frame. Each test feeds
 * fixed numbers and compares the results, so the expected values double as worked examples of each
 * formula.
 */
#include "review/GreyWindow.h"
#include "review/MedicalImage.h"
#include "review/ViewGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(ViewGeometry, FitAndZoomSteps)
{
    const auto fit = ViewGeometry::fit(QSize(512, 384), QSize(1024, 768), false);
    // 512/1024 = 50%, and both sides of the 1024×768 picture halve to 512×384.
    EXPECT_DOUBLE_EQ(fit.zoom, 50);
    EXPECT_EQ(fit.size, QSize(512, 384));
    const auto up = ViewGeometry::zoomBy(fit.zoom, +10, QSize(1024, 768));
    ASSERT_TRUE(up);
    // One +10 step from 50% gives 60%: 1024×0.6 = 614.4 rounds to 614, and 768×0.6 = 460.8 rounds
    // to 461.
    EXPECT_EQ(up->size, QSize(614, 461));
    // Steps that would reach 0% or go below it are refused.
    EXPECT_FALSE(ViewGeometry::zoomBy(100, -100, QSize(1024, 768)));
    EXPECT_FALSE(ViewGeometry::zoomBy(100, -150, QSize(1024, 768)));
    // A large picture magnifies only as far as a display bitmap the workstation can hold.
    EXPECT_TRUE(ViewGeometry::zoomBy(200, +10, QSize(4000, 3000)));
    // At 210% the 4000×3000 picture needs 8400×6300 display pixels and passes; at 240% (9600×7200)
    // and at 750% it is refused.
    EXPECT_FALSE(ViewGeometry::zoomBy(230, +10, QSize(4000, 3000)));
    EXPECT_FALSE(ViewGeometry::zoomBy(740, +10, QSize(4000, 3000)));
    // Medical images: a whole percentage within 10 … 500.
    EXPECT_DOUBLE_EQ(ViewGeometry::fit(QSize(500, 500), QSize(3, 2), true).zoom, 500);
    EXPECT_DOUBLE_EQ(ViewGeometry::fit(QSize(500, 500), QSize(8000, 8000), true).zoom, 10);
    EXPECT_DOUBLE_EQ(ViewGeometry::fit(QSize(512, 512), QSize(700, 700), true).zoom, 73);
}

TEST(ViewGeometry, MarksFollowTheZoom)
{
    // Moves a coordinate from one zoom to another as value × new / old: 100 at 50% lies where 200
    // lies at 100%.
    EXPECT_EQ(ViewGeometry::place(100, 50, 100), 200);
    EXPECT_EQ(ViewGeometry::place(80, 50, 100), 160);
    EXPECT_EQ(ViewGeometry::place(200, 100, 50), 100);
    EXPECT_EQ(ViewGeometry::place(100, 100, 100), 100);
    // Records of damaged files: no division by zero, nothing beyond int.
    EXPECT_EQ(ViewGeometry::place(100, 0, 100), 100);
    EXPECT_EQ(ViewGeometry::place(100, std::nan(""), 100), 100);
    EXPECT_LE(ViewGeometry::place(2147483647, 0.0001, 500), 1000000);
}

TEST(ViewGeometry, MillimetreLengths)
{
    const struct
    {
        int w, h;
        double zoom, sx, sy;
        const char* text;
    } cases[] = {
        {100, 0, 100, 0.2, 0.2, "20.00mm"},  {100, 0, 100, 0, 0, "0.00mm"},
        {60, 80, 200, 0.1, 0.1, "5.00mm"},   // 30 × 40 picture pixels
        {-60, -80, 200, 0.1, 0.1, "5.00mm"}, // drawn toward the top left
        {0, 50, 50, 0.3, 0.25, "25.00mm"},   // vertical spacing applies
        {123, 0, 100, 0.1, 0.1, "12.30mm"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ViewGeometry::lengthText(ViewGeometry::millimetres(c.w, c.h, c.zoom, c.sx, c.sy)),
                  QString::fromLatin1(c.text));
}

TEST(GreyWindow, WindowExamples)
{
    const GreyWindow zero(0, 500);
    // With zero width the window is a threshold at its centre: below 500 is black, 500 and above
    // is white.
    EXPECT_EQ(zero.map(499), 0);
    EXPECT_EQ(zero.map(500), 255);
    EXPECT_EQ(zero.map(4095), 255);
    EXPECT_EQ(zero.map(-5), 0);

    const GreyWindow ct(400, 40); // -160 … 240
    EXPECT_EQ(ct.map(-161), 0);
    EXPECT_EQ(ct.map(-160), 0);
    EXPECT_EQ(ct.map(241), 255);
    EXPECT_NEAR(ct.map(40), 127, 1);

    // Values are stored × 2 − 1024: centre 40 is stored 532, half width 100.
    const GreyWindow rescaled(400, 40, 2, -1024);
    // Stored 532 ± 101 lies just outside the stored half width of 100, so 431 maps to black and
    // 633 to white.
    EXPECT_EQ(rescaled.map(431), 0);
    EXPECT_NEAR(rescaled.map(532), 127, 1);
    EXPECT_EQ(rescaled.map(633), 255);

    // label takes the centre first and then the width, the reverse of the constructor's order.
    EXPECT_EQ(GreyWindow::label(40, 400), QStringLiteral("C/W:40/400"));
}

TEST(GreyWindow, RightButtonDrag)
{
    EXPECT_EQ(GreyWindow::startLevel(500, 0, 1000), 512);
    EXPECT_EQ(GreyWindow::startLevel(7, 7, 7.5), 512);
    const auto still = GreyWindow::fromDrag(0, 1000, 512, 0, 0);
    EXPECT_DOUBLE_EQ(still.centre, 500);
    // Without a drag, the width is the 0…1000 range divided by the tangent of one 0.0878° step.
    EXPECT_NEAR(still.width, 1000 / std::tan(0.0878 * M_PI / 180), 1);
    const auto moved = GreyWindow::fromDrag(0, 1000, 512, 511, -512);
    EXPECT_DOUBLE_EQ(moved.centre, 0);
    EXPECT_NEAR(moved.width, 1000, 5); // 512 × 0.0878° is about 45°
    // A drag far beyond the range still leaves the centre at the top of the range, 1000.
    EXPECT_DOUBLE_EQ(GreyWindow::fromDrag(0, 1000, 512, 5000, 5000).centre, 1000);
}

TEST(GreyWindow, RendersFramesThroughTheWindowAndThePalette)
{
    MedicalImage img;
    img.width = 2;
    img.height = 1;
    img.frames = 2;
    img.bitsAllocated = 16;
    img.raw = {0, 1000, 499, 500};
    // Frame 1 is the second pair, 499 and 500, so a zero-width window at 500 turns them into 0 and
    // 255.
    const QImage second = GreyWindow::render(img, 1, 0, 500, false);
    EXPECT_EQ(qGray(second.pixel(0, 0)), 0);
    EXPECT_EQ(qGray(second.pixel(1, 0)), 255);
    const QImage inverted = GreyWindow::render(img, 1, 0, 500, true);
    EXPECT_EQ(qGray(inverted.pixel(0, 0)), 255);
    // A frame index past the last frame gives a null image.
    EXPECT_TRUE(GreyWindow::render(img, 2, 0, 500, false).isNull());
    double lo, hi;
    // Scans frame 0 only, {0, 1000}, and reports its lowest and highest values.
    GreyWindow::range(img, 0, &lo, &hi);
    EXPECT_DOUBLE_EQ(lo, 0);
    EXPECT_DOUBLE_EQ(hi, 1000);
}

} // namespace
