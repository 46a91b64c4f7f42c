#pragma once

#include "settings/DictionaryDefinition.h"

#include <QIdentityProxyModel>

// A dictionary data set as its grid shows it: the definition's column titles and the
// money columns as plain numbers. Columns outside the definition are hidden by the grid.
class DictionaryGridModel : public QIdentityProxyModel
{
    Q_OBJECT
public:
    DictionaryGridModel(const DictionaryDefinition& definition, QObject* parent = nullptr);

    // The definition's column at a source section, or nullptr.
    const DictColumn* column(int section) const;

    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    const DictionaryDefinition& m_def;
};
