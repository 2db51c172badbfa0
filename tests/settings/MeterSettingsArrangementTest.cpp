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
        const char* name; ///< the name switched to; null: the display name of `to`
        MeterType to;
        int toDisplayBefore;
        bool toVerticalBefore;
        int expectedDisplay;
        bool expectedVertical;
    };
    using MT = MeterType;
    const Row rows[] = {
        // Needle displays carry over only to the two Type II PPMs, without their orientation.
        {"BBC twin needles to Type IIb", MT::TypeIIa_BBC, 10, false, nullptr, MT::TypeIIb_EBU, 80, true, 10, true},
        {"BBC twin needles to dBFS", MT::TypeIIa_BBC, 10, false, nullptr, MT::dBFS, 20, true, 70, true},
        {"upright needles to Type IIb", MT::TypeIIa_BBC, 30, true, nullptr, MT::TypeIIb_EBU, 20, false, 30, false},
        {"dBFS needles to BBC", MT::dBFS, 61, false, nullptr, MT::TypeIIa_BBC, 10, false, 61, false},
        {"needles to true peak", MT::TypeIIb_EBU, 20, false, nullptr, MT::TruePeak_ITU, 10, false, 70, false},
        {"needles to DIN", MT::TruePeak_ITU, 50, true, nullptr, MT::TypeI_DIN, 90, false, 70, false},
        // Bar displays carry over to every non-loudness type, with their orientation.
        {"upright surround bars to Nordic", MT::dBFS, 110, true, nullptr, MT::TypeI_Nordic, 70, false, 110, true},
        {"lying M/S bars to BBC", MT::TypeI_DIN, 90, false, nullptr, MT::TypeIIa_BBC, 10, true, 90, false},
        {"upright bars to true peak", MT::TypeI_Nordic, 100, true, nullptr, MT::TruePeak_ITU, 10, false, 100, true},
        // The loudness types: the mono bargraph in the orientation of the type left.
        {"DIN upright bars to EBU loudness", MT::TypeI_DIN, 70, true, nullptr, MT::Loudness_EBU, 80, false, 80, true},
        {"BBC needles to EBU loudness", MT::TypeIIa_BBC, 10, false, nullptr, MT::Loudness_EBU, 70, true, 80, false},
        {"upright dBFS needles to OP-59", MT::dBFS, 10, true, nullptr, MT::Loudness_FreeTV_OP59, 110, false, 80, true},
        {"loudness to loudness", MT::Loudness_EBU, 80, true, nullptr, MT::Loudness_A85_2009, 80, false, 80, true},
        // Leaving a loudness type: Type II keeps its display, every other type gets the stereo bars.
        {"EBU loudness upright to BBC", MT::Loudness_EBU, 80, true, nullptr, MT::TypeIIa_BBC, 20, false, 20, true},
        {"A/85 to Type IIb", MT::Loudness_A85_2013, 80, false, nullptr, MT::TypeIIb_EBU, 110, true, 110, false},
        {"A/85 upright to dBFS", MT::Loudness_A85_2009, 80, true, nullptr, MT::dBFS, 10, false, 70, true},
        {"ARIB to Nordic", MT::Loudness_ARIB_TRB32, 80, false, nullptr, MT::TypeI_Nordic, 110, true, 70, false},
        // A name that matches no type makes type 0 current, with the same carry-over.
        {"unknown name from BBC needles", MT::TypeIIa_BBC, 30, false, "no such type", MT::dBFS, 10, true, 70, true},
        {"unknown name from upright bars", MT::TypeI_DIN, 90, true, "", MT::dBFS, 10, false, 90, true},
        {"name with another case", MT::Loudness_EBU, 80, true, "iec 268-10 type i: din 45406", MT::dBFS, 10, false, 70,
         true},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        MeterSettings settings;
        settings.currentType = row.from;
        auto& previous = settings.getMeterTypeSettings (row.from);
        previous.displayType = row.fromDisplay;
        previous.isVertical = row.fromVertical;
        auto& next = settings.getMeterTypeSettings (row.to);
        next.displayType = row.toDisplayBefore;
        next.isVertical = row.toVerticalBefore;

        settings.setMeterTypeByName (row.name != nullptr ? juce::String (row.name)
                                                         : juce::String (meterTypeDisplayName (row.to)));

        EXPECT_EQ (settings.currentType, row.to);
        EXPECT_EQ (next.displayType, row.expectedDisplay);
        EXPECT_EQ (next.isVertical, row.expectedVertical);
        EXPECT_EQ (previous.displayType, row.fromDisplay) << "the record of the type left stays";
        EXPECT_EQ (previous.isVertical, row.fromVertical);
    }
}

// A tour through the types carries the display along: coming back, a type shows what the type
// before it showed, as far as it can, not what it showed when it was left.
TEST (MeterSettingsArrangement, ATourThroughTheTypesCarriesTheDisplayAlong)
{
    MeterSettings settings;
    const auto switchTo = [&settings] (MeterType type) { settings.setMeterTypeByName (meterTypeDisplayName (type)); };
    const auto& current = [&settings]() -> const MeterTypeSettings& { return settings.getCurrentMeterTypeSettings(); };

    switchTo (MeterType::TypeIIa_BBC);
    settings.getCurrentMeterTypeSettings().displayType = 30;
    switchTo (MeterType::TypeI_Nordic);
    EXPECT_EQ (current().displayType, 70) << "Nordic has no needle scale";
    settings.getCurrentMeterTypeSettings().displayType = 110;
    settings.getCurrentMeterTypeSettings().isVertical = true;
    switchTo (MeterType::TypeIIa_BBC);
    EXPECT_EQ (current().displayType, 110) << "BBC takes Nordic's bars, not its own needles";
    EXPECT_TRUE (current().isVertical);
    switchTo (MeterType::Loudness_EBU);
    EXPECT_EQ (current().displayType, 80);
    EXPECT_TRUE (current().isVertical);
    switchTo (MeterType::TypeIIb_EBU);
    EXPECT_EQ (current().displayType, 10) << "Type IIb keeps its own display after a loudness type";
    EXPECT_TRUE (current().isVertical);
}

TEST (MeterSettingsArrangement, TheSameTypeChangesNothing)
{
    MeterSettings settings;
    auto& record = settings.getCurrentMeterTypeSettings();
    record.displayType = 30;
    record.isVertical = true;
    settings.setMeterTypeByName (settings.getMeterTypeName (settings.currentType));
    EXPECT_EQ (record.displayType, 30);
    EXPECT_TRUE (record.isVertical);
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
