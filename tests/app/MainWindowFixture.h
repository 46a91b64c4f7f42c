#pragma once

#include "app/LoginService.h"
#include "app/ui/TFormMain.h"
#include "common/AppState.h"
#include "data/DataModule.h"
#include "support/TestSupport.h"

#include <QTest>

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <memory>

// Runs fn on the next modal window that opens (a dialog the step is about to exec); nothing
// once context is gone, so a wait left over from one step or case never acts in the next.
inline void onNextModal(QObject* context, std::function<void(QWidget*)> fn, int tries = 200)
{
    QTimer::singleShot(10, context, [context, fn = std::move(fn), tries]() mutable {
        if (QWidget* w = QApplication::activeModalWidget())
            fn(w);
        else if (tries > 0)
            onNextModal(context, std::move(fn), tries - 1);
    });
}

// Another doctor chosen in the 诊断医师 list, as the doctor does: the login that follows is
// answered with the demo password.
inline void chooseDiagnostician(QComboBox* diagnosticians, int index)
{
    onNextModal(diagnosticians, [](QWidget* w) {
        if (auto* password = w->findChild<QLineEdit*>(QStringLiteral("RzMaskEditPassword")))
            password->setText(QStringLiteral("1234"));
        if (auto* login = w->findChild<QPushButton*>(QStringLiteral("RzButtonLogin")))
            login->click();
    });
    diagnosticians->setCurrentIndex(index);
    emit diagnosticians->activated(index);
}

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
        m_window->setWorkArea(QRect(0, 0, 1366, 768));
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

// The same on either back end: the data module of a demo workspace on SQLite or on the
// PostgreSQL server of test.sh (those cases skip without one), then the main window.
class BackendWindowFixture : public ::testing::TestWithParam<DbKind>
{
protected:
    explicit BackendWindowFixture(QString connection) : m_connection(std::move(connection)) {}

    // The workspace, its data module and 张明 logged in; afterwards IsSkipped() tells
    // whether the case runs.
    void openData()
    {
        if (GetParam() == DbKind::Postgres && !PgDatabase::available())
            GTEST_SKIP() << "no PostgreSQL server (USWS_TEST_PG)";
        m_ws = std::make_unique<TempWorkspace>(true, GetParam());
        m_data = std::make_unique<TDataModu>(m_ws->path(), nullptr, m_connection);
        QString error;
        ASSERT_TRUE(m_data->DataModuleCreate(&error)) << error.toStdString();
        m_accounts = std::make_unique<LoginService>(m_data->db(), m_data->passwords());
        m_state.CurrentUserName = QStringLiteral("张明");
        m_state.CurrentUserKey = QStringLiteral("1");
    }
    void openWindow()
    {
        m_window = std::make_unique<TFormMain>(
            TFormMain::Services{*m_data, m_state, *m_accounts, m_prompter, m_ws->path()});
        m_window->FormCreate();
        m_window->setWorkArea(QRect(0, 0, 1366, 768));
        m_window->show();
    }
    void TearDown() override
    {
        m_window.reset();
        m_accounts.reset();
        m_data.reset();
    }

    QString m_connection;
    std::unique_ptr<TempWorkspace> m_ws;
    std::unique_ptr<TDataModu> m_data;
    std::unique_ptr<LoginService> m_accounts;
    AppState m_state;
    RecordingPrompter m_prompter;
    std::unique_ptr<TFormMain> m_window;
};
