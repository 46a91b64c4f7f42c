/*
 * Checks that PasswordHash::hash gives a value isHash recognises and that does not contain the
 * password, and that verify accepts only the exact text. A stored value that is not a hash is
 * compared as plain text and sets the upgrade flag only when it matches.
 */
#include "common/PasswordHash.h"

#include <gtest/gtest.h>

TEST(PasswordHash, HashesVerifyAndLegacyRowsMatchExactly)
{
    const QString h = PasswordHash::hash(QStringLiteral("Abc 1234"));
    EXPECT_TRUE(PasswordHash::isHash(h));
    EXPECT_FALSE(h.contains(QStringLiteral("Abc")));
    bool upgrade = true;
    EXPECT_TRUE(PasswordHash::verify(h, QStringLiteral("Abc 1234"), &upgrade));
    EXPECT_FALSE(upgrade);
    EXPECT_FALSE(PasswordHash::verify(h, QStringLiteral("abc 1234")));
    EXPECT_FALSE(PasswordHash::verify(h, QStringLiteral("Abc 1234 ")));

    // A password still stored in the clear: exact match only, then upgraded.
    EXPECT_TRUE(PasswordHash::verify(QStringLiteral("Pass"), QStringLiteral("Pass"), &upgrade));
    EXPECT_TRUE(upgrade);
    EXPECT_FALSE(PasswordHash::verify(QStringLiteral("Pass"), QStringLiteral("pass"), &upgrade));
    // A failed match also clears the upgrade flag that the call before left set.
    EXPECT_FALSE(upgrade);
    // Two empty strings count as a match.
    EXPECT_TRUE(PasswordHash::verify(QString(), QString(), &upgrade));
}
