#pragma once

#include "report/engine/FrModel.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <optional>

// Values as a Delphi report prints them: the default text of a value, Format ("%2.2f"),
// FormatFloat ("#,##0.00"), FormatDateTime ("yyyy-mm-dd hh:nn") and display formats. Every
// function accepts any format text and any value; what cannot be formatted prints as is.
class FrFormat
{
public:
    // Default text: 15 significant digits for floats, "yyyy-MM-dd" for dates.
    static QString toText(const QVariant& value);
    // Numbers, booleans and numeric text; null counts as 0. nullopt for other text.
    static std::optional<double> toNumber(const QVariant& value);
    static std::optional<QDateTime> toDateTime(const QVariant& value);
    static bool toBool(const QVariant& value);
    static bool isNumeric(const QVariant& value); // a number type, not text
    // Truncated and clamped; 0 for NaN and infinities.
    static qint64 toInt64(double value);

    static QString floatToStr(double value);
    static QString format(const QString& format, const QVariant& value);
    static QString formatFloat(const QString& format, double value);
    static QString formatDateTime(const QString& format, const QDateTime& value);
    // A display format applied to one value; "%" formats go to format(), other numeric
    // formats to formatFloat(). A value that does not suit the kind prints as text.
    static QString apply(const FrDisplayFormat& format, const QVariant& value);
};
