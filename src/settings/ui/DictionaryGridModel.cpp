/*
 * Presents a dictionary data set to its grid, passing rows and columns through unchanged. Each
 * source column is matched to a definition column by comparing its horizontal header text without
 * regard to case. A matched column shows the definition's title, and a money column's values are
 * reformatted as plain numbers. No cell is editable.
 */
#include "settings/ui/DictionaryGridModel.h"

DictionaryGridModel::DictionaryGridModel(const DictionaryDefinition& definition, QObject* parent)
    : QIdentityProxyModel(parent), m_def(definition)
{
}

const DictColumn* DictionaryGridModel::column(int section) const
{
    if (!sourceModel())
        return nullptr;
    const QString field =
        sourceModel()->headerData(section, Qt::Horizontal, Qt::DisplayRole).toString();
    // The first matching column wins. The pointer returned points into m_def.columns, so identity
    // comparisons against that vector hold.
    for (const DictColumn& c : m_def.columns)
        if (c.field.compare(field, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

QVariant DictionaryGridModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o == Qt::Horizontal && role == Qt::DisplayRole)
        if (const DictColumn* c = column(section))
            return c->title;
    return QIdentityProxyModel::headerData(section, o, role);
}

QVariant DictionaryGridModel::data(const QModelIndex& index, int role) const
{
    const QVariant v = QIdentityProxyModel::data(index, role);
    if (role == Qt::DisplayRole && !v.isNull()) {
        const DictColumn* c = column(index.column());
        // Servers hand decimals back as "60.0000"; the grid shows 60.
        if (c && c->money)
            return QString::number(v.toDouble(), 'g', 12);
    }
    return v;
}

Qt::ItemFlags DictionaryGridModel::flags(const QModelIndex& index) const
{
    // Entries change only through the buttons, where they are checked.
    return QIdentityProxyModel::flags(index) & ~Qt::ItemIsEditable;
}
