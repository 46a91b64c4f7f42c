#pragma once

#include "data/SqliteReader.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

class QSqlQuery;
class QThread;

class Database;

// A client-side data set: a statement whose rows are fetched at once and kept in memory,
// with a current row, pending edits of that row, posting by key, refresh, sorting on the
// fetched rows and an optional filter. It is also the model of the grids that show it.
class DataSet : public QAbstractTableModel
{
    Q_OBJECT
public:
    DataSet(const Database& db, QString name, QObject* parent = nullptr);
    ~DataSet() override;

    const QString& name() const { return m_name; }

    // The statement; "?" marks the bound values.
    void setStatement(const QString& sql, const QVariantList& params = {});
    const QString& statement() const { return m_sql; }
    const QVariantList& parameters() const { return m_params; }
    // The table and key column that post() writes to; without them the set is read-only.
    void setUpdateTable(const QString& table, const QString& keyField);

    void open(); // throws DbError; the first row becomes current
    // Reads the rows on a worker thread over a connection of its own, so that a long list
    // does not hold up the window. Until they arrive the set is open and empty; then they
    // are taken in one reset and opened() follows, as after open(). open(), close(), another
    // load or cancelLoad() drop a load still running: its rows are never taken.
    void openInBackground();
    void cancelLoad();
    bool isLoading() const { return m_load != nullptr; }
    // Workers still reading, dropped ones included.
    int readersRunning() const { return static_cast<int>(m_readers.size()); }
    void close();
    bool isOpen() const { return m_open; }
    void refresh(); // runs the statement again and keeps the current row by key

    int recordCount() const { return static_cast<int>(m_visible.size()); }
    bool isEmpty() const { return m_visible.empty(); }
    const QStringList& fieldNames() const { return m_fields; }
    int fieldIndex(const QString& field) const; // case-insensitive; -1 when absent

    QVariant value(int row, const QString& field) const;
    QVariant value(int row, int column) const;
    QVariant field(const QString& field) const { return value(m_current, field); }

    int currentRow() const { return m_current; }
    void setCurrentRow(int row);
    bool first();
    bool last();
    bool next();
    bool prior();
    bool locate(const QString& field, const QVariant& value);

    // Editing the current row: changes stay pending until post().
    void setField(const QString& field, const QVariant& value);
    bool isModified() const { return !m_pending.isEmpty(); }
    QHash<int, QVariant> pendingEdits() const { return m_pending; }
    void post(); // throws DbError; the row keeps its edits only when they were stored
    // One edited field as post() stores it: the value the row held and the new one.
    struct Change
    {
        QString field;
        QVariant before;
        QVariant after;
    };
    // Called by post() inside the transaction of the update, after it (an audit row is
    // written with the change it records, or neither is).
    using Posted = std::function<void(const QVariant& key, const QList<Change>& changes)>;
    void setOnPost(Posted posted) { m_onPost = std::move(posted); }
    void cancel();
    // Drops the current row from the fetched rows (after the database row was deleted);
    // the next row, or the last one, becomes current.
    void removeCurrentRow();

    // Sorting on the fetched rows; a null field restores the statement's order.
    void sortBy(const QString& field, Qt::SortOrder order);
    const QString& sortField() const { return m_sortField; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }
    // Keeps only rows whose field equals value (the modality filter of the dictionaries).
    void setFilter(const QString& field, const QVariant& value);
    void clearFilter();

    enum class LoadEnd
    {
        Taken,   // the rows are in
        Failed,  // the set is closed; the message says why
        Dropped, // another statement, close() or cancelLoad() came first
    };
    Q_ENUM(LoadEnd)

    // QAbstractTableModel
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void sort(int column, Qt::SortOrder order) override;

signals:
    void opened();
    void currentRowChanged(int row);
    void fieldEdited(const QString& field);
    // The end of the load openInBackground() started, after opened() when it was taken.
    void loadEnded(DataSet::LoadEnd end, const QString& message);

private:
    using Row = std::vector<QVariant>;
    struct Load;
    struct Reader
    {
        QThread* thread;
        std::shared_ptr<Load> load;
    };
    // The rows of a statement become the set's, the first one current: converted ones, a
    // server's result or SQLite's packed rows.
    void take(QStringList fields, std::vector<Row> rows, std::unique_ptr<QSqlQuery> lazy,
              SqliteReader::PackedRows packed = {});
    void readerFinished(QThread* thread);
    static void readRows(Load& load); // on the worker thread
    void applyView();
    int rowIndex(int visibleRow) const;
    // A fetched row; rows of a server result or packed rows are converted on first use.
    Row& row(int index) const;
    void materializeAll() const;

    const Database& m_db;
    QString m_name;
    QString m_sql;
    QVariantList m_params;
    QString m_updateTable;
    QString m_keyField;
    bool m_open = false;
    QStringList m_fields;
    mutable std::vector<Row> m_rows;             // an empty row is not converted yet
    mutable std::unique_ptr<QSqlQuery> m_result; // the server's result while rows are pending
    mutable SqliteReader::PackedRows m_packed;   // SQLite's rows while some are pending
    std::vector<int> m_visible;                  // indexes into m_rows, in display order
    int m_current = -1;
    QHash<int, QVariant> m_pending; // column -> value for the current row
    Posted m_onPost;
    QString m_sortField;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    QString m_filterField;
    QVariant m_filterValue;
    std::shared_ptr<Load> m_load; // the load whose rows the set waits for
    std::vector<Reader> m_readers;
};
