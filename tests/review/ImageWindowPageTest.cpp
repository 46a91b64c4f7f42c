#include "review/ImageWindowFixture.h"

namespace {

TEST_F(ImageWindow, PicturesComeWithTheirOwnMarks)
{
    page->pageEntry();
    TEMview* view = page->EMview1;
    EXPECT_TRUE(page->AnnotationFilePath().endsWith(QStringLiteral("/data/I30000481.ann")));
    EXPECT_EQ(view->annotations().size(), 3);
    // The rectangle was taken at zoom 50 at (100, 80), 40 × 30.
    AnnotationMark* rect = markOf(AnnotationRecord::Rectangle);
    ASSERT_TRUE(rect);
    const double z = view->zoom();
    EXPECT_EQ(rect->box().topLeft(),
              view->pos() + QPoint(qRound(100 * z / 50), qRound(80 * z / 50)));
    EXPECT_EQ(rect->box().width(), qRound(40 * z / 50));
    // The arrow keeps its head: tail (200, 150), vector (−30, 25) at zoom 75.5.
    AnnotationMark* arrow = markOf(AnnotationRecord::Arrow);
    ASSERT_TRUE(arrow);
    EXPECT_EQ(arrow->lineEnd() - arrow->lineStart(),
              QPoint(qRound(-30 * z / 75.5), qRound(25 * z / 75.5)));
    EXPECT_EQ(markOf(AnnotationRecord::TextLabel)->text(), QStringLiteral("肝囊肿"));

    // Zoom in: every mark follows its picture point.
    view->ZoomBy(+10);
    const double z2 = view->zoom();
    EXPECT_EQ(rect->box().topLeft(),
              view->pos() + QPoint(qRound(100 * z2 / 50), qRound(80 * z2 / 50)));

    // The scroll bar walks the strip; the next picture has no file of marks.
    EXPECT_EQ(page->trkbrImagePos->maximum(), 1);
    page->step(+1);
    EXPECT_EQ(page->trkbrImagePos->value(), 1);
    EXPECT_TRUE(view->FileName().endsWith(QStringLiteral("I30000482.jpg")));
    EXPECT_TRUE(marks().isEmpty());
    EXPECT_TRUE(view->annotations().isEmpty());
    page->step(+1); // the last stays the last
    EXPECT_EQ(page->trkbrImagePos->value(), 1);
    EXPECT_TRUE(
        page->grpAnn->findChild<QToolButton*>(QStringLiteral("SpeedButton16"))->isEnabled());
}

TEST_F(ImageWindow, DrawnMarksAreSavedAndDeletedOnesLeftOut)
{
    current = 1;
    page->pageEntry();
    TEMview* view = page->EMview1;
    const double z = view->zoom();
    press("SpeedButton7");
    drag(view, QPoint(50, 40), QPoint(150, 120));
    press("SpeedButton3");
    drag(view, QPoint(300, 300), QPoint(250, 260));
    press("SpeedButton5");
    drag(view, QPoint(60, 200), QPoint(60, 200));
    press("SpeedButton6");
    drag(view, QPoint(200, 50), QPoint(260, 90));
    ASSERT_EQ(view->annotations().size(), 4);
    const AnnotationRecord& r = view->annotations()[0];
    EXPECT_EQ(r.Kind, AnnotationRecord::Rectangle);
    EXPECT_EQ(QRect(r.X, r.Y, r.Width, r.Height), QRect(50, 40, 100, 80));
    EXPECT_DOUBLE_EQ(r.Zoom, z);
    EXPECT_EQ(view->annotations()[1].Width, -50); // the head is where the pointer stopped
    EXPECT_EQ(view->annotations()[2].text(), QStringLiteral("肝囊肿"));

    // Delete the ellipse (still selected), then save.
    page->grpAnn->findChild<QToolButton*>(QStringLiteral("SpeedButton17"))->click();
    press("SpeedButton16");
    EXPECT_EQ(prompter.texts().last(), QStringLiteral("标注保存成功！"));
    const QString path = root + QStringLiteral("data/I30000482.ann");
    EXPECT_EQ(QFileInfo(path).size(), 3 * AnnotationFile::RecordSize);

    // Shown again after zooming: at twice the zoom, twice the distance from the corner.
    page->ShowStripPicture(0);
    page->ShowStripPicture(1);
    view->ZoomBy(view->zoom());
    AnnotationMark* rect = markOf(AnnotationRecord::Rectangle);
    ASSERT_TRUE(rect);
    EXPECT_EQ(rect->box().topLeft() - view->pos(), QPoint(100, 80));
    EXPECT_FALSE(markOf(AnnotationRecord::Ellipse));
}

TEST_F(ImageWindow, MeasuresInMillimetresWithTheFilesSpacingOrACalibration)
{
    // A still has no spacing until it is calibrated on its ruler.
    page->pageEntry();
    TEMview* view = page->EMview1;
    auto* use = page->grpAnn->findChild<QToolButton*>(QStringLiteral("btnUseCalibration"));
    ASSERT_NE(use, nullptr);
    EXPECT_FALSE(use->isEnabled()); // nothing calibrated yet
    view->ZoomBy(100 - view->zoom());
    press("SpeedButton14");
    const int len = 40; // one 10 mm step of the ruler
    drag(view, QPoint(100, 100), QPoint(100, 100 + len));
    QLabel* label = page->editor().lblCalCTLineV;
    EXPECT_EQ(label->text(), QStringLiteral("0.00mm"));
    page->btnCalibrateClick();
    EXPECT_DOUBLE_EQ(view->spacingX(), 10.0 / 40);
    EXPECT_FALSE(use->isEnabled()); // it has its own
    drag(view, QPoint(100, 100), QPoint(100 + 2 * len, 100));
    EXPECT_EQ(label->text(), QStringLiteral("20.00mm(本图标尺标定)"));

    // Another still of the study: depth and zoom may differ, so no millimetres until the
    // doctor says it shares the ruler; then the label names whose ruler it is.
    page->step(+1);
    view->ZoomBy(100 - view->zoom());
    EXPECT_DOUBLE_EQ(view->spacingX(), 0);
    ASSERT_TRUE(use->isEnabled());
    drag(view, QPoint(100, 100), QPoint(100 + 2 * len, 100));
    EXPECT_EQ(label->text(), QStringLiteral("0.00mm"));
    use->click();
    EXPECT_DOUBLE_EQ(view->spacingX(), 0.25);
    EXPECT_EQ(use->text(), QStringLiteral("取消沿用"));
    drag(view, QPoint(100, 100), QPoint(100 + 2 * len, 100));
    EXPECT_EQ(label->text(), QStringLiteral("20.00mm(沿用I30000481.jpg的标定)"));

    // Both outlive the program; taking the ruler back leaves pixels only.
    makePage();
    view = page->EMview1;
    label = page->editor().lblCalCTLineV;
    use = page->grpAnn->findChild<QToolButton*>(QStringLiteral("btnUseCalibration"));
    page->pageEntry();
    EXPECT_DOUBLE_EQ(view->spacingX(), 0.25);
    page->ShowStripPicture(1);
    EXPECT_DOUBLE_EQ(view->spacingX(), 0.25);
    use->click();
    EXPECT_DOUBLE_EQ(view->spacingX(), 0);
    page->ShowStripPicture(0);
    EXPECT_DOUBLE_EQ(view->spacingX(), 0.25);
    press("SpeedButton14");

    // A DICOM file brings its own: 0.2 mm across, 0.3 mm down; 8 × 4 pixels at zoom 500.
    QFile::copy(QStringLiteral(USWS_SOURCE_DIR "/tests/fixtures/dicom/gray8.dcm"),
                root + QStringLiteral("g.dcm"));
    items.append(ImageItem::fromPath(root + QStringLiteral("g.dcm")));
    page->ShowStripPicture(2);
    ASSERT_TRUE(view->isMedical()) << page->statusText().toStdString();
    EXPECT_DOUBLE_EQ(view->zoom(), 500);
    drag(view, QPoint(0, 0), QPoint(40, 0));
    EXPECT_EQ(label->text(), QStringLiteral("1.60mm"));
    page->btnCalibrateClick();
    EXPECT_TRUE(page->statusText().contains(QStringLiteral("无需标定")));
}

TEST_F(ImageWindow, RightButtonDragSetsTheGreyWindow)
{
    QFile::copy(QStringLiteral(USWS_SOURCE_DIR "/tests/fixtures/dicom/signed16.dcm"),
                root + QStringLiteral("s.dcm"));
    items.append(ImageItem::fromPath(root + QStringLiteral("s.dcm")));
    current = 2;
    page->pageEntry();
    TEMview* view = page->EMview1;
    ASSERT_TRUE(view->isMedical());
    EXPECT_DOUBLE_EQ(view->windowCentre(), 40);
    EXPECT_EQ(view->overlayLabel(6)->text(), QStringLiteral("C/W:40/400"));
    drag(view, QPoint(5, 5), QPoint(300, 5), Qt::RightButton);
    EXPECT_NE(view->windowWidth(), 400);
    EXPECT_TRUE(view->overlayLabel(6)->text().startsWith(QStringLiteral("C/W:")));
    // Multi-frame files step through their frames.
    QFile::copy(QStringLiteral(USWS_SOURCE_DIR "/tests/fixtures/dicom/multi.dcm"),
                root + QStringLiteral("m.dcm"));
    items.append(ImageItem::fromPath(root + QStringLiteral("m.dcm")));
    page->ShowStripPicture(3);
    ASSERT_EQ(view->frameCount(), 3);
    EXPECT_TRUE(page->spnFrame->isEnabled());
    EXPECT_EQ(page->spnFrame->maximum(), 3);
    page->spnFrame->setValue(3);
    EXPECT_EQ(view->frame(), 2);
    EXPECT_EQ(qGray(view->decodedPicture().pixel(1, 1)), 120);
    page->ShowStripPicture(2);
    // A tool button ends the drag for good.
    press("SpeedButton1");
    EXPECT_FALSE(page->editor().rightDragAvailable());
}

TEST_F(ImageWindow, DamagedFilesGiveAMessageAndNoCrash)
{
    QByteArray noise(1000, Qt::Uninitialized);
    QRandomGenerator(5).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    {
        QFile f(root + QStringLiteral("data/I30000482.ann"));
        f.open(QIODevice::WriteOnly);
        f.write(noise);
    }
    page->ShowStripPicture(1);
    EXPECT_TRUE(page->statusText().contains(QStringLiteral("标注文件")));

    QFile dcm(QStringLiteral(USWS_SOURCE_DIR "/tests/fixtures/dicom/signed16.dcm"));
    dcm.open(QIODevice::ReadOnly);
    addFile(QStringLiteral("cut.dcm"), dcm.readAll().chopped(6));
    page->ShowStripPicture(2);
    EXPECT_TRUE(page->statusText().startsWith(QStringLiteral("读取图像错误!")));
    EXPECT_TRUE(marks().isEmpty());

    QByteArray header(348, '\0');
    header[0] = char(0x5c);
    header[1] = char(0x01);
    header[42] = char(0xff); // width −1
    header[43] = char(0xff);
    addFile(QStringLiteral("bad.hdr"), header);
    addFile(QStringLiteral("bad.img"), QByteArray(16, '\0'));
    page->ShowStripPicture(4);
    EXPECT_TRUE(page->statusText().contains(QStringLiteral("Analyze")));
}

// Whatever the reader refuses, the window says it once, in a Chinese sentence first, and
// a file planted to overflow the reader's stack leaves the window standing.
TEST_F(ImageWindow, EveryUnreadableFileGetsOneChineseMessage)
{
    const QByteArray whole = fileBytes(QStringLiteral(USWS_SOURCE_DIR "/tests/fixtures/dicom/signed16.dcm"));
    QByteArray header(348, '\0');
    header[0] = char(0x5c);
    header[1] = char(0x01);
    header[42] = 4;              // 4 × 4
    header[44] = 4;
    header[46] = char(0xff);     // 32767 slices
    header[47] = char(0x7f);
    header[70] = 2;
    const struct
    {
        QString name;
        QByteArray bytes;
    } files[] = {
        {QStringLiteral("cut.dcm"), whole.chopped(6)},
        {QStringLiteral("text.dcm"), "no picture"},
        {QStringLiteral("bad.jpg"), "no picture"},
        {QStringLiteral("deep.dcm"), DicomBytes::file(DicomBytes::image(1, DicomBytes::nestedSequences(20000)))},
        {QStringLiteral("many.hdr"), header},
    };
    const int first = int(items.size());
    for (const auto& f : files)
        addFile(f.name, f.bytes);
    for (int i = first; i < items.size(); ++i) {
        SCOPED_TRACE(items.at(i).Path.toStdString());
        page->ShowStripPicture(i);
        const QString said = page->statusText();
        EXPECT_TRUE(said.startsWith(QStringLiteral("读取图像错误! "))) << said.toStdString();
        EXPECT_EQ(said.count(QStringLiteral("读取图像错误")), 1) << said.toStdString();
        EXPECT_FALSE(said.contains(QLatin1String("ECAT"))) << said.toStdString();
        EXPECT_TRUE(page->EMview1->FileName().isEmpty());
    }
    // The window still shows a good picture after them.
    page->ShowStripPicture(0);
    EXPECT_FALSE(page->EMview1->FileName().isEmpty());
}

// A marks file far below the size limit but with tens of thousands of marks opens, paints
// and saves without losing one of them.
TEST_F(ImageWindow, AFileOfFiftyThousandMarksOpensAndKeepsThemAll)
{
    QList<AnnotationRecord> many;
    for (int i = 0; i < 50000; ++i) {
        AnnotationRecord r;
        r.Kind = AnnotationRecord::TextLabel;
        r.X = 10 + i % 500;
        r.Y = 10 + (i / 500) % 400;
        r.Width = 40;
        r.Height = 16;
        r.Zoom = 100.0;
        r.setText(QStringLiteral("标注%1").arg(i));
        many.append(r);
    }
    const QString path = root + QStringLiteral("data/I30000482.ann");
    ASSERT_TRUE(AnnotationFile::save(path, many));
    ASSERT_LT(QFileInfo(path).size(), AnnotationFile::MaxFileSize);
    page->ShowStripPicture(1);
    TEMview* view = page->EMview1;
    EXPECT_EQ(view->annotations().size(), 50000);
    EXPECT_EQ(marks().size(), AnnotationEditor::MaxShownMarks);
    EXPECT_TRUE(page->statusText().contains(QStringLiteral("50000")))
        << page->statusText().toStdString();
    EXPECT_FALSE(host.grab().isNull());
    ASSERT_TRUE(view->SaveAnnotations(path));
    EXPECT_EQ(AnnotationFile::load(path).size(), 50000);
}

TEST_F(ImageWindow, ViewToolsLeaveThePictureFileAlone)
{
    current = 1;
    page->pageEntry();
    TEMview* view = page->EMview1;
    const QImage before = view->displayBitmap();

    // 备注: the record keeps the first 20 bytes of the box's text.
    press("SpeedButton13");
    drag(view, QPoint(20, 20), QPoint(200, 80));
    AnnotationMark* box = markOf(AnnotationRecord::TextBox);
    ASSERT_TRUE(box);
    box->editor()->setPlainText(QStringLiteral("甲状腺右叶实性结节边界清晰"));
    EXPECT_EQ(view->annotations().last().text(), QStringLiteral("甲状腺右叶实性结节边"));
    // Freehand: a record with the zoom only, never drawn again from the file.
    press("SpeedButton8");
    drag(view, QPoint(300, 300), QPoint(360, 340));
    EXPECT_EQ(view->annotations().last().Kind, AnnotationRecord::Freehand);
    EXPECT_EQ(view->annotations().last().X, 0);

    // Pan moves the picture and its marks together.
    const QPoint boxFromView = box->pos() - view->pos();
    press("SpeedButton10");
    drag(view, QPoint(100, 100), QPoint(130, 90));
    EXPECT_EQ(box->pos() - view->pos(), boxFromView);

    // The magnifier gives the picture back on release.
    press("SpeedButton4");
    mouse(view, QEvent::MouseButtonPress, QPoint(200, 200), Qt::LeftButton, Qt::LeftButton);
    mouse(view, QEvent::MouseMove, QPoint(210, 210), Qt::NoButton, Qt::LeftButton);
    EXPECT_NE(view->displayBitmap(), before);
    mouse(view, QEvent::MouseButtonRelease, QPoint(210, 210), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(view->displayBitmap(), before);

    // Copy and save-as take the display bitmap; the picture file is untouched.
    press("SpeedButton12");
    drag(view, QPoint(10, 10), QPoint(10, 10));
    EXPECT_EQ(prompter.texts().last(), QStringLiteral("图像复制到剪切板成功！"));
    const QByteArray original = [&] {
        QFile f(items[1].Path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    page->grpConfig->findChild<QToolButton*>(QStringLiteral("SpeedButton20"))->click();
    EXPECT_NE(view->displayBitmap(), before);
    QImage saved;
    for (const bool jpeg : {false, true}) {
        const QString target =
            dir.filePath(jpeg ? QStringLiteral("out.jpg") : QStringLiteral("out.bmp"));
        savePath = target;
        saveJpeg = jpeg;
        press("SpeedButton11");
        drag(view, QPoint(10, 10), QPoint(10, 10));
        ASSERT_TRUE(saved.load(target)) << target.toStdString();
        EXPECT_EQ(saved.size(), view->displayBitmap().size());
    }
    // Saved as over a stored picture (or anything of the workspace's data): refused, said.
    for (const QString& own :
         QStringList{items[1].Path, root + QStringLiteral("data/I30000481.ann")}) {
        SCOPED_TRACE(own.toStdString());
        savePath = own;
        press("SpeedButton11");
        drag(view, QPoint(10, 10), QPoint(10, 10));
        EXPECT_TRUE(prompter.texts().last().contains(QStringLiteral("工作站自己的文件")))
            << prompter.texts().last().toStdString();
    }
    QFile f(items[1].Path);
    f.open(QIODevice::ReadOnly);
    EXPECT_EQ(f.readAll(), original);
}

} // namespace
