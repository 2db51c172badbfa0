#include "framework/algorithm/ValidationResult.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tenvar::ValidationResult;

namespace
{
std::vector<std::string> messagesOf (const ValidationResult& result)
{
    return result.getMessages();
}
} // namespace

TEST (ValidationResult, ConstructionStoresOnlyNonEmptyMessages)
{
    struct Row
    {
        const char* name;
        ValidationResult result;
        bool ok;
        std::vector<std::string> messages;
    };
    const Row rows[] = {
        {"flag true", ValidationResult (true), true, {}},
        {"flag false", ValidationResult (false), false, {}},
        {"false, empty char text", ValidationResult (false, ""), false, {}},
        {"true, empty string", ValidationResult (true, std::string()), true, {}},
        {"false, message", ValidationResult (false, "bad"), false, {"bad"}},
        {"passing with a message", ValidationResult (true, std::string ("note")), true, {"note"}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        EXPECT_EQ (row.result.isOk(), row.ok);
        EXPECT_EQ (messagesOf (row.result), row.messages);
        EXPECT_EQ (row.result.joinMessages(), row.messages.empty() ? "" : row.messages.front());
    }
}

TEST (ValidationResult, FailAndAddMessageKeepEmptyTexts)
{
    ValidationResult result (true);
    result.addMessage ("first");
    EXPECT_TRUE (result.isOk());
    result.fail ("");
    EXPECT_FALSE (result.isOk());
    EXPECT_EQ (result.joinMessages(), "first; ");

    ValidationResult three (true);
    three.addMessage ("a");
    three.addMessage ("b");
    three.fail (std::string ("c"));
    EXPECT_EQ (three.joinMessages(), "a; b; c");
}

TEST (ValidationResult, AndCombinesFlagsAndAppendsMessagesInOrder)
{
    struct Row
    {
        const char* name;
        ValidationResult left;
        ValidationResult right;
        bool ok;
        std::string joined;
    };
    ValidationResult twoMessages (false, "x");
    twoMessages.addMessage ("y");
    const Row rows[] = {
        {"pass and pass", ValidationResult (true), ValidationResult (true), true, ""},
        {"failure without messages", ValidationResult (true, std::string ("kept")), ValidationResult (false), false,
         "kept"},
        {"into an empty list", ValidationResult (true), twoMessages, false, "x; y"},
        {"behind existing", ValidationResult (false, "a"), twoMessages, false, "a; x; y"},
        {"passing messages travel too", ValidationResult (true), ValidationResult (true, "info"), true, "info"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        ValidationResult combined = row.left;
        combined &= row.right;
        EXPECT_EQ (combined.isOk(), row.ok);
        EXPECT_EQ (combined.joinMessages(), row.joined);
    }
}

TEST (ValidationResult, AppendWithContextPrefixesEveryMessage)
{
    ValidationResult inner (false, "actual size: 10; specified size: [1, 4]");
    inner.addMessage ("second");

    ValidationResult outer (true);
    outer.appendWithContext ("invalid input", inner);
    EXPECT_FALSE (outer.isOk());
    EXPECT_EQ (messagesOf (outer), (std::vector<std::string>{"invalid input: actual size: 10; specified size: [1, 4]",
                                                             "invalid input: second"}));

    ValidationResult onlyFlag (true, "kept");
    onlyFlag.appendWithContext (std::string ("ctx"), ValidationResult (false));
    EXPECT_FALSE (onlyFlag.isOk());
    EXPECT_EQ (onlyFlag.joinMessages(), "kept");

    ValidationResult self (false, "m");
    self.appendWithContext ("c", self);
    EXPECT_EQ (self.joinMessages(), "m; c: m");
}

TEST (ValidationResult, CopiesAreIndependent)
{
    ValidationResult original (false, "one");
    ValidationResult copy (original);
    copy.addMessage ("two");
    EXPECT_EQ (original.joinMessages(), "one");
    EXPECT_EQ (copy.joinMessages(), "one; two");

    ValidationResult assigned (true);
    assigned = original;
    original.fail ("three");
    EXPECT_EQ (assigned.joinMessages(), "one");
    EXPECT_FALSE (assigned.isOk());
}
