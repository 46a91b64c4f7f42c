#pragma once

#include <QString>

#include <optional>
#include <vector>

class Database;

// The short findings and impression templates of table stdArtFD.
class QuickTemplates
{
public:
    enum class Kind { Finding = 1, Diagnosis = 2 };
    struct Entry
    {
        qint64 key = 0;
        QString name;
        QString text;
    };

    QuickTemplates(const Database& db, Kind kind) : m_db(db), m_kind(kind) {}

    std::vector<Entry> list() const; // names only, in key order
    std::optional<Entry> find(const QString& name) const;
    void update(qint64 key, const QString& text) const;
    qint64 add(const QString& name, const QString& text) const;
    void remove(qint64 key) const;

private:
    QString textColumn() const;

    const Database& m_db;
    Kind m_kind;
};
