#include "settings/SettingsText.h"

#include <gtest/gtest.h>

#include <limits>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace settingstexttest
{

using namespace SettingsText;

TEST (SettingsText, NumbersAreClampedAndMissingOnesKeepTheFallback)
{
    juce::XmlElement e ("X");
    e.setAttribute ("big", "1e300");
    e.setAttribute ("inf", "-inf");
    e.setAttribute ("nan", "nan");
    e.setAttribute ("word", "loud");
    e.setAttribute ("int", "123456789012");

    EXPECT_EQ (readReal (e, "big", 1.5, -10.0, 10.0), 10.0);
    EXPECT_EQ (readReal (e, "inf", 1.5, -10.0, 10.0), -10.0);
    EXPECT_EQ (readReal (e, "nan", 1.5, -10.0, 10.0), 1.5);
    EXPECT_EQ (readReal (e, "word", 1.5, -10.0, 10.0), 0.0);
    EXPECT_EQ (readReal (e, "missing", 1.5, -10.0, 10.0), 1.5);
    EXPECT_EQ (readInt (e, "int", 3, 0, 100), 100);
    EXPECT_EQ (readInt (e, "word", 3, 1, 100), 1);
    EXPECT_EQ (readInt (e, "missing", 300, 0, 100), 300); // the fallback is not clamped
}

TEST (SettingsText, ColoursAreLowerCaseHexWithoutLeadingZerosAndReadDigitsOnly)
{
    EXPECT_EQ (colourToText (0xFF55FF55u), "ff55ff55");
    EXPECT_EQ (colourToText (0x00000ABCu), "abc");
    EXPECT_EQ (colourToText (0u), "0");

    struct Row
    {
        const char* text;
        std::uint32_t expected;
    };
    const Row rows[] = {
        {"ff55ff55", 0xFF55FF55u},    {"0xff00ff00", 0xFF00FF00u}, // the x is skipped, the leading 0 adds nothing
        {"FF-00-FF-00", 0xFF00FF00u}, {"zz", 0u},
        {"123456789", 0x23456789u}, // the lowest 32 bits
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.text);
        juce::XmlElement e ("X");
        e.setAttribute ("c", row.text);
        EXPECT_EQ (readColour (e, "c", 7u), row.expected);
    }

    juce::XmlElement e ("X");
    EXPECT_EQ (readColour (e, "c", 7u), 7u);
}
} // namespace settingstexttest
