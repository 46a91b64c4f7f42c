#pragma once

#include <QString>
#include <QStringList>

// Field aliases of the report data set: "column=alias" texts. The built-in list is in
// force until ReportMap.xml replaces it.
class ReportAliases
{
public:
    ReportAliases();

    const QStringList& list() const { return m_list; }
    static QStringList builtIn();
    // Replaces the list from the file; false when the file does not exist or cannot be
    // read as XML (the list is then left as it was).
    bool load(const QString& path, QString* error = nullptr);
    // Writes a file with the given aliases.
    static bool save(const QString& path, const QStringList& aliases);

private:
    QStringList m_list;
};
