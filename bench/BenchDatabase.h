#pragma once

#include "data/Database.h"

#include <QString>

// The generated databases the benchmarks run on. They are made on first use and kept in a
// folder ($USWS_BENCH_DIR, else /tmp/usws-bench), since filling a million studies takes a
// while; a smoke run makes small ones of its own and drops them at the end.
class BenchDatabase
{
public:
    // Studies in the department database: a million, or a few days' in a smoke run.
    static int studyCount();
    static constexpr int PerDay = 400; // studies a day, oldest first, the last day being today

    // The SQLite database with studyCount() studies.
    static Database& sqlite();
    // True when a PostgreSQL server is named: $USWS_BENCH_PG (host:port), in a smoke run
    // also the test suite's $USWS_TEST_PG.
    static bool postgresNamed();
    // The same on PostgreSQL; null when the server named cannot be reached.
    static Database* postgres();
    // The hospital group's database: ten million studies, GroupPerDay a day, on a
    // PostgreSQL cluster the bench keeps in $USWS_BENCH_GROUP_DIR, started for the run and
    // stopped at its end (made there on first use: a few minutes). A smoke run puts a few
    // days' worth on the named server instead. Null when neither is at hand.
    static bool groupNamed();
    static Database* group();
    static int groupCount();
    static constexpr int GroupPerDay = 960;
    // The patient who came back over the years: a name that only a few studies carry.
    static QString returningName() { return QStringLiteral("欧阳明月"); }

    // Closes the connections (and drops a smoke run's database) while the application
    // object still exists.
    static void shutdown();

    // Fills an upgraded, empty Study table with count studies, perDay a day up to now on
    // the server, the same rows on every kind of database. PostgreSQL makes them itself.
    static void fill(const Database& db, int count, int perDay);

    // The settings of a PostgreSQL database on server, created when it does not exist.
    static DbSettings postgresDatabase(const QString& server, const QString& name);
    static void dropPostgresDatabase(const QString& server, const QString& name);
};
