#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QFont>
#include <QString>
#include <QVector>

#include "data/StudyColumns.h"

class DataSet;

// The 53 columns of the patient list over the shared study data set: designed order,
// titles and widths, the sort marker of the titles and the report-state colouring.
class PatientListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    using Column = StudyColumn;
    static const QVector<Column>& columns();

    explicit PatientListModel(DataSet& studies, QObject* parent = nullptr);

    DataSet& studies() { return m_studies; }

    // Title clicked: sorts the fetched rows ascending, or descending when the column is
    // already sorted ascending, and marks the title (▲ red / ▼ blue, bold).
    void titleClicked(int column);
    QString sortOrderText() const; // "field ASC" / "field DESC" / empty
    // True when the row's study still has to be diagnosed (report_state NULL, 0 or less).
    bool toBeDiagnosed(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;

private:
    DataSet& m_studies;
    QVector<int> m_fieldIndex; // data set column of each grid column, -1 when absent
    int m_sortColumn = -1;
    bool m_descending = false;
};
