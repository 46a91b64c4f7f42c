/*
 * Implements a table model over one SQL statement. open() reads the whole result on the calling
 * thread; openInBackground() reads it on a worker thread with its own connection and hands it over
 * through readerFinished(). m_rows holds one entry per record, but an entry may stay empty until
 * first access fills it from a packed SQLite result or a kept server query. m_visible maps shown
 * positions to indexes in m_rows after filtering and sorting. Edits to the current row wait in
 * m_pending until post() writes them as one update by the key field; cancel() or moving the
 * current row drops them.
 */
#include "data/DataSet.h"

#include "data/Database.h"
#include "data/SqliteReader.h"

#include <QCollator>
#include <QLocale>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QThread>

#include <algorithm>
#include <atomic>

namespace {
// Nulls sort first and equal each other, and two strings compare by Chinese collation. Other pairs
// use QVariant::compare. Only when it cannot order the pair does the comparison fall back to the
// values' texts.
int compareValues(const QVariant& a, const QVariant& b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull() ? 0 : (a.isNull() ? -1 : 1);
    // Texts in the order a Chinese reader looks for them: names by their pinyin.
    if (a.typeId() == QMetaType::QString && b.typeId() == QMetaType::QString) {
        // One collator per thread, built on its first use in that thread.
        static thread_local const QCollator pinyin(QLocale(QLocale::Chinese, QLocale::China));
        return pinyin.compare(a.toString(), b.toString());
    }
    const QPartialOrdering o = QVariant::compare(a, b);
    if (o == QPartialOrdering::Less)
        return -1;
    if (o == QPartialOrdering::Greater)
        return 1;
    if (o == QPartialOrdering::Equivalent)
        return 0;
    return a.toString().localeAwareCompare(b.toString());
}
} // namespace

// Shared by the window and one worker through shared_ptr, so it lives until whichever of them lets
// go last. The window fills the inputs and the discard lists before the thread starts. The worker
// fills fields, rows or packed, and error, and the window reads them only after the thread has
// finished. cancelled is the only member both sides touch while the worker runs.
struct DataSet::Load
{
    QString connection; // whose settings the worker's own connection takes
    DbKind kind = DbKind::Sqlite;
    QString sql;
    QVariantList params;
    std::atomic_bool cancelled{false};
    std::vector<Row> discard; // the list before, freed off the window's thread
    SqliteReader::PackedRows discardPacked;
    QStringList fields;
    std::vector<Row> rows;
    SqliteReader::PackedRows packed;
    QString error;
};

DataSet::DataSet(const Database& db, QString name, QObject* parent)
    : QAbstractTableModel(parent), m_db(db), m_name(std::move(name))
{
}

// Disconnecting first keeps readerFinished from running on a model being destroyed. wait() then
// blocks until each worker returns; their row loops check cancelled.
DataSet::~DataSet()
{
    // A worker must not outlive the settings and the file it reads.
    for (const Reader& r : m_readers) {
        r.load->cancelled = true;
        QObject::disconnect(r.thread, nullptr, this, nullptr);
        r.thread->wait();
        delete r.thread;
    }
}

// Fills an entry on first access: from the packed SQLite rows first, otherwise by seeking the kept
// query. A const accessor can therefore allocate. An entry stays empty when the query cannot seek
// to that index.
DataSet::Row& DataSet::row(int index) const
{
    Row& r = m_rows[static_cast<size_t>(index)];
    if (r.empty() && !m_packed.empty()) {
        r = m_packed.unpack(index);
        return r;
    }
    if (r.empty() && m_result && m_result->seek(index)) {
        const int n = static_cast<int>(m_fields.size());
        r.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            r.push_back(m_result->value(i));
    }
    return r;
}

// Once every entry is filled, both sources are dropped. Both are addressed by the original index,
// so this must happen before anything reorders or removes entries in m_rows.
void DataSet::materializeAll() const
{
    if (!m_result && m_packed.empty())
        return;
    for (int i = 0; i < static_cast<int>(m_rows.size()); ++i)
        row(i);
    m_result.reset();
    m_packed.clear();
}

void DataSet::setStatement(const QString& sql, const QVariantList& params)
{
    m_sql = sql;
    m_params = params;
}

void DataSet::setUpdateTable(const QString& table, const QString& keyField)
{
    m_updateTable = table;
    m_keyField = keyField;
}

// Runs synchronously and throws DbError when the SQLite read fails. Parameters pass through the
// dialect's param() only on the SQLite path; the server path hands m_params to Database::query
// unchanged.
void DataSet::open()
{
    cancelLoad();
    // A server that hands over its whole result at once (PostgreSQL) keeps it, and rows
    // are converted when they are first shown or read; SQLite rows are read in one pass
    // straight from SQLite, packed, and converted the same way.
    const bool lazy = m_db.kind() != DbKind::Sqlite;
    std::unique_ptr<QSqlQuery> q;
    QStringList fields;
    SqliteReader::PackedRows packed;
    if (lazy) {
        q = std::make_unique<QSqlQuery>(m_db.query(m_sql, m_params, false));
        const QSqlRecord rec = q->record();
        for (int i = 0; i < rec.count(); ++i)
            fields << rec.fieldName(i);
    } else {
        QVariantList params;
        for (const QVariant& p : m_params)
            params << m_db.dialect().param(p);
        QString error;
        if (!SqliteReader::read(m_db.connection(), m_sql, params, fields, packed, &error))
            throw DbError(error);
    }
    take(std::move(fields), {}, std::move(q), std::move(packed));
}

// rows arrives filled only from a background server read. Otherwise m_rows is sized to the packed
// count or the query's size(), with empty entries to fill later; a query whose size() is unknown
// (-1) gives zero rows. The sort and pending edits are dropped, the filter is kept, and the first
// visible row becomes current. opened() is emitted before currentRowChanged().
void DataSet::take(QStringList fields, std::vector<Row> rows, std::unique_ptr<QSqlQuery> lazy,
                   SqliteReader::PackedRows packed)
{
    beginResetModel();
    m_result.reset();
    m_fields = std::move(fields);
    m_rows = std::move(rows);
    m_packed = std::move(packed);
    if (!m_packed.empty())
        m_rows.resize(static_cast<size_t>(m_packed.size()));
    if (lazy) {
        const int size = lazy->size() >= 0 ? lazy->size() : 0;
        m_rows.resize(static_cast<size_t>(size));
        m_result = std::move(lazy);
    }
    m_open = true;
    m_pending.clear();
    m_sortField.clear();
    applyView();
    m_current = m_visible.empty() ? -1 : 0;
    endResetModel();
    emit opened();
    emit currentRowChanged(m_current);
}

// The model is emptied at once and reports no current row until the worker ends. The old rows move
// into the Load, so freeing them happens on the worker thread. m_load names the one load whose
// result is wanted; earlier workers still running stay in m_readers until they finish.
void DataSet::openInBackground()
{
    cancelLoad();
    auto load = std::make_shared<Load>();
    load->connection = m_db.connection().connectionName();
    load->kind = m_db.kind();
    load->sql = m_sql;
    load->params = m_params;
    beginResetModel();
    load->discard = std::move(m_rows);
    load->discardPacked = std::move(m_packed);
    m_rows.clear();
    m_packed.clear();
    m_result.reset();
    m_fields.clear();
    m_visible.clear();
    m_pending.clear();
    m_sortField.clear();
    m_open = true;
    m_current = -1;
    endResetModel();
    m_load = load;
    QThread* thread = QThread::create([load] { readRows(*load); });
    connect(thread, &QThread::finished, this, [this, thread] { readerFinished(thread); });
    m_readers.push_back({thread, load});
    thread->start();
    emit currentRowChanged(-1);
}

// Runs on the worker thread. Each worker opens its own connection, named after the window's
// connection plus a serial number, for example usws-reader-3, so workers running at the same time
// never share a name.
void DataSet::readRows(Load& load)
{
    std::vector<Row>().swap(load.discard);
    load.discardPacked.clear();
    // Rows nobody waits for any more are freed here too.
    const auto dropUnwanted = qScopeGuard([&load] {
        if (load.cancelled) {
            std::vector<Row>().swap(load.rows);
            load.packed.clear();
        }
    });
    static std::atomic_int serial{0};
    Database db(load.connection + QStringLiteral("-reader-") + QString::number(++serial));
    if (!db.openLike(load.connection, load.kind, &load.error))
        return;
    try {
        if (load.kind == DbKind::Sqlite) {
            QVariantList params;
            for (const QVariant& p : load.params)
                params << db.dialect().param(p);
            // The return value is not checked. readerFinished() tells failure only by a non-empty
            // load.error.
            SqliteReader::read(db.connection(), load.sql, params, load.fields, load.packed,
                               &load.error, &load.cancelled);
            return;
        }
        QSqlQuery q = db.query(load.sql, load.params, false);
        const QSqlRecord rec = q.record();
        for (int i = 0; i < rec.count(); ++i)
            load.fields << rec.fieldName(i);
        const auto n = static_cast<size_t>(rec.count());
        // On a server, cancellation stops the loop partway; the guard then frees the partial rows.
        while (!load.cancelled && q.next()) {
            Row& r = load.rows.emplace_back();
            r.reserve(n);
            for (int i = 0; i < rec.count(); ++i)
                r.push_back(q.value(i));
        }
    } catch (const DbError& e) {
        load.error = e.message();
    }
}

// Reached through a queued finished signal, on the window's thread. A thread that is no longer in
// m_readers is ignored. A load that is no longer m_load, because it was cancelled or superseded,
// is only released. A failed load leaves the set empty and marked closed, and emits
// loadEnded(Failed).
void DataSet::readerFinished(QThread* thread)
{
    const auto it = std::find_if(m_readers.begin(), m_readers.end(),
                                 [thread](const Reader& r) { return r.thread == thread; });
    if (it == m_readers.end())
        return;
    const std::shared_ptr<Load> load = it->load;
    m_readers.erase(it);
    thread->wait();
    thread->deleteLater();
    if (load != m_load)
        return;
    m_load.reset();
    if (!load->error.isEmpty()) {
        m_open = false;
        emit loadEnded(LoadEnd::Failed, load->error);
        return;
    }
    take(std::move(load->fields), std::move(load->rows), nullptr, std::move(load->packed));
    emit loadEnded(LoadEnd::Taken, {});
}

// Only forgets the load. Its thread keeps running until it notices cancelled and is cleaned up in
// readerFinished(). loadEnded(Dropped) is emitted only when a load was pending.
void DataSet::cancelLoad()
{
    if (!m_load)
        return;
    m_load->cancelled = true;
    m_load.reset();
    emit loadEnded(LoadEnd::Dropped, {});
}

void DataSet::close()
{
    cancelLoad();
    beginResetModel();
    m_open = false;
    m_rows.clear();
    m_result.reset();
    m_packed.clear();
    m_visible.clear();
    m_pending.clear();
    m_current = -1;
    endResetModel();
    emit currentRowChanged(-1);
}

// open() clears the sort, so the sort is saved first and re-applied; the filter survives open() on
// its own. When the saved key is no longer found, the first row chosen by open() stays current.
// Pending edits are lost.
void DataSet::refresh()
{
    const QVariant key = m_keyField.isEmpty() ? QVariant() : field(m_keyField);
    const QString sortField = m_sortField;
    const Qt::SortOrder order = m_sortOrder;
    open();
    if (!sortField.isEmpty())
        sortBy(sortField, order);
    if (key.isValid() && !key.isNull())
        locate(m_keyField, key);
}

// Filtering and sorting need every value, so either one forces all rows into memory; without them
// the rows stay lazy. The filter compares texts. A field missing from the result (fieldIndex -1)
// turns that step off rather than hiding every row.
void DataSet::applyView()
{
    m_visible.clear();
    m_visible.reserve(m_rows.size());
    const int filterCol = m_filterField.isEmpty() ? -1 : fieldIndex(m_filterField);
    const int sortCol = m_sortField.isEmpty() ? -1 : fieldIndex(m_sortField);
    if (filterCol >= 0 || sortCol >= 0)
        materializeAll();
    for (int i = 0; i < static_cast<int>(m_rows.size()); ++i) {
        if (filterCol >= 0 &&
            m_rows[static_cast<size_t>(i)][static_cast<size_t>(filterCol)].toString() !=
                m_filterValue.toString())
            continue;
        m_visible.push_back(i);
    }
    if (sortCol >= 0) {
        // Descending order uses c > 0 rather than reversing the list, so stable_sort keeps rows
        // with equal keys in their read order in both directions.
        std::stable_sort(m_visible.begin(), m_visible.end(), [&](int a, int b) {
            const int c =
                compareValues(m_rows[static_cast<size_t>(a)][static_cast<size_t>(sortCol)],
                              m_rows[static_cast<size_t>(b)][static_cast<size_t>(sortCol)]);
            return m_sortOrder == Qt::AscendingOrder ? c < 0 : c > 0;
        });
    }
}

// Matching ignores case, so diseasekind_key finds DiseaseKind_key. The first match wins.
int DataSet::fieldIndex(const QString& field) const
{
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields.at(i).compare(field, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int DataSet::rowIndex(int visibleRow) const
{
    if (visibleRow < 0 || visibleRow >= static_cast<int>(m_visible.size()))
        return -1;
    return m_visible[static_cast<size_t>(visibleRow)];
}

// row is a visible position. Pending values replace stored ones only on the current row, so views
// show edits there before post().
QVariant DataSet::value(int row, int column) const
{
    const int r = rowIndex(row);
    if (r < 0 || column < 0 || column >= m_fields.size())
        return {};
    if (row == m_current && m_pending.contains(column))
        return m_pending.value(column);
    return this->row(r)[static_cast<size_t>(column)];
}

QVariant DataSet::value(int row, const QString& field) const
{
    return value(row, fieldIndex(field));
}

// -1 (no current row) is allowed. Any move, -1 included, discards pending edits without writing
// them.
void DataSet::setCurrentRow(int row)
{
    if (row < -1 || row >= recordCount())
        return;
    if (row == m_current)
        return;
    m_pending.clear();
    m_current = row;
    emit currentRowChanged(row);
}

bool DataSet::first()
{
    if (isEmpty())
        return false;
    setCurrentRow(0);
    return true;
}

bool DataSet::last()
{
    if (isEmpty())
        return false;
    setCurrentRow(recordCount() - 1);
    return true;
}

bool DataSet::next()
{
    if (m_current + 1 >= recordCount())
        return false;
    setCurrentRow(m_current + 1);
    return true;
}

bool DataSet::prior()
{
    if (m_current <= 0)
        return false;
    setCurrentRow(m_current - 1);
    return true;
}

// A linear search over visible rows. It matches by compareValues or by equal text, so a key read
// as the number 42 is also found from "42".
bool DataSet::locate(const QString& field, const QVariant& v)
{
    const int col = fieldIndex(field);
    if (col < 0)
        return false;
    for (int row = 0; row < recordCount(); ++row) {
        if (compareValues(value(row, col), v) == 0 || value(row, col).toString() == v.toString()) {
            setCurrentRow(row);
            return true;
        }
    }
    return false;
}

// The value is kept only in m_pending until post(). Unknown fields and a missing current row throw
// rather than being ignored.
void DataSet::setField(const QString& field, const QVariant& v)
{
    const int col = fieldIndex(field);
    if (col < 0 || m_current < 0)
        throw DbError(QStringLiteral("字段不存在或没有当前记录：") + field);
    m_pending.insert(col, v);
    const QModelIndex idx = index(m_current, col);
    emit dataChanged(idx, idx);
    emit fieldEdited(m_fields.at(col));
}

// Builds one update over the pending columns in column order. For example, pending columns 3 and 1
// give "update T set f1 = ?, f3 = ? where key = ?". The key comes from the stored row, not from
// m_pending, so an edited key still addresses the old record.
void DataSet::post()
{
    if (m_pending.isEmpty() || m_current < 0)
        return;
    if (m_updateTable.isEmpty())
        throw DbError(QStringLiteral("数据集 ") + m_name + QStringLiteral(" 不能修改"));
    const int keyCol = fieldIndex(m_keyField);
    if (keyCol < 0)
        throw DbError(QStringLiteral("数据集缺少关键字段 ") + m_keyField);
    QString sql = QStringLiteral("update ") + m_updateTable + QStringLiteral(" set ");
    QVariantList params;
    QList<int> cols = m_pending.keys();
    std::sort(cols.begin(), cols.end());
    bool firstCol = true;
    for (int col : cols) {
        if (!firstCol)
            sql += QStringLiteral(", ");
        firstCol = false;
        // Field names come from the fetched record, never from user input.
        sql += m_fields.at(col) + QStringLiteral(" = ?");
        params << m_pending.value(col);
    }
    sql += QStringLiteral(" where ") + m_fields.at(keyCol) + QStringLiteral(" = ?");
    const int r = rowIndex(m_current);
    const QVariant key = row(r)[static_cast<size_t>(keyCol)];
    params << key;
    const auto update = [&] {
        if (m_db.execute(sql, params) == 0)
            throw DbError(
                QStringLiteral("该记录已不存在（可能已被其他工作站删除），修改没有保存。"));
    };
    // With m_onPost set, the update and the hook share one transaction, and the hook receives each
    // column's old and new value. A throw from either leaves the stored row and m_pending
    // untouched, because both are updated only after success.
    if (m_onPost) {
        QList<Change> changes;
        for (int col : cols)
            changes.append(
                {m_fields.at(col), row(r)[static_cast<size_t>(col)], m_pending.value(col)});
        m_db.inTransaction([&] {
            update();
            m_onPost(key, changes);
        });
    } else {
        update();
    }
    for (int col : cols)
        row(r)[static_cast<size_t>(col)] = m_pending.value(col);
    m_pending.clear();
}

// Each touched cell is repainted so views show the stored value again, and fieldEdited() is sent
// for each of those columns.
void DataSet::cancel()
{
    if (m_pending.isEmpty())
        return;
    const QList<int> cols = m_pending.keys();
    m_pending.clear();
    for (int col : cols) {
        const QModelIndex idx = index(m_current, col);
        emit dataChanged(idx, idx);
        emit fieldEdited(m_fields.at(col));
    }
}

// Removes the record from memory only, never from the database.
void DataSet::removeCurrentRow()
{
    if (m_current < 0)
        return;
    materializeAll(); // row indexes shift: the server's result no longer matches them
    const int r = rowIndex(m_current);
    beginRemoveRows(QModelIndex(), m_current, m_current);
    m_rows.erase(m_rows.begin() + r);
    m_visible.erase(m_visible.begin() + m_current);
    // Entries after the removed one move down by one index, so m_visible is renumbered to match.
    for (int& v : m_visible)
        if (v > r)
            --v;
    endRemoveRows();
    m_pending.clear();
    // The following row slides into the current position. When the last row was removed the new
    // last row becomes current, or -1 when none remain.
    if (m_current >= recordCount())
        m_current = recordCount() - 1;
    emit currentRowChanged(m_current);
}

// The same record stays current, but currentRowChanged() is not emitted even when its position
// changes.
void DataSet::sortBy(const QString& field, Qt::SortOrder order)
{
    const int oldRow = rowIndex(m_current);
    const QHash<int, QVariant> pending = m_pending;
    beginResetModel();
    m_sortField = field;
    m_sortOrder = order;
    applyView();
    // The same record stays current, with its pending edits.
    const auto it = std::find(m_visible.begin(), m_visible.end(), oldRow);
    m_current = it == m_visible.end() ? (m_visible.empty() ? -1 : 0)
                                      : static_cast<int>(it - m_visible.begin());
    m_pending = pending;
    endResetModel();
}

// Unlike sortBy(), this drops pending edits and makes the first matching row current.
// clearFilter() passes an empty field, which turns filtering off.
void DataSet::setFilter(const QString& field, const QVariant& v)
{
    beginResetModel();
    m_filterField = field;
    m_filterValue = v;
    applyView();
    m_pending.clear();
    m_current = m_visible.empty() ? -1 : 0;
    endResetModel();
    emit currentRowChanged(m_current);
}

void DataSet::clearFilter()
{
    setFilter(QString(), QVariant());
}

int DataSet::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : recordCount();
}

int DataSet::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_fields.size());
}

// Only the display role formats QDateTime values as text; the edit role returns the raw value.
QVariant DataSet::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    const QVariant v = value(index.row(), index.column());
    if (role == Qt::DisplayRole && (v.typeId() == QMetaType::QDateTime))
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return v;
}

QVariant DataSet::headerData(int section, Qt::Orientation o, int role) const
{
    if (role == Qt::DisplayRole && o == Qt::Horizontal && section >= 0 && section < m_fields.size())
        return m_fields.at(section);
    return QAbstractTableModel::headerData(section, o, role);
}

// Editing another row first makes it current, which drops the pending edits of the previous row.
bool DataSet::setData(const QModelIndex& index, const QVariant& v, int role)
{
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    if (index.row() != m_current)
        setCurrentRow(index.row());
    setField(m_fields.at(index.column()), v);
    return true;
}

// Cells are editable only when an update table is set; otherwise post() would throw.
Qt::ItemFlags DataSet::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (!m_updateTable.isEmpty())
        f |= Qt::ItemIsEditable;
    return f;
}

// A header click from a view sorts by that column's field; columns out of range are ignored.
void DataSet::sort(int column, Qt::SortOrder order)
{
    if (column >= 0 && column < m_fields.size())
        sortBy(m_fields.at(column), order);
}
