#pragma once

#include <QString>

// Doctor passwords are kept as Argon2id hashes. Rows of an existing department database
// may still hold the password itself; those match only exactly and are upgraded by the
// caller when needsUpgrade is set.
class PasswordHash
{
public:
    // The longest hash the library can produce; a column narrower than this may not hold one.
    static constexpr int MaxLength = 127;

    static QString hash(const QString& password);
    static bool isHash(const QString& stored);
    static bool verify(const QString& stored, const QString& typed, bool* needsUpgrade = nullptr);
};
