#pragma once

#include "data/DbError.h"
#include "data/DbSettings.h"
#include "data/SqlDialect.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <functional>
#include <utility>
#include <vector>

using ColumnValues = std::vector<std::pair<QString, QVariant>>;

// The one connection of a workstation. Every statement goes through here with its values
// bound as parameters; failures raise DbError with the driver's message.
class Database
{
public:
    explicit Database(QString connectionName = QStringLiteral("usws"));
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // baseDir: the workspace, against which a relative SQLite file name is taken. A SQLite
    // file that is not a database or is damaged anywhere (its quick_check, which reads the
    // whole file) is refused before anything is written to it; damaged() then tells so and
    // the error names the file and the way out. Damage a statement meets later refuses that
    // statement and every one after it the same way.
    bool open(const DbSettings& settings, const QString& baseDir, QString* error = nullptr);
    // Opens this connection with the settings of another open one, for work in another
    // thread: a connection belongs to the thread that opened it. The file was checked when
    // the other one was opened.
    bool openLike(const QString& otherConnection, DbKind kind, QString* error = nullptr);
    bool damaged() const { return m_damaged; }
    // The SQLite file could not be opened because of the disk under it (full, read-only, no
    // rights): other settings cannot help, the error says what to do.
    bool storageFault() const { return m_storageFault; }
    // Why SQLite could not write in folder, when the cause lies in the disk ("磁盘已满…",
    // "工作目录只读…") or in SQLite's result code; "" when it does not. detail follows.
    static QString storageMessage(const QString& folder, int sqliteCode, const QString& detail);
    // SQLite's quick_check of the whole file; true on other back ends, and when it ran out
    // of its budget (milliseconds; 0: no limit). On failure the problem, in the damaged()
    // wording, goes to problem.
    bool quickCheck(QString* problem = nullptr, int budgetMs = 0);
    // How long the check at open() may read: a short-lived command on a very large file
    // checks what fits in half a second, the workstation's start and `check` read it all.
    void setCheckBudget(int ms) { m_checkBudgetMs = ms; }
    // The message for a damaged SQLite file: where it is and how to get the data back.
    static QString damagedMessage(const QString& file, const QString& detail);
    // The SQLite file of the open connection; empty on other back ends.
    QString sqliteFile() const;
    void close();
    bool isOpen() const;

    const SqlDialect& dialect() const { return m_dialect; }
    DbKind kind() const { return m_dialect.kind(); }
    QSqlDatabase connection() const;
    QString describe() const; // back end and database, for diagnostics

    // forwardOnly false keeps the whole result for random access (used by the data sets).
    QSqlQuery query(const QString& sql, const QVariantList& params = {},
                    bool forwardOnly = true) const;
    QVariant scalar(const QString& sql, const QVariantList& params = {}) const;
    int execute(const QString& sql, const QVariantList& params = {}) const;
    // Inserts one row and returns the key the database gave it.
    qint64 insertRow(const QString& table, const QString& keyColumn,
                     const ColumnValues& values) const;
    bool tableExists(const QString& table) const;

    QDateTime serverNow() const;

    // Who acts through this connection, for the audit trail: this workstation's name (the
    // host name unless told) and the logged-in doctor (empty before the login).
    void setSession(const QString& station, const QString& user);
    const QString& station() const { return m_station; }
    const QString& user() const { return m_user; }

    // Runs fn inside a transaction; rolls back and rethrows when it throws.
    void inTransaction(const std::function<void()>& fn) const;

    static QDateTime toDateTime(const QVariant& value);

private:
    // Statement helpers: a lost server connection is opened again before a statement
    // outside a transaction is repeated once; SQLite's "busy" is waited out.
    QSqlQuery run(const QString& sql, const QVariantList& params, bool forwardOnly) const;
    bool connectionLost(const QSqlError& e) const;
    bool needsReconnect() const;
    bool reconnect(QString* error) const;
    // What every connection sets for itself after it opened.
    void configure(QSqlDatabase& db) const;
    void beginTransaction(QSqlDatabase& db) const;

    QString m_name;
    mutable int m_transactionDepth = 0;
    mutable bool m_damaged = false;
    int m_checkBudgetMs = 500;
    mutable QString m_damageDetail;
    mutable bool m_lost = false; // the server dropped the connection inside a transaction
    mutable QSqlError m_lastError;
    bool m_closed = true; // by close(), or never opened
    bool m_storageFault = false;
    QString m_station;
    QString m_user;
    SqlDialect m_dialect{DbKind::Sqlite};
};
