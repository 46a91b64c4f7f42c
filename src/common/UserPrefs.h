#pragma once

#include <QString>

// Values kept per user rather than per workstation: the font of the report editors.
// They live in the user's configuration folder (QSettings), not in Configer.ini.
class UserPrefs
{
public:
    // An empty path means the user's standard location.
    explicit UserPrefs(QString path = {});

    int editorFontSize() const;
    QString editorFontName() const;
    void setEditorFontSize(int size);
    void setEditorFontName(const QString& name);

private:
    QString m_path;
};
