#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QVector>

class DataSet;

// The waiting queue as the triage grid shows it: nine columns of the queue data set in
// their designed order and titles.
class TriageQueueModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    struct Column
    {
        QString field;
        QString title;
        int width;
    };
    static const QVector<Column>& columns();

    explicit TriageQueueModel(DataSet& queue, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;

    static QString stateText(const QVariant& state);

private:
    DataSet& m_queue;
};
