#include "engine/ChannelMeasurers.h"
#include "engine/DbfsScale.h"
#include "engine/PhaseScale.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
LevelMeasurerParameters withReference (float referenceDb, float overDb = 0.0f)
{
    LevelMeasurerParameters p;
    p.referenceLevel = referenceDb;
    p.overLevel = overDb;
    return p;
}

float dbfs (float dB)
{
    return std::pow (10.0f, dB / 20.0f);
}
} // namespace

TEST (DbfsScale, PositionsFollowTheTableRelativeToTheReference)
{
    const LevelMeasurerScale_dBFS scale;
    struct Row
    {
        float reference, level, position;
    };
    const Row rows[] = {
        {0.0f, 0.0f, 0.0f},
        {0.0f, 1.0f, 1.0f},
        {0.0f, 2.0f, 1.0f},
        {0.0f, dbfs (-9.0f), 0.775f},
        {0.0f, dbfs (-25.0f), 0.4f},
        {0.0f, dbfs (-65.0f), 0.0125f},
        {0.0f, dbfs (-40.0f), 0.14999998f},
        {0.0f, dbfs (-80.0f), 0.0f},
        {-18.0f, dbfs (-18.0f), 1.0f},
        {-18.0f, dbfs (-38.0f), 0.5f},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << "reference " << row.reference << " level " << row.level);
        EXPECT_NEAR (scale.levelToPosition (withReference (row.reference), row.level), row.position, 2e-6f);
    }
}

TEST (DbfsScale, ValueTextAndOverThreshold)
{
    const LevelMeasurerScale_dBFS scale;
    EXPECT_EQ (scale.getValueText (withReference (0.0f), 0.0f), juce::String ("-INF dB"));
    EXPECT_EQ (scale.getValueText (withReference (0.0f), 0.5f), juce::String ("-6.02 dB"));
    EXPECT_EQ (scale.getValueText (withReference (0.0f), 1.0f), juce::String ("+0.00 dB"));
    EXPECT_EQ (scale.getValueText (withReference (-18.0f), dbfs (-24.0f)), juce::String ("-6.00 dB"));
    EXPECT_EQ (scale.getValueText (withReference (0.0f), dbfs (-96.5f)), juce::String ("-INF dB"));

    EXPECT_FLOAT_EQ (scale.getOverThreshold (withReference (0.0f, 0.0f)), 1.0f);
    EXPECT_NEAR (scale.getOverThreshold (withReference (-18.0f, 9.0f)), dbfs (-9.0f), 1e-6f);
    EXPECT_EQ (scale.getOverThreshold (withReference (-90.0f, -10.0f)), 0.0f); // -100 dB: none
}

TEST (DbfsScale, MarksEveryFiveDbToMinus40ThenEveryTen)
{
    const LevelMeasurerScale_dBFS scale;
    ASSERT_EQ (scale.getNumMarks (false), 61);
    ASSERT_EQ (scale.getNumMarks (true), 61);

    struct Row
    {
        int index;
        const char* label;
        float size;
        float position;
    };
    const Row rows[] = {
        {0, "0", 0.75f, 1.0f}, {1, "", 0.5f, 0.975f},           {9, "", 0.5f, 0.775f},   {20, "-20", 0.75f, 0.5f},
        {21, "", 0.0f, 0.0f},  {40, "-40", 0.75f, 0.14999998f}, {45, "", 0.5f, 0.1125f}, {50, "-50", 0.75f, 0.075f},
        {55, "", 0.0f, 0.0f},  {60, "-60", 0.75f, 0.025f},      {61, "", 0.0f, 0.0f},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.index);
        juce::String label;
        float size = 0.0f;
        bool emphasised = false;
        const float position = scale.getMark (row.index, true, label, size, emphasised);
        EXPECT_EQ (label, juce::String (row.label));
        EXPECT_FLOAT_EQ (size, row.size);
        EXPECT_NEAR (position, row.position, 1e-6f);
        EXPECT_FALSE (emphasised);
    }
}

TEST (DbfsScale, ColoursZonesAndRanges)
{
    const LevelMeasurerScale_dBFS scale;
    SingleChannelLevelMeasurer left ("L", 0), right ("R", 1);
    EXPECT_EQ (scale.getBarColour (left), LevelMeasurerScale::red());
    EXPECT_EQ (scale.getBarColour (right), LevelMeasurerScale::green());
    EXPECT_EQ (scale.getMidZoneColour (left), LevelMeasurerScale::red());
    EXPECT_EQ (scale.getPeakZoneColour (right), LevelMeasurerScale::green());
    EXPECT_FLOAT_EQ (scale.getMidZoneStart(), 0.775f);
    EXPECT_FLOAT_EQ (scale.getPeakZoneStart(), 1.0f);
    EXPECT_EQ (scale.getUnitName(), juce::String ("dBFS"));

    float start = 0, end = 0, width = 0;
    EXPECT_TRUE (scale.getNeedleFactors (start, end, width));
    EXPECT_EQ (start, 1.0f);
    EXPECT_EQ (end, 1.0f);

    float range[2] = {-1, -1};
    scale.getPositionRange (true, range);
    EXPECT_EQ (range[0], 0.0f);
    EXPECT_EQ (range[1], 1.0f);
    EXPECT_NE (dynamic_cast<LevelMeasurerScale_dBFS*> (scale.clone().get()), nullptr);
    EXPECT_FALSE (scale.isTruePeakScale());
}

TEST (PhaseScale, CorrelationPositionsTextsAndMarks)
{
    const LevelMeasurerScale_Phase scale;
    const LevelMeasurerParameters p;
    struct Row
    {
        float correlation, position;
        const char* text;
    };
    const Row rows[] = {{-1.0f, 0.0f, "-1.00"}, {0.0f, 0.5f, "0.00"}, {1.0f, 1.0f, "1.00"}, {0.5f, 0.75f, "0.50"}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.correlation);
        EXPECT_FLOAT_EQ (scale.levelToPosition (p, row.correlation), row.position);
        EXPECT_EQ (scale.getValueText (p, row.correlation), juce::String (row.text));
    }

    EXPECT_EQ (scale.getOverThreshold (p), -0.5f);
    ASSERT_EQ (scale.getNumMarks (true), 9);

    const char* labels[] = {"-1", "", "", "", "0", "", "", "", "+1"};
    for (int i = 0; i < 9; ++i)
    {
        SCOPED_TRACE (i);
        juce::String label;
        float size = 0.0f;
        bool emphasised = false;
        EXPECT_FLOAT_EQ (scale.getMark (i, false, label, size, emphasised), static_cast<float> (i) * 0.125f);
        EXPECT_EQ (label, juce::String (labels[i]));
        EXPECT_FLOAT_EQ (size, (i % 4 == 0) ? 1.0f : 0.5f);
    }

    juce::String label ("untouched");
    float size = 0.3f;
    bool emphasised = false;
    EXPECT_EQ (scale.getMark (9, false, label, size, emphasised), 1.0f);
    EXPECT_EQ (label, juce::String ("untouched"));
    EXPECT_EQ (size, 0.3f);

    PhaseMeasurer phase (0, 1);
    EXPECT_EQ (scale.getBarColour (phase), LevelMeasurerScale::red());
    EXPECT_EQ (scale.getMidZoneColour (phase), LevelMeasurerScale::green());
    EXPECT_EQ (scale.getMidZoneStart(), 0.5f);
    EXPECT_GT (scale.getPeakZoneStart(), 1.0f);
    float a, b, c;
    EXPECT_FALSE (scale.getNeedleFactors (a, b, c));
    EXPECT_TRUE (scale.getUnitName().isEmpty());
}
