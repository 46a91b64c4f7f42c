#pragma once

#include <QString>
#include <QStringList>

#include <vector>

class Database;

// Frequently used diagnosis phrases (StdKeyWord) and the phrase kinds and items of the
// dictionaries DD_TemplateKind and DD_TemplateName.
class DiagnosisPhrases
{
public:
    struct Entry
    {
        qint64 key = 0;
        QString name;
    };

    explicit DiagnosisPhrases(const Database& db) : m_db(db) {}

    std::vector<Entry> kinds() const;
    QStringList items(qint64 kindKey) const;
    std::vector<Entry> keywords() const;
    qint64 addKeyword(const QString& name) const;
    void removeKeyword(qint64 key) const;

private:
    const Database& m_db;
};
