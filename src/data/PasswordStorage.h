#pragma once

#include "common/PasswordHash.h"
#include "data/SqlDialect.h"

#include <QString>

#include <optional>

class Database;

// How doctor passwords are written to DD_Doctor.doctor_password, decided once per
// connection. Older department databases declare the column narrower than a hash, and the
// department's other programs compare the password as typed; there it is kept as typed,
// never cut short and never replaced by a hash at login.
class PasswordStorage
{
public:
    // [Setup] PasswordStorage: auto decides by the column's width; hash and plain force the
    // form; widen lets the schema upgrade widen the column (not on SQLite), then as auto.
    enum class Mode
    {
        Auto,
        Hash,
        Plain,
        Widen
    };
    // Unknown names are auto.
    static Mode modeFromName(const QString& name);

    // Hashes without a width to respect; what a connection uses until detect() has run.
    PasswordStorage() = default;
    static PasswordStorage detect(const Database& db, Mode mode);

    // New passwords, and rows kept as typed that match at login, are stored as hashes.
    bool hashes() const;
    // The value to write for a newly chosen password; nothing, with the reason for the user,
    // when it cannot be stored.
    std::optional<QString> toStore(const QString& password, QString* refusal = nullptr) const;
    // For usws-cli check: why passwords stay unhashed or cannot be stored; empty when hashed.
    QString note() const;

private:
    bool hashFits() const { return m_width == 0 || m_width >= PasswordHash::MaxLength; }

    Mode m_mode = Mode::Auto;
    DbKind m_kind = DbKind::Sqlite;
    int m_width = 0;
};
