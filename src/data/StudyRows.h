#pragma once

#include <QtGlobal>

class DataSet;

// The study data set opened on one study.
class StudyRows
{
public:
    // The set holds the study's row only (none when it no longer exists), as the current one.
    static void openOn(DataSet& studies, qint64 studyKey);
};
