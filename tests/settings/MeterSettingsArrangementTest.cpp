#include "settings/MeterSettings.h"

#include <gtest/gtest.h>

TEST (MeterSettingsArrangement, NeedleDisplaysAreArrangedInRowsAndColumns)
{
    struct Row
    {
        int displayType;
        bool isVertical, isBlock;
        int meters, rows, columns;
    };
    const Row rows[] = {
        {61, false, true, 6, 2, 3},  // block
        {61, false, true, 7, 2, 4},  // odd count: the second row is shorter
        {61, false, true, 2, 1, 2},  // no block below three displays
        {61, true, true, 2, 2, 1},   // ... then vertical applies
        {30, false, false, 2, 1, 1}, // two needles in one display
        {60, false, true, 6, 2, 2},  // three paired displays in a block
        {50, true, false, 3, 2, 1},  {10, true, false, 4, 4, 1},
        {10, false, false, 4, 1, 4}, {110, false, false, 0, 1, 0},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << row.displayType << (row.isVertical ? " vertical" : "")
                                         << (row.isBlock ? " block" : "") << ", " << row.meters << " meters");
        MeterSettings settings;
        auto& record = settings.getCurrentMeterTypeSettings();
        record.displayType = row.displayType;
        record.isVertical = row.isVertical;
        record.isBlock = row.isBlock;

        int layoutRows = -1, layoutColumns = -1;
        settings.getLayoutForCurrentType (layoutRows, layoutColumns, row.meters);
        EXPECT_EQ (layoutRows, row.rows);
        EXPECT_EQ (layoutColumns, row.columns);
    }
}

TEST (MeterSettingsArrangement, SwitchingTheTypeCarriesTheViewOverWhereTheNewTypeCanShowIt)
{
    struct Row
    {
        const char* what;
        MeterType from;
        int fromDisplay;
        bool fromVertical;
        MeterType to;
        int toDisplayBefore;
        bool toVerticalBefore;
        int expectedDisplay;
        bool expectedVertical;
    };
    const Row rows[] = {
        {"needle to the other Type II", MeterType::TypeIIa_BBC, 10, false, MeterType::TypeIIb_EBU, 70, false, 10,
         false},
        {"needle to dBFS", MeterType::TypeIIa_BBC, 10, false, MeterType::dBFS, 10, true, 70, true},
        {"vertical bar to Nordic", MeterType::dBFS, 110, true, MeterType::TypeI_Nordic, 70, false, 110, true},
        {"horizontal bar keeps orientation", MeterType::TypeI_DIN, 90, false, MeterType::TruePeak_ITU, 10, true, 90,
         false},
        {"needle to Type IIb keeps its orientation", MeterType::TypeIIa_BBC, 61, true, MeterType::TypeIIb_EBU, 10,
         false, 61, false},
        {"any type to loudness", MeterType::TypeI_DIN, 100, true, MeterType::Loudness_EBU, 70, false, 80, true},
        {"needle to loudness", MeterType::TypeIIa_BBC, 10, false, MeterType::Loudness_FreeTV_OP59, 110, true, 80,
         false},
        {"loudness to Type IIa", MeterType::Loudness_EBU, 80, true, MeterType::TypeIIa_BBC, 20, false, 20, true},
        {"loudness to dBFS", MeterType::Loudness_A85_2009, 80, true, MeterType::dBFS, 10, false, 70, true},
        {"loudness to loudness", MeterType::Loudness_EBU, 70, true, MeterType::Loudness_EBU_SimpleView, 110, false, 80,
         true},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        MeterSettings settings;
        settings.currentType = row.from;
        settings.getMeterTypeSettings (row.from).displayType = row.fromDisplay;
        settings.getMeterTypeSettings (row.from).isVertical = row.fromVertical;
        auto& next = settings.getMeterTypeSettings (row.to);
        next.displayType = row.toDisplayBefore;
        next.isVertical = row.toVerticalBefore;

        settings.setMeterTypeByName (meterTypeDisplayName (row.to));

        EXPECT_EQ (settings.currentType, row.to);
        EXPECT_EQ (next.displayType, row.expectedDisplay);
        EXPECT_EQ (next.isVertical, row.expectedVertical);
        EXPECT_EQ (settings.getMeterTypeSettings (row.from).displayType, row.fromDisplay) << "the old record stays";
    }
}

TEST (MeterSettingsArrangement, UnknownNamesSelectTypeZeroAndTheSameTypeChangesNothing)
{
    MeterSettings settings;
    settings.getCurrentMeterTypeSettings().displayType = 30;
    settings.setMeterTypeByName ("IEC 268-10 Type IIa: BBC Scale");
    EXPECT_EQ (settings.getCurrentMeterTypeSettings().displayType, 30);

    settings.setMeterTypeByName ("iec 268-10 type i: din 45406");
    EXPECT_EQ (settings.currentType, MeterType::dBFS);
    EXPECT_EQ (settings.getMeterTypeSettings (MeterType::dBFS).displayType, 70);
}

TEST (MeterSettingsArrangement, TypeNamesComeInTheOrderOfTheTypeValues)
{
    const MeterSettings settings;
    const juce::StringArray expected{"IEC 268-18 : Digital Audio (dBFS)", "IEC 268-10 Type I: Nordic N9",
                                     "IEC 268-10 Type I: DIN 45406",      "IEC 268-10 Type IIa: BBC Scale",
                                     "IEC 268-10 Type IIb: EBU Scale",    "ITU-R BS.1770-2: \"True-Peak\" Level",
                                     "EBU R 128 (2020): Loudness",        "EBU R 128 (2020): Loudness (SimpleView)",
                                     "ATSC A/85:2009 - Loudness",         "ATSC A/85:2013 - Loudness",
                                     "ITU-R BS.1770-3 - Loudness",        "ARIB TR-B32 (2013) - Loudness",
                                     "FreeTV OP-59 (2013) - Loudness"};
    EXPECT_EQ (settings.getMeterTypeNames(), expected);
}
