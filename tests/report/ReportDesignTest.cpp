/*
 * Checks ReportDesignDocument, the editable model of a report page, together with the engine's
 * round trip: FrWriter saves a .fr3 file, FrReader reads it back, FrLayout fills it with data and
 * FrPainter renders a page. The first test covers band ordering by kind, snapping objects to a
 * millimetre grid inside the band they are drawn in, band growth, undo and redo, and a band's
 * minimum height. The second builds a template holding every object kind and checks that each
 * property survives save and reopen, then prints it. The third checks that a failed save names the
 * file and leaves nothing behind.
 */
#include "report/ReportDesignDocument.h"
#include "report/engine/FrLayout.h"
#include "report/engine/FrPainter.h"
#include "report/engine/FrReader.h"
#include "report/engine/FrWriter.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The bands vector is not kept in visual order, so the bands are sorted by their top edge to get
// the top-to-bottom order. Sorting pointers avoids copying the bands.
std::vector<FrBandKind> kindsInOrder(const ReportDesignDocument& d)
{
    std::vector<const FrBand*> bands;
    for (const FrBand& b : d.page().bands)
        bands.push_back(&b);
    std::sort(bands.begin(), bands.end(),
              [](const FrBand* a, const FrBand* b) { return a->top < b->top; });
    std::vector<FrBandKind> kinds;
    for (const FrBand* b : bands)
        kinds.push_back(b->kind);
    return kinds;
}

// The three added bands join the page header, master data and page footer already in a new
// document. Each one is placed by its kind, whatever order it was added in.
TEST(ReportDesignDocumentTest, BandsFindTheirPlaceAndObjectsSnapIntoTheirBand)
{
    ReportDesignDocument d;
    d.addBand(FrBandKind::ReportSummary);
    d.addBand(FrBandKind::ReportTitle);
    d.addBand(FrBandKind::GroupHeader);
    EXPECT_EQ(kindsInOrder(d),
              (std::vector<FrBandKind>{FrBandKind::ReportTitle, FrBandKind::PageHeader,
                                       FrBandKind::GroupHeader, FrBandKind::MasterData,
                                       FrBandKind::ReportSummary, FrBandKind::PageFooter}));

    // A memo drawn inside the master data band lands in it, on the millimetre grid.
    int master = -1;
    // Only one master data band exists, so the last match is the only one.
    for (int i = 0; i < int(d.page().bands.size()); ++i)
        if (d.page().bands[size_t(i)].kind == FrBandKind::MasterData)
            master = i;
    const double top = d.bandTop(master);
    // The rectangle is given in page coordinates. The expectations below show x 10.4 and the 5.2
    // offset below the band top snapped to whole millimetres (3 and 1) and stored relative to the
    // band.
    const auto s = d.addObject(FrObjectKind::Memo, QRectF(10.4, top + 5.2, 100.3, 20.1));
    ASSERT_EQ(s.band, master);
    const FrObject& memo = d.page().bands[size_t(master)].objects.back();
    EXPECT_NEAR(memo.left, 3 * kFrPixelsPerMm, 0.01);
    EXPECT_NEAR(memo.top, 1 * kFrPixelsPerMm, 0.01);
    // hit takes page coordinates, so the band top is added back to the object's band-relative top.
    // A point 2 pixels inside the memo yields the same selection.
    EXPECT_EQ(d.hit(QPointF(memo.left + 2, top + memo.top + 2)), s);

    // A tall object grows its band; undo takes it back, redo brings it again.
    const double before = d.page().bands[size_t(master)].height;
    // The requested height runs past the band's bottom, so the band grows to hold it, rounded to
    // the grid.
    d.setObjectRect(master, s.object, QRectF(0, top, 50, before + 100));
    EXPECT_GE(d.page().bands[size_t(master)].height, before + 100 - kFrPixelsPerMm); // on the grid
    d.undo();
    EXPECT_DOUBLE_EQ(d.page().bands[size_t(master)].height, before);
    d.redo();
    EXPECT_GE(d.page().bands[size_t(master)].height, before + 100 - kFrPixelsPerMm); // on the grid

    // A band cannot be made smaller than what it holds.
    d.setBandHeight(master, 5);
    EXPECT_GE(d.page().bands[size_t(master)].height, before + 100 - 1);

    // An object index of -1 selects the whole band. Removing the master data band leaves five of
    // the six.
    d.select({master, -1});
    d.removeSelection();
    EXPECT_EQ(d.page().bands.size(), 5u);
}

TEST(ReportDesignDocumentTest, AMadeTemplateSavesReopensIdenticalAndPrints)
{
    ReportDesignDocument d;
    // Scans for the page header that a new document already holds.
    int header = 0;
    while (d.page().bands[size_t(header)].kind != FrBandKind::PageHeader)
        ++header;
    const double top = d.bandTop(header);
    const auto title = d.addObject(FrObjectKind::Memo, QRectF(0, top, 400, 30));
    // Objects are edited as copies and written back with replaceObject, so the change goes through
    // the document.
    FrObject t = d.page().bands[size_t(header)].objects[size_t(title.object)];
    t.name = QStringLiteral("hospitalname");
    // Quotes, angle brackets, an ampersand, a CRLF and a dataset field reference exercise both the
    // writer's escaping and the reader's unescaping. The field reference is filled in later by the
    // layout.
    t.text = QStringLiteral("第一行 \"引号\" <尖括号> & 和\r\n[frxDBDataset.\"姓名\"]");
    t.font = {QStringLiteral("黑体"), 16, FrBold | FrUnderline, QColor(200, 10, 20)};
    t.hAlign = FrHAlign::Center;
    t.vAlign = FrVAlign::Center;
    t.frame.sides = FrFrameBottom | FrFrameTop;
    t.frame.width = 2;
    t.stretchMode = FrStretchMode::ActualHeight;
    d.replaceObject(header, title.object, t);
    const auto pic = d.addObject(FrObjectKind::Picture, QRectF(0, top + 40, 100, 60));
    FrObject p = d.page().bands[size_t(header)].objects[size_t(pic.object)];
    // A small solid green image, so the reopened picture can be checked by one pixel.
    p.picture = QImage(8, 6, QImage::Format_RGB32);
    p.picture.fill(Qt::green);
    d.replaceObject(header, pic.object, p);
    d.addObject(FrObjectKind::Line, QRectF(0, top + 2, 300, 1));
    d.addObject(FrObjectKind::Shape, QRectF(200, top + 2, 40, 40));
    const int group = d.addBand(FrBandKind::GroupHeader);
    FrBand g = d.page().bands[size_t(group)];
    g.condition = QStringLiteral("frxDBDataset.\"检查部位\"");
    d.replaceBand(group, g);
    FrPage page = d.page();
    page.paperWidth = 182;
    page.paperHeight = 257;
    page.paperSize = 13;
    page.leftMargin = 12.5;
    d.replacePage(page);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("新样式.fr3"));
    QString error;
    ASSERT_TRUE(FrWriter::save(d.report(), path, &error)) << error.toStdString();
    const FrReader::Result back = FrReader::readFile(path);
    ASSERT_TRUE(back.report) << back.error.toStdString();
    // Any reader warning means something written was not understood when read back.
    EXPECT_TRUE(back.report->warnings.isEmpty())
        << back.report->warnings.join(QLatin1Char('|')).toStdString();

    // Reopened, it is the template that was saved: same bands, objects and properties.
    const FrTemplate& a = d.report();
    const FrTemplate& b = *back.report;
    ASSERT_EQ(b.pages.size(), 1u);
    EXPECT_DOUBLE_EQ(b.pages[0].paperWidth, 182);
    EXPECT_DOUBLE_EQ(b.pages[0].leftMargin, 12.5);
    EXPECT_EQ(b.pages[0].paperSize, 13);
    ASSERT_EQ(b.pages[0].bands.size(), a.pages[0].bands.size());
    // Bands and objects are compared by index, so the writer must keep their order.
    for (size_t i = 0; i < a.pages[0].bands.size(); ++i) {
        const FrBand& x = a.pages[0].bands[i];
        const FrBand& y = b.pages[0].bands[i];
        EXPECT_EQ(y.kind, x.kind);
        EXPECT_EQ(y.name, x.name);
        EXPECT_NEAR(y.top, x.top, 0.001);
        EXPECT_NEAR(y.height, x.height, 0.001);
        EXPECT_EQ(y.dataSet, x.dataSet);
        EXPECT_EQ(y.condition, x.condition);
        ASSERT_EQ(y.objects.size(), x.objects.size());
        for (size_t k = 0; k < x.objects.size(); ++k) {
            const FrObject& o = x.objects[k];
            const FrObject& r = y.objects[k];
            EXPECT_EQ(r.kind, o.kind);
            EXPECT_EQ(r.name, o.name);
            EXPECT_NEAR(r.left, o.left, 0.001);
            EXPECT_NEAR(r.top, o.top, 0.001);
            EXPECT_NEAR(r.width, o.width, 0.001);
            EXPECT_NEAR(r.height, o.height, 0.001);
            EXPECT_EQ(r.text, o.text);
            EXPECT_EQ(r.font.name, o.font.name);
            EXPECT_NEAR(r.font.sizePt, o.font.sizePt, 0.4); // whole pixels in the file
            EXPECT_EQ(r.font.style, o.font.style);
            EXPECT_EQ(r.font.color, o.font.color);
            EXPECT_EQ(r.frame.sides, o.frame.sides);
            EXPECT_EQ(r.hAlign, o.hAlign);
            EXPECT_EQ(r.vAlign, o.vAlign);
            EXPECT_EQ(r.stretchMode, o.stretchMode);
            EXPECT_EQ(r.shape, o.shape);
            // Pictures are compared by presence and by one pixel's colour, not byte for byte.
            EXPECT_EQ(r.picture.isNull(), o.picture.isNull());
            if (!o.picture.isNull()) {
                EXPECT_EQ(r.picture.pixelColor(1, 1), QColor(Qt::green));
            }
        }
    }

    // And it prints.
    FrReportData data;
    auto rows = std::make_shared<FrDataSet>(
        QStringLiteral("frxDBDataset"),
        QStringList{QStringLiteral("姓名"), QStringLiteral("检查部位")});
    rows->addRow({QStringLiteral("王小红"), QStringLiteral("肝脏")});
    data.dataSets.push_back(rows);
    // Lays out the reopened template with one data row. The 姓名 field reference must turn into 王小红
    // somewhere on the first page.
    const FrPreparedReport prepared = FrLayout::prepare(b, data);
    ASSERT_FALSE(prepared.pages.empty());
    bool named = false;
    for (const FrObject& o : prepared.pages[0].items)
        named = named || o.text.contains(QStringLiteral("王小红"));
    EXPECT_TRUE(named);
    // At 48 dots per inch, 182 mm is 182 / 25.4 * 48 = 343.94 pixels, which qRound makes 344.
    const QImage image = FrPainter::renderPage(prepared.pages[0], 48);
    EXPECT_EQ(image.width(), qRound(182 / 25.4 * 48));
}

TEST(ReportDesignDocumentTest, AFailedSaveLeavesNoFile)
{
    // A folder that is not there (tests run as root too, so permissions would not stop it).
    QTemporaryDir dir;
    // The gone folder is never created, so opening the file fails whatever the permissions are.
    const QString path = dir.filePath(QStringLiteral("gone/x.fr3"));
    QString error;
    EXPECT_FALSE(FrWriter::save(ReportDesignDocument::blank(), path, &error));
    // The error message names the file that could not be written.
    EXPECT_TRUE(error.contains(QStringLiteral("x.fr3")));
    EXPECT_FALSE(QFile::exists(path));
}

} // namespace
