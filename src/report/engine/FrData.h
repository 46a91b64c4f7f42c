#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

// Step two's input: the data a report is filled from. A data set is a table addressed by its
// alias (the template's DataSetName, e.g. "frxDBDataset"); fields are found by name without
// regard to letter case.
class FrDataSet
{
public:
    FrDataSet(QString alias, QStringList fields) : m_alias(std::move(alias)), m_fields(std::move(fields)) {}

    const QString& alias() const { return m_alias; }
    const QStringList& fields() const { return m_fields; }
    int rowCount() const { return int(m_rows.size()); }
    void addRow(QVariantList values) { m_rows.push_back(std::move(values)); }
    // -1 when the data set has no such field.
    int fieldIndex(const QString& field) const
    {
        for (int i = 0; i < m_fields.size(); ++i)
            if (m_fields[i].compare(field, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    }
    QVariant value(int row, int field) const
    {
        if (row < 0 || row >= rowCount() || field < 0 || field >= m_rows[size_t(row)].size())
            return {};
        return m_rows[size_t(row)][field];
    }

private:
    QString m_alias;
    QStringList m_fields;
    std::vector<QVariantList> m_rows;
};

struct FrReportData
{
    std::vector<std::shared_ptr<FrDataSet>> dataSets;
    QMap<QString, QVariant> variables; // report variables by name, override the template's
    QDateTime now = QDateTime::currentDateTime(); // Date and Time of the report

    std::shared_ptr<FrDataSet> find(const QString& alias) const
    {
        for (const auto& d : dataSets)
            if (d->alias().compare(alias, Qt::CaseInsensitive) == 0)
                return d;
        return nullptr;
    }
};
