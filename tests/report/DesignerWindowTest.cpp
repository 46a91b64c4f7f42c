/*
 * Drives the report designer window as a user would: a memo is drawn with the mouse in the master
 * data band, its text and width are set through the panel, it is moved by keyboard and the move
 * undone. The template is then saved as .fr3 and read back with FrReader to find the memo's text.
 * With USWS_SCREENSHOTS set, it also saves screenshots of this window and of a shipped heart
 * template opened in a second designer.
 */
#include "report/ReportDesignDocument.h"
#include "report/engine/FrReader.h"
#include "report/ui/ReportDesignCanvas.h"
#include "report/ui/TfrmReportDesigner.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(DesignerWindowTest, AMemoDrawnWithTheMouseIsTypedSavedAndReadBack)
{
    RecordingPrompter prompter;
    QTemporaryDir dir;
    TfrmReportDesigner w(ReportDesignDocument::blank(), QString(), dir.path(),
                         {QStringLiteral("姓名"), QStringLiteral("超声所见")}, prompter);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    auto* canvas = w.findChild<ReportDesignCanvas*>(QStringLiteral("DesignCanvas"));
    ASSERT_NE(canvas, nullptr);

    // Draw a memo in the master data band.
    ReportDesignDocument& doc = w.document();
    int master = 0;
    // Finds the first master data band; its index is used for every band lookup below.
    while (doc.page().bands[size_t(master)].kind != FrBandKind::MasterData)
        ++master;
    // Document coordinates become canvas widget coordinates; the drag spans 200 units wide and 30
    // high, starting 10 below the band top.
    const QPointF from = canvas->toWidget(QPointF(20, doc.bandTop(master) + 10));
    const QPointF to = canvas->toWidget(QPointF(220, doc.bandTop(master) + 40));
    w.setTool(TfrmReportDesigner::Tool::Memo);
    QTest::mousePress(canvas, Qt::LeftButton, {}, from.toPoint());
    QTest::mouseMove(canvas, to.toPoint());
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, to.toPoint());
    ASSERT_EQ(doc.page().bands[size_t(master)].objects.size(), 1u);
    // After one memo is drawn the tool returns to Select.
    EXPECT_EQ(w.tool(), TfrmReportDesigner::Tool::Select);
    const FrObject& memo = doc.page().bands[size_t(master)].objects[0];
    // The width may differ from the 200-unit drag by up to one millimetre's worth of pixels.
    EXPECT_NEAR(memo.width, 200, kFrPixelsPerMm);

    // The panel edits the selected memo: a field from the picker, the width by number.
    auto* text = w.findChild<QPlainTextEdit*>(QStringLiteral("edtText"));
    ASSERT_NE(text, nullptr);
    text->setPlainText(QStringLiteral("所见：[frxDBDataset.\"超声所见\"]"));
    w.findChild<QPushButton*>(QStringLiteral("btnApplyText"))->click();
    auto* width = w.findChild<QDoubleSpinBox*>(QStringLiteral("edtWidth"));
    // The spin box is in millimetres; editingFinished is emitted by hand because setValue does not
    // emit it, and 80 is stored as 80 × kFrPixelsPerMm.
    width->setValue(80);
    emit width->editingFinished();
    EXPECT_NEAR(doc.page().bands[size_t(master)].objects[0].width, 80 * kFrPixelsPerMm, 0.01);

    // Moving by keyboard, undo.
    QTest::keyClick(canvas, Qt::Key_Right);
    const double moved = doc.page().bands[size_t(master)].objects[0].left;
    doc.undo();
    EXPECT_NEAR(doc.page().bands[size_t(master)].objects[0].left, moved - kFrPixelsPerMm, 0.01);

    const QString path = dir.filePath(QStringLiteral("我的模板.fr3"));
    ASSERT_TRUE(w.saveAs(path));
    // Saving clears the modified flag.
    EXPECT_FALSE(doc.isModified());
    const FrReader::Result back = FrReader::readFile(path);
    ASSERT_TRUE(back.report);
    bool found = false;
    // Every object on the first page is searched, so the check does not depend on which band the
    // reader returns first.
    for (const FrBand& b : back.report->pages[0].bands)
        for (const FrObject& o : b.objects)
            found = found || o.text == QStringLiteral("所见：[frxDBDataset.\"超声所见\"]");
    EXPECT_TRUE(found);

    if (const QString shots = qEnvironmentVariable("USWS_SCREENSHOTS"); !shots.isEmpty()) {
        w.resize(1280, 800);
        QApplication::processEvents();
        EXPECT_TRUE(w.grab().save(shots + QStringLiteral("/designer.png")));
        // A shipped template as a department would open it.
        const FrReader::Result heart = FrReader::readFile(
            QStringLiteral(USWS_SOURCE_DIR "/resources/doc/A4/A4-5 心脏超声.fr3"));
        ASSERT_TRUE(heart.report);
        TfrmReportDesigner h(*heart.report, QString(), dir.path(), {}, prompter);
        h.resize(1280, 800);
        h.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&h));
        EXPECT_TRUE(h.grab().save(shots + QStringLiteral("/designer-heart.png")));
    }
}

} // namespace
