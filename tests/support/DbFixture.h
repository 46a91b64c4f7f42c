/*
 * Parameterized base fixture that, for each DbKind, builds a fresh TempWorkspace and opens a
 * Database on it. The macro instantiates a fixture for SQLite and PostgreSQL, named by
 * backendName.
 */
#pragma once

#include "data/Database.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

// Runs a test on each back end: SQLite always, PostgreSQL when test.sh started a server.
class BackendTest : public ::testing::TestWithParam<DbKind>
{
protected:
    void SetUp() override
    {
        // PostgreSQL runs are skipped unless USWS_TEST_PG is set.
        if (GetParam() == DbKind::Postgres && !PgDatabase::available())
            GTEST_SKIP() << "no PostgreSQL server (USWS_TEST_PG)";
        m_ws = std::make_unique<TempWorkspace>(demo(), GetParam());
        QString error;
        ASSERT_TRUE(m_db.open(m_ws->settings(), m_ws->path(), &error)) << error.toStdString();
    }
    // Subclasses override this to get a workspace initialised with demo data.
    virtual bool demo() const { return false; }

    std::unique_ptr<TempWorkspace> m_ws;
    Database m_db{QStringLiteral("test")};
};

inline std::string backendName(const ::testing::TestParamInfo<DbKind>& info)
{
    return info.param == DbKind::Sqlite ? "Sqlite" : "Postgres";
}

#define USWS_ON_EVERY_BACKEND(Fixture)                                                            \
    INSTANTIATE_TEST_SUITE_P(Backends, Fixture,                                                    \
                             ::testing::Values(DbKind::Sqlite, DbKind::Postgres), backendName)
