#include "app/crash/CrashAnnotations.h"

#include <cstring>
#include <gtest/gtest.h>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace crashannotationstest
{

namespace
{
using namespace tenvar;

/** The prepared argument list from the third entry on (the first two are the crash path's). */
std::vector<std::string> preparedAnnotations (PreparedCrashArguments& prepared)
{
    std::vector<std::string> texts;
    EXPECT_EQ (prepared.arguments.at (0), nullptr);
    EXPECT_EQ (prepared.arguments.at (1), nullptr);
    EXPECT_EQ (prepared.arguments.back(), nullptr);
    for (size_t i = 2; i + 1 < prepared.arguments.size(); ++i)
        texts.emplace_back (prepared.arguments[i]);
    return texts;
}

TEST (CrashAnnotationsTest, ExistingKeysAreReplacedInPlaceWithoutRegardToCase)
{
    CrashAnnotations annotations;
    annotations.set ("os", "Linux");
    annotations.set ("audioDeviceName", "first");
    annotations.set ("prod", "Quorvalen");
    annotations.set ("AUDIODEVICENAME", "second");

    const std::vector<std::pair<std::string, std::string>> expected{
        {"os", "Linux"}, {"audioDeviceName", "second"}, {"prod", "Quorvalen"}};
    EXPECT_EQ (annotations.getAll(), expected);
    EXPECT_EQ (annotations.get ("audiodevicename"), "second");
    EXPECT_EQ (annotations.get ("missing"), "");
}

TEST (CrashAnnotationsTest, PreparedArgumentsFollowTheListThenTheCrashTimes)
{
    CrashAnnotations annotations;
    annotations.set ("os", "Linux 6.1");
    annotations.set ("audioDeviceName", "Mic \"A\" (USB) $HOME; `x`");
    annotations.set ("audioDeviceBitDepth", "");
    annotations.set ("os", "Linux 6.2");

    auto* prepared = annotations.beginCrash();
    ASSERT_NE (prepared, nullptr);
    const std::vector<std::string> expected{
        "--annotation=os=Linux 6.2",         "--annotation=audioDeviceName=Mic \"A\" (USB) $HOME; `x`",
        "--annotation=audioDeviceBitDepth=", "--annotation=processUptime=",
        "--annotation=crashTime=",
    };
    EXPECT_EQ (preparedAnnotations (*prepared), expected);
    EXPECT_GE (prepared->processUptime.getValueCapacity(), 32u);
    EXPECT_GE (prepared->crashTime.getValueCapacity(), 40u);
}

TEST (CrashAnnotationsTest, CrashTimeKeysAlreadyInTheListKeepTheirPlace)
{
    CrashAnnotations annotations;
    annotations.set ("os", "Linux");
    annotations.set ("CrashTime", "earlier");
    annotations.set ("prod", "Quorvalen");

    auto* prepared = annotations.beginCrash();
    std::strcpy (prepared->crashTime.getValue(), "2024-01-01T00:00:00.000Z");
    std::strcpy (prepared->processUptime.getValue(), "3 sec");
    const std::vector<std::string> expected{
        "--annotation=os=Linux",
        "--annotation=CrashTime=2024-01-01T00:00:00.000Z",
        "--annotation=prod=Quorvalen",
        "--annotation=processUptime=3 sec",
    };
    EXPECT_EQ (preparedAnnotations (*prepared), expected);
}

TEST (CrashAnnotationsTest, ListHandedToACrashStaysValidWhileTheAnnotationsChange)
{
    CrashAnnotations annotations;
    annotations.set ("audioDeviceName", "before");
    auto* prepared = annotations.beginCrash();

    // Under AddressSanitizer a freed list would be reported here.
    for (int i = 0; i < 10; ++i)
        annotations.set ("audioDeviceName", "after " + std::to_string (i));
    EXPECT_STREQ (prepared->arguments[2], "--annotation=audioDeviceName=before");
    EXPECT_STREQ (annotations.beginCrash()->arguments[2], "--annotation=audioDeviceName=after 9");
}
} // namespace
} // namespace crashannotationstest
