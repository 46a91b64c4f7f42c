/*
 * Supplies the starting values every way of registering a study shares. defaults sets the state,
 * positive and revision columns to 0, both the examination and report time to now, the modality to
 * US and the station to the database's station; fields presets the type and source.
 */
#include "intake/NewStudyRow.h"

ColumnValues NewStudyRow::defaults(const Database& db, const QDateTime& now)
{
    return {{QStringLiteral("patient_state"), 0},
            {QStringLiteral("study_dttm"), now},
            {QStringLiteral("study_modalitytype"), QStringLiteral("US")},
            {QStringLiteral("report_dttm"), now},
            {QStringLiteral("report_transcriber"), QString()},
            {QStringLiteral("report_diagnostician"), QString()},
            {QStringLiteral("report_positive"), 0},
            {QStringLiteral("report_state"), 0},
            {QStringLiteral("usws_revision"), 0},
            {QStringLiteral("usws_station"), db.station()}};
}

Registration::Fields NewStudyRow::fields()
{
    Registration::Fields f;
    f.type = QStringLiteral("普通");
    f.source = QStringLiteral("门诊");
    return f;
}
