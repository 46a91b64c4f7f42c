// Templates hospitals bring from their old designer: each feature with a fixture of its own.
#include "report/engine/FrLayout.h"
#include "report/engine/FrPainter.h"
#include "report/engine/FrReader.h"
#include "report/engine/FrTextLayout.h"

#include <QBuffer>
#include <QDir>
#include <QFontInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

// Every test builds a one-page fr3 document around the object XML it passes. read stops after
// FrReader, prepare adds FrLayout, and render paints the first prepared page.
class OtherDesignersTest : public ::testing::Test
{
protected:
    // Runs before each test. Without usable fonts every test is skipped, and the font
    // substitutions are installed before any text is read or painted.
    void SetUp() override
    {
        if (!FrTextLayout::fontsAvailable())
            GTEST_SKIP() << "painting text needs a GUI application";
        FrPainter::installFontSubstitutions();
    }

    // One A4 page with the objects given, read and laid out.
    FrReader::Result read(const QString& objects,
                          const QString& page = QStringLiteral("TfrxReportPage"))
    {
        // %1 is used twice, as the opening and the closing tag, so a DMP page is written as
        // <TfrxDMPPage ...>objects</TfrxDMPPage>. The page is 210 × 297 with every margin zero.
        const QString fr3 =
            QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>"
                           "<TfrxReport Version=\"4.0\"><%1 Name=\"Page1\" PaperWidth=\"210\" "
                           "PaperHeight=\"297\" LeftMargin=\"0\" RightMargin=\"0\" "
                           "TopMargin=\"0\" BottomMargin=\"0\">%2</%1></TfrxReport>")
                .arg(page, objects);
        // The temporary folder and the name other.fr3 are passed as the place the document came
        // from.
        return FrReader::read(fr3.toUtf8(), QDir::tempPath(), QStringLiteral("other.fr3"));
    }
    FrPreparedReport prepare(const QString& objects,
                             const QString& page = QStringLiteral("TfrxReportPage"))
    {
        FrReader::Result r = read(objects, page);
        // EXPECT rather than ASSERT, so a failed read is reported with the reader's error and the
        // caller still gets a value back.
        EXPECT_TRUE(r.report.has_value()) << r.error.toStdString();
        // On a failed read the report is default-constructed, so render finds no pages.
        return r.report ? FrLayout::prepare(*r.report, {}) : FrPreparedReport{};
    }
    QImage render(const QString& objects)
    {
        const FrPreparedReport report = prepare(objects);
        // Only the first page is painted, at 96 dots per inch. With no pages the result is a null
        // image, which callers check with isNull.
        return report.pages.empty() ? QImage() : FrPainter::renderPage(report.pages.front(), 96);
    }
};

bool looksRed(QRgb c)
{
    // The bounds are loose so that compressed or anti-aliased red still counts: qRgb(230, 40, 30)
    // passes, while pink qRgb(255, 150, 150) fails on green.
    return qRed(c) > 200 && qGreen(c) < 80 && qBlue(c) < 80;
}

// The Delphi stream of a picture: the property Data, a binary value, the graphic's class
// name and its bytes (TBitmap and TJPEGImage with their length first).
QString delphiPicture(const QByteArray& className, const QByteArray& bytes, bool sized)
{
    // The class name is a short string: one length byte, then its characters, e.g. 0x07 followed
    // by TBitmap.
    QByteArray graphic = char(className.size()) + className;
    // Only the TBitmap and TJPEGImage cases put the image's byte count, as four bytes
    // little-endian, between the name and the bytes.
    if (sized) {
        char length[4];
        qToLittleEndian<qint32>(qint32(bytes.size()), length);
        graphic += QByteArray(length, 4);
    }
    graphic += bytes;
    // The outer length covers the whole graphic, name and inner length included; e.g. TBitmap with
    // 100 image bytes gives 1 + 7 + 4 + 100 = 112.
    char length[4];
    qToLittleEndian<qint32>(qint32(graphic.size()), length);
    // The literal is split after \x04 because the hex escape would otherwise swallow the following
    // D and a. 0x0A after Data marks a binary value, and the final zero byte closes the stream.
    const QByteArray stream = QByteArray("\x04"
                                         "Data\x0A") +
                              QByteArray(length, 4) + graphic + '\0';
    // Upper-case hex, the form the Picture.PropData attribute carries in the XML.
    return QString::fromLatin1(stream.toHex().toUpper());
}

QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Returns whatever QImage::save wrote, so a format it cannot write yields an empty array.
    image.save(&buffer, format);
    return bytes;
}

TEST_F(OtherDesignersTest, PicturesStreamedByTheirDelphiOwnerAreRead)
{
    // Same size as the picture view, so pixel (20, 15) is the middle of the decoded picture.
    QImage red(40, 30, QImage::Format_RGB32);
    red.fill(Qt::red);
    const struct
    {
        const char* className;
        const char* format;
        bool sized;
    } cases[] = {{"TBitmap", "BMP", true},
                 {"TPngImage", "PNG", false},
                 {"TPNGObject", "PNG", false},
                 {"TJPEGImage", "JPEG", true}};
    for (const auto& c : cases) {
        // Names the class in any failure message of this pass.
        SCOPED_TRACE(c.className);
        const QString object =
            QStringLiteral("<TfrxPictureView Name=\"Logo\" Left=\"10\" Top=\"10\" Width=\"40\" "
                           "Height=\"30\" Picture.PropData=\"%1\"/>")
                .arg(delphiPicture(c.className, encoded(red, c.format), c.sized));
        FrReader::Result r = read(object);
        ASSERT_TRUE(r.report.has_value());
        const FrObject& logo = r.report->pages.front().objects.front();
        // A null picture prints the reader's warnings to say why.
        ASSERT_FALSE(logo.picture.isNull()) << r.report->warnings.join(u'\n').toStdString();
        // Checked with looksRed because the JPEG case is lossy.
        EXPECT_TRUE(looksRed(logo.picture.pixel(20, 15)));
    }
    // A metafile cannot be drawn here: the picture stays empty and is named in a warning.
    FrReader::Result r = read(QStringLiteral("<TfrxPictureView Name=\"Seal\" Width=\"40\" "
                                             "Height=\"30\" Picture.PropData=\"%1\"/>")
                                  .arg(delphiPicture("TMetafile", QByteArray(64, '\x01'), false)));
    ASSERT_TRUE(r.report.has_value());
    EXPECT_TRUE(r.report->pages.front().objects.front().picture.isNull());
    EXPECT_TRUE(r.report->warnings.join(u'\n').contains(QStringLiteral("Seal")));
}

TEST_F(OtherDesignersTest, TurnedTextHatchesAndShadowsAreDrawn)
{
    const QImage page = render(QStringLiteral(
        // A turned half-way round: its ink goes to the bottom right of the box.
        "<TfrxMemoView Name=\"Upside\" Left=\"20\" Top=\"20\" Width=\"200\" Height=\"100\" "
        "Font.Name=\"Arial\" Font.Height=\"-24\" Rotation=\"180\" Text=\"MMM\"/>"
        // Red crosses over white.
        "<TfrxShapeView Name=\"Hatched\" Left=\"20\" Top=\"200\" Width=\"120\" Height=\"80\" "
        "Fill.BackColor=\"16777215\" Fill.ForeColor=\"255\" Fill.Style=\"bsCross\"/>"
        // A red shadow six pixels wide under the right and bottom edges.
        "<TfrxMemoView Name=\"Boxed\" Left=\"300\" Top=\"200\" Width=\"120\" Height=\"80\" "
        "Frame.Typ=\"15\" Frame.DropShadow=\"True\" Frame.ShadowColor=\"255\" "
        "Frame.ShadowWidth=\"6\" Text=\"\"/>"));
    ASSERT_FALSE(page.isNull());
    // Counts dark pixels (grey below 128) in a rectangle whose edges are both inclusive.
    auto ink = [&](QRect r) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += qGray(page.pixel(x, y)) < 128;
        return n;
    };
    // The box spans x 20–220 and y 20–120. Its lower-right 100 × 50 must hold the turned text's
    // ink, and its upper-left 100 × 50 none.
    EXPECT_GT(ink(QRect(120, 70, 100, 50)), 20);
    EXPECT_EQ(ink(QRect(20, 20, 100, 50)), 0);

    // The hatched shape spans x 20–140 and y 200–280. Sampling 5 pixels in from each edge leaves
    // 110 × 70 = 7700 pixels, in which both hatch lines (over 300) and white ground (over 3000)
    // must show.
    int red = 0, white = 0;
    for (int y = 205; y < 275; ++y)
        for (int x = 25; x < 135; ++x) {
            red += looksRed(page.pixel(x, y));
            white += page.pixel(x, y) == qRgb(255, 255, 255);
        }
    EXPECT_GT(red, 300);
    EXPECT_GT(white, 3000);

    // The box ends at x 420 and y 280, so x 423 and y 283 lie inside the six-pixel shadow.
    EXPECT_TRUE(looksRed(page.pixel(423, 240)));  // right of the box
    EXPECT_TRUE(looksRed(page.pixel(360, 283)));  // below it
    EXPECT_FALSE(looksRed(page.pixel(302, 283))); // the shadow starts its own width in
}

TEST_F(OtherDesignersTest, ADotMatrixPageIsATextPageInAMonospacedFont)
{
    // A DMP page with a title band holding one DMP memo of mixed Chinese and Latin text.
    const FrPreparedReport report = prepare(
        QStringLiteral("<TfrxReportTitle Name=\"Title\" Top=\"0\" Width=\"700\" Height=\"40\">"
                       "<TfrxDMPMemoView Name=\"Line1\" Left=\"0\" Top=\"0\" Width=\"400\" "
                       "Height=\"17\" Text=\"超声报告 WWWiii\"/></TfrxReportTitle>"),
        QStringLiteral("TfrxDMPPage"));
    ASSERT_EQ(report.pages.size(), 1u);
    // The band contributes exactly one item, the memo.
    ASSERT_EQ(report.pages.front().items.size(), 1u);
    const FrObject& line = report.pages.front().items.front();
    EXPECT_EQ(line.text, QStringLiteral("超声报告 WWWiii"));
    const QFont font = FrTextLayout::font(line.font);
    // The memo's font as resolved by FrTextLayout must be fixed-pitch; the family actually chosen
    // is printed on failure.
    EXPECT_TRUE(QFontInfo(font).fixedPitch()) << QFontInfo(font).family().toStdString();
}

TEST_F(OtherDesignersTest, PdfTextReadsAsTyped)
{
    const FrPreparedReport report = prepare(QStringLiteral(
        "<TfrxMemoView Name=\"Words\" Left=\"20\" Top=\"20\" Width=\"600\" Height=\"30\" "
        "Font.Name=\"Arial\" Font.Height=\"-16\" Text=\"office fit flow affine 0123456789\"/>"));
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("typed.pdf"));
    QString error;
    ASSERT_TRUE(FrPainter::writePdf(report, pdf, &error)) << error.toStdString();
    QProcess p;
    // pdftotext must be on the path; the argument - sends the extracted text to standard output.
    p.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    // Waits at most 30 seconds. If the tool never ran, the output is empty and the containment
    // check fails.
    p.waitForFinished(30000);
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(text.contains(QStringLiteral("office fit flow affine 0123456789")))
        << text.toStdString();
    // U+FB00–FB03 are the ff, fi, fl and ffi ligatures, which the typed words contain as letter
    // pairs. The PDF must give back the letters, not these.
    for (const QChar ligature : {QChar(0xFB00), QChar(0xFB01), QChar(0xFB02), QChar(0xFB03)})
        EXPECT_FALSE(text.contains(ligature));
}

} // namespace
