/*
 * Checks that the report painter draws prepared pages the same way at any resolution, maps Chinese
 * font names to the expected CJK families, and places pictures, lines, shapes, frames and
 * HTML-styled text where expected. The rich-text parser's plain text, formats and source positions
 * are checked directly. PDF output is checked with the external poppler tools for text, per-page
 * size and embedded fonts. Failed PDF writes must report an error and leave no file. Tests in the
 * fixture need usable fonts and install the painter's font substitutions before running.
 */
#include "report/engine/FrPainter.h"
#include "report/engine/FrRichText.h"
#include "report/engine/FrTextLayout.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Fixture for every test that paints text; the rich-text parser test uses plain TEST and needs no
// fonts.
class FrPainterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Without a font backend no glyph can be drawn, so the test is skipped rather than failed.
        if (!FrTextLayout::fontsAvailable())
            GTEST_SKIP() << "painting text needs a GUI application";
        // Installed before each test so that Chinese and Windows family names resolve to the CJK
        // fonts the assertions expect.
        FrPainter::installFontSubstitutions();
    }
};

// Builds a text memo covering `r` in page pixels, set in a Chinese serif family name at 10.5 pt;
// callers then change alignment, rotation or font on the copy.
FrObject memo(const QString& name, const QString& text, QRectF r)
{
    FrObject o;
    o.name = name;
    o.text = text;
    o.left = r.left();
    o.top = r.top();
    o.width = r.width();
    o.height = r.height();
    o.font.name = QStringLiteral("宋体");
    o.font.sizePt = 10.5;
    return o;
}

// The bounding box of the pixels inside `region` that `ink` accepts; empty when none does.
QRect inkBox(
    const QImage& image, QRect region,
    const std::function<bool(QRgb)>& ink = [](QRgb c) { return qGray(c) < 128; })
{
    // Clipping first keeps pixel() inside the image even when a test passes a region that runs
    // past the page edge.
    region &= image.rect();
    QRect box;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x)
            if (ink(image.pixel(x, y)))
                box |= QRect(x, y, 1, 1);
    return box;
}

QRect scaled(const QRectF& r, double s)
{
    // toAlignedRect rounds outward, e.g. {40, 40, 300, 120} at s = 300/96 = 3.125 gives x 125,
    // width 937.5 rounded up to 938, height exactly 375.
    return QRectF(r.left() * s, r.top() * s, r.width() * s, r.height() * s).toAlignedRect();
}

bool isRed(QRgb c)
{
    // Only strongly saturated red passes, so black text and grey anti-aliased edges never count as
    // frame or picture ink.
    return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60;
}

TEST_F(FrPainterTest, APageKeepsItsLayoutAtEveryResolution)
{
    FrPreparedPage page;
    const QString paragraph = QStringLiteral(
        "肝脏大小形态正常，包膜光滑，实质回声均匀，肝内血管走向清晰。Liver size normal, "
        "echo texture homogeneous; portal vein 11 mm.");
    std::vector<FrObject> memos;
    // The same mixed Chinese and Latin paragraph goes into several memos so that wrapping, right
    // alignment and block justification are all compared at both resolutions.
    memos.push_back(memo(QStringLiteral("Left"), paragraph, {40, 40, 300, 120}));
    memos.push_back(memo(QStringLiteral("Right"), paragraph, {400, 40, 250, 140}));
    memos.back().hAlign = FrHAlign::Right;
    memos.push_back(
        memo(QStringLiteral("Center"), QStringLiteral("超声检查报告"), {40, 200, 600, 40}));
    memos.back().hAlign = FrHAlign::Center;
    memos.back().vAlign = FrVAlign::Center;
    memos.back().font.sizePt = 18;
    memos.back().font.style = FrBold;
    memos.push_back(memo(QStringLiteral("Block"), paragraph, {40, 260, 320, 120}));
    memos.back().hAlign = FrHAlign::Block;
    memos.back().lineSpacing = 6;
    memos.push_back(
        memo(QStringLiteral("Turned"), QStringLiteral("竖排文字 ABC"), {420, 260, 30, 200}));
    // A tall, narrow memo whose text is turned by 90 degrees; its ink should end up taller than it
    // is wide.
    memos.back().rotation = 90;
    memos.push_back(
        memo(QStringLiteral("Bottom"), QStringLiteral("签名：王医生"), {40, 420, 300, 80}));
    memos.back().vAlign = FrVAlign::Bottom;
    memos.back().font.name = QStringLiteral("Arial");
    for (const FrObject& m : memos)
        page.items.push_back(m);

    const QImage low = FrPainter::renderPage(page, 96);
    const QImage high = FrPainter::renderPage(page, 300);
    // At 96 dpi one page pixel is one image pixel, so the image is the page size rounded up.
    ASSERT_EQ(low.size(), QSize(qCeil(page.widthPx()), qCeil(page.heightPx())));
    ASSERT_NEAR(high.width(), page.widthPx() * 300 / 96, 1);
    const double s = 300.0 / 96;
    for (const FrObject& m : memos) {
        SCOPED_TRACE(m.name.toStdString());
        const QRectF area(m.left, m.top, m.width, m.height);
        const QRect a = inkBox(low, scaled(area, 1));
        // The same memo area, scaled by 300/96, is searched in the high-resolution image.
        const QRect b = inkBox(high, scaled(area, s));
        ASSERT_FALSE(a.isEmpty());
        ASSERT_FALSE(b.isEmpty());
        // The same lines at the same places: edges agree within a pixel and a half at 96 dpi.
        EXPECT_NEAR(b.left() / s, a.left(), 1.5);
        EXPECT_NEAR(b.top() / s, a.top(), 1.5);
        // QRect right() and bottom() are inclusive, so 1 is added to compare outer edges rather
        // than the last ink pixel.
        EXPECT_NEAR((b.right() + 1) / s, a.right() + 1, 1.5);
        EXPECT_NEAR((b.bottom() + 1) / s, a.bottom() + 1, 1.5);
    }

    // Alignment: right text ends at the gap, bottom text sits on the bottom gap.
    const QRect right = inkBox(low, QRect(400, 40, 250, 140));
    // Right-aligned text should end about 2 px inside the memo's right edge: 400 + 250 - 2 = 648.
    EXPECT_NEAR(right.right() + 1, 400 + 250 - 2, 2.0);
    const QRect bottom = inkBox(low, QRect(40, 420, 300, 80));
    // Bottom-aligned text sits near 420 + 80 - 1 = 499; the wider tolerance allows for the font's
    // descent.
    EXPECT_NEAR(bottom.bottom() + 1, 420 + 80 - 1, 4.0);
    const QRect center = inkBox(low, QRect(40, 200, 600, 40));
    // The centred title's ink should be centred on 40 + 600 / 2 = 340.
    EXPECT_NEAR(center.center().x(), 340, 2.0);
    const QRect turned = inkBox(low, QRect(420, 260, 30, 200));
    // Rotated text runs down the memo, so its ink must be more than twice as tall as it is wide.
    EXPECT_GT(turned.height(), turned.width() * 2);
}

TEST_F(FrPainterTest, ChineseFontNamesDrawWithTheCjkFonts)
{
    struct Case
    {
        const char16_t* family;
        const char* expected;
    };
    // Each Chinese or Windows family name, given to FrTextLayout::font, must resolve to the listed
    // CJK serif or sans family.
    const Case cases[] = {
        {u"宋体", "Noto Serif CJK SC"},    {u"仿宋_GB2312", "Noto Serif CJK SC"},
        {u"SimSun", "Noto Serif CJK SC"},  {u"黑体", "Noto Sans CJK SC"},
        {u"微软雅黑", "Noto Sans CJK SC"}, {u"Microsoft YaHei", "Noto Sans CJK SC"}};
    for (const Case& c : cases) {
        FrFont f;
        f.name = QString::fromUtf16(c.family);
        EXPECT_EQ(QFontInfo(FrTextLayout::font(f)).family(), QLatin1String(c.expected))
            << QString::fromUtf16(c.family).toStdString();
    }

    // Real glyphs, not boxes: different characters give different pictures, in a CJK font
    // and in a Latin font that falls back to one.
    for (const char* family : {"宋体", "Arial"}) {
        SCOPED_TRACE(family);
        FrPreparedPage page;
        page.paperWidth = 60;
        page.paperHeight = 20;
        // Two memos with different Chinese words side by side; if glyphs were missing both would
        // draw identical boxes.
        page.items.push_back(memo(QStringLiteral("A"), QStringLiteral("超声"), {0, 0, 100, 40}));
        page.items.push_back(memo(QStringLiteral("B"), QStringLiteral("所见"), {100, 0, 100, 40}));
        for (FrObject& o : page.items) {
            o.font.name = QString::fromUtf8(family);
            o.font.sizePt = 16;
        }
        const QImage image = FrPainter::renderPage(page, 96);
        const QImage a = image.copy(0, 0, 100, 40), b = image.copy(100, 0, 100, 40);
        // More than 30 px of ink shows that real glyphs were drawn at 16 pt.
        EXPECT_GT(inkBox(a, a.rect()).width(), 30);
        EXPECT_NE(a, b);
    }
}

TEST_F(FrPainterTest, PicturesLinesShapesAndFrames)
{
    QImage red(100, 50, QImage::Format_RGB32);
    red.fill(Qt::red);
    struct PictureCase
    {
        const char* what;
        bool stretched, keepAspect, center;
        // A 100 x 50 red image drawn into the same 100 x 100 box at (20, 20) under each
        // combination of stretching, aspect and centring.
        QRect expected; // red area inside a 100 x 100 box at the origin
    };
    const PictureCase pictures[] = {
        {"stretched", true, false, false, {0, 0, 100, 100}},
        {"kept aspect", true, true, false, {0, 0, 100, 50}},
        {"kept aspect, centred", true, true, true, {0, 25, 100, 50}},
        {"natural size, centred", false, false, true, {0, 25, 100, 50}},
    };
    for (const PictureCase& c : pictures) {
        SCOPED_TRACE(c.what);
        FrPreparedPage page;
        page.paperWidth = page.paperHeight = 60;
        FrObject pic;
        pic.kind = FrObjectKind::Picture;
        pic.left = 20;
        pic.top = 20;
        pic.width = pic.height = 100;
        pic.picture = red;
        pic.stretched = c.stretched;
        pic.keepAspectRatio = c.keepAspect;
        pic.center = c.center;
        page.items.push_back(pic);
        pic.picture = QImage(); // an empty picture paints nothing
        pic.left = 130;
        page.items.push_back(pic);
        const QImage image = FrPainter::renderPage(page, 96);
        // Translating by the box origin makes the red area relative to the picture box, matching
        // `expected`.
        const QRect box = inkBox(image, image.rect(), isRed).translated(-20, -20);
        EXPECT_NEAR(box.left(), c.expected.left(), 1);
        EXPECT_NEAR(box.top(), c.expected.top(), 1);
        EXPECT_NEAR(box.right(), c.expected.right(), 1);
        EXPECT_NEAR(box.bottom(), c.expected.bottom(), 1);
    }

    FrPreparedPage page;
    page.paperWidth = page.paperHeight = 100;
    // The returned reference points into page.items and is only used before the next push_back,
    // since a later push_back may reallocate the vector.
    auto add = [&](FrObjectKind kind, QRectF r) -> FrObject& {
        FrObject o;
        o.kind = kind;
        o.left = r.left();
        o.top = r.top();
        o.width = r.width();
        o.height = r.height();
        o.frame.color = Qt::red;
        o.frame.width = 2;
        page.items.push_back(o);
        return page.items.back();
    };
    add(FrObjectKind::Line, {10, 10, 100, 0}); // horizontal
    add(FrObjectKind::Line, {10, 30, 0, 100}); // vertical
    // A negative width makes the diagonal run from (150, 150) leftwards to (50, 200); its midpoint
    // (100, 175) is checked below.
    add(FrObjectKind::Line, {150, 150, -100, 50}).diagonal = true;
    FrObject& ellipse = add(FrObjectKind::Shape, {200, 10, 100, 60});
    ellipse.shape = FrShapeKind::Ellipse;
    ellipse.fill = Qt::red;
    FrObject& framed = add(FrObjectKind::Memo, {200, 100, 100, 60});
    // Only the left side of the frame is switched on, so the right and top edges must stay
    // unpainted.
    framed.frame.sides = FrFrameLeft;
    const QImage image = FrPainter::renderPage(page, 96);
    const QRect horizontal = inkBox(image, QRect(0, 0, 130, 20), isRed);
    EXPECT_NEAR(horizontal.left(), 10, 1);
    EXPECT_NEAR(horizontal.right(), 110, 1);
    // A 2 px pen may spread over up to 3 rows after anti-aliasing.
    EXPECT_LE(horizontal.height(), 3);
    const QRect vertical = inkBox(image, QRect(0, 25, 40, 120), isRed);
    EXPECT_LE(vertical.width(), 3);
    // The vertical line from y 30 with length 100 ends at y 130.
    EXPECT_NEAR(vertical.bottom(), 130, 1);
    EXPECT_TRUE(isRed(image.pixel(100, 175))); // diagonal from (150,150) to (50,200)
    EXPECT_TRUE(isRed(image.pixel(250, 40)));  // ellipse filled in the middle
    // (202, 12) lies inside the ellipse's bounding box but outside the ellipse, near its top-left
    // corner.
    EXPECT_FALSE(isRed(image.pixel(202, 12))); // not in its corners
    EXPECT_TRUE(isRed(image.pixel(200, 130))); // the left frame side only
    EXPECT_FALSE(isRed(image.pixel(300, 130)));
    EXPECT_FALSE(isRed(image.pixel(250, 100)));
}

TEST_F(FrPainterTest, HtmlTagsColourAndEmbolden)
{
    FrPreparedPage page;
    page.paperWidth = 110;
    page.paperHeight = 50;
    page.items.push_back(memo(QStringLiteral("Html"),
                              QStringLiteral("正常 <font color=\"#ff0000\">异常</font>"),
                              {0, 0, 300, 30}));
    // Only this memo interprets tags; the next one has the same text with tags off.
    page.items.back().allowHtmlTags = true;
    page.items.push_back(memo(QStringLiteral("Plain"),
                              QStringLiteral("正常 <font color=\"#ff0000\">异常</font>"),
                              {0, 40, 400, 30}));
    page.items.push_back(
        memo(QStringLiteral("Bold"), QStringLiteral("<b>超声所见</b>"), {0, 80, 300, 30}));
    page.items.back().allowHtmlTags = true;
    page.items.push_back(
        memo(QStringLiteral("Normal"), QStringLiteral("超声所见"), {0, 120, 300, 30}));
    const QImage image = FrPainter::renderPage(page, 96);
    EXPECT_FALSE(inkBox(image, QRect(0, 0, 300, 30), isRed).isEmpty());
    // With tags off the colour attribute is printed literally, so no red ink appears.
    EXPECT_TRUE(inkBox(image, QRect(0, 40, 400, 30), isRed).isEmpty());
    // The plain memo prints the tags as text: a longer line.
    EXPECT_GT(inkBox(image, QRect(0, 40, 400, 30)).width(),
              inkBox(image, QRect(0, 0, 300, 30)).width() + 50);
    auto inkCount = [&](QRect r) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += qGray(image.pixel(x, y)) < 128;
        return n;
    };
    // The bold memo must carry at least 10 percent more dark pixels than the same words set
    // normally.
    EXPECT_GT(inkCount(QRect(0, 80, 300, 30)), inkCount(QRect(0, 120, 300, 30)) * 11 / 10);
}

TEST(FrRichText, TagsBecomeFormatsAndEverythingElseStaysText)
{
    struct Case
    {
        const char16_t* text;
        bool html;
        const char16_t* plain;
        int formats;
    };
    // Each case gives the input, whether tags are interpreted, the expected plain text and the
    // number of format ranges. Stray angle brackets, unknown tags and unknown entities stay as
    // text; line breaks and newlines become U+2028; an unclosed tag still yields a format running
    // to the end.
    const Case cases[] = {
        {u"a < b and c > d", true, u"a < b and c > d", 0},
        {u"<b>粗</b>体<i>斜</i>", true, u"粗体斜", 2},
        {u"x<br>y<BR/>&amp;&lt;&#20013;&bogus;", true, u"x\u2028y\u2028&<中&bogus;", 0},
        {u"<font color=\"#ff0000\">红</font><unknown>", true, u"红<unknown>", 1},
        {u"<b>不闭合", true, u"不闭合", 1},
        {u"<b>a\r\nb\nc</b>", false, u"<b>a\u2028b\u2028c</b>", 0},
    };
    for (const Case& c : cases) {
        const FrRichText r = FrRichText::parse(QString::fromUtf16(c.text), c.html);
        EXPECT_EQ(r.plain(), QString::fromUtf16(c.plain))
            << QString::fromUtf16(c.text).toStdString();
        EXPECT_EQ(r.formats().size(), c.formats) << QString::fromUtf16(c.text).toStdString();
    }
    const FrRichText red =
        FrRichText::parse(QStringLiteral("<font color=\"#ff0000\">红</font>"), true);
    EXPECT_EQ(red.formats().at(0).format.foreground().color(), QColor(Qt::red));
    const QString nested = QStringLiteral("<b>ab<i>cd</i>ef</b>");
    // Offset 9 is the "d" inside both tags, so both are open; offset 15 is the "f" after </i>, so
    // only <b> remains.
    EXPECT_EQ(FrRichText::openTagsAt(nested, 9), QStringLiteral("<b><i>"));
    EXPECT_EQ(FrRichText::openTagsAt(nested, 15), QStringLiteral("<b>"));
    // Plain index 2 is the "c" in "abcdef", which sits at offset 8 in the tagged source.
    EXPECT_EQ(FrRichText::parse(nested, true).sourceIndex(2), 8); // the c
}

// Builds a two-page report with one portrait page of default size and one landscape page of 297 by
// 210, each holding a single Chinese memo.
FrPreparedReport twoPages()
{
    FrPreparedReport report;
    FrPreparedPage portrait;
    portrait.items.push_back(
        memo(QStringLiteral("A"), QStringLiteral("超声所见：肝脏大小形态正常"), {40, 40, 500, 30}));
    FrPreparedPage landscape;
    landscape.paperWidth = 297;
    landscape.paperHeight = 210;
    landscape.landscape = true;
    landscape.items.push_back(
        memo(QStringLiteral("B"), QStringLiteral("超声提示：未见异常"), {40, 40, 500, 30}));
    report.pages = {portrait, landscape};
    return report;
}

TEST_F(FrPainterTest, PdfCarriesTheChineseTextAndEachPageSize)
{
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    const QString pdfinfo = QStandardPaths::findExecutable(QStringLiteral("pdfinfo"));
    if (pdftotext.isEmpty() || pdfinfo.isEmpty())
        GTEST_SKIP() << "poppler-utils are not installed";
    // A stale file already exists at the target path, so writePdf must replace it.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("报告.pdf"));
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();

    QString error;
    ASSERT_TRUE(FrPainter::writePdf(twoPages(), path, &error)) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    // Only the finished PDF may remain in the folder, with no leftover temporary file beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("报告.pdf")});

    const QString text = programOutput(pdftotext, {path, QStringLiteral("-")});
    EXPECT_TRUE(text.contains(QStringLiteral("超声所见：肝脏大小形态正常"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("超声提示：未见异常")));
    const QString info = programOutput(pdfinfo, {QStringLiteral("-f"), QStringLiteral("1"),
                                                 QStringLiteral("-l"), QStringLiteral("2"), path});
    // Page 1 must be A4 portrait in PDF points, 595 by 841 or 842; page 2 must be the same size
    // turned to landscape.
    EXPECT_TRUE(
        info.contains(QRegularExpression(QStringLiteral("Page +1 size: +595(\\.\\d+)? x 84[12]"))))
        << info.toStdString();
    EXPECT_TRUE(
        info.contains(QRegularExpression(QStringLiteral("Page +2 size: +84[12](\\.\\d+)? x 595"))));
    // The fonts listed by pdfinfo or pdffonts must include a Noto face, showing the CJK font was
    // embedded.
    EXPECT_TRUE(info.contains(QStringLiteral("Noto")) ||
                programOutput(QStandardPaths::findExecutable(QStringLiteral("pdffonts")), {path})
                    .contains(QStringLiteral("Noto")));

    // Only the second page.
    ASSERT_TRUE(FrPainter::writePdf(twoPages(), path, &error, 1, 1));
    // With from and to both 1, only the second page is written, so the first page's text must be
    // absent.
    const QString second = programOutput(pdftotext, {path, QStringLiteral("-")});
    EXPECT_FALSE(second.contains(QStringLiteral("超声所见")));
    EXPECT_TRUE(second.contains(QStringLiteral("超声提示")));
}

TEST_F(FrPainterTest, PdfIntoAFolderThatCannotBeWrittenFailsAndLeavesNoFile)
{
    QTemporaryDir dir;
    const QString locked = dir.filePath(QStringLiteral("只读"));
    ASSERT_TRUE(QDir().mkpath(locked));
    // The folder is made read-only for its owner; the probe below checks whether this actually
    // blocks writing.
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
    // Permissions do not stop the superuser; a folder that does not exist stops everyone.
    QFile probe(locked + QStringLiteral("/probe"));
    const bool lockHolds = !probe.open(QIODevice::WriteOnly);
    probe.remove();

    // A target inside a folder that does not exist fails for every user, so it is always tested.
    QStringList targets = {dir.filePath(QStringLiteral("没有/报告.pdf"))};
    if (lockHolds)
        targets << locked + QStringLiteral("/报告.pdf");
    for (const QString& target : targets) {
        SCOPED_TRACE(target.toStdString());
        QString error;
        EXPECT_FALSE(FrPainter::writePdf(twoPages(), target, &error));
        // The message must start with the cannot-write-file prefix and name the target file.
        EXPECT_TRUE(error.startsWith(QStringLiteral("无法写入文件“"))) << error.toStdString();
        EXPECT_TRUE(error.contains(QFileInfo(target).fileName()));
        EXPECT_FALSE(QFileInfo::exists(target));
    }
    // Hidden files are listed too, so a leftover temporary file from a failed write would also be
    // caught.
    EXPECT_TRUE(QDir(locked).entryList(QDir::Files | QDir::Hidden).isEmpty());
    // Write permission is restored so that QTemporaryDir can delete the folder afterwards.
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QString error;
    // An empty report must fail with an error and create no file.
    EXPECT_FALSE(FrPainter::writePdf({}, dir.filePath(QStringLiteral("空.pdf")), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("空.pdf"))));
}

} // namespace
