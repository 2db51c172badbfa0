#include "app/crash/CrashText.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace crashtexttest
{

namespace
{
using namespace tenvar;

TEST (CrashTextTest, UptimeIsWholeSecondsRoundedDownOverAWrappingCounter)
{
    const struct
    {
        uint32_t startMillis, nowMillis;
        const char* expected;
    } rows[] = {
        {1000, 60999, "59 sec"}, // 59,999 ms
        {0, 60000, "60 sec"},
        {5, 5, "0 sec"},
        {0xffffff00u, 0x00000300u, "1 sec"}, // 1024 ms across the counter's wrap
        {1, 0, "4294967 sec"},               // the longest the counter can tell
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.expected);
        char text[32];
        const auto length = CrashText::writeUptime (row.startMillis, row.nowMillis, text, sizeof (text));
        EXPECT_STREQ (text, row.expected);
        EXPECT_EQ (length, std::strlen (row.expected));
    }
}

TEST (CrashTextTest, LocalTimeIsIso8601WithDividersMillisecondsAndOffset)
{
    const struct
    {
        int64_t unixMillis;
        int32_t offsetSeconds;
        const char* expected;
    } rows[] = {
        {0, 0, "1970-01-01T00:00:00.000Z"},
        {1709683689012, 3600, "2024-03-06T01:08:09.012+01:00"},
        {1709251199999, 0, "2024-02-29T23:59:59.999Z"}, // leap day, last millisecond
        {1709251200000, -19800, "2024-02-29T18:30:00.000-05:30"},
        {1704067199000, 20700, "2024-01-01T05:44:59.000+05:45"}, // Nepal, across the year
        {1704067200500, -36000, "2023-12-31T14:00:00.500-10:00"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.expected);
        char text[64];
        const auto length = CrashText::writeLocalTime (row.unixMillis, row.offsetSeconds, text, sizeof (text));
        EXPECT_STREQ (text, row.expected);
        EXPECT_EQ (length, std::strlen (row.expected));
    }
}

TEST (CrashTextTest, LocalTimeMatchesTheFrameworksIso8601TextInThisZone)
{
    for (const int64_t unixMillis : {(int64_t)1700000000123, (int64_t)1720000000987})
    {
        const juce::Time time (unixMillis);
        char text[64];
        CrashText::writeLocalTime (unixMillis, time.getUTCOffsetSeconds(), text, sizeof (text));
        EXPECT_EQ (juce::String (text), time.toISO8601 (true));
    }
}

TEST (CrashTextTest, TextsThatDoNotFitAreLeftEmpty)
{
    char text[10];
    EXPECT_EQ (CrashText::writeLocalTime (0, 0, text, sizeof (text)), 0u);
    EXPECT_STREQ (text, "");
    EXPECT_EQ (CrashText::writeUptime (0, 100000000, text, 8), 0u);
    EXPECT_STREQ (text, "");
}

TEST (CrashTextTest, MillisecondCounterIsTheFrameworksCounter)
{
    const auto before = juce::Time::getMillisecondCounter();
    const auto ours = CrashText::getMillisecondCounter();
    const auto after = juce::Time::getMillisecondCounter();
    EXPECT_LE (before, ours);
    EXPECT_LE (ours, after);
}
} // namespace
} // namespace crashtexttest
