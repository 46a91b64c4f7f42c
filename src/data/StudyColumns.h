#pragma once

#include <QString>
#include <QVector>

struct StudyColumn
{
    QString field;
    QString title;
    int width; // designed width in pixels of the patient list; 0 where none was set
};

// The study fields users see by name: the 53 columns of the patient list in their designed
// order, with the Chinese titles messages use for them too.
class StudyColumns
{
public:
    static const QVector<StudyColumn>& all();
    // The title of a field (any case); the field itself when it has none.
    static QString titleOf(const QString& field);
};
