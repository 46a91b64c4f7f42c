#include "MainWindowFixture.h"
#include "app/ui/TFormLogin.h"
#include "common/Configer.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// The main window on the screens found in examination rooms: every command of the top bar
// and of the capture controls lies on the screen, whole, and the lock covers all of it.
class ScreenFitTest : public MainWindowFixture, public ::testing::WithParamInterface<QSize>
{
protected:
    ScreenFitTest() : MainWindowFixture(QStringLiteral("screen-fit-test")) {}

    void shoot(const QString& name)
    {
        const QString dir = qEnvironmentVariable("USWS_SCREENSHOTS");
        if (dir.isEmpty())
            return;
        QApplication::processEvents();
        m_window->grab().save(dir + QLatin1Char('/') + name);
    }
    // Every shown top-bar button and capture control: whole, inside the window, and wide
    // enough for what it says.
    void expectReachable(const QString& where)
    {
        QList<QWidget*> controls;
        for (auto* b : m_window->GbTop->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly))
            controls << b;
        for (auto* b : m_window->GbSDK->findChildren<QPushButton*>())
            controls << b;
        controls << m_window->btnConfig << m_window->SpinEditLength;
        const QRect screen(QPoint(0, 0), m_window->size());
        int shown = 0;
        for (QWidget* c : controls) {
            if (!c->isVisibleTo(m_window.get()))
                continue;
            ++shown;
            const QRect r(c->mapTo(m_window.get(), QPoint(0, 0)), c->size());
            EXPECT_TRUE(screen.contains(r))
                << where.toStdString() << ": " << c->objectName().toStdString() << " at "
                << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
            EXPECT_GE(c->width(), c->minimumSizeHint().width())
                << where.toStdString() << ": " << c->objectName().toStdString() << " squeezed";
        }
        EXPECT_GE(shown, 22) << where.toStdString();
    }
};

TEST_P(ScreenFitTest, EveryCommandLiesOnTheScreenAndTheLockCoversIt)
{
    const QSize size = GetParam();
    const QString tag = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
    ASSERT_NO_FATAL_FAILURE(openWindow());
    m_window->setWorkArea(QRect(QPoint(0, 0), size));
    QApplication::processEvents();
    ASSERT_EQ(m_window->size(), size);

    m_window->HideRecordPage();
    QApplication::processEvents();
    expectReachable(tag + QStringLiteral(" working view"));
    shoot(QStringLiteral("main-") + tag + QStringLiteral(".png"));

    // Over the record page 返回 joins the bar.
    m_window->ShowRecordPage();
    QApplication::processEvents();
    ASSERT_TRUE(m_window->btnCloseSearch->isVisible());
    expectReachable(tag + QStringLiteral(" record page"));
    EXPECT_TRUE(QRect(QPoint(0, 0), m_window->size())
                    .contains(m_window->findChild<QTabWidget*>(QStringLiteral("pgctrlMain"))
                                  ->geometry()));
    shoot(QStringLiteral("main-records-") + tag + QStringLiteral(".png"));

    // The lock's login window covers the whole window, its fields in the middle.
    Configer config(m_ws.ws().configPath());
    TFormLogin lock(m_accounts, config, m_state, m_prompter, m_ws.path());
    lock.prepareForLock(QStringLiteral("张明"), m_window->geometry());
    EXPECT_EQ(lock.geometry(), m_window->geometry());
    auto* picture = lock.findChild<QLabel*>(QStringLiteral("Image1"));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->geometry(), QRect(QPoint(0, 0), size));
    const QRect fields(
        lock.findChild<QWidget*>(QStringLiteral("RzComboBoxDpt"))->geometry().topLeft(),
        lock.findChild<QWidget*>(QStringLiteral("btnModifypwd"))->geometry().bottomRight());
    EXPECT_TRUE(lock.rect().contains(fields));
    EXPECT_NEAR(fields.center().y(), size.height() / 2, size.height() / 4);
}

INSTANTIATE_TEST_SUITE_P(RoomScreens, ScreenFitTest,
                         ::testing::Values(QSize(1024, 768), QSize(1280, 1024), QSize(1366, 768),
                                           QSize(1920, 1080)),
                         [](const auto& info) {
                             return std::to_string(info.param.width()) + "x" +
                                    std::to_string(info.param.height());
                         });

} // namespace
