#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

// Reads a statement's rows straight from SQLite's own interface into one packed buffer.
// A study row has some 200 columns and a list shows a few dozen of them for the rows on
// screen: a value becomes a QVariant only when it is read, instead of a few hundred
// thousand of them made and freed for every list.
class SqliteReader
{
public:
    using Row = std::vector<QVariant>;

    class PackedRows
    {
    public:
        int size() const { return static_cast<int>(m_starts.size()); }
        bool empty() const { return m_starts.empty(); }
        // The row's values, in the statement's column order.
        Row unpack(int row) const;
        void clear();

    private:
        friend class SqliteReader;
        int m_columns = 0;
        std::string m_bytes;
        std::vector<size_t> m_starts;
    };

    // Runs the statement with its bound values (already converted for SQLite) on the
    // connection; false with the message when SQLite refuses it. Setting cancel (from any
    // thread) stops the statement soon, even inside the sort of a long list.
    static bool read(const QSqlDatabase& db, const QString& sql, const QVariantList& params,
                     QStringList& fields, PackedRows& rows, QString* error,
                     const std::atomic_bool* cancel = nullptr);
};
