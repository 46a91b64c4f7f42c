/*
 * Shared gtest fixture for the system-setup form: each test gets a temporary workspace, a data
 * module connected to it, a recording prompter and a shown, active TFormSysSetup built over both.
 * The helpers find named child widgets, fill line edits, click buttons and read a grid's visible
 * column. Tests therefore address the form by object name and DictGroup rather than by widget
 * pointers. SetUp must finish before any helper is called, since each of them goes through m_form.
 */
#pragma once

#include "common/Configer.h"
#include "common/PasswordHash.h"
#include "common/StartupSettings.h"
#include "common/ui/FileDialogs.h"
#include "data/AuditTrail.h"
#include "data/DataModule.h"
#include "data/DataSet.h"
#include "dicom/DicomSettings.h"
#include "settings/SetupRights.h"
#include "settings/ui/TFormSysSetup.h"
#include "settings/ui/TfrmOptionsConfig.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

class SysSetupFormTest : public ::testing::Test
{
protected:
    // Uses the CJK font when it is installed so Chinese captions are laid out with real glyphs,
    // and keeps the default font otherwise. A failed ASSERT ends SetUp early, and gtest then does
    // not run the test body.
    void SetUp() override
    {
        const QString sans = QStringLiteral("Noto Sans CJK SC");
        if (QFontDatabase::families().contains(sans))
            QApplication::setFont(QFont(sans, 10));
        QString error;
        ASSERT_TRUE(m_data.ConnectDatabase(m_ws.settings(), &error)) << error.toStdString();
        m_form = std::make_unique<TFormSysSetup>(m_data, m_prompter);
        m_form->show();
        QApplication::setActiveWindow(m_form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_form.get()));
    }
    // Looks up a descendant of the form by object name. A missing widget records a non-fatal
    // failure naming it and returns null, so callers that dereference the result must check it or
    // ASSERT first.
    template <typename T> T* child(const QString& name)
    {
        T* c = m_form->findChild<T*>(name);
        EXPECT_NE(c, nullptr) << name.toStdString();
        return c;
    }
    QLineEdit* edit(const char* name) { return child<QLineEdit>(QString::fromLatin1(name)); }
    // Replaces the edit's whole content without key events.
    void type(const char* name, const QString& text)
    {
        QLineEdit* e = edit(name);
        e->clear();
        e->insert(text); // QTest types only ASCII
    }
    void click(const QString& name) { QTest::mouseClick(child<QPushButton>(name), Qt::LeftButton); }
    // The visible column texts of a grid's rows, in the order shown.
    QStringList column(DictGroup g, int visualColumn = 0)
    {
        QTableView* grid = m_form->grid(g);
        QHeaderView* h = grid->horizontalHeader();
        // Maps the requested visible column to a logical section by walking visual positions and
        // counting only shown sections. With visual 0 hidden and visualColumn 1, visual 1 makes
        // shown 0 and visual 2 makes shown 1, so section becomes the logical index at visual 2. If
        // there are too few visible columns, section stays -1 and every entry is an empty string.
        int shown = -1;
        int section = -1;
        for (int v = 0; v < h->count(); ++v)
            if (!h->isSectionHidden(h->logicalIndex(v)) && ++shown == visualColumn)
                section = h->logicalIndex(v);
        QStringList l;
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            l << grid->model()->index(r, section).data().toString();
        return l;
    }
    // -1 when the grid has no current index.
    int currentRow(DictGroup g) { return m_form->grid(g)->currentIndex().row(); }

    TempWorkspace m_ws;
    // Members are constructed in declaration order, so m_ws already exists when its path is passed
    // here.
    TDataModu m_data{m_ws.path(), nullptr, QStringLiteral("settings-form")};
    // Receives the form's message boxes in place of real dialogs, so tests can read what was shown
    // and queue the answers.
    RecordingPrompter m_prompter;
    std::unique_ptr<TFormSysSetup> m_form;
};

} // namespace
