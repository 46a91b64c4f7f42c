/*
 * Saves screenshots of the print window at several zoom settings, and of the first three options
 * tabs, when USWS_SCREENSHOTS names a folder; otherwise the test is skipped. The options dialog
 * works on a fresh temporary workspace connected to its database.
 */
#include "report/PrintWindowFixture.h"

namespace {

TEST_F(PrintWindowTest, Screenshots)
{
    const QString dir = qEnvironmentVariable("USWS_SCREENSHOTS");
    if (dir.isEmpty())
        GTEST_SKIP() << "USWS_SCREENSHOTS not set";
    Configer config(m_ws.ws().configPath());
    TFormPrintReport w(services(config));
    w.resize(1366, 768);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // Sized again once shown, in case showing changed its size.
    w.resize(1366, 768);
    QTest::qWait(800); // the image timer
    // As it opens: at page width.
    EXPECT_TRUE(w.grab().save(dir + QStringLiteral("/print-window.png")));
    for (int zoom : {4, 2, 6}) {
        w.cmbZoom->setCurrentIndex(zoom);
        w.cmbZoomChange();
        // Lets the window repaint before the grab.
        QApplication::processEvents();
        EXPECT_TRUE(w.grab().save(dir + QStringLiteral("/print-window-zoom%1.png").arg(zoom)));
    }
    TempWorkspace ws;
    TDataModu data(ws.path());
    ASSERT_TRUE(data.ConnectDatabase(ws.settings()));
    StartupSettings inUse = StartupSettings::read(config);
    TfrmOptionsConfig options(data, config, inUse, m_ws.path(), TfrmOptionsConfig::SystemTab);
    options.show();
    for (int tab = 0; tab < 3; ++tab) {
        options.PageCtrlSys->setCurrentIndex(tab);
        QApplication::processEvents();
        EXPECT_TRUE(options.grab().save(dir + QStringLiteral("/options-%1.png").arg(tab + 1)));
    }
}

} // namespace
