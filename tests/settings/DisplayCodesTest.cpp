// The view codes: the numbers settings files store, and what each display code builds.
#include "settings/DisplayCodes.h"

#include <gtest/gtest.h>

TEST (DisplayCodes, EachDisplayCodeBuildsItsMeasurersAndView)
{
    struct Row
    {
        std::int32_t code;
        int measurerSet;
        bool bargraph, multiChannel, twoNeedles;
    };
    // The stored numbers are written out: a settings file from any version must keep its meaning.
    const Row rows[] = {
        {10, MeasurerSet::leftRight, false, false, false},
        {20, MeasurerSet::monoSum, false, false, false},
        {30, MeasurerSet::leftRight, false, false, true},
        {40, MeasurerSet::midSide, false, false, false},
        {50, MeasurerSet::midSide, false, false, true},
        {60, MeasurerSet::leftRightMidSide, false, false, true},
        {61, MeasurerSet::leftRight, false, true, false},
        {70, MeasurerSet::leftRight, true, false, false},
        {80, MeasurerSet::monoSum, true, false, false},
        {90, MeasurerSet::midSide, true, false, false},
        {100, MeasurerSet::leftRightMidSide, true, false, false},
        {110, MeasurerSet::leftRight, true, true, false},
        {65, MeasurerSet::leftRight, true, false, false}, // no such code: a plain stereo bar view
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.code);
        EXPECT_EQ (MeasurerSet::forDisplayType (row.code), row.measurerSet);
        EXPECT_EQ (DisplayType::isBargraph (row.code), row.bargraph);
        EXPECT_EQ (DisplayType::isMultiChannel (row.code), row.multiChannel);
        EXPECT_EQ (DisplayType::hasTwoNeedlesPerDisplay (row.code), row.twoNeedles);
    }

    EXPECT_EQ (DisplayType::monoBargraph, 80);
    EXPECT_EQ (DisplayType::multiChannelBargraph, 110);
    EXPECT_EQ (GoniometerPlacement::below, 1);
    EXPECT_EQ (GoniometerPlacement::right, 2);
    EXPECT_EQ (TruePeakScaleItem::from60, 48);
    EXPECT_EQ (LoudnessItem::wideScale, 32);
}

TEST (DisplayCodes, BarLayoutFollowsTheViewAndTheMeterType)
{
    struct Row
    {
        bool multiChannel, showPhase;
        MeterType type;
        int layout;
    };
    const Row rows[] = {
        {true, true, MeterType::dBFS, 4},         {true, false, MeterType::TypeIIa_BBC, 2},
        {false, true, MeterType::TypeIIa_BBC, 3}, {false, false, MeterType::TypeIIb_EBU, 3},
        {false, false, MeterType::TypeI_DIN, 1},  {false, true, MeterType::Loudness_EBU, 1},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (static_cast<int> (row.type));
        EXPECT_EQ (BarLayout::forView (row.multiChannel, row.showPhase, row.type), row.layout);
    }
    EXPECT_EQ (BarLayout::pairs, 1);
    EXPECT_EQ (BarLayout::multiChannelPhase, 4);
}
