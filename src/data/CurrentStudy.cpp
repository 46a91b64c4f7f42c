#include "data/CurrentStudy.h"

#include "data/DataSet.h"

#include <QStringList>

const QStringList& CurrentStudy::ageUnits()
{
    static const QStringList units{QStringLiteral("岁"), QStringLiteral("月"), QStringLiteral("周"),
                                   QStringLiteral("天")};
    return units;
}

bool CurrentStudy::select(const DataSet& studies)
{
    if (studies.isEmpty()) {
        // No study: nothing of the one before (its number would let capture go on into it).
        const bool changed = LoadedStudyKey != 0 || CurrentStudyKey != 0 ||
                             !CurrentStudyNumber.isEmpty();
        *this = CurrentStudy{};
        LoadedStudyKey = 0;
        return changed;
    }
    CurrentStudyKey = studies.field(QStringLiteral("study_key")).toLongLong();
    if (CurrentStudyKey == LoadedStudyKey)
        return false;
    LoadedStudyKey = CurrentStudyKey;
    CurrentStudyNumber = studies.field(QStringLiteral("patient_guid")).toString();
    CurrentReportNumber = studies.field(QStringLiteral("report_guid")).toString();
    CurrentPatientName = studies.field(QStringLiteral("patient_name")).toString();
    LoadedRevision = studies.field(QStringLiteral("usws_revision")).toLongLong();
    return true;
}

bool CurrentStudy::splitAge(const QString& stored, QString& digits, QString& unit)
{
    const QString t = stored.trimmed();
    if (t.isEmpty() || !ageUnits().contains(t.right(1)))
        return false;
    unit = t.right(1);
    digits = t.left(t.size() - 1);
    return true;
}

void CurrentStudy::shownAge(const QString& stored, QString& digits, QString& unit)
{
    if (splitAge(stored, digits, unit))
        return;
    const QString t = stored.trimmed();
    qsizetype n = 0;
    while (n < t.size() && n < 3 && t.at(n).isDigit())
        ++n;
    digits = t.left(n);
    unit = ageUnits().first();
}

QString CurrentStudy::summary(const QString& name, const QString& sex, const QString& age,
                              const QString& unit, const QString& bodyPart)
{
    return QStringLiteral("【") + name + QStringLiteral("】:") + sex + QLatin1Char(';') + age +
           unit + QLatin1Char(';') + QStringLiteral("检查部位:") + bodyPart;
}
