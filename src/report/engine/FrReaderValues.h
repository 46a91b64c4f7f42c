#pragma once

#include <QColor>
#include <QMap>
#include <QString>

#include <initializer_list>
#include <optional>

// Property values of a .fr3 file as text: numbers in the author's locale, Delphi enum names
// or ordinals, sets as bit masks or name lists, Delphi colours.
class FrReaderValues
{
public:
    static std::optional<double> number(const QString& text);
    static std::optional<int> integer(const QString& text);
    static std::optional<bool> boolean(const QString& text);
    // A property kept as written: "True" (any case) or "1" is set, anything else is not;
    // `fallback` when the property is missing.
    static bool flag(const QMap<QString, QString>& attributes, const QString& name, bool fallback);
    // The ordinal of an enum value given by name (case-insensitive) or by number.
    static std::optional<int> enumValue(const QString& text,
                                        std::initializer_list<const char*> names);
    // A set given as a bit mask or as names ("ftLeft, ftTop" or "[fsBold]"); names[i] is bit i.
    static std::optional<int> setValue(const QString& text,
                                       std::initializer_list<const char*> names);
    // A Delphi TColor: 0x00BBGGRR, negative values are system colours; clNone (and clDefault)
    // give an invalid colour.
    static std::optional<QColor> color(const QString& text);
    // Decimal and named character references left in text taken from a nested fragment.
    static QString unescapeXml(const QString& text);
};
