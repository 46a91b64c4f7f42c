#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

#include <utility>

// The patient's age as a study keeps it: digits followed by one unit of 岁, 月, 周, 天
// ("35岁"), with the birthday it stands for.
class PatientAge
{
public:
    // 岁, 月, 周, 天: the age editors' list, in this order.
    static const QStringList& units();

    // "35岁" -> 35 and 岁; false (nothing changed) when the last character is no unit.
    static bool split(const QString& stored, QString& digits, QString& unit);
    // What the age editors show for a stored age: its digits and unit, and for a value
    // without a unit (or none) its digits in years, so that no editor keeps the previous
    // patient's age.
    static void shown(const QString& stored, QString& digits, QString& unit);
    // "35岁"; a blank age is stored as "0" with the unit; no unit chosen counts as 岁.
    static QString text(const QString& digits, const QString& unit);
    // The date minus the age in its unit (years, months, weeks or days).
    static QDate birthday(const QDate& base, const QString& digits, const QString& unit);
    // The age on a day from a real birth date: whole years, below one year whole months,
    // below one month days. No age (digits empty, 岁) for an unknown or later birth date.
    static std::pair<QString, QString> at(const QDate& birth, const QDate& day);
    // An age typed as 35, 35岁, 6月, 3周 or 10天: 0 to 150 in at most three digits. On
    // success digits holds the number without leading zeros and unit its unit (岁 when none).
    static bool parse(const QString& typed, QString& digits, QString& unit);
};
