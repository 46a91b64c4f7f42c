/*
 * Tests the report print window on the fixture's study. They cover which template and pictures it
 * opens with, how ticking, clicking and placing pictures change the pages and the stored report
 * indexes, and the zoom remembered between windows. They also check that a cancelled dialog or an
 * unreadable picture leaves the study unprinted, and they run a real CUPS print whose archived
 * copy must match. A second group drives the options window: closing it writes settings both to
 * the config file and to the StartupSettings in use, and a refused value keeps the window open.
 * Print dialogs are replaced through setPrintDialog, and prompts go to the RecordingPrompter,
 * whose answers list supplies the replies.
 */
#include "report/PrintWindowFixture.h"

namespace {

TEST_F(PrintWindowTest, ShowsTheTemplateForTheChosenCountWithTheChosenImages)
{
    Configer config(m_ws.ws().configPath());
    TFormPrintReport w(services(config));
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // The strip's three stills are taken over (the clip is no report image).
    EXPECT_EQ(w.imageList->selectedCount(), 3);
    // The template chosen follows the count of selected pictures, so three stills pick the one
    // whose name contains 三.
    EXPECT_TRUE(w.ComboBoxTemplate->currentItem()->text().contains(QStringLiteral("三")));
    ASSERT_GT(w.report().pageCount(), 0);
    int filled = 0;
    QString hospital;
    // The callback returns true to keep walking every object on every page. The object named
    // hospitalname takes its text from the Services texts.
    w.report().forEachObject([&](int, FrObject& o) {
        if (o.kind == FrObjectKind::Picture && !o.picture.isNull())
            ++filled;
        if (o.name == QLatin1String("hospitalname"))
            hospital = o.text;
        return true;
    });
    EXPECT_EQ(filled, 3);
    EXPECT_EQ(hospital, QStringLiteral("澜川市第一人民医院"));

    // A click on an image toggles its panel and applies at once: two pictures remain.
    QTest::mouseClick(w.imageList->picture(0), Qt::LeftButton);
    // The click applies at once, without pressing the add-images button, so the count drops
    // straight to two filled pictures.
    EXPECT_FALSE(w.imageList->isPanelSelected(0));
    filled = 0;
    w.report().forEachObject([&](int, FrObject& o) {
        filled += o.kind == FrObjectKind::Picture && !o.picture.isNull();
        return true;
    });
    EXPECT_EQ(filled, 2); // the third place holds what the template holds: nothing
    // Checks that the timer is not left running while the template list is enabled.
    EXPECT_FALSE(w.Timer1->isActive() && w.ComboBoxTemplate->isEnabled());

    // No clicked picture: a double click on an image places nothing; the clip is refused.
    w.placeImage(0);
    EXPECT_TRUE(m_prompter.texts().isEmpty());
}

TEST_F(PrintWindowTest, ThePagesAndTheRecordHoldExactlyWhatIsChosen)
{
    Configer config(m_ws.ws().configPath());
    auto s = services(config);
    // Two chosen stills lead to the template containing 二, with one place for each.
    s.stripSelection = {QFileInfo(m_paths[0]).fileName(), QFileInfo(m_paths[1]).fileName()};
    TFormPrintReport w(std::move(s));
    const QString pdf = m_ws.path() + QStringLiteral("printed.pdf");
    w.setPrintDialog([&](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    });
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_TRUE(w.ComboBoxTemplate->currentItem()->text().contains(QStringLiteral("二")));
    EXPECT_EQ(places(w), QStringList({m_paths[0], m_paths[1]}));

    // Unticking the second picture takes it off the page at once.
    w.imageList->checkBox(1)->click();
    // The second place turns empty at once, and a later apply keeps it empty.
    EXPECT_EQ(places(w), QStringList({m_paths[0], QString()}));
    w.RzButtonAddImagesClick();
    EXPECT_EQ(places(w), QStringList({m_paths[0], QString()}));

    // The third picture placed by hand into 图2 is chosen with it; emptying 图1 unchooses
    // the first. A later apply keeps both.
    w.frxPreview->setZoom(0.5);
    // Clicking inside place 1 makes it the target, and placeImage(2) then puts the third still
    // there and selects its panel.
    QTest::mouseClick(w.frxPreview->viewport(), Qt::LeftButton, {}, placePoint(w, 1));
    w.placeImage(2);
    EXPECT_EQ(places(w), QStringList({m_paths[0], m_paths[2]}));
    EXPECT_TRUE(w.imageList->isPanelSelected(2));
    // Double-clicking place 0 empties it and clears both the panel selection and the checkbox of
    // the first still.
    QTest::mouseDClick(w.frxPreview->viewport(), Qt::LeftButton, {}, placePoint(w, 0));
    EXPECT_FALSE(w.imageList->isPanelSelected(0));
    EXPECT_FALSE(w.imageList->checkBox(0)->isChecked());
    w.RzButtonAddImagesClick();
    EXPECT_EQ(places(w), QStringList({QString(), m_paths[2]}));

    // An export takes the report as shown and leaves it so.
    const QString bmp = m_ws.path() + QStringLiteral("shown.bmp");
    // Exporting a bitmap must not rebuild the pages, so both places stay as they were.
    ASSERT_TRUE(w.exportFile(ReportExportCommands::Bmp, bmp));
    EXPECT_TRUE(QFileInfo::exists(bmp));
    EXPECT_EQ(places(w), QStringList({QString(), m_paths[2]}));

    // Paper, archive and record agree: the third picture only.
    w.RzBmpButton1Click();
    EXPECT_TRUE(m_prompter.texts().isEmpty())
        << m_prompter.texts().join(QLatin1Char('|')).toStdString();
    // After printing, only the third still has a positive report index, and that index must be 3.
    QSqlQuery q = m_db.query(QStringLiteral("select image_name, image_reportindex from images "
                                            "where study_key = ? and image_reportindex > 0"),
                             {m_study});
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), QFileInfo(m_paths[2]).fileName());
    EXPECT_EQ(q.value(1).toInt(), 3);
    EXPECT_FALSE(q.next());
    // Printing to the dialog's PDF and to the archive copy must each produce a file holding
    // exactly one image.
    for (const QString& file : {pdf, w.lastArchive()}) {
        const QStringList lines =
            programOutput(QStringLiteral("pdfimages"), {QStringLiteral("-list"), file})
                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // pdfimages -list prints two heading lines before one line per image, so the line count
        // minus 2 is the image count.
        EXPECT_EQ(lines.size() - 2, 1) << file.toStdString(); // two heading lines
    }
}

TEST_F(PrintWindowTest, AMarkedPictureIsTakenOverByItsRow)
{
    // A marked picture's entry is a copy with its marks, in another folder.
    const QString marked = m_ws.path() + QStringLiteral("marked/I1000002.jpg");
    QDir().mkpath(QFileInfo(marked).path());
    ASSERT_TRUE(QFile::copy(m_paths[1], marked));
    Configer config(m_ws.ws().configPath());
    auto s = services(config);
    // The original resolver is copied first, so the new lambda can fall back to it for every other
    // name.
    const auto plain = s.resolve;
    // The lambda captures marked and plain by reference. Both are declared before w, so they
    // outlive the window.
    s.resolve = [&](const QString& folder, const QString& name) {
        return name == QLatin1String("I1000002.jpg") ? marked : plain(folder, name);
    };
    s.stripSelection = {QFileInfo(m_paths[0]).fileName(), QFileInfo(m_paths[1]).fileName()};
    TFormPrintReport w(std::move(s));
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_EQ(w.imageList->selectedCount(), 2);
    EXPECT_TRUE(w.ComboBoxTemplate->currentItem()->text().contains(QStringLiteral("二")));
    // The second place shows the marked copy's path rather than the study folder's file.
    EXPECT_EQ(places(w), QStringList({m_paths[0], marked}));
}

TEST_F(PrintWindowTest, OpensAtPageWidthOrTheZoomChosenLast)
{
    Configer config(m_ws.ws().configPath());
    {
        TFormPrintReport w(services(config));
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        // With no zoom saved yet, the window opens at 页宽, page width.
        EXPECT_EQ(w.cmbZoom->currentText(), QStringLiteral("页宽"));
        EXPECT_EQ(w.frxPreview->zoomMode(), ReportPreview::ZoomMode::PageWidth);
        w.cmbZoom->setCurrentIndex(2);
        // setCurrentIndex does not emit activated, so the test emits it to act as the user's
        // choice. Only then does the preview switch to a factor, and the choice is saved.
        emit w.cmbZoom->activated(2);
        EXPECT_EQ(w.frxPreview->zoomMode(), ReportPreview::ZoomMode::Factor);
    }
    TFormPrintReport again(services(config));
    again.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
    // Index 2 is 100%, and the second window reads it back from the config.
    EXPECT_EQ(again.cmbZoom->currentText(), QStringLiteral("100%"));
}

TEST_F(PrintWindowTest, ACancelledPrintDialogLeavesTheReportUnprinted)
{
    Configer config(m_ws.ws().configPath());
    TFormPrintReport w(services(config));
    w.setPrintDialog([](QPrinter&) { return false; });
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // The dialog lambda returns false: no printed mark, no archive and no audit row.
    w.RzBmpButton1Click();
    EXPECT_EQ(reportState(), 0);
    EXPECT_TRUE(w.lastArchive().isEmpty());
    EXPECT_EQ(m_db.scalar(QStringLiteral("select count(*) from usws_audit")).toInt(), 0);
}

// A chosen picture that can no longer be read is named before anything is printed; the
// doctor may stop there.
TEST_F(PrintWindowTest, AnUnreadablePictureIsNamedBeforePrinting)
{
    Configer config(m_ws.ws().configPath());
    TFormPrintReport w(services(config));
    bool dialogShown = false;
    w.setPrintDialog([&](QPrinter&) {
        dialogShown = true;
        return false;
    });
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    {
        // The file is damaged after the window has loaded it, so the check must happen again at
        // print time.
        QFile f(m_paths.at(0));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("damaged");
    }
    m_prompter.shown.clear();
    // The false answer stops printing at the prompt, before the dialog opens.
    m_prompter.answers = {false};
    w.RzBmpButton1Click();
    ASSERT_EQ(m_prompter.shown.size(), 1u);
    EXPECT_TRUE(m_prompter.shown[0].text.contains(QFileInfo(m_paths.at(0)).fileName()))
        << m_prompter.shown[0].text.toStdString();
    EXPECT_TRUE(m_prompter.shown[0].text.contains(QStringLiteral("无法读取")));
    EXPECT_FALSE(dialogShown);
    EXPECT_EQ(reportState(), 0);
}

TEST_F(PrintWindowTest, PrintsThroughCupsAndKeepsACopy)
{
    const QString queue = qEnvironmentVariable("USWS_TEST_CUPS_QUEUE");
    const QString out = qEnvironmentVariable("USWS_TEST_CUPS_OUT");
    // Without a CUPS queue named in the environment, the test is skipped.
    if (queue.isEmpty())
        GTEST_SKIP() << "no CUPS queue (test.sh starts one)";
    Configer config(m_ws.ws().configPath());
    TFormPrintReport w(services(config));
    w.setPrintDialog([&](QPrinter& printer) {
        printer.setPrinterName(queue);
        return printer.isValid();
    });
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // The PDFs already present are listed, so the queue's new output can be told apart from them.
    const QStringList before = QDir(out).entryList({QStringLiteral("*.pdf")}, QDir::Files);
    w.RzBmpButton1Click();
    EXPECT_TRUE(m_prompter.texts().isEmpty())
        << m_prompter.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(reportState(), 1);
    // All three stills must be recorded as report images.
    EXPECT_EQ(
        m_db.scalar(
                QStringLiteral(
                    "select count(*) from images where study_key = ? and image_reportindex > 0"),
                {m_study})
            .toInt(),
        3);
    // Printed is recorded with the study, in the transaction of the printed mark.
    EXPECT_EQ(
        m_db.scalar(QStringLiteral("select count(*) from usws_audit where audit_action = ? "
                                   "and study_key = ? and audit_detail like ?"),
                    {QStringLiteral("打印报告"), m_study, QString(QStringLiteral("%") + queue)})
            .toInt(),
        1);

    // The queue's PDF: wait until the job has passed the filters and the file is whole.
    QString printed;
    // The output is polled every 200 ms for up to 60 s. qWait keeps events running, and a file
    // counts as whole only once its trimmed bytes end with %%EOF.
    QElapsedTimer t;
    t.start();
    while (printed.isEmpty() && t.elapsed() < 60000) {
        for (const QString& f : QDir(out).entryList({QStringLiteral("*.pdf")}, QDir::Files)) {
            QFile file(QDir(out).filePath(f));
            if (!before.contains(f) && file.open(QIODevice::ReadOnly) &&
                file.readAll().trimmed().endsWith("%%EOF"))
                printed = file.fileName();
        }
        QTest::qWait(200);
    }
    ASSERT_FALSE(printed.isEmpty()) << "no PDF from the CUPS queue";
    const QString text = pdfText(printed);
    EXPECT_TRUE(text.contains(QStringLiteral("澜川市第一人民医院"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("王小红")));
    EXPECT_TRUE(text.contains(QStringLiteral("肝脏形态大小正常")));
    const QStringList images =
        programOutput(QStringLiteral("pdfimages"), {QStringLiteral("-list"), printed})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Uses at least rather than exactly three, since the queue's filters may add images of their
    // own.
    EXPECT_GE(images.size() - 2, 3); // two heading lines, then one line an image

    // The copy of exactly what was printed, beside the study's pictures.
    ASSERT_FALSE(w.lastArchive().isEmpty());
    // The archive copy is named with a report- prefix, which the partial reprint test also matches
    // when listing archives.
    EXPECT_TRUE(QFileInfo(w.lastArchive()).fileName().startsWith(QLatin1String("report-")));
    // Our own PDFs carry the ideographs themselves.
    const QString kept =
        programOutput(QStringLiteral("pdftotext"), {w.lastArchive(), QStringLiteral("-")});
    EXPECT_TRUE(kept.contains(QStringLiteral("王小红")));
    EXPECT_TRUE(kept.contains(QStringLiteral("肝脏形态大小正常")));
}

TEST(OptionsWindowTest, ClosingWritesEverySettingAndUpdatesTheValuesInUse)
{
    TempWorkspace ws;
    TDataModu data(ws.path());
    QString error;
    ASSERT_TRUE(data.ConnectDatabase(ws.settings(), &error)) << error.toStdString();
    Configer config(ws.ws().configPath());
    StartupSettings inUse = StartupSettings::read(config);
    inUse.usecomorusb = true;
    {
        TfrmOptionsConfig w(data, config, inUse, ws.path(), TfrmOptionsConfig::PrintTab);
        // PrintTab opens as page index 2.
        EXPECT_EQ(w.PageCtrlSys->currentIndex(), 2);
        EXPECT_GT(w.cmbDefaultPrintModal->count(), 0); // the A4 templates
        w.chkUseCaiji->click();
        // Ticking the capture checkbox disables the COM settings and clears usecomorusb in the
        // settings in use, before the window is closed.
        EXPECT_FALSE(w.rdgrbxComConfig->isEnabled());
        EXPECT_FALSE(inUse.usecomorusb);
        w.modalClasses->button(1)->click();
        // Paper class 1 leaves one default template, the one from doc/B5.
        EXPECT_EQ(w.cmbDefaultPrintModal->count(), 1); // doc/B5
        w.txtHospitalName->setText(QStringLiteral("新名称医院"));
        w.cmbDefaultZoom->setCurrentIndex(4);
        // Closing the window is what writes the settings, so the checks after this block see the
        // written values.
        w.close();
    }
    EXPECT_EQ(inUse.printMClss, 1);
    EXPECT_EQ(inUse.HospitalName, QStringLiteral("新名称医院"));
    const Configer reread(ws.ws().configPath());
    EXPECT_EQ(reread.printMClss(), 1);
    EXPECT_EQ(reread.hospitalName(), QStringLiteral("新名称医院"));
    EXPECT_EQ(reread.defaultZoom(), 4);
    // A default zoom set here also becomes the zoom the print window opens at.
    EXPECT_EQ(reread.printWindowZoom(), 4); // the print window opens there
    EXPECT_FALSE(reread.useComOrUsb());
}

} // namespace

namespace {

// A hospital name the GBK file cannot hold: the window says why and stays open, and the name
// in use is the one the file keeps; 打印设置 of the print window opens the print tab.
TEST(OptionsWindowTest, ARefusedValueIsToldAndTheWindowStaysForIt)
{
    TempWorkspace ws;
    TDataModu data(ws.path());
    QString error;
    ASSERT_TRUE(data.ConnectDatabase(ws.settings(), &error)) << error.toStdString();
    Configer config(ws.ws().configPath());
    const QString kept = config.hospitalName();
    StartupSettings inUse = StartupSettings::read(config);
    RecordingPrompter prompter;
    TfrmOptionsConfig w(data, config, inUse, ws.path(), TfrmOptionsConfig::HospitalTab);
    w.setPrompter(prompter);
    w.show();
    // The emoji cannot be stored in the GBK-encoded file.
    w.txtHospitalName->setText(QStringLiteral("阳光医院😀"));
    // The false answer keeps the window open. Nothing is written, so the file keeps the old name.
    prompter.answers = {false}; // 否: stay and change it
    w.close();
    ASSERT_EQ(prompter.shown.size(), 1u);
    EXPECT_TRUE(prompter.shown[0].text.startsWith(QStringLiteral("设置没有全部保存：")));
    EXPECT_TRUE(prompter.shown[0].text.contains(QStringLiteral("😀")));
    EXPECT_FALSE(prompter.shown[0].text.contains(QStringLiteral("成功")));
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(Configer(ws.ws().configPath()).hospitalName(), kept);

    w.txtHospitalName->setText(QStringLiteral("阳光医院"));
    // The second close succeeds without any new prompt, and it updates both the file and the
    // settings in use.
    w.close();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(prompter.shown.size(), 1u);
    EXPECT_EQ(inUse.HospitalName, QStringLiteral("阳光医院"));
    EXPECT_EQ(Configer(ws.ws().configPath()).hospitalName(), QStringLiteral("阳光医院"));
}

TEST_F(PrintWindowTest, PrintSetupOpensTheOptionsOnTheirPrintTab)
{
    Configer config(m_ws.ws().configPath());
    TFormPrintReport::Services s = services(config);
    int opened = -1;
    s.openOptions = [&](int tab) { opened = tab; };
    TFormPrintReport w(s);
    // The window need not be shown. The menu item only calls openOptions with the print tab.
    w.RzGroup9Items0Click();
    EXPECT_EQ(opened, TfrmOptionsConfig::PrintTab);
}

} // namespace

namespace {

TEST(ExportNameTest, TheSaveDialogProposesStudyNumberAndNameInTheLastFolder)
{
    const struct
    {
        const char16_t* number;
        const char16_t* name;
        const char16_t* expected;
    } cases[] = {
        {u"20261214003", u"王建国", u"20261214003_王建国"},
        {u"A/B", u"..王:五*", u"A_B_王_五_"}, // no folders, no hidden file
        {u"", u"李四", u"李四"},
        {u"  ", u"", u"报告"},
    };
    // baseName joins the number and the name with an underscore. Path separators and other unsafe
    // characters become underscores, and leading dots are dropped, so "A/B" with "..王:五*" gives
    // "A_B_王_五_". An empty number leaves the name alone, and a blank number with an empty name
    // falls back to 报告.
    for (const auto& c : cases)
        EXPECT_EQ(ReportExportCommands::baseName(QString::fromUtf16(c.number),
                                                 QString::fromUtf16(c.name)),
                  QString::fromUtf16(c.expected))
            << QString::fromUtf16(c.number).toStdString();

    // The template's .fr3 suffix is dropped, and the date range is added as yyyyMMdd至yyyyMMdd.
    EXPECT_EQ(ReportExportCommands::statisticsName(QStringLiteral("2 检查部位统计.fr3"),
                                                   QDate(2024, 3, 1), QDate(2024, 3, 31)),
              QStringLiteral("2 检查部位统计_20240301至20240331"));

    TempWorkspace ws;
    ReportExportCommands::Target target;
    target.baseName = QStringLiteral("20261214003_王建国");
    target.configPath = ws.ws().configPath();
    const QString home = QDir::homePath() + QStringLiteral("/20261214003_王建国.pdf");
    // With no last export folder set, the path falls back to the home folder, and the extension
    // follows the export kind, for example .pdf for Pdf and .xlsx for Xls.
    EXPECT_EQ(ReportExportCommands::proposedPath(ReportExportCommands::Pdf, target), home);
    QTemporaryDir last;
    Configer(target.configPath).setLastExportFolder(last.path());
    EXPECT_EQ(ReportExportCommands::proposedPath(ReportExportCommands::Xls, target),
              last.path() + QStringLiteral("/20261214003_王建国.xlsx"));
    // Once the saved folder no longer exists, the proposed path falls back to the home folder
    // again.
    last.remove(); // a folder gone since: back to the home folder
    EXPECT_EQ(ReportExportCommands::proposedPath(ReportExportCommands::Pdf, target), home);
}

} // namespace
