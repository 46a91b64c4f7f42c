#include "report/PrintWindowFixture.h"

#include <QRegularExpression>

namespace {

struct PdfWord
{
    QString text;
    double x = 0, y = 0;
};

// Every word of a PDF with the top left corner of its box, in points, page after page.
QList<PdfWord> pdfWords(const QString& pdf)
{
    const QString xhtml = programOutput(QStringLiteral("pdftotext"),
                                        {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    static const QRegularExpression word(
        QStringLiteral(R"re(<word xMin="([-\d.]+)" yMin="([-\d.]+)"[^>]*>([^<]*)</word>)re"));
    QList<PdfWord> words;
    for (auto it = word.globalMatch(xhtml); it.hasNext();) {
        const auto m = it.next();
        words.append({m.captured(3), m.captured(1).toDouble(), m.captured(2).toDouble()});
    }
    return words;
}

// The size of the first page in points.
QSizeF pdfPageSize(const QString& pdf)
{
    static const QRegularExpression size(
        QStringLiteral(R"re(Page size:\s+([\d.]+) x ([\d.]+) pts)re"));
    const auto m = size.match(programOutput(QStringLiteral("pdfinfo"), {pdf}));
    return m.hasMatch() ? QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()) : QSizeF();
}

// The PDF a queue's file device writes, once the job has passed the filters and is whole.
QString waitForPrinted(const QString& path)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 60000) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) && file.readAll().trimmed().endsWith("%%EOF"))
            return path;
        QTest::qWait(200);
    }
    return {};
}

class PrintPaperTest : public PrintWindowTest
{
protected:
    // Prints the window's report to a PDF file, as 打印到文件 of the print dialog does.
    static void printToFile(TFormPrintReport& w, const QString& pdf, int from = 0, int to = 0)
    {
        w.setPrintDialog([=](QPrinter& printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdf);
            if (from > 0) {
                printer.setPrintRange(QPrinter::PageRange);
                printer.setFromTo(from, to);
            }
            return true;
        });
        w.RzBmpButton1Click();
    }

    static void printToQueue(TFormPrintReport& w, const QString& queue)
    {
        w.setPrintDialog([=](QPrinter& printer) {
            printer.setPrinterName(queue);
            return printer.isValid();
        });
        w.RzBmpButton1Click();
    }

    // The report's text as the PDF's text layer gives it, without any help.
    static QString rawText(const QString& pdf)
    {
        return programOutput(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    }
};

// A laser printer's driver declares a band at the paper's edge it cannot print. The paper still
// carries the template's page: every text stands where the print-to-file PDF has it, on the
// template's paper size (B5 goes out as B5), and the doctor hears before printing that the
// template reaches into that band.
TEST_F(PrintPaperTest, APrinterWithMarginsPrintsThePageOfTheTemplate)
{
    const QString queue = qEnvironmentVariable("USWS_TEST_CUPS_MARGINS_QUEUE");
    const QString out = qEnvironmentVariable("USWS_TEST_CUPS_MARGINS_OUT");
    if (queue.isEmpty())
        GTEST_SKIP() << "no CUPS queue with margins (test.sh starts one)";
    // The shipped templates keep out of the band a generic driver declares; a template
    // whose top margin is moved up reaches into it.
    const QString moved = m_ws.path() + QStringLiteral("doc/A4/A4-2 二幅图像.fr3");
    {
        QFile f(moved);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QByteArray xml = f.readAll();
        f.close();
        ASSERT_TRUE(xml.contains("TopMargin=\"13\""));
        xml.replace("TopMargin=\"13\"", "TopMargin=\"5\"");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(xml);
    }
    const struct
    {
        int paperClass;
        QSizeF points;
        bool reachesTheBand;
    } cases[] = {{0, {595, 842}, true}, {1, {516, 729}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.paperClass);
        Configer config(m_ws.ws().configPath());
        auto s = services(config);
        s.printMClss = c.paperClass;
        s.stripSelection = s.stripSelection.mid(0, 2); // both paper sizes have a template of two
        TFormPrintReport w(s);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        const QString file = m_ws.path() + QStringLiteral("file-%1.pdf").arg(c.paperClass);
        printToFile(w, file);
        const QString printed = out + QStringLiteral("/printed.pdf");
        QFile::remove(printed);
        m_prompter.shown.clear();
        printToQueue(w, queue);
        ASSERT_FALSE(waitForPrinted(printed).isEmpty()) << "no PDF from the CUPS queue";

        EXPECT_NEAR(pdfPageSize(file).width(), c.points.width(), 1);
        EXPECT_NEAR(pdfPageSize(file).height(), c.points.height(), 1);
        EXPECT_NEAR(pdfPageSize(printed).width(), c.points.width(), 1);
        EXPECT_NEAR(pdfPageSize(printed).height(), c.points.height(), 1);
        const QList<PdfWord> onFile = pdfWords(file), onPaper = pdfWords(printed);
        ASSERT_GT(onFile.size(), 10);
        ASSERT_EQ(onPaper.size(), onFile.size());
        for (int i = 0; i < onFile.size(); ++i) {
            EXPECT_EQ(onPaper[i].text, onFile[i].text);
            EXPECT_NEAR(onPaper[i].x, onFile[i].x, 1) << onFile[i].text.toStdString();
            EXPECT_NEAR(onPaper[i].y, onFile[i].y, 1) << onFile[i].text.toStdString();
        }
        // What lies in the band is said before printing, with the printer's name, and the
        // preview shows the border of what the printer reaches.
        const QString said = m_prompter.texts().join(QLatin1Char('|'));
        if (c.reachesTheBand) {
            EXPECT_TRUE(said.contains(QStringLiteral("可打印区域")) && said.contains(queue) &&
                        said.contains(QStringLiteral("澜川市第一人民医院")))
                << said.toStdString();
            EXPECT_EQ(w.frxPreview->pagesCrossingTheBorder(), QList<int>({0}));
        } else {
            EXPECT_TRUE(said.isEmpty()) << said.toStdString();
            EXPECT_TRUE(w.frxPreview->pagesCrossingTheBorder().isEmpty());
        }
    }
}

// Every PDF the workstation writes carries the text it shows: the ideographs, never the
// radicals that share their glyphs.
TEST_F(PrintPaperTest, EveryPdfCarriesTheIdeographsItShows)
{
    Configer config(m_ws.ws().configPath());
    TFormPrintReport w(services(config));
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QStringList pdfs;
    const QString file = m_ws.path() + QStringLiteral("file.pdf");
    printToFile(w, file);
    pdfs << file << w.lastArchive();
    const QString exported = m_ws.path() + QStringLiteral("exported.pdf");
    ASSERT_TRUE(w.exportFile(ReportExportCommands::Pdf, exported));
    pdfs << exported;
    const QString queue = qEnvironmentVariable("USWS_TEST_CUPS_TEXT_QUEUE");
    if (!queue.isEmpty()) {
        const QString printed =
            qEnvironmentVariable("USWS_TEST_CUPS_TEXT_OUT") + QStringLiteral("/printed.pdf");
        QFile::remove(printed);
        printToQueue(w, queue);
        ASSERT_FALSE(waitForPrinted(printed).isEmpty()) << "no PDF from the CUPS queue";
        pdfs << printed;
    }
    for (const QString& pdf : pdfs) {
        const QString text = rawText(pdf);
        EXPECT_TRUE(text.contains(QStringLiteral("澜川市第一人民医院")))
            << pdf.toStdString() << ": " << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("医生"))) << pdf.toStdString();
    }
}

// 页数从 2 到 2: the second page again on paper; what the report holds and its archived whole
// copy stay as the whole print left them.
TEST_F(PrintPaperTest, APartialReprintKeepsTheRecordAndTheArchivedReport)
{
    QString finding;
    for (int i = 1; i <= 80; ++i)
        finding += QStringLiteral("第%1行：肝脏形态大小正常，包膜光整，实质回声均匀。\n").arg(i);
    m_db.execute(QStringLiteral("update Study set report_finding = ? where study_key = ?"),
                 {finding, m_study});
    Configer config(m_ws.ws().configPath());
    TFormPrintReport w(services(config));
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_GE(w.report().pageCount(), 2);

    printToFile(w, m_ws.path() + QStringLiteral("whole.pdf"));
    const QString archived = w.lastArchive();
    ASSERT_FALSE(archived.isEmpty());
    auto record = [&] {
        QStringList rows;
        QSqlQuery q = m_db.query(QStringLiteral("select image_name, image_reportindex from images "
                                                "where study_key = ? order by image_name"),
                                 {m_study});
        while (q.next())
            rows << q.value(0).toString() + QLatin1Char('=') + q.value(1).toString();
        return rows;
    };
    const QStringList before = record();
    EXPECT_TRUE(before.join(QLatin1Char(',')).contains(QStringLiteral("=1")));
    QFile f(archived);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray whole = f.readAll();
    f.close();
    const QStringList archives =
        QDir(QFileInfo(archived).path()).entryList({QStringLiteral("report-*.pdf")});

    const QString again = m_ws.path() + QStringLiteral("page2.pdf");
    printToFile(w, again, 2, 2);
    EXPECT_EQ(programOutput(QStringLiteral("pdfinfo"), {again})
                  .contains(QStringLiteral("Pages:           1")),
              true);
    EXPECT_EQ(record(), before);
    EXPECT_EQ(QDir(QFileInfo(archived).path()).entryList({QStringLiteral("report-*.pdf")}),
              archives);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), whole);
    EXPECT_EQ(reportState(), 1);
}

// Chosen pictures the template has no place for are named in the window, with the templates
// that hold them, and asked about before printing.
TEST_F(PrintPaperTest, ChosenPicturesTheTemplateCannotHoldAreNamed)
{
    const struct
    {
        const char16_t* bodyPart;
        const char16_t* template_; // clicked in the list; empty keeps the automatic choice
        int stills;                // chosen
        const char16_t* offered;
    } cases[] = {
        {u"肝脏", u"A4-0 文字报告.fr3", 3, u"A4-3 三幅图像"},
        {u"颅脑", u"", 2, u"A4-9 颅脑多普勒(二幅图像)"}, // and no other kind
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.bodyPart).toStdString());
        Configer config(m_ws.ws().configPath());
        auto s = services(config);
        s.bodyPart = QString::fromUtf16(c.bodyPart);
        s.stripSelection.clear();
        for (int i = 0; i < c.stills; ++i)
            s.stripSelection << QFileInfo(m_paths[i]).fileName();
        TFormPrintReport w(s);
        bool printed = false;
        w.setPrintDialog([&](QPrinter&) { return printed = true, false; });
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        if (c.template_[0]) {
            const auto items =
                w.ComboBoxTemplate->findItems(QString::fromUtf16(c.template_), Qt::MatchExactly);
            ASSERT_EQ(items.size(), 1);
            w.ComboBoxTemplate->setCurrentItem(items[0]);
            w.ComboBoxTemplateClick();
            w.RzButtonAddImagesClick();
        }
        ASSERT_TRUE(w.lblLeftOff->isVisible());
        const QString said = w.lblLeftOff->text();
        EXPECT_TRUE(said.contains(QFileInfo(m_paths[0]).fileName())) << said.toStdString();
        EXPECT_TRUE(said.contains(QString::fromUtf16(c.offered))) << said.toStdString();
        if (s.bodyPart == QStringLiteral("颅脑")) { // its own kind only
            EXPECT_FALSE(said.contains(QStringLiteral("A4-2"))) << said.toStdString();
        }
        const auto offered = w.ComboBoxTemplate->findItems(
            QString::fromUtf16(c.offered) + QStringLiteral(".fr3"), Qt::MatchExactly);
        ASSERT_EQ(offered.size(), 1);
        EXPECT_TRUE(offered[0]->font().bold());

        // 打印 asks first; 取消 prints nothing.
        m_prompter.shown.clear();
        m_prompter.answers = {false};
        w.RzBmpButton1Click();
        ASSERT_EQ(m_prompter.shown.size(), 1u);
        EXPECT_TRUE(m_prompter.shown[0].text.contains(QStringLiteral("不会打印")));
        EXPECT_FALSE(printed);

        // The offered template holds them all: nothing more is said.
        w.ComboBoxTemplate->setCurrentItem(offered[0]);
        w.ComboBoxTemplateClick();
        w.RzButtonAddImagesClick();
        EXPECT_FALSE(w.lblLeftOff->isVisible()) << w.lblLeftOff->text().toStdString();
        EXPECT_EQ(places(w).mid(0, c.stills), QStringList(m_paths.mid(0, c.stills)));
    }
}

// A JPEG cut short is named with the pictures that cannot be read, and its place stays blank
// rather than printing its top half over grey.
TEST_F(PrintPaperTest, ATruncatedPictureIsNamedAndLeftBlank)
{
    {
        QFile f(m_paths.at(1));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.resize(f.size() / 2));
    }
    Configer config(m_ws.ws().configPath());
    TFormPrintReport w(services(config));
    w.setPrintDialog([](QPrinter&) { return false; });
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_EQ(places(w), QStringList({m_paths[0], QString(), m_paths[2]}));
    m_prompter.answers = {false};
    w.RzBmpButton1Click();
    ASSERT_FALSE(m_prompter.shown.empty());
    EXPECT_TRUE(m_prompter.shown[0].text.contains(QStringLiteral("无法读取")) &&
                m_prompter.shown[0].text.contains(QFileInfo(m_paths.at(1)).fileName()))
        << m_prompter.shown[0].text.toStdString();
}

} // namespace
