#include "engine/LevelText.h"

#include <gtest/gtest.h>

#include <limits>

TEST (FormatLevelText, FollowsSignFloorAndRoundingRules)
{
    struct Row
    {
        float dB;
        const char* expected;
    };
    const Row rows[] = {
        {0.0f, "+0.00 dB"},     {3.0f, "+3.00 dB"},     {0.004f, "+0.00 dB"},
        {0.006f, "+0.01 dB"},   {-6.0206f, "-6.02 dB"}, {-95.99f, "-95.99 dB"},
        {-96.0f, "-INF dB"},    {-120.0f, "-INF dB"},   {-0.125f, "-0.13 dB"}, // half rounds up
        {12.345f, "+12.35 dB"},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.dB);
        EXPECT_EQ (formatLevelText (row.dB, -96.0f), juce::String (row.expected));
    }

    EXPECT_EQ (formatLevelText (std::numeric_limits<float>::quiet_NaN(), -96.0f), juce::String ("-INF dB"));
    EXPECT_EQ (formatLevelText (-std::numeric_limits<float>::infinity(), -96.0f), juce::String ("-INF dB"));
}

TEST (FormatTwoDecimals, RoundsTheMagnitudeHalfUp)
{
    struct Row
    {
        double value;
        const char* expected;
    };
    const Row rows[] = {{0.0, "0.00"},     {0.125, "0.13"},    {-0.125, "-0.13"},       {2.5, "2.50"},
                        {-0.001, "-0.00"}, {99.999, "100.00"}, {4.375 + 0.005, "4.38"}, {1.05, "1.05"}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.value);
        EXPECT_EQ (formatTwoDecimals (row.value), juce::String (row.expected));
    }
}

TEST (LevelToDecibels, SilenceIsMinus100)
{
    EXPECT_DOUBLE_EQ (levelToDecibels (1.0), 0.0);
    EXPECT_NEAR (levelToDecibels (0.5), -6.0206, 1e-4);
    EXPECT_DOUBLE_EQ (levelToDecibels (0.0), -100.0);
    EXPECT_DOUBLE_EQ (levelToDecibels (-1.0), -100.0);
}
