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

TEST (MeterSettingsArrangement, SwitchingTheTypeBringsBackTheViewTheNewTypeStores)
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
        {"needles to the other Type II, which stores bars", MeterType::TypeIIa_BBC, 10, false, MeterType::TypeIIb_EBU,
         70, false, 70, false},
        {"needles to dBFS, which stores vertical needles", MeterType::TypeIIa_BBC, 10, false, MeterType::dBFS, 10, true,
         10, true},
        {"vertical bars to Nordic, which stores horizontal bars", MeterType::dBFS, 110, true, MeterType::TypeI_Nordic,
         70, false, 70, false},
        {"DIN has no needle scale: stored needles become bars", MeterType::dBFS, 10, false, MeterType::TypeI_DIN, 30,
         true, 70, true},
        {"true peak keeps its needles", MeterType::TypeI_DIN, 90, false, MeterType::TruePeak_ITU, 10, true, 10, true},
        {"to loudness: the mono bargraph in the type's own orientation", MeterType::TypeI_DIN, 100, true,
         MeterType::Loudness_EBU, 70, false, 80, false},
        {"needles to loudness", MeterType::TypeIIa_BBC, 10, false, MeterType::Loudness_FreeTV_OP59, 110, true, 80,
         true},
        {"loudness to Type IIa, which stores a mono needle", MeterType::Loudness_EBU, 80, true, MeterType::TypeIIa_BBC,
         20, false, 20, false},
        {"loudness to dBFS, which stores needles", MeterType::Loudness_A85_2009, 80, true, MeterType::dBFS, 10, false,
         10, false},
        {"loudness to loudness", MeterType::Loudness_EBU, 80, true, MeterType::Loudness_EBU_SimpleView, 80, false, 80,
         false},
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

// A visit to another type and back leaves every type's view as the user chose it.
TEST (MeterSettingsArrangement, ATypeComesBackWithItsOwnViewAfterAVisitToAnother)
{
    MeterSettings settings;
    settings.setMeterTypeByName (meterTypeDisplayName (MeterType::TypeIIa_BBC));
    settings.getCurrentMeterTypeSettings().displayType = 30;
    settings.setMeterTypeByName (meterTypeDisplayName (MeterType::TypeI_Nordic));
    settings.getCurrentMeterTypeSettings().displayType = 110;
    settings.getCurrentMeterTypeSettings().isVertical = true;
    settings.setMeterTypeByName (meterTypeDisplayName (MeterType::Loudness_EBU));
    settings.setMeterTypeByName (meterTypeDisplayName (MeterType::TypeIIa_BBC));

    EXPECT_EQ (settings.getCurrentMeterTypeSettings().displayType, 30);
    EXPECT_FALSE (settings.getCurrentMeterTypeSettings().isVertical);
    settings.setMeterTypeByName (meterTypeDisplayName (MeterType::TypeI_Nordic));
    EXPECT_EQ (settings.getCurrentMeterTypeSettings().displayType, 110);
    EXPECT_TRUE (settings.getCurrentMeterTypeSettings().isVertical);
}

TEST (MeterSettingsArrangement, UnknownNamesSelectTypeZeroAndTheSameTypeChangesNothing)
{
    MeterSettings settings;
    settings.getCurrentMeterTypeSettings().displayType = 30;
    settings.setMeterTypeByName ("IEC 268-10 Type IIa: BBC Scale");
    EXPECT_EQ (settings.getCurrentMeterTypeSettings().displayType, 30);

    settings.setMeterTypeByName ("iec 268-10 type i: din 45406");
    EXPECT_EQ (settings.currentType, MeterType::dBFS);
    EXPECT_EQ (settings.getMeterTypeSettings (MeterType::dBFS).displayType, 10) << "dBFS keeps its own needles";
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
