/*
 * Exercises every export format over one two-page sample report. Each test writes through an
 * FrExport, either chosen from the file suffix by FrExport::forFile or built directly. It then
 * reads the result back with a small parser, Qt readers or command-line tools such as pdfinfo,
 * pdftotext, tiffinfo and pdfimages. Where LibreOffice is installed, RTF and spreadsheet files are
 * also converted by it, so a program other than the writer must accept them. The last tests cover
 * failure paths: unwritable targets, cancellation through the progress callback, and objects with
 * absurd geometry, values and text.
 */
#include "report/engine/FrExport.h"
#include "report/engine/FrExportImage.h"
#include "report/engine/FrPainter.h"
#include "report/engine/FrTextLayout.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

namespace {

// Builds an object of any kind at r in layout units, always with the 宋体 10.5 pt font.
FrObject item(FrObjectKind kind, const QString& name, QRectF r)
{
    FrObject o;
    o.kind = kind;
    o.name = name;
    o.left = r.left();
    o.top = r.top();
    o.width = r.width();
    o.height = r.height();
    o.font.name = QStringLiteral("宋体");
    o.font.sizePt = 10.5;
    return o;
}

// A vertically centred memo. frame is stored as the frame.sides bitmask, so the default 0 leaves
// the memo unframed.
FrObject memo(const QString& text, QRectF r, int frame = 0)
{
    FrObject o = item(FrObjectKind::Memo, QStringLiteral("Memo"), r);
    o.text = text;
    o.frame.sides = frame;
    o.vAlign = FrVAlign::Center;
    return o;
}

// A 200 × 100 image in the given colour with a blue 40 × 40 square at (20, 20). The red-share
// check in the RTF test samples to the right of that square.
QImage picture(QColor color)
{
    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(color);
    QPainter(&image).fillRect(QRect(20, 20, 40, 40), Qt::blue);
    return image;
}

// Two A4 pages with every kind of object: a title, a ruled table with a wide memo across
// its columns, pictures, a line, an ellipse and a chart; page 2 has a black block at the
// bottom right that tells it from page 1.
FrPreparedReport sample()
{
    FrPreparedReport report;
    report.pages.resize(2);
    std::vector<FrObject>& one = report.pages[0].items;
    FrObject title = memo(QStringLiteral("超声科工作量统计"), {38, 40, 718, 40});
    title.font.sizePt = 16;
    title.font.style = FrBold;
    title.hAlign = FrHAlign::Center;
    title.name = QStringLiteral("Title");
    one.push_back(title);
    FrObject rule = item(FrObjectKind::Line, QStringLiteral("Rule"), {38, 110, 718, 0});
    rule.frame.sides = FrFrameTop;
    rule.frame.width = 2;
    one.push_back(rule);
    const QStringList header = {QStringLiteral("医生"), QStringLiteral("人次"),
                                QStringLiteral("费用")};
    const QStringList row = {QStringLiteral("张明"), QStringLiteral("10"),
                             QStringLiteral("600.00")};
    // Each column gets a header memo at y 120 and a data memo at y 146, both 200 wide, so the
    // three columns span x 38 to 638.
    for (int c = 0; c < 3; ++c) {
        FrObject h = memo(header[c], {38.0 + 200 * c, 120, 200, 26}, 15);
        h.font.style = FrBold;
        h.fill = QColor(0xe0, 0xe8, 0xf0);
        h.hAlign = FrHAlign::Center;
        one.push_back(h);
        one.push_back(memo(row[c], {38.0 + 200 * c, 146, 200, 26}, 15));
    }
    // The total memo is 600 wide, as wide as all three columns, which is why the spreadsheet test
    // expects it merged across them. Its <b> tag is interpreted only because allowHtmlTags is set
    // on the next line.
    one.push_back(memo(QStringLiteral("合计：30 人次 <b>粗体</b>"), {38, 172, 600, 26}, 15));
    one.back().allowHtmlTags = true;
    // A long number in a memo only 150 wide. The RTF test checks that it survives whole in
    // Writer's conversion.
    one.push_back(memo(QStringLiteral("US2026121300012345"), {642, 172, 150, 22.7}));
    FrObject photo = item(FrObjectKind::Picture, QStringLiteral("Photo"), {38, 220, 200, 100});
    photo.picture = picture(Qt::red);
    photo.frame.sides = 15;
    one.push_back(photo);
    FrObject ring = item(FrObjectKind::Shape, QStringLiteral("Ring"), {300, 220, 100, 60});
    ring.shape = FrShapeKind::Ellipse;
    ring.frame.sides = 15;
    one.push_back(ring);
    FrObject chart = item(FrObjectKind::Chart, QStringLiteral("Chart"), {38, 360, 500, 250});
    chart.chart.title = QStringLiteral("各医生检查人次");
    chart.chart.categories = {QStringLiteral("张明"), QStringLiteral("李华"),
                              QStringLiteral("王芳")};
    chart.chart.values = {10, 7, 6};
    one.push_back(chart);

    std::vector<FrObject>& two = report.pages[1].items;
    two.push_back(memo(QStringLiteral("第二页：超声提示"), {38, 40, 718, 30}));
    FrObject second = item(FrObjectKind::Picture, QStringLiteral("Second"), {38, 100, 200, 100});
    second.picture = picture(Qt::green);
    two.push_back(second);
    // The black block covers x 600–700 and y 1000–1050 on page 2 only. The picture test samples
    // its middle, (650, 1025), to tell which page was rendered.
    FrObject block = item(FrObjectKind::Shape, QStringLiteral("Block"), {600, 1000, 100, 50});
    block.fill = Qt::black;
    two.push_back(block);
    return report;
}

// Texts that every format must yield. For the bold memo, only the plain part before the tag is
// listed, so the check holds however the bold run is joined or styled.
const QStringList& sampleTexts()
{
    static const QStringList texts = {QStringLiteral("超声科工作量统计"),
                                      QStringLiteral("医生"),
                                      QStringLiteral("张明"),
                                      QStringLiteral("600.00"),
                                      QStringLiteral("合计：30 人次"),
                                      QStringLiteral("第二页：超声提示")};
    return texts;
}

class FrExportTest : public ::testing::Test
{
protected:
    // Every test paints text, so the whole fixture is skipped without fonts. FrPainter's font
    // substitutions are installed before any export runs.
    void SetUp() override
    {
        if (!FrTextLayout::fontsAvailable())
            GTEST_SKIP() << "painting text needs a GUI application";
        FrPainter::installFontSubstitutions();
    }
    // Writes m_report to name inside the temporary directory, using the given exporter or, if none
    // is given, the one forFile picks from the suffix. A missing exporter fails the test and
    // returns an empty path. A failed write also fails the test but still returns the path, so
    // callers then fail on reading the file.
    QString write(const QString& name, FrExport* exporter = nullptr)
    {
        const QString path = m_dir.filePath(name);
        std::unique_ptr<FrExport> own;
        if (!exporter) {
            own = FrExport::forFile(path);
            exporter = own.get();
        }
        EXPECT_TRUE(exporter != nullptr);
        if (!exporter)
            return {};
        EXPECT_TRUE(exporter->write(m_report, path)) << exporter->error().toStdString();
        return path;
    }
    // A LibreOffice conversion of a file, for a reader that did not write it; empty
    // without LibreOffice.
    QString convert(const QString& path, const QString& to)
    {
        const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
        if (soffice.isEmpty())
            return {};
        const QString out = m_dir.filePath(QStringLiteral("converted"));
        // The -env:UserInstallation profile inside the temporary directory keeps the conversion
        // from using or changing the user's own LibreOffice profile.
        programOutput(
            soffice,
            {QStringLiteral("-env:UserInstallation=file://") + m_dir.filePath(QStringLiteral("lo")),
             QStringLiteral("--headless"), QStringLiteral("--convert-to"), to,
             QStringLiteral("--outdir"), out, path},
            180000);
        // LibreOffice names its output after the input's complete base name, with the extension
        // taken from the target before the first ':'. So converting 报告.xls with "csv:Text - txt -
        // csv (StarCalc):44,34,76" gives converted/报告.csv.
        const QString result = out + QLatin1Char('/') + QFileInfo(path).completeBaseName() +
                               QLatin1Char('.') + to.section(QLatin1Char(':'), 0, 0);
        // A missing result fails the test, but the path is still returned. Only an absent soffice
        // yields an empty string.
        EXPECT_TRUE(QFileInfo::exists(result))
            << "LibreOffice did not convert " << path.toStdString();
        return result;
    }

    // QTemporaryDir removes itself and its contents when the fixture is destroyed, so each test
    // starts in an empty folder.
    QTemporaryDir m_dir;
    // Built anew for each test, so a test can change its report without affecting another.
    FrPreparedReport m_report = sample();
};

TEST_F(FrExportTest, PdfHoldsEveryPageAndItsTexts)
{
    const QString pdf = write(QStringLiteral("报告.pdf"));
    // The \b keeps a count such as 20 from matching as 2.
    EXPECT_TRUE(programOutput(QStringLiteral("pdfinfo"), {pdf})
                    .contains(QRegularExpression(QStringLiteral("Pages:\\s+2\\b"))));
    const QString text = programOutput(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    for (const QString& t : sampleTexts())
        EXPECT_TRUE(text.contains(t)) << t.toStdString();
}

TEST_F(FrExportTest, PicturesShowTheChosenPageAtTheChosenResolution)
{
    // page is zero-based, so index 1 is the page with the black block. A dpi of 0 leaves the
    // exporter's default untouched, and the test expects that default to be 192.
    const struct
    {
        const char* name;
        FrExportImage::Format format;
        double dpi;
        int page;
    } cases[] = {{"页.bmp", FrExportImage::Format::Bmp, 0, 0},
                 {"页.jpg", FrExportImage::Format::Jpeg, 150, 1},
                 {"页.png", FrExportImage::Format::Png, 96, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrExportImage exporter(c.format);
        if (c.dpi > 0)
            exporter.setDpi(c.dpi);
        exporter.setPage(c.page);
        const QString path = write(QString::fromUtf8(c.name), &exporter);
        QImageReader reader(path);
        const double dpi = c.dpi > 0 ? c.dpi : 192; // twice the screen's by default
        // The expected size is the page's 96-dpi pixel size scaled and rounded up. For example, at
        // 150 dpi a width w becomes ceil(w × 150 / 96).
        EXPECT_EQ(reader.size(), QSize(qCeil(m_report.pages[0].widthPx() * dpi / 96),
                                       qCeil(m_report.pages[0].heightPx() * dpi / 96)));
        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
        // The block's centre in 96-dpi units, scaled to the image's pixels. It is dark only when
        // the second page was exported.
        const QColor marker = image.pixelColor(QPointF(650 * dpi / 96, 1025 * dpi / 96).toPoint());
        EXPECT_EQ(marker.lightness() < 60, c.page == 1);
    }
}

TEST_F(FrExportTest, TiffHasAPagePerPageWithItsResolution)
{
    const QString tiff = write(QStringLiteral("报告.tiff"));
    const QString info = programOutput(QStringLiteral("tiffinfo"), {tiff});
    // tiffinfo prints one "TIFF Directory" per page. The pixel size follows the same ceil(size ×
    // 150 / 96) rule as the single pictures.
    EXPECT_EQ(info.count(QStringLiteral("TIFF Directory")), 2) << info.toStdString();
    EXPECT_EQ(info.count(QStringLiteral("Resolution: 150, 150 pixels/inch")), 2);
    EXPECT_TRUE(info.contains(QStringLiteral("Image Width: %1 Image Length: %2")
                                  .arg(qCeil(m_report.pages[0].widthPx() * 150 / 96))
                                  .arg(qCeil(m_report.pages[0].heightPx() * 150 / 96))));
}

TEST_F(FrExportTest, HtmlPlacesEveryObjectAndLinksItsPictures)
{
    // The space and non-ASCII characters in the name require the picture links to be
    // percent-encoded. The links point into the "统计 报告.files" folder next to the page.
    const QString path = write(QStringLiteral("统计 报告.htm"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(html.contains(QStringLiteral("<meta charset=\"utf-8\">")));
    for (const QString& t : sampleTexts())
        EXPECT_TRUE(html.contains(t)) << t.toStdString();
    // The <b> run of the HTML-enabled memo must become a bold span, not literal tags.
    EXPECT_TRUE(html.contains(QStringLiteral("font-weight:bold;\">粗体</span>")));
    EXPECT_EQ(html.count(QStringLiteral("class=\"pg\"")), 2);
    // The title's rectangle (38, 40, 718, 40) appears as absolute pixel positions.
    EXPECT_TRUE(html.contains(QStringLiteral("left:38px;top:40px;width:718px;height:40px;")));
    EXPECT_TRUE(html.contains(QStringLiteral("<ellipse")));
    EXPECT_TRUE(html.contains(QStringLiteral("<line")));

    // Two photographs and the chart, each a PNG in the folder beside the page.
    const QRegularExpression src(QStringLiteral("src=\"([^\"]+)\""));
    // A set, so a picture linked twice counts once. Three distinct links are expected.
    std::set<QString> links;
    for (auto it = src.globalMatch(html); it.hasNext();)
        links.insert(it.next().captured(1));
    EXPECT_EQ(links.size(), 3u);
    for (const QString& link : links) {
        EXPECT_TRUE(link.startsWith(
            QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("统计 报告.files")))));
        // Each link is decoded before it is resolved against the page's folder, and each must be a
        // readable PNG.
        const QString target =
            QFileInfo(path).dir().filePath(QUrl::fromPercentEncoding(link.toUtf8()));
        QImageReader reader(target);
        EXPECT_EQ(reader.format(), QByteArray("png")) << target.toStdString();
        EXPECT_FALSE(reader.read().isNull());
    }
}

// The RTF read back by a small parser of our own: groups must balance, \uN escapes give the
// texts, and every picture is one \pict.
struct RtfRead
{
    // Becomes false once a '}' closes more groups than were opened, or, after the walk, if any
    // group is still open.
    bool balanced = true;
    QString text;
    int pictures = 0;
    int sections = 0;
};

// Walks the bytes once, tracking group depth. A backslash before \, { or } yields that character.
// Otherwise letters form a control word, an optional '-' or digit followed by digits forms its
// argument, and one trailing space is the delimiter and is dropped. Other bytes are text, except
// CR and LF.
RtfRead readRtf(const QByteArray& rtf)
{
    RtfRead r;
    int depth = 0;
    for (qsizetype i = 0; i < rtf.size(); ++i) {
        const char c = rtf[i];
        if (c == '{') {
            ++depth;
        } else if (c == '}') {
            if (--depth < 0)
                r.balanced = false;
        } else if (c == '\\' && i + 1 < rtf.size()) {
            const char next = rtf[i + 1];
            if (next == '\\' || next == '{' || next == '}') {
                r.text += QLatin1Char(next);
                ++i;
                continue;
            }
            qsizetype j = i + 1;
            while (j < rtf.size() && std::isalpha(uchar(rtf[j])))
                ++j;
            const QByteArray word = rtf.mid(i + 1, j - i - 1);
            qsizetype k = j;
            if (k < rtf.size() && (rtf[k] == '-' || std::isdigit(uchar(rtf[k]))))
                ++k;
            while (k < rtf.size() && std::isdigit(uchar(rtf[k])))
                ++k;
            const int arg = rtf.mid(j, k - j).toInt();
            if (k < rtf.size() && rtf[k] == ' ')
                ++k;
            if (word == "u") {
                r.text += QChar(char16_t(arg < 0 ? arg + 65536 : arg));
                if (k < rtf.size() && rtf[k] == '?')
                    ++k;
            } else if (word == "pict") {
                ++r.pictures;
            } else if (word == "sect") {
                ++r.sections;
            } else if (word == "line" || word == "par") {
                r.text += QLatin1Char('\n');
            }
            // Resumes at k, the first byte after the control word and its delimiter, because the
            // loop's ++i adds one.
            i = k - 1;
        } else if (c != '\n' && c != '\r') {
            r.text += QLatin1Char(c);
        }
    }
    // A document whose groups never go negative can still be unbalanced if some stay open at the
    // end.
    r.balanced = r.balanced && depth == 0;
    return r;
}

TEST_F(FrExportTest, RtfReadsBackWithTextsAndPictures)
{
    const QString path = write(QStringLiteral("报告.doc"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray rtf = file.readAll();
    // Files named .doc are written as RTF.
    EXPECT_TRUE(rtf.startsWith("{\\rtf1"));
    // Nothing outside ASCII: Chinese only as \uN?, the font names as GBK escapes.
    EXPECT_TRUE(std::all_of(rtf.begin(), rtf.end(), [](char c) { return uchar(c) < 0x80; }));
    const RtfRead read = readRtf(rtf);
    EXPECT_TRUE(read.balanced);
    for (const QString& t : sampleTexts())
        EXPECT_TRUE(read.text.contains(t)) << t.toStdString();
    EXPECT_EQ(read.pictures, 3);        // two photographs and the chart
    EXPECT_EQ(read.sections, 1);        // a section break between the two pages
    EXPECT_TRUE(rtf.contains("\\shp")); // the line and the ellipse as drawings

    // The rest runs only with LibreOffice. Writer must lay the RTF out on two pages with the same
    // texts.
    const QString pdf = convert(path, QStringLiteral("pdf"));
    if (pdf.isEmpty())
        return;
    EXPECT_TRUE(programOutput(QStringLiteral("pdfinfo"), {pdf})
                    .contains(QRegularExpression(QStringLiteral("Pages:\\s+2\\b"))));
    const QString text = programOutput(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    for (const QString& t : sampleTexts())
        EXPECT_TRUE(text.contains(t)) << t.toStdString() << " not in\n" << text.toStdString();
    // A whole ultrasound number in a memo as tall as the template made it: where Writer's
    // substitute font is wider, the number wraps inside its frame, it is not cut.
    const QString number = QStringLiteral("US2026121300012345");
    EXPECT_TRUE(QString(text).remove(QRegularExpression(QStringLiteral("\\s"))).contains(number))
        << text.toStdString();

    // Writer shows the pictures where our own PDF does: the red photograph with its frame
    // on top, not hidden under an empty frame.
    auto redShare = [&](const QString& file) {
        const QString stem =
            m_dir.filePath(QFileInfo(file).completeBaseName() + QStringLiteral("-p"));
        programOutput(QStringLiteral("pdftoppm"),
                      {QStringLiteral("-r"), QStringLiteral("96"), QStringLiteral("-f"),
                       QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
                       QStringLiteral("-png"), QStringLiteral("-singlefile"), file, stem});
        const QImage page(stem + QStringLiteral(".png"));
        int red = 0, all = 0;
        // Samples every fourth pixel of page 1 at 96 dpi inside the photo's rectangle (x 38–238, y
        // 220–320) but right of its blue square (x 58–98). Returns the share of strongly red
        // samples.
        for (int y = 230; y < 310; y += 4)
            for (int x = 110; x < 230; x += 4, ++all) {
                const QColor c = page.pixelColor(x, y);
                red += c.red() > 200 && c.green() < 80 && c.blue() < 80;
            }
        return all ? double(red) / all : 0.0;
    };
    // Our own PDF sets the baseline, and Writer's page must come within 0.15 of it.
    const double own = redShare(write(QStringLiteral("own.pdf")));
    EXPECT_GT(own, 0.8);
    EXPECT_NEAR(redShare(pdf), own, 0.15);
}

TEST_F(FrExportTest, XlsIsASpreadsheetWithTheTextsInCells)
{
    const QString path = write(QStringLiteral("报告.xls"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The .xls file is an XML workbook. The loop tracks the element path, maps style ids to number
    // formats, and records which grid cells each Cell covers, honouring ss:Index jumps and
    // MergeAcross/MergeDown spans.
    QXmlStreamReader xml(&file);
    QStringList stack, texts;
    QString wideCell;
    std::set<std::pair<int, int>> covered;
    bool overlap = false, numberTen = false;
    int row = 0, column = 0, across = 0;
    QHash<QString, QString> formats; // style id -> number format
    QString style, styleOf600;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            stack << xml.name().toString();
            const QXmlStreamAttributes a = xml.attributes();
            // style is shared. A Style element sets it for the NumberFormat inside it, and a Cell
            // sets it to its StyleID for the Data inside.
            if (xml.name() == QLatin1String("Style")) {
                style = a.value(QStringLiteral("ss:ID")).toString();
            } else if (xml.name() == QLatin1String("NumberFormat")) {
                formats.insert(style, a.value(QStringLiteral("ss:Format")).toString());
            } else if (xml.name() == QLatin1String("Row")) {
                row = a.hasAttribute(QStringLiteral("ss:Index"))
                          ? a.value(QStringLiteral("ss:Index")).toInt()
                          : row + 1;
                column = 0;
            } else if (xml.name() == QLatin1String("Cell")) {
                column = a.hasAttribute(QStringLiteral("ss:Index"))
                             ? a.value(QStringLiteral("ss:Index")).toInt()
                             : column + 1;
                across = a.value(QStringLiteral("ss:MergeAcross")).toInt();
                style = a.value(QStringLiteral("ss:StyleID")).toString();
                const int down = a.value(QStringLiteral("ss:MergeDown")).toInt();
                // Marks every cell of the merged block. A cell that is already marked means two
                // cells overlap.
                for (int r = row; r <= row + down; ++r)
                    for (int c = column; c <= column + across; ++c)
                        overlap = !covered.insert({r, c}).second || overlap;
                // The next cell without ss:Index starts after the merged span. For example, a cell
                // in column 1 merged across 2 makes the next cell column 4.
                column += across;
            } else if (xml.name() == QLatin1String("Data")) {
                EXPECT_EQ(stack.join(QLatin1Char('/')),
                          QStringLiteral("Workbook/Worksheet/Table/Row/Cell/Data"));
                const QString type = a.value(QStringLiteral("ss:Type")).toString();
                // readElementText consumes the Data end element, so Data is popped here rather
                // than in the end-element branch.
                const QString text = xml.readElementText();
                stack.removeLast();
                texts << text;
                if (text == QLatin1String("10"))
                    numberTen = type == QLatin1String("Number");
                if (text == QLatin1String("600.00") && type == QLatin1String("Number"))
                    styleOf600 = style;
                if (text.startsWith(QStringLiteral("合计")))
                    wideCell = QString::number(across);
            }
        } else if (xml.isEndElement()) {
            stack.removeLast();
        }
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    for (const QString& t : sampleTexts())
        EXPECT_TRUE(texts.contains(t) || texts.contains(t + QStringLiteral(" 粗体")))
            << t.toStdString();
    EXPECT_EQ(wideCell, QStringLiteral("2")); // across the table's three columns
    EXPECT_TRUE(numberTen);
    EXPECT_EQ(formats.value(styleOf600), QStringLiteral("0.00")); // shown as it was printed
    EXPECT_FALSE(overlap);

    const QString csv = convert(path, QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76"));
    if (csv.isEmpty())
        return;
    QFile converted(csv);
    ASSERT_TRUE(converted.open(QIODevice::ReadOnly));
    const QString cells = QString::fromUtf8(converted.readAll());
    EXPECT_TRUE(cells.contains(QStringLiteral("超声科工作量统计"))) << cells.toStdString();
    EXPECT_TRUE(cells.contains(QStringLiteral("张明")));
}

TEST_F(FrExportTest, XlsxIsAnOfficeWorkbookWithTheTextsAndThePictures)
{
    const QString path = write(QStringLiteral("报告.xlsx"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray zip = file.readAll();
    // An xlsx is a zip archive, and a zip's local file headers begin with PK\x03\x04.
    EXPECT_TRUE(zip.startsWith("PK\x03\x04"));
    EXPECT_TRUE(zip.contains("xl/workbook.xml"));
    // Two photographs and the chart; each name stands in the local header and the central
    // directory.
    EXPECT_EQ(zip.count("xl/media/image"), 3 * 2);

    // Calc reads it as a workbook with the texts in cells, the pictures drawn over them.
    const QString csv = convert(path, QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76"));
    if (csv.isEmpty())
        return;
    QFile converted(csv);
    ASSERT_TRUE(converted.open(QIODevice::ReadOnly));
    const QString cells = QString::fromUtf8(converted.readAll());
    for (const QString& t : sampleTexts())
        EXPECT_TRUE(cells.contains(t)) << t.toStdString() << " not in\n" << cells.toStdString();
    const QString pdf = convert(path, QStringLiteral("pdf"));
    const QStringList images =
        programOutput(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_GE(images.size() - 2, 3); // two heading lines, then one line a picture
}

// Each format is sent to a folder that does not exist and, where permissions hold, to a read-only
// one. Every export must fail with an error naming the file and must create nothing at the target.
TEST_F(FrExportTest, ATargetThatCannotBeWrittenFailsAndLeavesNothing)
{
    const QString locked = m_dir.filePath(QStringLiteral("只读"));
    ASSERT_TRUE(QDir().mkpath(locked));
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
    // Permissions do not stop the superuser; a folder that does not exist stops everyone.
    QFile probe(locked + QStringLiteral("/probe"));
    // If this write succeeds, permissions are not enforced, so the read-only folder is left out of
    // the loop.
    const bool lockHolds = !probe.open(QIODevice::WriteOnly);
    probe.remove();
    QStringList folders = {m_dir.filePath(QStringLiteral("没有"))};
    if (lockHolds)
        folders << locked;
    for (const QString& folder : folders) {
        for (const char* name : {"r.pdf", "r.htm", "r.doc", "r.xls", "r.tiff", "r.bmp", "r.jpg"}) {
            const QString target = folder + QLatin1Char('/') + QString::fromLatin1(name);
            SCOPED_TRACE(target.toStdString());
            std::unique_ptr<FrExport> exporter = FrExport::forFile(target);
            ASSERT_TRUE(exporter);
            EXPECT_FALSE(exporter->write(m_report, target));
            EXPECT_TRUE(exporter->error().startsWith(QStringLiteral("无法写入文件“")))
                << exporter->error().toStdString();
            EXPECT_TRUE(exporter->error().contains(QString::fromLatin1(name)));
            EXPECT_FALSE(QFileInfo::exists(target));
        }
    }
    EXPECT_TRUE(
        QDir(locked).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    // Gives the owner write permission back before the temporary directory is removed.
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(FrExportTest, ACancelledExportKeepsTheEarlierFile)
{
    // Each format starts from a file holding "earlier", and the cancelled export must leave it
    // byte for byte.
    for (const char* name : {"r.pdf", "r.htm", "r.doc", "r.xls", "r.tiff"}) {
        SCOPED_TRACE(name);
        const QString target = m_dir.filePath(QString::fromLatin1(name));
        {
            QFile earlier(target);
            ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
            earlier.write("earlier");
        }
        std::unique_ptr<FrExport> exporter = FrExport::forFile(target);
        std::vector<std::pair<int, int>> calls;
        // Returning page < pages lets the export go on until the callback reports page equal to
        // pages, then cancels it. The test requires that call on this two-page report.
        exporter->setProgress([&](int page, int pages) {
            calls.emplace_back(page, pages);
            return page < pages;
        });
        EXPECT_FALSE(exporter->write(m_report, target));
        EXPECT_TRUE(exporter->error().contains(QStringLiteral("取消")))
            << exporter->error().toStdString();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().second, 2);
        QFile earlier(target);
        ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
        EXPECT_EQ(earlier.readAll(), QByteArray("earlier"));
    }
    // Nothing but the earlier files: no temporary files, no picture folder.
    EXPECT_EQ(
        QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(),
        5);
}

// Fills page 1 with NaN, far-off, negative, empty and huge geometry, text full of markup and
// escape characters, and charts with NaN, infinite and 5000 values. Every format must either write
// a non-empty file or fail with a message. The HTML must carry no literal <script>.
TEST_F(FrExportTest, HostileObjectsNeverBreakAnExport)
{
    FrPreparedReport report;
    report.pages.resize(2);
    report.pages[1].paperWidth = 1e9; // too large to draw: picture formats refuse the page
    std::vector<FrObject>& items = report.pages[0].items;
    const double nan = std::nan("");
    // Markup and RTF syntax that must be escaped, a control character, a valid surrogate pair and
    // then a lone low surrogate.
    const QString nasty = QStringLiteral("</div><script>alert(1)</script>]]>&amp;\\{\\rtf}") +
                          QChar(0x01) + QChar(0xD83D) + QChar(0xDE00) + QChar(0xDC00);
    // Each rectangle is given to a memo, a picture, a diagonal line and a chart.
    for (const QRectF& r :
         {QRectF(nan, 10, 100, 20), QRectF(10, 1e300, 100, 20), QRectF(10, 10, -300, -40),
          QRectF(10, 10, 0, 0), QRectF(-1e7, -1e7, 2e7, 2e7)}) {
        FrObject m = memo(nasty, r, 15);
        m.allowHtmlTags = true;
        m.frame.width = nan;
        m.font.sizePt = -5;
        items.push_back(m);
        FrObject p = item(FrObjectKind::Picture, QStringLiteral("P"), r);
        p.picture = picture(Qt::red);
        items.push_back(p);
        FrObject l = item(FrObjectKind::Line, QStringLiteral("L"), r);
        l.diagonal = true;
        items.push_back(l);
        FrObject c = item(FrObjectKind::Chart, QStringLiteral("C"), r);
        c.chart.values = {nan, -5, 1e308, std::numeric_limits<double>::infinity()};
        c.chart.categories = {nasty};
        items.push_back(c);
    }
    FrObject crowded = item(FrObjectKind::Chart, QStringLiteral("Crowded"), {38, 300, 700, 300});
    for (int i = 0; i < 5000; ++i) {
        crowded.chart.categories << QStringLiteral("类别%1").arg(i);
        crowded.chart.values.push_back(i % 7);
    }
    crowded.chart.kind = FrChartKind::Line;
    // A value format with * widths and an integer conversion.
    crowded.chart.valueFormat = QStringLiteral("%*.*d");
    items.push_back(crowded);

    for (const char* name : {"h.pdf", "h.htm", "h.doc", "h.xls", "h.tiff", "h.png"}) {
        SCOPED_TRACE(name);
        const QString path = m_dir.filePath(QString::fromLatin1(name));
        std::unique_ptr<FrExport> exporter = FrExport::forFile(path);
        // Failure is allowed, as for the page too wide for the picture formats, but only together
        // with an error message.
        if (exporter->write(report, path))
            EXPECT_GT(QFileInfo(path).size(), 0);
        else
            EXPECT_FALSE(exporter->error().isEmpty());
    }
    // The HTML export must still produce a file despite the second page's size.
    QFile html(m_dir.filePath(QStringLiteral("h.htm")));
    ASSERT_TRUE(html.open(QIODevice::ReadOnly));
    EXPECT_FALSE(html.readAll().contains("<script>"));
    // Only the first page makes a picture.
    EXPECT_FALSE(FrPainter::renderPage(report.pages[0], 96).isNull());
}

} // namespace
