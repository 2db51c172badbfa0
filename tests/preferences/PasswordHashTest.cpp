// The password hashes of the preferences lock: Argon2id strings that verify only the password they
// were made from, with a fresh salt each time, and never hold the password itself.

#include "preferences/PasswordHash.h"

#include <gtest/gtest.h>

namespace
{
/** Hashes at libsodium's lowest cost, which the tests make many of. */
class PasswordHashes : public ::testing::Test
{
protected:
    void SetUp() override { PasswordHash::setCost (PasswordHash::lowestCost()); }
    void TearDown() override { PasswordHash::setCost (PasswordHash::interactiveCost()); }
};
} // namespace

TEST (PasswordHash, NewHashesTakeTheInteractiveCostUntilLowered)
{
    // The cost figures are written into the hash string: m (KiB), t (passes), p (lanes).
    const auto interactive = PasswordHash::create ("secret");
    ASSERT_TRUE (interactive.has_value());
    EXPECT_TRUE (interactive->contains ("$m=65536,t=2,p=1$")) << *interactive;

    PasswordHash::setCost (PasswordHash::lowestCost());
    const auto lowest = PasswordHash::create ("secret");
    PasswordHash::setCost (PasswordHash::interactiveCost());
    ASSERT_TRUE (lowest.has_value());
    EXPECT_TRUE (lowest->contains ("$m=8,t=1,p=1$")) << *lowest;

    // Each hash verifies with its own cost, whatever the cost of new ones.
    EXPECT_TRUE (PasswordHash::verify ("secret", *interactive));
}

TEST_F (PasswordHashes, AHashVerifiesOnlyItsOwnPasswordLetterForLetter)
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

TEST_F (PasswordHashes, EachHashHasItsOwnSalt)
{
    const auto first = PasswordHash::create ("secret");
    const auto second = PasswordHash::create ("secret");
    ASSERT_TRUE (first.has_value() && second.has_value());
    EXPECT_NE (*first, *second);
    EXPECT_TRUE (PasswordHash::verify ("secret", *first));
    EXPECT_TRUE (PasswordHash::verify ("secret", *second));
}

TEST_F (PasswordHashes, PlainTextAndDamagedHashesNeverVerify)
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
