#pragma once

#include <QString>

#include <optional>

class DataSet;

// The current study: the current row of the shared study data set, and what the main
// window keeps about it.
class CurrentStudy
{
public:
    qint64 CurrentStudyKey = 0;  // 0 or less: none
    qint64 LoadedStudyKey = -1;  // the study whose texts and thumbnails are loaded
    QString CurrentStudyNumber;  // patient_guid
    QString CurrentReportNumber; // report_guid
    QString CurrentPatientName;  // patient_name
    qint64 LoadedRevision = 0;   // the report's revision when its texts were loaded or saved
    // With no study current (after a delete, or a step past either end of the records):
    // where 上一位 and 下一位 go on from: at that key (side 0) or just after it (side 1),
    // between it and whatever key comes next, so that a study registered meanwhile is found.
    std::optional<qint64> NavigateFrom;
    int NavigateSide = 0;

    // Takes the current row of the set as the current study. Returns true when it is
    // another study than the loaded one, whose texts and thumbnails must now be loaded.
    bool select(const DataSet& studies);
    // Takes the current row as the current study even when its key is the loaded one: a study
    // read anew keeps nothing of the one shown before (revision, report number, name).
    void selectAnew(const DataSet& studies);

    static QString summary(const QString& name, const QString& sex, const QString& age,
                           const QString& unit, const QString& bodyPart);
};
