/*
 * Hashes passwords into libsodium's Argon2id string format at the interactive limits, and checks a
 * typed password against such a hash or against a plain stored value.
 */
#include "common/PasswordHash.h"

#include <sodium.h>

#include <stdexcept>

static_assert(PasswordHash::MaxLength == crypto_pwhash_STRBYTES - 1);

namespace {
void ensureSodium()
{
    // sodium_init runs once, on first use, and its result is kept, so a failed initialisation
    // throws on every later call.
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw std::runtime_error("libsodium could not be initialised");
}
} // namespace

QString PasswordHash::hash(const QString& password)
{
    ensureSodium();
    const QByteArray utf8 = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, utf8.constData(), static_cast<unsigned long long>(utf8.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw std::runtime_error("out of memory while hashing a password");
    // The encoded hash string is ASCII, so Latin-1 carries it unchanged.
    return QString::fromLatin1(out);
}

bool PasswordHash::isHash(const QString& stored)
{
    return stored.startsWith(QLatin1String("$argon2id$"));
}

bool PasswordHash::verify(const QString& stored, const QString& typed, bool* needsUpgrade)
{
    if (needsUpgrade)
        *needsUpgrade = false;
    if (!isHash(stored)) {
        const bool match = stored == typed;
        if (needsUpgrade)
            *needsUpgrade = match;
        return match;
    }
    ensureSodium();
    const QByteArray h = stored.toLatin1();
    const QByteArray utf8 = typed.toUtf8();
    return crypto_pwhash_str_verify(h.constData(), utf8.constData(),
                                    static_cast<unsigned long long>(utf8.size())) == 0;
}
