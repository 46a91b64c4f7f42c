/*
 * Converts patient ages between stored text (digits plus one unit character), the editors' digit
 * and unit fields, and dates: split and shown read a stored age, text builds one, parse checks a
 * typed one, and birthday and at go between ages and dates.
 */
#include "common/PatientAge.h"

const QStringList& PatientAge::units()
{
    static const QStringList units{QStringLiteral("岁"), QStringLiteral("月"), QStringLiteral("周"),
                                   QStringLiteral("天")};
    return units;
}

bool PatientAge::split(const QString& stored, QString& digits, QString& unit)
{
    const QString t = stored.trimmed();
    if (t.isEmpty() || !units().contains(t.right(1)))
        return false;
    unit = t.right(1);
    digits = t.left(t.size() - 1);
    return true;
}

void PatientAge::shown(const QString& stored, QString& digits, QString& unit)
{
    if (split(stored, digits, unit))
        return;
    const QString t = stored.trimmed();
    qsizetype n = 0;
    // This is the fallback: at most three leading digits, in years, so "35" gives 35 岁 and "abc"
    // gives empty digits with 岁.
    while (n < t.size() && n < 3 && t.at(n).isDigit())
        ++n;
    digits = t.left(n);
    unit = units().first();
}

QString PatientAge::text(const QString& digits, const QString& unit)
{
    const QString d = digits.trimmed().isEmpty() ? QStringLiteral("0") : digits.trimmed();
    return d + (unit.isEmpty() ? units().first() : unit);
}

QDate PatientAge::birthday(const QDate& base, const QString& digits, const QString& unit)
{
    // Digits that are not a number count as 0 through toInt, which gives the base date back.
    const int n = digits.trimmed().toInt();
    if (unit == QStringLiteral("月"))
        return base.addMonths(-n);
    if (unit == QStringLiteral("周"))
        return base.addDays(-7LL * n);
    if (unit == QStringLiteral("天"))
        return base.addDays(-n);
    return base.addYears(-n);
}

std::pair<QString, QString> PatientAge::at(const QDate& birth, const QDate& day)
{
    if (!birth.isValid() || !day.isValid() || birth > day)
        return {QString(), QStringLiteral("岁")};
    int years = day.year() - birth.year();
    if (day.month() < birth.month() || (day.month() == birth.month() && day.day() < birth.day()))
        --years;
    if (years >= 1)
        return {QString::number(years), QStringLiteral("岁")};
    // For example, born on 15 March, with the day on 10 February of the next year: years drops to
    // 0; months is 12 + 2 - 3 = 11, less one because 10 < 15, so the result is 10 月.
    int months = (day.year() - birth.year()) * 12 + day.month() - birth.month();
    if (day.day() < birth.day())
        --months;
    if (months >= 1)
        return {QString::number(months), QStringLiteral("月")};
    return {QString::number(birth.daysTo(day)), QStringLiteral("天")};
}

bool PatientAge::parse(const QString& typed, QString& digits, QString& unit)
{
    QString d = typed;
    QString u = units().first();
    if (units().contains(d.right(1))) {
        u = d.right(1);
        d.chop(1);
    }
    bool ok = false;
    const int age = d.toInt(&ok);
    // The size is checked after the unit is chopped, so "0035" fails but "035岁" passes and is
    // stored as 35.
    if (!ok || age < 0 || age > 150 || d.size() > 3)
        return false;
    digits = QString::number(age);
    unit = u;
    return true;
}
