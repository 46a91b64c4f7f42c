/*
 * Closes the data set if it is open, then reopens it on the one study row with the given key.
 */
#include "data/StudyRows.h"

#include "data/DataSet.h"

void StudyRows::openOn(DataSet& studies, qint64 studyKey)
{
    if (studies.isOpen())
        studies.close();
    studies.setStatement(QStringLiteral("select * from study where study_key = ?"), {studyKey});
    studies.open();
}
