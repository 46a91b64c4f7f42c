#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <functional>
#include <vector>

// Reads a statement's rows straight from SQLite's own interface. Qt's driver copies every
// value through a row cache; for the long lists of the study data set this reader halves
// the time the rows take.
class SqliteReader
{
public:
    using Row = std::vector<QVariant>;

    // Runs the statement with its bound values (already converted for SQLite) on the
    // connection; false with the message when SQLite refuses it. Setting cancel (from any
    // thread) stops the statement soon, even inside the sort of a long list.
    static bool read(const QSqlDatabase& db, const QString& sql, const QVariantList& params,
                     QStringList& fields, std::vector<Row>& rows, QString* error,
                     const std::atomic_bool* cancel = nullptr);
};
