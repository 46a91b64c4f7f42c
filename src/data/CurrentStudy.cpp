#include "data/CurrentStudy.h"

#include "data/DataSet.h"

bool CurrentStudy::select(const DataSet& studies)
{
    if (studies.isEmpty()) {
        // No study: nothing of the one before (its number would let capture go on into it).
        const bool changed =
            LoadedStudyKey != 0 || CurrentStudyKey != 0 || !CurrentStudyNumber.isEmpty();
        const std::optional<qint64> from =
            CurrentStudyKey > 0 ? std::optional<qint64>(CurrentStudyKey) : NavigateFrom;
        const int side = CurrentStudyKey > 0 ? 0 : NavigateSide;
        *this = CurrentStudy{};
        LoadedStudyKey = 0;
        NavigateFrom = from;
        NavigateSide = side;
        return changed;
    }
    CurrentStudyKey = studies.field(QStringLiteral("study_key")).toLongLong();
    // Name and numbers follow the row as stored (a 修改 may have changed them); the revision
    // only changes with the texts it belongs to.
    CurrentStudyNumber = studies.field(QStringLiteral("patient_guid")).toString();
    CurrentReportNumber = studies.field(QStringLiteral("report_guid")).toString();
    CurrentPatientName = studies.field(QStringLiteral("patient_name")).toString();
    if (CurrentStudyKey == LoadedStudyKey)
        return false;
    LoadedStudyKey = CurrentStudyKey;
    LoadedRevision = studies.field(QStringLiteral("usws_revision")).toLongLong();
    return true;
}

void CurrentStudy::selectAnew(const DataSet& studies)
{
    // No study: select() keeps where navigation goes on from; a study starts from nothing.
    if (!studies.isEmpty())
        *this = CurrentStudy{};
    select(studies);
}

QString CurrentStudy::summary(const QString& name, const QString& sex, const QString& age,
                              const QString& unit, const QString& bodyPart)
{
    return QStringLiteral("【") + name + QStringLiteral("】:") + sex + QLatin1Char(';') + age +
           unit + QLatin1Char(';') + QStringLiteral("检查部位:") + bodyPart;
}
