/*
 * Presents the shared study DataSet as a flat table whose columns come from StudyColumns,
 * translating each grid column to the data set's own column through m_fieldIndex. The model
 * follows the data set's signals: a reset rebuilds the mapping, row removals are mirrored, and
 * changed rows are repainted across every column. Date fields are shown to the minute, and a title
 * click asks the data set to sort and records which title carries the sort marker.
 */
#include "app/PatientListModel.h"

#include "data/StudyColumns.h"

#include "data/DataSet.h"

#include <QDateTime>

const QVector<PatientListModel::Column>& PatientListModel::columns()
{
    return StudyColumns::all();
}

PatientListModel::PatientListModel(DataSet& studies, QObject* parent)
    : QAbstractTableModel(parent), m_studies(studies)
{
    // Rebuilds the column mapping inside a model reset, so views never read old indexes against
    // new fields.
    auto remap = [this] {
        beginResetModel();
        m_fieldIndex.clear();
        for (const Column& c : columns())
            m_fieldIndex << m_studies.fieldIndex(c.field);
        endResetModel();
    };
    remap();
    connect(&m_studies, &QAbstractItemModel::modelReset, this, remap);
    // A deleted study leaves the list at once: a row left standing would open its neighbour.
    connect(&m_studies, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) {
                // Same range as the data set's removal; the rowsRemoved handler below closes it,
                // so each begin is paired with one end.
                beginRemoveRows(QModelIndex(), first, last);
            });
    connect(&m_studies, &QAbstractItemModel::rowsRemoved, this, [this] { endRemoveRows(); });
    connect(&m_studies, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to) {
                // Widened to whole rows, first to last grid column, since the data set's column
                // numbers differ from the grid's.
                emit dataChanged(index(from.row(), 0), index(to.row(), columnCount() - 1));
            });
}

int PatientListModel::rowCount(const QModelIndex& parent) const
{
    // No rows while the data set is closed, and none under a child index.
    return parent.isValid() || !m_studies.isOpen() ? 0 : m_studies.recordCount();
}

int PatientListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(columns().size());
}

bool PatientListModel::toBeDiagnosed(int row) const
{
    const QVariant state = m_studies.value(row, QStringLiteral("report_state"));
    // A NULL, 0 or negative state is to be diagnosed; 1 or more is not.
    return state.isNull() || state.toInt() <= 0;
}

QVariant PatientListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.column() >= m_fieldIndex.size())
        return {};
    const int col = m_fieldIndex.at(index.column());
    if (role == Qt::DisplayRole) {
        const QVariant v = m_studies.value(index.row(), col);
        if (v.isNull())
            return QString();
        const QString field = columns().at(index.column()).field;
        // Timestamps arrive either as ISO text with a T or as a date-time value; the T becomes a
        // space so the text parses, and seconds are dropped, e.g. 08:30:45 is shown as 08:30.
        if (field.endsWith(QLatin1String("_dttm")) || field == QLatin1String("patient_birthday") ||
            field == QLatin1String("report_audittime")) {
            const QDateTime dt =
                QDateTime::fromString(v.toString().replace(QLatin1Char('T'), QLatin1Char(' ')),
                                      QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            if (dt.isValid())
                return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
            // Text that did not parse but holds a date-time value is formatted directly; anything
            // else is shown as stored.
            if (v.typeId() == QMetaType::QDateTime)
                return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        }
        return v.toString();
    }
    return {};
}

QVariant PatientListModel::headerData(int section, Qt::Orientation o, int role) const
{
    // Vertical headers and sections outside the column list fall back to the default.
    if (o != Qt::Horizontal || section < 0 || section >= columns().size())
        return QAbstractTableModel::headerData(section, o, role);
    const bool marked = section == m_sortColumn;
    switch (role) {
    case Qt::DisplayRole:
        return marked ? (m_descending ? QStringLiteral("▼") : QStringLiteral("▲")) +
                            columns().at(section).title
                      : columns().at(section).title;
    case Qt::ForegroundRole:
        if (marked)
            return m_descending ? QColor(Qt::blue) : QColor(Qt::red);
        return {};
    case Qt::FontRole:
        if (marked) {
            QFont f;
            f.setBold(true);
            return f;
        }
        return {};
    default:
        return {};
    }
}

void PatientListModel::titleClicked(int column)
{
    if (column < 0 || column >= columns().size())
        return;
    // Descending only when the fetched rows are sorted ascending by this column now; a list
    // command in between returns them in its statement's order.
    const QString field = columns().at(column).field;
    // Example: a column sorted ascending goes descending; an unsorted column, a sort on another
    // column or this column already descending all give ascending.
    const bool wasAscending = m_studies.sortField().compare(field, Qt::CaseInsensitive) == 0 &&
                              m_studies.sortOrder() == Qt::AscendingOrder;
    m_sortColumn = column;
    m_descending = wasAscending;
    m_studies.sortBy(field, m_descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    // All titles are refreshed, so the marker also leaves the previously sorted one.
    emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

QString PatientListModel::sortOrderText() const
{
    // Read from the data set's own sort state, not m_sortColumn, so a sort set elsewhere is
    // reported too.
    if (m_studies.sortField().isEmpty())
        return {};
    return m_studies.sortField() + (m_studies.sortOrder() == Qt::DescendingOrder
                                        ? QStringLiteral(" DESC")
                                        : QStringLiteral(" ASC"));
}
