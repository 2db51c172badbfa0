// The password hashes of the preferences lock: Argon2id strings that verify only the password they
// were made from, with a fresh salt each time, and never hold the password itself.

#include "preferences/PasswordHash.h"

#include <gtest/gtest.h>

TEST (PasswordHash, AHashVerifiesOnlyItsOwnPasswordLetterForLetter)
{
    const juce::String password (juce::CharPointer_UTF8 ("Gr\xc3\xbc"
                                                         "ne Wiese 7"));
    const auto hash = PasswordHash::create (password);
    ASSERT_TRUE (hash.has_value());
    EXPECT_TRUE (hash->startsWith ("$argon2id$")) << *hash;
    EXPECT_TRUE (PasswordHash::isHash (*hash));
    EXPECT_FALSE (hash->contains (password));

    struct Row
    {
        const char* name;
        juce::String typed;
        bool matches;
    };
    const Row rows[] = {
        {"the same text", password, true},
        {"another letter case", password.toUpperCase(), false},
        {"one character short", password.dropLastCharacters (1), false},
        {"one character more", password + " ", false},
        {"empty", {}, false},
        {"the hash string itself", *hash, false},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        EXPECT_EQ (PasswordHash::verify (row.typed, *hash), row.matches);
    }
}

TEST (PasswordHash, EachHashHasItsOwnSalt)
{
    const auto first = PasswordHash::create ("secret");
    const auto second = PasswordHash::create ("secret");
    ASSERT_TRUE (first.has_value() && second.has_value());
    EXPECT_NE (*first, *second);
    EXPECT_TRUE (PasswordHash::verify ("secret", *first));
    EXPECT_TRUE (PasswordHash::verify ("secret", *second));
}

TEST (PasswordHash, PlainTextAndDamagedHashesNeverVerify)
{
    const auto hash = PasswordHash::create ("secret");
    ASSERT_TRUE (hash.has_value());

    struct Row
    {
        const char* name;
        juce::String stored;
        bool isHash;
    };
    const Row rows[] = {
        {"an old plain-text password", "secret", false},
        {"empty", {}, false},
        {"the prefix alone", "$argon2id$", true},
        {"cut in half", hash->substring (0, hash->length() / 2), true},
        {"one character changed", hash->dropLastCharacters (1) + (hash->getLastCharacter() == 'A' ? "B" : "A"), true},
        {"longer than any hash", "$argon2id$" + juce::String::repeatedString ("A", 500), true},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        EXPECT_EQ (PasswordHash::isHash (row.stored), row.isHash);
        EXPECT_FALSE (PasswordHash::verify ("secret", row.stored));
    }
}
