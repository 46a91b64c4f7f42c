#pragma once

#include <QMap>
#include <QString>

#include <memory>
#include <vector>

// One element of a template as parsed, before it becomes part of the model; inherited
// templates are merged at this level, where a child's stated attributes simply replace the
// parent's.
struct FrReaderNode
{
    QString tag;
    QMap<QString, QString> attributes;
    std::vector<std::unique_ptr<FrReaderNode>> children;
    qint64 line = 0;

    QString name() const { return attributes.value(QStringLiteral("Name")); }
    std::unique_ptr<FrReaderNode> clone() const;
};
