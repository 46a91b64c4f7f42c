/*
 * Checks layout at fixed screen sizes. ScreenFitTest sizes the main window through setWorkArea to
 * each of four room screens. It checks the top-bar buttons, the capture controls, the record-page
 * overlay and the lock's login window. PickerFitTest works at 1024x768 and checks that the
 * body-part picker and the new-study dialog's part list show only whole rows. Each test opens the
 * window through the fixture first, and screenshots are saved only when USWS_SCREENSHOTS is set.
 */
#include "MainWindowFixture.h"
#include "app/ui/TFormLogin.h"
#include "common/Configer.h"
#include "intake/ui/PatientForm.h"
#include "intake/ui/RegistrationController.h"
#include "intake/ui/TfrmNewStudy.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <QTimer>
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
        // Direct children only, so buttons nested deeper in GbTop are not checked; GbSDK is
        // searched at every depth.
        for (auto* b : m_window->GbTop->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly))
            controls << b;
        for (auto* b : m_window->GbSDK->findChildren<QPushButton*>())
            controls << b;
        // Two further controls are checked by name besides the searched ones.
        controls << m_window->btnConfig << m_window->SpinEditLength;
        // The window's own rectangle stands for the screen, since the window was sized to it.
        const QRect screen(QPoint(0, 0), m_window->size());
        int shown = 0;
        for (QWidget* c : controls) {
            // isVisibleTo skips controls hidden on their own or through an ancestor, relative to
            // the window.
            if (!c->isVisibleTo(m_window.get()))
                continue;
            ++shown;
            const QRect r(c->mapTo(m_window.get(), QPoint(0, 0)), c->size());
            EXPECT_TRUE(screen.contains(r))
                << where.toStdString() << ": " << c->objectName().toStdString() << " at "
                << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
            // minimumSizeHint is the width the control needs for its content; anything narrower
            // counts as squeezed.
            EXPECT_GE(c->width(), c->minimumSizeHint().width())
                << where.toStdString() << ": " << c->objectName().toStdString() << " squeezed";
        }
        // At least 22 controls must be shown, so a layout that hid most of them cannot pass by
        // checking nothing.
        EXPECT_GE(shown, 22) << where.toStdString();
    }
};

TEST_P(ScreenFitTest, EveryCommandLiesOnTheScreenAndTheLockCoversIt)
{
    const QSize size = GetParam();
    const QString tag = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
    ASSERT_NO_FATAL_FAILURE(openWindow());
    // setWorkArea sizes the window; processEvents applies the resize before the size is compared.
    m_window->setWorkArea(QRect(QPoint(0, 0), size));
    QApplication::processEvents();
    ASSERT_EQ(m_window->size(), size);

    // The working view without the record page and its 返回 button.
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
    // A separate login window built from the same services, prepared as for locking.
    TFormLogin lock(m_accounts, config, m_state, m_prompter, m_ws.path());
    // prepareForLock gives it the main window's geometry, so it covers the window exactly.
    lock.prepareForLock(QStringLiteral("张明"), m_window->geometry());
    EXPECT_EQ(lock.geometry(), m_window->geometry());
    auto* picture = lock.findChild<QLabel*>(QStringLiteral("Image1"));
    ASSERT_NE(picture, nullptr);
    // The picture keeps its size in the middle, its fields where it shows them.
    EXPECT_EQ(picture->size(), QSize(1024, 768));
    // The centres may differ by rounding, up to 2 pixels counting x and y together.
    EXPECT_LE((picture->geometry().center() - lock.rect().center()).manhattanLength(), 2);
    const QRect fields(
        lock.findChild<QWidget*>(QStringLiteral("RzComboBoxDpt"))->geometry().topLeft(),
        lock.findChild<QWidget*>(QStringLiteral("btnModifypwd"))->geometry().bottomRight());
    EXPECT_TRUE(picture->geometry().contains(fields));
    EXPECT_EQ(fields.topLeft() - picture->pos(), QPoint(600 + 300 - 220, 292));
    if (const QString dir = qEnvironmentVariable("USWS_SCREENSHOTS"); !dir.isEmpty())
        lock.grab().save(dir + QStringLiteral("/lock-") + tag + QStringLiteral(".png"));
}

// The name generator turns each size into a test name such as 1366x768.
INSTANTIATE_TEST_SUITE_P(RoomScreens, ScreenFitTest,
                         ::testing::Values(QSize(1024, 768), QSize(1280, 1024), QSize(1366, 768),
                                           QSize(1920, 1080)),
                         [](const auto& info) {
                             return std::to_string(info.param.width()) + "x" +
                                    std::to_string(info.param.height());
                         });

// Rows of a check list that are partly shown: a cell cut at the viewport's edge.
QStringList cutCells(QListWidget* list)
{
    // A row counts as cut when its rectangle meets the viewport but is not inside it; rows wholly
    // outside are not reported, so callers scroll to reach them.
    QStringList cut;
    const QRect view = list->viewport()->rect();
    for (int i = 0; i < list->count(); ++i) {
        const QRect r = list->visualItemRect(list->item(i));
        if (view.intersects(r) && !view.contains(r))
            cut << list->item(i)->text();
    }
    return cut;
}

class PickerFitTest : public MainWindowFixture
{
protected:
    PickerFitTest() : MainWindowFixture(QStringLiteral("picker-fit-test")) {}
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(openWindow());
        // The smallest room screen, where space is tightest.
        m_window->setWorkArea(QRect(0, 0, 1024, 768));
        m_window->HideRecordPage();
        QApplication::processEvents();
    }
    void shoot(QWidget* w, const QString& name)
    {
        const QString dir = qEnvironmentVariable("USWS_SCREENSHOTS");
        if (!dir.isEmpty())
            w->grab().save(dir + QLatin1Char('/') + name);
    }
};

TEST_F(PickerFitTest, TheBodyPartPickerShowsThreeWholeColumnsWithoutAScrollBar)
{
    RegistrationController& reg = m_window->registration();
    QListWidget* list = reg.RzCheckList1;
    // Eleven parts in three columns need four rows, and all of them must fit without a scroll bar.
    ASSERT_EQ(list->count(), 11); // the demo's body parts
    reg.showBodyPartPicker();
    QApplication::processEvents();
    ASSERT_TRUE(reg.pnlCheckList->isVisible());
    EXPECT_FALSE(list->verticalScrollBar()->isVisible());
    QSet<int> columns;
    for (int i = 0; i < list->count(); ++i) {
        const QRect r = list->visualItemRect(list->item(i));
        EXPECT_TRUE(list->viewport()->rect().contains(r)) << list->item(i)->text().toStdString();
        // Rows in one column share an x, so the distinct x values count the columns.
        columns << r.x();
    }
    EXPECT_EQ(columns.size(), 3);
    EXPECT_TRUE(QRect(QPoint(0, 0), m_window->size())
                    .contains(QRect(reg.pnlCheckList->mapTo(m_window.get(), QPoint(0, 0)),
                                    reg.pnlCheckList->size())));
    shoot(m_window.get(), QStringLiteral("body-part-picker-1024x768.png"));
}

TEST_F(PickerFitTest, TheNewStudyDialogsPartListShowsEveryRowWhole)
{
    QStringList cut;
    int shownRows = 0;
    bool seen = false;
    // The dialog opens from the click below and is checked from this timer while it is modal. If
    // no new-study dialog is active when the timer fires, nothing is done and seen stays false.
    QTimer::singleShot(50, [&] {
        auto* d = qobject_cast<TfrmNewStudy*>(QApplication::activeModalWidget());
        if (!d)
            return;
        seen = true;
        QListWidget* list = d->form()->RzCheckList1;
        QApplication::processEvents();
        cut = cutCells(list);
        // Scrolling to the last row also checks rows that started below the viewport.
        list->scrollToItem(list->item(list->count() - 1));
        QApplication::processEvents();
        cut += cutCells(list);
        EXPECT_TRUE(list->viewport()->rect().contains(
            list->visualItemRect(list->item(list->count() - 1))));
        // Whole rows that fit, rounded down: for example a 130-pixel viewport with 30-pixel rows
        // gives 4.
        shownRows = list->viewport()->height() / list->gridSize().height();
        shoot(d, QStringLiteral("new-study-dialog.png"));
        d->reject();
    });
    m_window->GbTop->findChild<QToolButton*>(QStringLiteral("btnAdd"))->click();
    ASSERT_TRUE(seen);
    EXPECT_TRUE(cut.isEmpty()) << cut.join(u',').toStdString();
    EXPECT_GE(shownRows, 2);
}

} // namespace
