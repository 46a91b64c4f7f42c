#include "data/SqliteReader.h"

#include <QScopeGuard>
#include <QSqlDriver>

#include <sqlite3.h>

bool SqliteReader::read(const QSqlDatabase& db, const QString& sql, const QVariantList& params,
                        QStringList& fields, std::vector<Row>& rows, QString* error,
                        const std::atomic_bool* cancel)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) {
        if (error)
            *error = QStringLiteral("not a SQLite connection");
        return false;
    }
    sqlite3* connection = *static_cast<sqlite3* const*>(handle.data());
    sqlite3_stmt* stmt = nullptr;
    const QByteArray text = sql.toUtf8();
    if (cancel)
        sqlite3_progress_handler(
            connection, 1000,
            [](void* flag) { return static_cast<const std::atomic_bool*>(flag)->load() ? 1 : 0; },
            const_cast<std::atomic_bool*>(cancel));
    const auto unhook = qScopeGuard([&] {
        if (cancel)
            sqlite3_progress_handler(connection, 0, nullptr, nullptr);
    });
    auto fail = [&](const char* what) {
        if (error)
            *error = QString::fromUtf8(what ? what : sqlite3_errmsg(connection));
        sqlite3_finalize(stmt);
        return false;
    };
    if (sqlite3_prepare_v2(connection, text.constData(), int(text.size()), &stmt, nullptr) !=
        SQLITE_OK)
        return fail(nullptr);
    for (int i = 0; i < params.size(); ++i) {
        const QVariant& v = params.at(i);
        int rc = SQLITE_OK;
        if (v.isNull()) {
            rc = sqlite3_bind_null(stmt, i + 1);
        } else {
            switch (v.typeId()) {
            case QMetaType::Int:
            case QMetaType::LongLong:
            case QMetaType::UInt:
            case QMetaType::Bool:
                rc = sqlite3_bind_int64(stmt, i + 1, v.toLongLong());
                break;
            case QMetaType::Double:
                rc = sqlite3_bind_double(stmt, i + 1, v.toDouble());
                break;
            default: {
                const QByteArray utf8 = v.toString().toUtf8();
                rc = sqlite3_bind_text(stmt, i + 1, utf8.constData(), int(utf8.size()),
                                       SQLITE_TRANSIENT);
            }
            }
        }
        if (rc != SQLITE_OK)
            return fail(nullptr);
    }
    const int n = sqlite3_column_count(stmt);
    fields.clear();
    for (int c = 0; c < n; ++c)
        fields << QString::fromUtf8(sqlite3_column_name(stmt, c));
    rows.clear();
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        Row& row = rows.emplace_back();
        row.reserve(size_t(n));
        for (int c = 0; c < n; ++c) {
            switch (sqlite3_column_type(stmt, c)) {
            case SQLITE_INTEGER:
                row.emplace_back(qlonglong(sqlite3_column_int64(stmt, c)));
                break;
            case SQLITE_FLOAT:
                row.emplace_back(sqlite3_column_double(stmt, c));
                break;
            case SQLITE_TEXT:
                row.emplace_back(
                    QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)),
                                      sqlite3_column_bytes(stmt, c)));
                break;
            case SQLITE_BLOB:
                row.emplace_back(QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt, c)),
                                            sqlite3_column_bytes(stmt, c)));
                break;
            default:
                row.emplace_back();
            }
        }
    }
    if (rc != SQLITE_DONE)
        return fail(nullptr);
    sqlite3_finalize(stmt);
    return true;
}
