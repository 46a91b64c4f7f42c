#pragma once

#include <QString>
#include <QVariant>

// The database back ends and everything in which their SQL differs.
enum class DbKind { Sqlite, Postgres, SqlServer };

class SqlDialect
{
public:
    explicit SqlDialect(DbKind kind) : m_kind(kind) {}

    DbKind kind() const { return m_kind; }
    static DbKind fromName(const QString& name, bool* ok = nullptr); // SQLITE, PGSQL, ODBC
    static QString name(DbKind kind);
    QString driver() const;

    // The server's current local date and time.
    QString nowQuery() const;
    // "select <rest>" limited to n rows: "select top n <rest>" or "select <rest> limit n".
    QString selectTop(int n, const QString& rest) const;
    // A LIKE operand matching text literally; use with likeEscape() after the operand.
    QString escapeLike(const QString& text) const;
    QString likeEscape() const { return QStringLiteral(" escape '\\'"); }
    // Values as the driver must receive them (SQLite keeps dates as sortable text).
    QVariant param(const QVariant& value) const;

    // Column types for the schema.
    QString keyType() const;
    QString integerType() const;
    QString textType(int size) const;
    QString unicodeTextType(int size) const;
    QString longTextType() const;
    QString dateTimeType() const;
    QString moneyType() const;
    QString bitType() const;
    // Changes a text column's declared width in place; empty where the back end cannot
    // (SQLite would need the table rebuilt).
    QString addColumn(const QString& table, const QString& column, const QString& type) const;
    QString widenTextColumn(const QString& table, const QString& column, int size) const;

    static constexpr const char* DateTimeFormat = "yyyy-MM-dd HH:mm:ss";

private:
    DbKind m_kind;
};
