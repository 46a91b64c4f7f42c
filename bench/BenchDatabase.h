#pragma once

#include "data/Database.h"

#include <QString>

// The generated databases the benchmarks run on. They are made on first use and kept in a
// temporary folder ($USWS_BENCH_DIR, else /tmp/usws-bench), since filling a million
// studies takes a while.
class BenchDatabase
{
public:
    static constexpr int StudyCount = 1000000;

    // The SQLite database with StudyCount studies, open on the given connection name.
    static Database& sqlite();
    // The same on PostgreSQL when $USWS_BENCH_PG names a server (host:port); else null.
    static Database* postgres();
    // Closes the connections while the application object still exists.
    static void shutdown();

private:
    static void fill(const Database& db);
};
