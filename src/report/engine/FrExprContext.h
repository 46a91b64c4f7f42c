#pragma once

#include "report/engine/FrExpression.h"

#include <QString>
#include <QVariant>

#include <optional>

// What an expression reads from the report being prepared.
class FrExprContext
{
public:
    virtual ~FrExprContext() = default;
    // A field of a data set (by alias or component name) in its current row; nullopt when
    // the data set or the field is unknown.
    virtual std::optional<QVariant> field(const QString& alias, const QString& field) = 0;
    // A bare name: a field of the data sets in use, a system variable, a report variable.
    virtual std::optional<QVariant> name(const QString& name) = 0;
    virtual QVariant aggregate(const FrExpression::Node& call) = 0;
    virtual void warn(const QString& message) = 0;
};
