/*
 * Runs one statement through the raw SQLite handle behind a Qt QSQLITE connection and packs every
 * result row into a single byte string, recording where each row starts. Each value is written as
 * a one-byte tag followed by its payload. PackedRows::unpack later walks one row's bytes to
 * rebuild QVariants only for the rows a caller reads. read clears and refills both the field names
 * and the packed rows, so the rows stay as they are until the next read or clear. An optional
 * atomic flag interrupts the statement through SQLite's progress handler.
 */
#include "data/SqliteReader.h"

#include <QScopeGuard>
#include <QSqlDriver>

#include <sqlite3.h>

#include <cstring>

namespace {

// A value's kind in the packed buffer, followed by its bytes: 8 for a number, a length of
// 4 bytes and the bytes for a text or blob, nothing for null.
enum Tag : char
{
    Null,
    Integer,
    Float,
    Text,
    Blob
};

// Copies the value's bytes in native order; get reads them back the same way.
template <typename T> void put(std::string& out, T value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <typename T> T get(const char*& p)
{
    T value;
    // Uses memcpy rather than a pointer cast because values sit after one-byte tags at unaligned
    // offsets.
    std::memcpy(&value, p, sizeof value);
    p += sizeof value;
    return value;
}

} // namespace

SqliteReader::Row SqliteReader::PackedRows::unpack(int row) const
{
    Row values;
    values.reserve(static_cast<size_t>(m_columns));
    // row must lie in [0, size()); it is not checked. A row holding 7 and "ab" spans 1+8 bytes and
    // then 1+4+2 bytes, 16 in all.
    const char* p = m_bytes.data() + m_starts[static_cast<size_t>(row)];
    for (int c = 0; c < m_columns; ++c) {
        switch (*p++) {
        case Integer:
            values.emplace_back(qlonglong(get<qint64>(p)));
            break;
        case Float:
            values.emplace_back(get<double>(p));
            break;
        case Text: {
            const auto n = get<quint32>(p);
            values.emplace_back(QString::fromUtf8(p, qsizetype(n)));
            p += n;
            break;
        }
        case Blob: {
            const auto n = get<quint32>(p);
            values.emplace_back(QByteArray(p, qsizetype(n)));
            p += n;
            break;
        }
        default:
            // Null tags give an invalid QVariant.
            values.emplace_back();
        }
    }
    return values;
}

void SqliteReader::PackedRows::clear()
{
    // Swapping with empty containers frees their memory, which calling clear() on them would keep.
    std::string().swap(m_bytes);
    std::vector<size_t>().swap(m_starts);
}

bool SqliteReader::read(const QSqlDatabase& db, const QString& sql, const QVariantList& params,
                        QStringList& fields, PackedRows& rows, QString* error,
                        const std::atomic_bool* cancel)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    // Only the QSQLITE driver's handle carries this type name, so any other connection is refused
    // before the C interface is touched.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) {
        if (error)
            *error = QStringLiteral("not a SQLite connection");
        return false;
    }
    sqlite3* connection = *static_cast<sqlite3* const*>(handle.data());
    sqlite3_stmt* stmt = nullptr;
    const QByteArray text = sql.toUtf8();
    // SQLite calls the handler about every 1000 virtual machine instructions. A nonzero return
    // interrupts the statement, and sqlite3_step then returns an error instead of SQLITE_DONE.
    if (cancel)
        sqlite3_progress_handler(
            connection, 1000,
            [](void* flag) { return static_cast<const std::atomic_bool*>(flag)->load() ? 1 : 0; },
            const_cast<std::atomic_bool*>(cancel));
    // Removes the handler on every return path, failures included, so the connection does not keep
    // the flag's pointer after read returns.
    const auto unhook = qScopeGuard([&] {
        if (cancel)
            sqlite3_progress_handler(connection, 0, nullptr, nullptr);
    });
    auto fail = [&](const char* what) {
        if (error)
            *error = QString::fromUtf8(what ? what : sqlite3_errmsg(connection));
        // Finalizing a null statement, as after a failed prepare, does nothing.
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
                // Bound positions start at 1. Integer kinds and bool go in as 64-bit integers, and
                // any type not listed binds as its toString text.
                rc = sqlite3_bind_int64(stmt, i + 1, v.toLongLong());
                break;
            case QMetaType::Double:
                rc = sqlite3_bind_double(stmt, i + 1, v.toDouble());
                break;
            default: {
                const QByteArray utf8 = v.toString().toUtf8();
                // SQLITE_TRANSIENT makes SQLite copy the bytes, since utf8 is destroyed at the end
                // of this block.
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
    rows.m_columns = n;
    std::string& out = rows.m_bytes;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        // The offset of the row's first tag, which unpack uses to jump straight to the row.
        rows.m_starts.push_back(out.size());
        for (int c = 0; c < n; ++c) {
            const int type = sqlite3_column_type(stmt, c);
            switch (type) {
            case SQLITE_INTEGER:
                out.push_back(Integer);
                put<qint64>(out, sqlite3_column_int64(stmt, c));
                break;
            case SQLITE_FLOAT:
                out.push_back(Float);
                put<double>(out, sqlite3_column_double(stmt, c));
                break;
            case SQLITE_TEXT:
            case SQLITE_BLOB: {
                const bool text = type == SQLITE_TEXT;
                // sqlite3_column_bytes is called after the text or blob pointer is fetched, so it
                // gives the length of those bytes.
                const char* bytes =
                    text ? reinterpret_cast<const char*>(sqlite3_column_text(stmt, c))
                         : static_cast<const char*>(sqlite3_column_blob(stmt, c));
                const int size = sqlite3_column_bytes(stmt, c);
                out.push_back(text ? Text : Blob);
                put<quint32>(out, quint32(size));
                // An empty text or blob may come back as a null pointer, so nothing is appended
                // for it.
                if (size > 0)
                    out.append(bytes, size_t(size));
                break;
            }
            default:
                out.push_back(Null);
            }
        }
    }
    // Any end other than SQLITE_DONE, an interruption included, returns false with the message.
    // rows and fields keep what was read before it.
    if (rc != SQLITE_DONE)
        return fail(nullptr);
    sqlite3_finalize(stmt);
    return true;
}
