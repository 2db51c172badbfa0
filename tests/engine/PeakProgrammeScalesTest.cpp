#include "engine/PeakProgrammeScales.h"
#include "engine/ChannelMeasurers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace peakprogrammescalestest
{

namespace
{
LevelMeasurerParameters withReference (float referenceDb, bool adjustBelowPPM1 = false)
{
    LevelMeasurerParameters p;
    p.referenceLevel = referenceDb;
    p.adjustBelowPPM1 = adjustBelowPPM1;
    return p;
}

float dbfs (float dB)
{
    return std::pow (10.0f, dB / 20.0f);
}

struct MarkRow
{
    int index;
    const char* label;
    float size;
    float position;
    bool emphasised;
};

void expectMarks (const LevelMeasurerScale& scale, bool barView, const std::vector<MarkRow>& rows)
{
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << "mark " << row.index);
        juce::String label;
        float size = 0.0f;
        bool emphasised = false;
        EXPECT_NEAR (scale.getMark (row.index, barView, label, size, emphasised), row.position, 1e-6f);
        EXPECT_EQ (label, juce::String (row.label));
        EXPECT_FLOAT_EQ (size, row.size);
        EXPECT_EQ (emphasised, row.emphasised);
    }
}
} // namespace

// Positions of levels at a reference of -18 dBFS, as the scales of IEC 60268-10 lay them out.
TEST (PeakProgrammeScales, PositionsAtReferenceMinus18)
{
    const LevelMeasurerScale_TypeI_Nordic nordic;
    const LevelMeasurerScale_TypeI_DIN din;
    const LevelMeasurerScale_TypeIIa_BBC bbc;
    const LevelMeasurerScale_TypeIIb_EBU ebu;

    struct Row
    {
        const char* name;
        const LevelMeasurerScale* scale;
        float levelDbfs;
        float position;
    };
    const Row rows[] = {
        {"Nordic TEST", &nordic, -18.0f, 45.0f / 57.0f},
        {"Nordic +12", &nordic, -6.0f, 1.0f},
        {"Nordic +15 beyond the end", &nordic, -3.0f, 60.0f / 57.0f},
        {"Nordic -45", &nordic, -63.0f, 0.0f},
        {"Nordic far below", &nordic, -90.0f, 0.0f},
        {"DIN 0 dB", &din, -9.0f, 0.85f},
        {"DIN +5 dB", &din, -4.0f, 1.0f},
        {"DIN -10 dB", &din, -19.0f, 0.55f},
        {"DIN -30 dB", &din, -39.0f, 0.2f},
        {"DIN -40 dB", &din, -49.0f, 0.1f},
        {"DIN -50 dB", &din, -59.0f, 0.05f},
        {"DIN -60 dB", &din, -69.0f, 0.0f},
        {"BBC mark 4", &bbc, -18.0f, 0.5f},
        {"BBC mark 1", &bbc, -30.0f, 0.125f},
        {"BBC mark 7", &bbc, -6.0f, 0.875f},
        {"BBC 36 dB below", &bbc, -54.0f, 0.0f},
        {"BBC mark 8", &bbc, -2.0f, 1.0f},
        {"BBC below mark 1 compressed", &bbc, -42.0f, 0.0625f}, // mark -2 compressed to 0.5
        {"EBU TEST", &ebu, -18.0f, 0.5f},
        {"EBU +12", &ebu, -6.0f, 0.875f},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        EXPECT_NEAR (row.scale->levelToPosition (withReference (-18.0f), dbfs (row.levelDbfs)), row.position, 2e-6f);
    }

    EXPECT_EQ (bbc.levelToPosition (withReference (-18.0f), 0.0f), 0.0f);
    EXPECT_EQ (nordic.levelToPosition (withReference (-18.0f), 0.0f), 0.0f);
    EXPECT_EQ (din.levelToPosition (withReference (-18.0f), 0.0f), 0.0f);
}

TEST (PeakProgrammeScales, ValueTexts)
{
    const LevelMeasurerScale_TypeI_Nordic nordic;
    const LevelMeasurerScale_TypeI_DIN din;
    const LevelMeasurerScale_TypeIIa_BBC bbc;
    const LevelMeasurerScale_TypeIIb_EBU ebu;
    const auto p = withReference (-18.0f);

    struct Row
    {
        const char* name;
        const LevelMeasurerScale* scale;
        float levelDbfs;
        const char* text;
    };
    // Levels chosen off the two-decimal steps: the +0.005 of most scales would otherwise make ties.
    const Row rows[] = {
        {"Nordic -6.333", &nordic, -24.333f, "-6.33 dB"},
        {"Nordic +3.123", &nordic, -14.877f, "+3.13 dB"},
        {"DIN -3.333 on its own scale", &din, -12.333f, "-3.33 dB"},
        {"DIN -10.234", &din, -19.234f, "-10.23 dB"},
        {"BBC mark 4.375", &bbc, -16.5f, "PPM 4.38"},
        {"BBC mark 6.125", &bbc, -9.5f, "PPM 6.13"},
        {"EBU just above TEST", &ebu, -17.99f, "+0.01 dB"},
        {"EBU -8", &ebu, -26.0f, "-8.00 dB"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        EXPECT_EQ (row.scale->getValueText (p, dbfs (row.levelDbfs)), juce::String (row.text));
    }
    EXPECT_EQ (ebu.getValueText (p, 0.0f), juce::String ("-82.00 dB"));   // -100 dB less the reference
    EXPECT_EQ (bbc.getValueText (p, 0.0f), juce::String ("PPM 0.01"));    // the scale's 0, plus 0.005
    EXPECT_TRUE (din.getValueText (p, dbfs (-9.0f)).startsWith ("+0.0")); // 0 dB on the DIN scale
}

TEST (PeakProgrammeScales, NordicMarks)
{
    const LevelMeasurerScale_TypeI_Nordic scale;
    EXPECT_EQ (scale.getNumMarks (true), 19);
    expectMarks (scale, false,
                 {{0, "+12", 1.0f, 1.0f, false},
                  {1, "", 0.7f, 54.0f / 57.0f, false},
                  {2, "+6", 1.0f, 51.0f / 57.0f, false},
                  {4, "TEST", 1.0f, 45.0f / 57.0f, false},
                  {6, "-6", 1.0f, 39.0f / 57.0f, false},
                  {18, "-42", 1.0f, 3.0f / 57.0f, false},
                  {19, "", 0.0f, 0.0f, false}});

    float start = 0, end = 0, width = 0;
    EXPECT_TRUE (scale.getNeedleFactors (start, end, width));
    EXPECT_NEAR (start, 0.8947368f, 1e-6f);
    EXPECT_EQ (end, 1.0f);
    EXPECT_FLOAT_EQ (width, 0.7f);
    EXPECT_NEAR (scale.getMidZoneStart(), 0.57894737f, 1e-6f);
    EXPECT_NEAR (scale.getPeakZoneStart(), 0.8947368f, 1e-6f);
    EXPECT_EQ (scale.getUnitName(), juce::String ("dB"));
}

TEST (PeakProgrammeScales, DinMarks)
{
    const LevelMeasurerScale_TypeI_DIN scale;
    EXPECT_EQ (scale.getNumMarks (false), 23);
    expectMarks (scale, true,
                 {{0, "+5", 1.0f, 1.0f, false},
                  {1, "", 0.7f, 0.97f, false},
                  {5, "0", 1.0f, 0.85f, false},
                  {10, "-5", 1.0f, 0.7f, false},
                  {14, "", 0.7f, 0.58f, true}, // -9: the reference level
                  {15, "-10", 1.0f, 0.55f, false},
                  {16, "-15", 1.0f, 0.4625f, false},
                  {19, "-30", 1.0f, 0.2f, false},
                  {20, "-40", 1.0f, 0.1f, false},
                  {21, "-50", 1.0f, 0.05f, false},
                  {22, "", 0.7f, 0.35750002f, true},
                  {23, "", 0.0f, 0.0f, false}});
    EXPECT_EQ (scale.getMidZoneStart(), 0.55f);
    EXPECT_EQ (scale.getPeakZoneStart(), 0.85f);
}

TEST (PeakProgrammeScales, BbcMarksRangesAndColours)
{
    const LevelMeasurerScale_TypeIIa_BBC scale;
    EXPECT_EQ (scale.getNumMarks (true), 17);
    EXPECT_EQ (scale.getNumMarks (false), 9);
    expectMarks (scale, true,
                 {{0, "", 1.0f, 0.0f, false},
                  {1, "1", 1.0f, 0.125f, false},
                  {4, "4", 1.0f, 0.5f, false},
                  {7, "7", 1.0f, 0.875f, false},
                  {8, "", 1.0f, 1.0f, false},
                  {9, "", 0.4f, 0.0625f, false},
                  {16, "", 0.4f, 0.9375f, false}});

    float range[2] = {};
    scale.getPositionRange (true, range);
    EXPECT_EQ (range[1], 0.875f); // a bar ends at mark 7
    scale.getPositionRange (false, range);
    EXPECT_EQ (range[1], 1.0f);

    SideLevelMeasurer side ("Side\nS", 0, 1);
    MonoisingLevelMeasurer mid ("Mid\nM", 0, 1, LevelMeasurer::mid);
    SingleChannelLevelMeasurer left ("L", 0), right ("R", 1);
    EXPECT_EQ (scale.getBarColour (side), LevelMeasurerScale::yellow());
    EXPECT_EQ (scale.getBarColour (mid), LevelMeasurerScale::white());
    EXPECT_EQ (scale.getBarColour (left), LevelMeasurerScale::red());
    EXPECT_EQ (scale.getBarColour (right), LevelMeasurerScale::green());
    EXPECT_GT (scale.getMidZoneStart(), 1.0f);
    EXPECT_GT (scale.getPeakZoneStart(), 1.0f);
    float a, b, c;
    EXPECT_FALSE (scale.getNeedleFactors (a, b, c));
}

TEST (PeakProgrammeScales, EbuMarkTable)
{
    const LevelMeasurerScale_TypeIIb_EBU scale;
    EXPECT_EQ (scale.getNumMarks (false), 17);
    expectMarks (scale, false,
                 {{0, "", 1.0f, 0.0f, false},
                  {1, "", 0.5f, 0.0625f, false},
                  {2, "-12", 1.0f, 0.125f, false},
                  {3, "", 0.5f, 0.1875f, false},
                  {4, "-8", 1.0f, 0.25f, false},
                  {5, "", 0.5f, 0.3125f, false},
                  {6, "-4", 1.0f, 0.375f, false},
                  {7, "", 0.5f, 0.4375f, false},
                  {8, "TEST", 1.0f, 0.5f, false},
                  {9, "", 0.5f, 0.5625f, false},
                  {10, "+4", 1.0f, 0.625f, false},
                  {11, "", 0.5f, 0.6875f, false},
                  {12, "+8", 1.0f, 0.75f, false},
                  {13, "", 0.75f, 0.78125f, false},
                  {14, "", 0.5f, 0.8125f, false},
                  {15, "+12", 1.0f, 0.875f, false},
                  {16, "", 1.0f, 1.0f, false}});

    juce::String label ("kept");
    float size = 0.0f;
    bool emphasised = false;
    EXPECT_EQ (scale.getMark (17, false, label, size, emphasised), 1.0f);
    EXPECT_EQ (label, juce::String ("kept"));
    EXPECT_EQ (size, 1.0f);
    EXPECT_NE (dynamic_cast<LevelMeasurerScale_TypeIIb_EBU*> (scale.clone().get()), nullptr);
}

TEST (PeakProgrammeScales, TypeIIFallsSixTimesFasterAtAndBelowMarkOne)
{
    const LevelMeasurerScale_TypeIIa_BBC bbc;
    const double coefficient = 0.999;
    const double markOne = static_cast<double> (std::pow (10.0f, (-18.0f - 12.0f) * 0.05f));
    const double slightlyAbove = markOne * 1.0001;

    EXPECT_DOUBLE_EQ (bbc.applyFallback (withReference (-18.0f, false), markOne, coefficient), markOne * coefficient);
    EXPECT_DOUBLE_EQ (bbc.applyFallback (withReference (-18.0f, true), markOne, coefficient),
                      markOne * (1.0 - 6.0 * (1.0 - coefficient)));
    EXPECT_DOUBLE_EQ (bbc.applyFallback (withReference (-18.0f, true), slightlyAbove, coefficient),
                      slightlyAbove * coefficient);

    // A coefficient below 5/6 (a very short fall-back at a low rate) never makes the reading negative.
    EXPECT_EQ (bbc.applyFallback (withReference (-18.0f, true), markOne * 0.5, 0.7), 0.0);
}

TEST (PeakProgrammeScales, OverThresholdIsReferencePlusOverLevel)
{
    const std::unique_ptr<LevelMeasurerScale> scales[] = {
        std::make_unique<LevelMeasurerScale_TypeI_Nordic>(), std::make_unique<LevelMeasurerScale_TypeI_DIN>(),
        std::make_unique<LevelMeasurerScale_TypeIIa_BBC>(), std::make_unique<LevelMeasurerScale_TypeIIb_EBU>()};
    auto p = withReference (-18.0f);
    p.overLevel = 9.0f;
    for (const auto& scale : scales)
        EXPECT_NEAR (scale->getOverThreshold (p), dbfs (-9.0f), 1e-6f);
}
} // namespace peakprogrammescalestest
