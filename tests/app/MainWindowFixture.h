#pragma once

#include "common/AppState.h"
#include "app/LoginService.h"
#include "app/ui/TFormMain.h"
#include "data/DataModule.h"
#include "support/TestSupport.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>

// The main window on a demo workspace with 张明 logged in, at 1366 × 768, as the doctor
// sees it. The connection name keeps the programs' database connections apart.
class MainWindowFixture : public ::testing::Test
{
protected:
    explicit MainWindowFixture(const QString& connection) : m_data{m_ws.path(), nullptr, connection}
    {
    }

    void openWindow()
    {
        QString error;
        ASSERT_TRUE(m_data.DataModuleCreate(&error)) << error.toStdString();
        m_state.CurrentUserName = QStringLiteral("张明");
        m_state.CurrentUserKey = QStringLiteral("1");
        m_window = std::make_unique<TFormMain>(
            TFormMain::Services{m_data, m_state, m_accounts, m_prompter, m_ws.path()});
        m_window->FormCreate();
        m_window->resize(1366, 768);
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    }

    TempWorkspace m_ws;
    TDataModu m_data;
    LoginService m_accounts{m_data.db(), m_data.passwords()};
    AppState m_state;
    RecordingPrompter m_prompter;
    std::unique_ptr<TFormMain> m_window;
};
