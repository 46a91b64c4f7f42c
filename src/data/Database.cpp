/*
 * Holds one named Qt SQL connection to SQLite, PostgreSQL or an ODBC server, and turns driver
 * failures into messages a user can act on. open() builds the connection from the settings. For
 * SQLite it first reads the file and runs quick_check before anything is written, and only then
 * does configure() set the session options. query() is the way in for statements: it reconnects a
 * dropped PostgreSQL connection outside transactions, calls run(), and sorts a failure into lost
 * connection, damage, storage fault, busy or plain refusal. The flags m_damaged and m_lost,
 * m_lastError and the transaction depth are shared state that later calls to query(), run() and
 * inTransaction() read.
 */
#include "data/Database.h"

#include "common/LibraryText.h"
#include "common/PrivateFiles.h"
#include "common/StationName.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHostInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <QStorageInfo>
#include <QStringList>

#include <sqlite3.h>

namespace {

// A value inside an ODBC connection string, braced so that ';' or '=' in it stay data.
QString odbcValue(const QString& v)
{
    // Each closing brace is doubled so that a '}' in the value cannot end the braced value early.
    // For example, a}b;c becomes {a}}b;c}.
    QString escaped = v;
    escaped.replace(QLatin1Char('}'), QStringLiteral("}}"));
    return QLatin1Char('{') + escaped + QLatin1Char('}');
}

// Joins the driver's words and the database's words without repeating them. With database text "no
// such table: x" and driver text "Unable to execute statement", the result is "Unable to execute
// statement: no such table: x". When the database text is empty, only the driver text is returned.
QString errorText(const QSqlError& e)
{
    QString t = e.databaseText().trimmed();
    const QString d = e.driverText().trimmed();
    if (t.isEmpty())
        return d;
    if (!d.isEmpty() && !t.contains(d))
        t = d + QStringLiteral(": ") + t;
    return t;
}

// SQLITE_BUSY and SQLITE_LOCKED: another connection writes.
bool isBusy(const QSqlError& e)
{
    // The 0xff mask reduces an extended result code to its primary code, so an extended busy code
    // such as 261 still counts as busy (261 & 0xff = 5).
    const int code = e.nativeErrorCode().toInt() & 0xff;
    return code == 5 || code == 6;
}

// Shared by query(), inTransaction() and beginTransaction() once the busy retries are used up.
const QString BusyMessage = QStringLiteral("数据库正忙：其他工作站或程序正在写入，请稍后再试。");

// A statement the database refused, the driver's words as detail.
QString StatementFailed(const QString& detail)
{
    // Used as the last resort of each classification chain, after lost connection, damage, storage
    // and busy have been ruled out.
    return LibraryText::withDetail(
        QStringLiteral("数据库没有完成这次操作。请重试；再次出现时请把详细信息告诉管理员。"),
        detail);
}

// SQLITE_CORRUPT and SQLITE_NOTADB, also in their extended forms.
bool isDamage(const QSqlError& e)
{
    // Only the primary code is compared. A damaged file makes run() refuse every later statement,
    // and open() gives up without writing to the file.
    const int code = e.nativeErrorCode().toInt() & 0xff;
    return code == 11 || code == 26;
}

// SQLite's primary result code, also where the driver gave only the words.
int sqliteCode(const QSqlError& e)
{
    // The numeric native code wins when it parses and is not zero. Otherwise the text is matched
    // against SQLite's standard messages, so a driver that reported only words still maps to FULL,
    // READONLY, IOERR or CANTOPEN. A result of 0 means none of these matched.
    bool numeric = false;
    const int code = e.nativeErrorCode().toInt(&numeric) & 0xff;
    if (numeric && code != 0)
        return code;
    const QString text = e.databaseText() + e.driverText();
    if (text.contains(QLatin1String("database or disk is full")))
        return SQLITE_FULL;
    if (text.contains(QLatin1String("readonly database")))
        return SQLITE_READONLY;
    if (text.contains(QLatin1String("disk I/O error")))
        return SQLITE_IOERR;
    if (text.contains(QLatin1String("unable to open database file")))
        return SQLITE_CANTOPEN;
    return 0;
}

// Why the database could not write, where the cause lies in the disk under it.
QString storageCause(const QSqlError& e, DbKind kind, const QString& file)
{
    // For PostgreSQL, only SQLSTATE 53100 (disk full) gives a message. Kinds other than SQLite and
    // PostgreSQL give none. For SQLite, the folder of the database file goes to storageMessage
    // together with the primary code.
    if (kind == DbKind::Postgres)
        return e.nativeErrorCode() == QLatin1String("53100")
                   ? QStringLiteral(
                         "数据库服务器的磁盘已满，无法保存。请让管理员清理服务器的磁盘空间。")
                   : QString();
    if (kind != DbKind::Sqlite)
        return {};
    return Database::storageMessage(QFileInfo(file).absolutePath(), sqliteCode(e), errorText(e));
}

} // namespace

QString Database::storageMessage(const QString& folder, int code, const QString& detail)
{
    // Any other code is not a storage cause. The empty string tells the caller to keep classifying
    // the error.
    if (code != SQLITE_FULL && code != SQLITE_READONLY && code != SQLITE_IOERR &&
        code != SQLITE_CANTOPEN)
        return {};
    const auto withDetail = [&](const QString& text) {
        return detail.isEmpty()
                   ? text
                   : text + QStringLiteral("（详细信息：") + detail + QStringLiteral("）");
    };
    // The disk is looked at: SQLite says "disk I/O error" or "unable to open" for a full or
    // read-only one as well.
    const QStorageInfo disk(folder);
    const QString where = QDir::toNativeSeparators(folder);
    // The disk's own state is checked before the code. A read-only mount or an unwritable folder
    // wins even when SQLite reported FULL or IOERR.
    if (disk.isReadOnly() || !QFileInfo(folder).isWritable() || code == SQLITE_READONLY)
        return withDetail(
            QStringLiteral("工作目录只读：%1 不能写入，数据库无法保存。请让管理员给运行本程序的"
                           "用户开放该文件夹和数据库文件的写权限，或检查磁盘是否以只读方式挂载。")
                .arg(where));
    // Less than 1 MiB free (1048576 bytes) counts as a full disk whatever code SQLite gave. An
    // invalid QStorageInfo skips the space test.
    if (code == SQLITE_FULL || (disk.isValid() && disk.bytesAvailable() < 1024 * 1024))
        return withDetail(QStringLiteral("磁盘已满：%1 所在的磁盘没有剩余空间，数据库无法保存。"
                                         "请删除不需要的文件、清理磁盘空间后再试。")
                              .arg(where));
    if (code == SQLITE_IOERR)
        return withDetail(QStringLiteral("读写数据库文件时磁盘出错，无法保存。请检查磁盘。"));
    // What reaches this point is SQLITE_CANTOPEN on a folder that is writable and has space.
    return withDetail(
        QStringLiteral("无法打开数据库文件或其日志文件。请检查工作区文件夹的权限和磁盘空间。"));
}

QString Database::damagedMessage(const QString& file, const QString& detail)
{
    // The message says the file will not be written. run() keeps that promise by checking
    // m_damaged before every statement.
    return QStringLiteral("数据库文件已损坏，无法使用：%1\n（%2）\n"
                          "升级或修复都不能找回其中的数据，本程序也不会写入它。"
                          "请关闭所有工作站，用备份恢复：usws-cli --workspace 工作区 restore "
                          "data/backup/ 中最近的备份文件。")
        .arg(QDir::toNativeSeparators(file), detail);
}

QString Database::sqliteFile() const
{
    // Empty for server kinds, so the storage and damage messages carry no file for them.
    return kind() == DbKind::Sqlite ? connection().databaseName() : QString();
}

bool Database::quickCheck(QString* problem, int budgetMs)
{
    // Returns true without checking when the kind is not SQLite, when the check ran over its
    // budget, or when it printed exactly one line "ok". Otherwise it sets the damage flag, which
    // makes run() refuse every later statement, and fills problem.
    if (kind() != DbKind::Sqlite)
        return true;
    // A check over budget is interrupted and counts as not done: what it did not read is
    // still guarded by every statement, which refuses on the damage it meets.
    sqlite3* handle = nullptr;
    // The raw handle is taken only when the driver's variant really holds a sqlite3*. Without it,
    // the check runs with no budget.
    const QVariant v = connection().driver()->handle();
    if (v.isValid() && qstrcmp(v.typeName(), "sqlite3*") == 0)
        handle = *static_cast<sqlite3* const*>(v.constData());
    QElapsedTimer clock;
    clock.start();
    // Budget lives in this stack frame. The handler is removed again before any return below, so
    // SQLite never calls it with a pointer to a frame that has ended.
    struct Budget
    {
        QElapsedTimer* clock;
        int ms;
    } budget{&clock, budgetMs};
    // SQLite calls the handler about every 10000 virtual-machine instructions. A nonzero return
    // interrupts the statement, which then ends with SQLITE_INTERRUPT.
    if (handle && budgetMs > 0)
        sqlite3_progress_handler(
            handle, 10000,
            [](void* b) {
                const auto* budget = static_cast<Budget*>(b);
                return budget->clock->elapsed() > budget->ms ? 1 : 0;
            },
            &budget);
    QSqlQuery q(connection());
    QString detail;
    const bool ran = q.exec(QStringLiteral("pragma quick_check"));
    QStringList lines;
    // At most five lines of the check's findings are kept for the message.
    while (ran && q.next() && lines.size() < 5)
        lines << q.value(0).toString();
    const QSqlError error = q.lastError();
    // The statement is finished before the handler goes and before any later statement runs on
    // this connection.
    q.finish();
    if (handle && budgetMs > 0)
        sqlite3_progress_handler(handle, 0, nullptr, nullptr);
    // An interrupted check is taken as passed: per the comment above, statements that meet damage
    // later still refuse.
    if ((error.nativeErrorCode().toInt() & 0xff) == SQLITE_INTERRUPT)
        return true;
    if (!ran || error.isValid())
        detail = errorText(error);
    else if (lines == QStringList{QStringLiteral("ok")})
        return true;
    else
        detail = lines.join(QStringLiteral("; "));
    m_damaged = true;
    m_damageDetail = detail;
    if (problem)
        *problem = damagedMessage(sqliteFile(), detail);
    return false;
}

// The station defaults to the current one. setSession() replaces it only with a non-empty station,
// while the user is always replaced.
Database::Database(QString connectionName)
    : m_name(std::move(connectionName)), m_station(StationName::current())
{
}

void Database::setSession(const QString& station, const QString& user)
{
    if (!station.isEmpty())
        m_station = station;
    m_user = user;
}

Database::~Database()
{
    // The registration is removed after closing. Removing it while other QSqlDatabase copies are
    // alive would make Qt warn that the connection is still in use.
    close();
    if (QSqlDatabase::contains(m_name))
        QSqlDatabase::removeDatabase(m_name);
}

bool Database::open(const DbSettings& s, const QString& baseDir, QString* error)
{
    // Any earlier connection under this name is dropped and the fault flags are cleared, so the
    // same object can be opened again with other settings.
    close();
    if (QSqlDatabase::contains(m_name))
        QSqlDatabase::removeDatabase(m_name);
    m_dialect = SqlDialect(s.kind);
    m_damaged = false;
    m_storageFault = false;
    m_lost = false;
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (!QSqlDatabase::isDriverAvailable(m_dialect.driver()))
        return fail(QStringLiteral("缺少数据库驱动 ") + m_dialect.driver());
    QSqlDatabase db = QSqlDatabase::addDatabase(m_dialect.driver(), m_name);
    switch (s.kind) {
    case DbKind::Sqlite: {
        if (s.database.trimmed().isEmpty())
            return fail(QStringLiteral("没有设置数据库文件"));
        const QString file = QDir(baseDir).absoluteFilePath(s.database.trimmed());
        // An absent file is a wrong setting, not a new empty database.
        if (!QFileInfo::exists(file))
            return fail(QStringLiteral("数据库文件不存在：") + file);
        db.setDatabaseName(file);
        // Writers of other processes (usws-cli, a second program) are waited for.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        break;
    }
    case DbKind::Postgres: {
        // host[:port], or [v6-address][:port]
        QString host = s.server.trimmed();
        QString portText;
        if (host.startsWith(QLatin1Char('['))) {
            const qsizetype close = host.indexOf(QLatin1Char(']'));
            if (close > 0) {
                if (host.mid(close + 1).startsWith(QLatin1Char(':')))
                    portText = host.mid(close + 2);
                host = host.mid(1, close - 1);
            }
        } else if (host.count(QLatin1Char(':')) == 1) {
            portText = host.section(QLatin1Char(':'), 1);
            host = host.section(QLatin1Char(':'), 0, 0);
        }
        int port = 5432;
        if (!portText.isEmpty()) {
            bool ok = false;
            port = portText.toInt(&ok);
            // A port that does not parse, or that falls outside 1 to 65535, is refused here
            // instead of by the driver.
            if (!ok || port <= 0 || port > 65535)
                return fail(QStringLiteral("数据库服务器端口不正确：") + portText);
        }
        db.setHostName(host.isEmpty() ? QStringLiteral("127.0.0.1") : host);
        db.setPort(port);
        db.setDatabaseName(s.database.trimmed());
        db.setUserName(s.user);
        db.setPassword(s.password);
        db.setConnectOptions(QStringLiteral("connect_timeout=5"));
        break;
    }
    case DbKind::SqlServer: {
        const QString driver = qEnvironmentVariable(
            "USWS_ODBC_DRIVER", QStringLiteral("ODBC Driver 18 for SQL Server"));
        // Each value is braced, so a ';' or '=' inside the server or database name cannot add
        // connection-string keys. The user and password are passed separately, not in this string.
        db.setDatabaseName(QStringLiteral("DRIVER=") + odbcValue(driver) +
                           QStringLiteral(";SERVER=") + odbcValue(s.server.trimmed()) +
                           QStringLiteral(";DATABASE=") + odbcValue(s.database.trimmed()) +
                           QStringLiteral(";TrustServerCertificate=yes;"));
        db.setUserName(s.user);
        db.setPassword(s.password);
        db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=5"));
        break;
    }
    }
    if (!db.open()) {
        // Marked closed so that needsReconnect() does not treat a connection that never opened as
        // a dropped one.
        m_closed = true;
        if (s.kind == DbKind::Sqlite)
            return fail(LibraryText::withDetail(
                QStringLiteral("无法打开数据库文件 %1。请检查文件是否存在、本程序能否读写它。")
                    .arg(QDir::toNativeSeparators(db.databaseName())),
                errorText(db.lastError())));
        return fail(LibraryText::withDetail(
            QStringLiteral("无法连接数据库服务器。请检查服务器名称、数据库名、用户名和密码，"
                           "以及网络是否通畅。"),
            errorText(db.lastError())));
    }
    if (s.kind == DbKind::Sqlite) {
        // Read before anything writes: a damaged file must stay exactly as it is.
        QSqlError e;
        {
            // The probe is scoped so that its statement is released before db.close() below.
            QSqlQuery probe(db);
            if (!probe.exec(QStringLiteral("select count(*) from sqlite_master")))
                e = probe.lastError();
        }
        // Damage is checked before storage causes, and both before the generic message. Since the
        // connection is closed here, nothing is written to a damaged file.
        if (e.isValid()) {
            db.close();
            if (isDamage(e)) {
                m_damaged = true;
                return fail(damagedMessage(db.databaseName(), errorText(e)));
            }
            const QString cause = storageCause(e, s.kind, db.databaseName());
            m_storageFault = !cause.isEmpty();
            if (m_storageFault)
                return fail(cause);
            return fail(QStringLiteral("无法读取数据库文件 %1：%2")
                            .arg(QDir::toNativeSeparators(db.databaseName()), errorText(e)));
        }
        // Damage inside the file (a page overwritten, the header intact) is found only by
        // reading it: every process checks before its first write.
        QString problem;
        // quickCheck() reaches the connection by name, which addDatabase above already registered
        // as db.
        if (!quickCheck(&problem, m_checkBudgetMs)) {
            db.close();
            return fail(problem);
        }
    }
    // configure() runs only after every check has passed, because switching the journal mode to
    // WAL writes to the file.
    configure(db);
    if (s.kind == DbKind::Sqlite) {
        // Patient data and password hashes: the journals are created with the file's rights.
        for (const char* part : {"", "-wal", "-shm"})
            PrivateFiles::restrict(db.databaseName() + QLatin1String(part));
    }
    m_closed = false;
    return true;
}

void Database::configure(QSqlDatabase& db) const
{
    // Results are not checked. The same settings are applied again by openLike() and reconnect(),
    // so every new connection behaves alike.
    QSqlQuery q(db);
    if (kind() == DbKind::Sqlite) {
        q.exec(QStringLiteral("pragma journal_mode=wal"));
        q.exec(QStringLiteral("pragma foreign_keys=off"));
        q.exec(QStringLiteral("pragma case_sensitive_like=off"));
    } else if (kind() == DbKind::Postgres) {
        q.exec(QStringLiteral("set client_encoding to 'UTF8'"));
    }
}

// Opens this object as a second connection with the same parameters as the named one. It does not
// re-probe the file or run quick_check.
bool Database::openLike(const QString& otherConnection, DbKind kind, QString* error)
{
    close();
    if (QSqlDatabase::contains(m_name))
        QSqlDatabase::removeDatabase(m_name);
    m_dialect = SqlDialect(kind);
    m_damaged = false;
    m_lost = false;
    QSqlDatabase db = QSqlDatabase::cloneDatabase(otherConnection, m_name);
    if (!db.isValid() || !db.open()) {
        if (error)
            *error = LibraryText::withDetail(
                QStringLiteral("无法再打开一个数据库连接。请检查数据库服务器后再试。"),
                errorText(db.lastError()));
        return false;
    }
    configure(db);
    m_closed = false;
    return true;
}

bool Database::needsReconnect() const
{
    // The driver closes a connection the server dropped; only our own close() is final.
    return m_lost || (kind() == DbKind::Postgres && !m_closed && !connection().isOpen());
}

void Database::close()
{
    // m_closed is set first, so that needsReconnect() stays false after a deliberate close. The
    // registration is kept for open() or the destructor to remove.
    m_closed = true;
    if (QSqlDatabase::contains(m_name)) {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        if (db.isOpen())
            db.close();
    }
}

bool Database::isOpen() const
{
    // Passing false to database() looks up the connection without opening it.
    return QSqlDatabase::contains(m_name) && QSqlDatabase::database(m_name, false).isOpen();
}

QSqlDatabase Database::connection() const
{
    return QSqlDatabase::database(m_name, false);
}

QString Database::describe() const
{
    const QSqlDatabase db = connection();
    QString where = db.databaseName();
    if (kind() == DbKind::Postgres)
        where = db.hostName() + QLatin1Char(':') + QString::number(db.port()) + QLatin1Char('/') +
                db.databaseName();
    return SqlDialect::name(kind()) + QLatin1Char(' ') + where;
}

bool Database::connectionLost(const QSqlError& e) const
{
    // Only PostgreSQL failures count. SQLSTATE class 08 (connection exception) and codes starting
    // 57P0 qualify, and so do driver texts containing one of the phrases below, compared
    // case-insensitively.
    if (kind() != DbKind::Postgres || !e.isValid())
        return false;
    const QString code = e.nativeErrorCode();
    if (code.startsWith(QLatin1String("08")) || code.startsWith(QLatin1String("57P0")))
        return true;
    const QString text = e.databaseText() + QLatin1Char(' ') + e.driverText();
    for (const char* sign : {"server closed the connection", "no connection to the server",
                             "terminating connection", "could not receive data",
                             "could not send data", "connection to server", "connection not open"})
        if (text.contains(QLatin1String(sign), Qt::CaseInsensitive))
            return true;
    return false;
}

bool Database::reconnect(QString* error) const
{
    // const, yet it resets m_lost. The connection settings are reapplied after the reopen.
    QSqlDatabase db = connection();
    db.close();
    if (!db.open()) {
        if (error)
            *error = errorText(db.lastError());
        return false;
    }
    configure(db);
    m_lost = false;
    return true;
}

QSqlQuery Database::query(const QString& sql, const QVariantList& params, bool forwardOnly) const
{
    // Reconnects before the statement only outside a transaction, because the statements a
    // transaction already ran cannot be carried over to a new connection.
    if (needsReconnect() && m_transactionDepth == 0) {
        QString why;
        if (!reconnect(&why))
            throw DbError(
                QStringLiteral("无法重新连接数据库服务器：%1。请检查网络和数据库服务器后再试。")
                    .arg(why));
    }
    // Worked retries: a SQLite busy error outside a transaction runs the statement at attempts 0
    // to 3, four runs in all, before BusyMessage. A lost connection gets one reconnect, on attempt
    // 0 only.
    for (int attempt = 0;; ++attempt) {
        try {
            return run(sql, params, forwardOnly);
        } catch (const DbError&) {
            // run() clears m_lastError on entry and sets it only on a driver failure, so this is
            // this statement's error.
            const QSqlError e = m_lastError;
            if (connectionLost(e)) {
                // Inside a transaction its earlier statements are gone with the connection:
                // only the caller can start over.
                if (m_transactionDepth > 0) {
                    m_lost = true;
                    throw DbError(
                        QStringLiteral("与数据库服务器的连接中断，本次操作没有保存，请重试。"));
                }
                QString why;
                if (attempt == 0 && reconnect(&why))
                    continue;
                m_lost = true;
                throw DbError(QStringLiteral("与数据库服务器的连接中断，无法重新连接：%1。"
                                             "请检查网络和数据库服务器后再试。")
                                  .arg(why.isEmpty() ? errorText(e) : why));
            }
            if (kind() == DbKind::Sqlite && isDamage(e)) {
                // Damage found by a statement: nothing more is written to this file.
                m_damaged = true;
                m_damageDetail = errorText(e);
                throw DbError(damagedMessage(sqliteFile(), m_damageDetail));
            }
            // Storage causes are tested after damage, so a damaged file always reports damage even
            // if the disk is also full.
            const QString cause = storageCause(e, kind(), sqliteFile());
            if (!cause.isEmpty())
                throw DbError(cause);
            if (kind() == DbKind::Sqlite && isBusy(e)) {
                if (m_transactionDepth == 0 && attempt < 3)
                    continue; // each attempt already waited the busy time-out
                throw DbError(BusyMessage);
            }
            throw DbError(StatementFailed(errorText(e)));
        }
    }
}

QSqlQuery Database::run(const QString& sql, const QVariantList& params, bool forwardOnly) const
{
    // run() throws the driver's raw text. query() replaces it with a classified message.
    m_lastError = QSqlError();
    QSqlDatabase db = connection();
    if (!db.isOpen())
        throw DbError(QStringLiteral("数据库没有连接"));
    if (m_damaged)
        throw DbError(damagedMessage(sqliteFile(), m_damageDetail));
    QSqlQuery q(db);
    // PostgreSQL's forward-only results stream row by row and are lost when another
    // statement runs before they are read to the end: take whole results there.
    q.setForwardOnly(forwardOnly && kind() != DbKind::Postgres);
    // A statement without values runs directly: some servers cannot prepare DDL.
    auto failed = [&] {
        m_lastError = q.lastError();
        return DbError(errorText(m_lastError));
    };
    if (params.isEmpty()) {
        if (!q.exec(sql))
            throw failed();
        return q;
    }
    if (!q.prepare(sql))
        throw failed();
    // Each value goes through the dialect's param() before it is bound.
    for (const QVariant& p : params)
        q.addBindValue(m_dialect.param(p));
    if (!q.exec())
        throw failed();
    return q;
}

QVariant Database::scalar(const QString& sql, const QVariantList& params) const
{
    QSqlQuery q = query(sql, params);
    // A null QVariant means the statement returned no row.
    return q.next() ? q.value(0) : QVariant();
}

int Database::execute(const QString& sql, const QVariantList& params) const
{
    // Qt gives -1 when the driver cannot tell how many rows were affected.
    return query(sql, params).numRowsAffected();
}

qint64 Database::insertRow(const QString& table, const QString& keyColumn,
                           const ColumnValues& values) const
{
    // Only the values are bound. Table and column names are pasted into the SQL. For example,
    // table patient with key id and columns name and sex gives "insert into patient (name,sex)
    // values (?,?) returning id" on PostgreSQL.
    QStringList cols, marks;
    QVariantList params;
    for (const auto& [col, value] : values) {
        cols << col;
        marks << QStringLiteral("?");
        params << value;
    }
    const QString colList = cols.join(QLatin1Char(','));
    const QString valList = marks.join(QLatin1Char(','));
    switch (kind()) {
    case DbKind::Postgres: {
        const QString sql = QStringLiteral("insert into ") + table + QStringLiteral(" (") +
                            colList + QStringLiteral(") values (") + valList +
                            QStringLiteral(") returning ") + keyColumn;
        return scalar(sql, params).toLongLong();
    }
    case DbKind::SqlServer: {
        const QString sql = QStringLiteral("insert into ") + table + QStringLiteral(" (") +
                            colList + QStringLiteral(") output inserted.") + keyColumn +
                            QStringLiteral(" values (") + valList + QLatin1Char(')');
        return scalar(sql, params).toLongLong();
    }
    case DbKind::Sqlite:
        break;
    }
    const QString sql = QStringLiteral("insert into ") + table + QStringLiteral(" (") + colList +
                        QStringLiteral(") values (") + valList + QLatin1Char(')');
    QSqlQuery q = query(sql, params);
    // SQLite takes the new key from the driver's last insert id instead of from the statement.
    return q.lastInsertId().toLongLong();
}

bool Database::tableExists(const QString& table) const
{
    // Matched case-insensitively against the driver's list of plain tables, so views are not
    // included.
    const QStringList tables = connection().tables(QSql::Tables);
    for (const QString& t : tables)
        if (t.compare(table, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QDateTime Database::serverNow() const
{
    // Uses the dialect's now query, so the time is the database's clock and not this station's.
    return toDateTime(scalar(m_dialect.nowQuery()));
}

void Database::inTransaction(const std::function<void()>& fn) const
{
    // An inner call joins the transaction that is already running.
    if (m_transactionDepth > 0) {
        fn();
        return;
    }
    QSqlDatabase db = connection();
    beginTransaction(db);
    // The depth tells query() not to reconnect or retry while the transaction is open.
    ++m_transactionDepth;
    try {
        fn();
    } catch (...) {
        --m_transactionDepth;
        db.rollback();
        throw;
    }
    // The depth drops before commit, so a failed commit is classified like any other statement
    // outside a transaction.
    --m_transactionDepth;
    if (!db.commit()) {
        const QSqlError e = db.lastError();
        // After a failed commit the rollback ends the transaction, so the connection is left with
        // no transaction open.
        db.rollback();
        if (connectionLost(e)) {
            m_lost = true;
            throw DbError(QStringLiteral("与数据库服务器的连接中断，本次操作没有保存，请重试。"));
        }
        if (const QString cause = storageCause(e, kind(), sqliteFile()); !cause.isEmpty())
            throw DbError(cause);
        throw DbError(kind() == DbKind::Sqlite && isBusy(e) ? BusyMessage
                                                            : StatementFailed(errorText(e)));
    }
}

void Database::beginTransaction(QSqlDatabase& db) const
{
    // A dropped connection is reopened here, because nothing in the transaction has run yet.
    if (needsReconnect()) {
        QString why;
        if (!reconnect(&why))
            throw DbError(
                QStringLiteral("无法重新连接数据库服务器：%1。请检查网络和数据库服务器后再试。")
                    .arg(why));
    }
    if (!db.isOpen())
        throw DbError(QStringLiteral("数据库没有连接"));
    if (kind() == DbKind::Sqlite) {
        // The write lock is taken at the start: a transaction that first reads and then
        // writes could otherwise fail at once with "database is locked" in WAL mode.
        for (int attempt = 0; attempt < 3; ++attempt) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("begin immediate")))
                return;
            if (const QString cause = storageCause(q.lastError(), kind(), sqliteFile());
                !cause.isEmpty())
                throw DbError(cause);
            if (!isBusy(q.lastError()))
                throw DbError(StatementFailed(errorText(q.lastError())));
        }
        throw DbError(BusyMessage);
    }
    // For other kinds, a lost connection gets one reconnect and one more begin.
    if (db.transaction())
        return;
    const QSqlError e = db.lastError();
    QString why;
    if (connectionLost(e) && reconnect(&why) && db.transaction())
        return;
    throw DbError(connectionLost(e) ? QStringLiteral("与数据库服务器的连接中断，无法重新连接：%1。"
                                                     "请检查网络和数据库服务器后再试。")
                                          .arg(why.isEmpty() ? errorText(e) : why)
                                    : StatementFailed(errorText(e)));
}

QDateTime Database::toDateTime(const QVariant& value)
{
    // Date and time values pass through as they are. A bare date becomes the start of its day.
    if (value.isNull())
        return {};
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime();
    if (value.typeId() == QMetaType::QDate)
        return value.toDate().startOfDay();
    QString text = value.toString().trimmed();
    // A 'T' separator becomes a space, so ISO text matches the formats below, which are tried from
    // the most precise to the date-only one.
    text.replace(QLatin1Char('T'), QLatin1Char(' '));
    for (const char* fmt :
         {"yyyy-MM-dd HH:mm:ss.zzz", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy-MM-dd"}) {
        const QDateTime dt = QDateTime::fromString(text, QString::fromLatin1(fmt));
        if (dt.isValid())
            return dt;
    }
    // Last try with Qt's ISO parser. An invalid QDateTime is returned when that fails as well.
    return QDateTime::fromString(text, Qt::ISODate);
}
