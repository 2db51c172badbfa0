// The display page over a processor with its real main view, standalone in a 600 x 527 parent as
// the preferences panel shows it, on the test main's X server.

#include "preferences/DisplayPage.h"
#include "display/OvnComponent.h"
#include "display/OvnDisplayViewFactory.h"
#include "engine/ChannelMeasurers.h"
#include "engine/LevelMeasurerGroup.h"
#include "settings/ChannelRouting.h"
#include "settings/ChannelRoutingPreset.h"
#include "settings/MeterSettings.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
// Builds a new entry with only its input number and label set; every other field keeps the
// ChannelDisplaySettings default. setChannelList passes the pointer straight to the list's add.
ChannelDisplaySettings* makeEntry (int channel, const juce::String& label)
{
    auto* entry = new ChannelDisplaySettings();
    entry->channelNum = channel;
    entry->label = label;
    return entry;
}

// Replaces the whole list with the given entries, in order. Negative input numbers and repeated
// inputs are kept as given, so a test can check how the page filters them. The stereo menu test
// passes input -1 and input 0 twice for this reason.
void setChannelList (SettingsList<ChannelDisplaySettings>& list,
                     const std::vector<std::pair<int, const char*>>& entries)
{
    list.clear();
    for (const auto& [channel, label] : entries)
        list.add (makeEntry (channel, label));
}

// The six 5.1 inputs 0 to 5 with their labels. The reset and font tests start from these six rows,
// and the font test adds a seventh.
const std::vector<std::pair<int, const char*>> surround51{{0, "L"},   {1, "R"},  {2, "C"},
                                                          {3, "LFE"}, {4, "Ls"}, {5, "Rs"}};

// Each test gets a new processor over the factory and an empty 600 x 527 parent. The page is held
// by pointer so that openPage can replace it after the settings change.
class DisplayPageTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // view() dereferences the dynamic_cast of getMainView without a check. The factory passed
        // here must therefore make a main view that is an OvnComponent.
        plugin = std::make_unique<OvnPlugin> (&factory, OvnPlugin::Hosting::pluginHost);
        parent.setSize (600, 527);
    }

    void TearDown() override
    {
        // The page goes first, while the processor and its view still exist. Then three rounds of
        // pending messages run, covering the messages the test posted and those their handlers
        // post, so none reaches a destroyed page.
        page.reset();
        ASSERT_TRUE (deliverPendingMessages (3)); // and what their handlers post
    }

    OvnComponent& view() { return *dynamic_cast<OvnComponent*> (plugin->getMainView()); }
    MeterSettings& settings() { return plugin->getSettings(); }
    // Returns the record of whichever meter type is current. After configure changes currentType,
    // every later record() call refers to the new type's record.
    MeterTypeSettings& record() { return settings().getCurrentMeterTypeSettings(); }

    // currentType is written first so that the three following writes land in the record of the
    // new type, not the old one.
    void configure (MeterType type, int displayType, bool vertical = false, bool block = false)
    {
        settings().currentType = type;
        record().displayType = displayType;
        record().isVertical = vertical;
        record().isBlock = block;
    }

    // The old page is destroyed before the new one is built, so at most one DisplayPage sits on
    // the view. The new page reads the settings as they stand now, so callers configure first. The
    // returned reference is valid until the next openPage or TearDown.
    DisplayPage& openPage()
    {
        page.reset();
        page = std::make_unique<DisplayPage> (view());
        page->setBounds (0, 0, 600, 527);
        parent.addAndMakeVisible (*page);
        return *page;
    }

    // Members are destroyed in reverse order: page, parent, plugin, factory. The page, which
    // refers to the plugin's main view, therefore always goes before the plugin.
    OvnDisplayViewFactory factory;
    std::unique_ptr<OvnPlugin> plugin;
    juce::Component parent;
    std::unique_ptr<DisplayPage> page;
};
} // namespace

//==============================================================================
TEST (DisplayPageIds, EncodeAndDecodeTheDisplayTypeWithItsFlags)
{
    // Expected ids for the display-type box. The needle layouts 10 to 60 keep their plain code.
    // Other codes get 1000 when neither flag is set, 2000 when vertical, and 3000 when block, with
    // block winning over vertical. For example, 61 vertical and block gives 3061, and 80 block
    // gives 3080.
    struct Case
    {
        int displayType;
        bool vertical, block;
        int id;
    };
    // The needle layouts 10 to 60 ignore both flags; 61 and the bar codes carry them.
    const Case cases[] = {
        {10, false, false, 10},  {10, true, true, 10},     {60, true, false, 60},     {61, false, false, 1061},
        {61, true, false, 2061}, {61, true, true, 3061},   {61, false, true, 3061},   {70, false, false, 1070},
        {80, false, true, 3080}, {110, true, false, 2110}, {110, false, false, 1110},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        EXPECT_EQ (DisplayPage::encodeDisplayId (c.displayType, c.vertical, c.block), c.id);
    }

    // Decoding goes the other way: the thousands digit picks the flags (1 for neither, 2 for
    // vertical, 3 for block) and the rest is the display type. So 2999 decodes to 999 vertical,
    // 3000 decodes to 0 block, and an id under 1000 clears both flags.
    struct Decoded
    {
        int id, displayType;
        bool vertical, block;
    };
    const Decoded decoded[] = {
        {10, 10, false, false},  {60, 60, false, false},    {1061, 61, false, false}, {2061, 61, true, false},
        {3061, 61, false, true}, {1070, 70, false, false},  {2080, 80, true, false},  {2999, 999, true, false},
        {3000, 0, false, true},  {1110, 110, false, false}, {2110, 110, true, false},
    };
    for (const auto& d : decoded)
    {
        SCOPED_TRACE (d.id);
        MeterTypeSettings record;
        // The record starts with both flags opposite to the expected result. Each expectation
        // below therefore shows that decodeDisplayId wrote the flag rather than leaving it as it
        // was.
        record.isVertical = ! d.vertical;
        record.isBlock = ! d.block;
        DisplayPage::decodeDisplayId (d.id, record);
        EXPECT_EQ (record.displayType, d.displayType);
        EXPECT_EQ (record.isVertical, d.vertical);
        EXPECT_EQ (record.isBlock, d.block);
    }
}

TEST_F (DisplayPageTest, ChoosingTheBlockLayoutAndThenATwinNeedleStoresAndClearsTheFlags)
{
    configure (MeterType::dBFS, 70);
    auto& p = openPage();

    // sendNotificationSync runs the page's change handler before setSelectedId returns, so the
    // record can be checked on the next line.
    p.displayTypeBox.setSelectedId (3061, juce::sendNotificationSync);
    EXPECT_EQ (record().displayType, 61);
    EXPECT_TRUE (record().isBlock);
    EXPECT_FALSE (record().isVertical);

    p.displayTypeBox.setSelectedId (2110, juce::sendNotificationSync);
    EXPECT_EQ (record().displayType, 110);
    EXPECT_TRUE (record().isVertical);

    // A needle id below 1000 clears both flags, even though the previous choice had set vertical.
    p.displayTypeBox.setSelectedId (10, juce::sendNotificationSync);
    EXPECT_EQ (record().displayType, 10);
    EXPECT_FALSE (record().isBlock);
    EXPECT_FALSE (record().isVertical);
}

// The loudness types choose their orientation in a box of their own, using the same ids: 1080 for
// horizontal, 2080 for vertical.
TEST_F (DisplayPageTest, TheLoudnessOrientationBoxChangesOnlyTheOrientation)
{
    configure (MeterType::Loudness_EBU, 80);
    auto& p = openPage();
    EXPECT_EQ (p.barOrientationBox.getSelectedId(), 1080);

    p.barOrientationBox.setSelectedId (2080, juce::sendNotificationSync);
    EXPECT_TRUE (record().isVertical);
    EXPECT_EQ (record().displayType, 80);
    EXPECT_FALSE (record().isBlock);
}

// After a switch of the meter type the page opens on the view the switch carried over: the item
// of the display carried over (or the stereo bargraph where the new type cannot show it) in the
// display-type box, and for a loudness type the orientation of the type left in the other box.
TEST_F (DisplayPageTest, AfterATypeSwitchThePageShowsTheViewCarriedOver)
{
    // Each row is one switch of the meter type, and the expected id follows the encoding of the
    // first test. For example, BBC twin needles (10) switched to dBFS expects 1070, the horizontal
    // stereo bargraph.
    struct Case
    {
        const char* what;
        MeterType from;
        int displayType;
        bool vertical;
        MeterType to;
        bool orientationBox; ///< the loudness types' box shows the choice, else the display-type box
        int selectedId;
    };
    using T = MeterType;
    const Case cases[] = {
        {"BBC single-display needles to Type IIb", T::TypeIIa_BBC, 30, false, T::TypeIIb_EBU, false, 30},
        {"BBC twin needles to dBFS", T::TypeIIa_BBC, 10, false, T::dBFS, false, 1070},
        {"upright dBFS surround bars to Nordic", T::dBFS, 110, true, T::TypeI_Nordic, false, 2110},
        {"upright M/S bars to true peak", T::TypeI_DIN, 90, true, T::TruePeak_ITU, false, 2090},
        {"upright Nordic bars to EBU loudness", T::TypeI_Nordic, 70, true, T::Loudness_EBU, true, 2080},
        {"upright A/85 to dBFS", T::Loudness_A85_2013, 80, true, T::dBFS, false, 2070},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each row starts from a new processor, so the previous row's switch cannot carry over.
        // The page of the previous row was reset before this replacement, because it referred to
        // the old processor's view.
        plugin = std::make_unique<OvnPlugin> (&factory, OvnPlugin::Hosting::pluginHost);
        configure (c.from, c.displayType, c.vertical);
        // The switch goes through the meter type's display name, as a choice by name would, and
        // the carrying over happens there. The page is only opened afterwards.
        settings().setMeterTypeByName (meterTypeDisplayName (c.to));
        ASSERT_EQ (settings().currentType, c.to);

        auto& p = openPage();
        EXPECT_EQ (p.barOrientationBox.isVisible(), c.orientationBox);
        EXPECT_EQ (p.displayTypeBox.isVisible(), ! c.orientationBox);
        EXPECT_EQ ((c.orientationBox ? p.barOrientationBox : p.displayTypeBox).getSelectedId(), c.selectedId);
        // The page goes before the next row replaces the processor. Its posted messages are
        // delivered while that processor still exists.
        page.reset();
        ASSERT_TRUE (deliverPendingMessages (3));
    }
}

//==============================================================================
TEST_F (DisplayPageTest, VisibilityFollowsMeterTypeAndDisplayType)
{
    // One row per meter type and display code. It gives the expected enabled state of the needle
    // items, the visibility of each control, and the visibility of the five swatch kinds in the
    // channel rows.
    struct Case
    {
        MeterType type;
        int displayType;
        bool needleItemsEnabled, typeBox, orientationBox, channelButtons, peaks, phase, goniometer, reset, truePeak,
            textLimits, segments, simpleView;
        // the channel rows: label, bar, mid, peak, needle swatches
        bool rowLabel, rowBar, rowMid, rowPeak, rowNeedle;
    };
    using T = MeterType;
    const Case cases[] = {
        // type              D    needle typeB orient chanB peaks phase gonio reset  TP   limit  segm simple  label  bar
        // mid    peak   needle
        {T::dBFS, 10, true, true, false, true, true, false, true, false, false, false, false, false, false, false,
         false, false, false},
        {T::dBFS, 70, true, true, false, true, false, false, true, false, false, false, false, false, false, false,
         false, false, false},
        {T::dBFS, 110, true, true, false, false, false, true, true, true, false, false, false, false, true, true, true,
         true, false},
        {T::dBFS, 61, true, true, false, false, true, true, true, true, false, false, false, false, true, false, false,
         true, true},
        {T::TypeIIa_BBC, 110, true, true, false, false, false, true, true, true, false, false, false, false, true, true,
         false, false, false},
        {T::TypeIIb_EBU, 61, true, true, false, false, true, true, true, true, false, false, false, false, true, false,
         false, false, true},
        {T::TypeI_Nordic, 70, false, true, false, true, false, false, true, false, false, false, false, false, false,
         false, false, false, false},
        {T::TypeI_DIN, 110, false, true, false, false, false, true, true, true, false, false, false, false, true, true,
         true, true, false},
        {T::TruePeak_ITU, 70, true, true, false, true, false, false, true, false, true, false, false, false, false,
         false, false, false, false},
        {T::Loudness_EBU, 80, false, false, true, false, false, false, false, false, false, true, true, false, false,
         false, false, false, false},
        {T::Loudness_EBU_SimpleView, 80, false, false, true, false, false, false, false, false, false, false, true,
         true, false, false, false, false, false},
        {T::Loudness_A85_2013, 80, false, false, true, false, false, false, false, false, false, true, true, false,
         false, false, false, false, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (static_cast<int> (c.type)) + " / " + juce::String (c.displayType));
        configure (c.type, c.displayType);
        auto& p = openPage();

        // The six needle layouts and the three 61 variants are enabled or disabled together. The
        // surround bars item 2110 stays enabled for every type.
        for (const int id : {10, 20, 30, 40, 50, 60, 1061, 2061, 3061})
            EXPECT_EQ (p.displayTypeBox.isItemEnabled (id), c.needleItemsEnabled) << id;
        EXPECT_TRUE (p.displayTypeBox.isItemEnabled (2110));
        EXPECT_EQ (p.displayTypeBox.isVisible(), c.typeBox);
        EXPECT_EQ (p.barOrientationBox.isVisible(), c.orientationBox);
        EXPECT_EQ (p.leftChannelButton->isVisible(), c.channelButtons);
        EXPECT_EQ (p.rightChannelButton->isVisible(), c.channelButtons);
        EXPECT_EQ (p.showPeaksToggle.isVisible(), c.peaks);
        EXPECT_EQ (p.showPhaseToggle.isVisible(), c.phase);
        EXPECT_EQ (p.goniometerToggle.isVisible(), c.goniometer);
        EXPECT_EQ (p.resetButton.isVisible(), c.reset);
        EXPECT_EQ (p.truePeakScaleBox.isVisible(), c.truePeak);
        EXPECT_EQ (p.loudnessRangeSlider.isVisible(), c.textLimits);
        EXPECT_EQ (p.momentaryLimitSlider.isVisible(), c.textLimits);
        EXPECT_EQ (p.segmentColourLabel.isVisible(), c.segments);
        EXPECT_EQ (p.segmentSwatches[0]->isVisible(), c.segments);
        EXPECT_EQ (p.upperLimitSlider.isVisible(), c.segments);
        EXPECT_EQ (p.unitItemBox.isVisible(), c.simpleView);
        EXPECT_EQ (p.bargraphSwitchToggle.isVisible(), c.simpleView);
        EXPECT_FALSE (p.shortTermLimitSlider.isVisible());

        // A new processor's channel list has two entries, so every row count below is two.
        ASSERT_EQ (p.getChannelRows().size(), 2); // the default list: inputs 0 and 1
        for (const auto* row : p.getChannelRows())
        {
            EXPECT_EQ (row->labelText->isVisible(), c.rowLabel);
            EXPECT_EQ (row->barColour->isVisible(), c.rowBar);
            EXPECT_EQ (row->midColour->isVisible(), c.rowMid);
            EXPECT_EQ (row->peakColour->isVisible(), c.rowPeak);
            EXPECT_EQ (row->needleColour->isVisible(), c.rowNeedle);
        }
    }
}

TEST_F (DisplayPageTest, OpeningTheLoudnessPageSwitchesTheGoniometerOff)
{
    // Opening the page over a loudness type writes the goniometer flag off in the record itself,
    // not only on screen. The goniometer's dependent controls stay hidden.
    configure (MeterType::Loudness_EBU, 80);
    record().isGoniometerEnabled = true;
    auto& p = openPage();
    EXPECT_FALSE (record().isGoniometerEnabled);
    EXPECT_FALSE (p.goniometerPlacementBox.isVisible());
    EXPECT_FALSE (p.decaySlider.isVisible());
    EXPECT_FALSE (p.correlationBox1.isVisible());
}

// The page stacks its controls 26 pixels apart. In stereo with the goniometer on, the correlation
// box takes the row below the goniometer toggle and pushes the placement box one row further, to
// +52.
TEST_F (DisplayPageTest, CorrelationBoxesStandUnderThePhaseToggleOrElseUnderTheGoniometerToggle)
{
    // Stereo with the goniometer: directly under the goniometer toggle.
    configure (MeterType::dBFS, 10);
    record().isGoniometerEnabled = true;
    {
        auto& p = openPage();
        ASSERT_TRUE (p.correlationBox1.isVisible());
        EXPECT_EQ (p.correlationBox1.getY(), p.goniometerToggle.getY() + 26);
        EXPECT_EQ (p.goniometerPlacementBox.getY(), p.goniometerToggle.getY() + 52);
        EXPECT_FALSE (p.phaseOverLevelSlider.isVisible());
    }

    // Multi-channel with the phase meter: under the phase toggle, not again under the goniometer.
    configure (MeterType::dBFS, 110);
    settings().showPhase = true;
    {
        auto& p = openPage();
        ASSERT_TRUE (p.correlationBox1.isVisible());
        EXPECT_EQ (p.correlationBox1.getY(), p.showPhaseToggle.getY() + 26);
        EXPECT_EQ (p.correlationBox2.getY(), p.showPhaseToggle.getY() + 26);
        EXPECT_TRUE (p.phaseOverTimeSlider.isVisible());
        // With the phase meter on, the correlation boxes move under the phase toggle, so the
        // placement box moves up to the first row below the goniometer toggle, +26.
        EXPECT_EQ (p.goniometerPlacementBox.getY(), p.goniometerToggle.getY() + 26);
    }
}

//==============================================================================
TEST_F (DisplayPageTest, ViewFlagWritesSetOrMaskTheirBitAndTheTruePeakWordIsWhole)
{
    // Expected flag words. The unit box owns bit 0x01, the bargraph box 0x02 and the scale box
    // 0x10; item 32 sets the bit and item 16 clears it. Clearing keeps only the low 16 bits, so
    // 0x10013 becomes 0x0012. The true-peak box replaces the whole word: 16 gives 1, 32 gives 3,
    // 48 gives 4.
    struct Case
    {
        MeterType type;
        juce::ComboBox DisplayPage::*box;
        int flagsBefore, chosenId, flagsAfter;
    };
    using T = MeterType;
    const Case cases[] = {
        {T::Loudness_EBU_SimpleView, &DisplayPage::unitItemBox, 0x13, 16, 0x12},
        {T::Loudness_EBU_SimpleView, &DisplayPage::unitItemBox, 0x12, 32, 0x13},
        {T::Loudness_EBU_SimpleView, &DisplayPage::unitItemBox, 0x10013, 16, 0x0012}, // clearing keeps 16 bits
        {T::Loudness_EBU_SimpleView, &DisplayPage::bargraphItemBox, 0x13, 16, 0x11},
        {T::Loudness_EBU_SimpleView, &DisplayPage::bargraphItemBox, 0x00, 32, 0x02},
        {T::Loudness_EBU_SimpleView, &DisplayPage::scaleItemBox, 0x13, 16, 0x03},
        {T::Loudness_EBU_SimpleView, &DisplayPage::scaleItemBox, 0x01, 32, 0x11},
        {T::TruePeak_ITU, &DisplayPage::truePeakScaleBox, 0x13, 48, 4},
        {T::TruePeak_ITU, &DisplayPage::truePeakScaleBox, 0x13, 32, 3},
        {T::TruePeak_ITU, &DisplayPage::truePeakScaleBox, 0x07, 16, 1},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String::toHexString (c.flagsBefore) + " id " + juce::String (c.chosenId));
        // True peak is shown on the stereo bargraph (70), while the simple loudness view uses 80.
        configure (c.type, c.type == T::TruePeak_ITU ? 70 : 80);
        // Start from the other item so that choosing c.chosenId is a change.
        record().LoudnessUnitDisplayItemNo = record().LoudnessBargraphDisplayItemNo =
            record().LoudnessScaleDisplayItemNo = c.chosenId == 32 ? 16 : 32;
        record().TruePeakScaleDisplayItemNo = c.chosenId == 16 ? 32 : 16;
        auto& p = openPage();
        // The flags are written after the page has opened. The handler therefore starts from
        // exactly c.flagsBefore, whatever the page wrote while opening.
        record().additionalViewFlags = c.flagsBefore;

        (p.*c.box).setSelectedId (c.chosenId, juce::sendNotificationSync);
        EXPECT_EQ (record().additionalViewFlags, c.flagsAfter);
    }

    // The last row chose 16 in the true-peak box, so the box also stores its item number, not only
    // the flag word.
    EXPECT_EQ (record().TruePeakScaleDisplayItemNo, 16);
    configure (MeterType::Loudness_EBU_SimpleView, 80);
    auto& p = openPage();
    // Each box writes its own item-number field, independent of the other two.
    p.unitItemBox.setSelectedId (16, juce::sendNotificationSync);
    p.scaleItemBox.setSelectedId (32, juce::sendNotificationSync);
    p.bargraphItemBox.setSelectedId (32, juce::sendNotificationSync);
    EXPECT_EQ (record().LoudnessUnitDisplayItemNo, 16);
    EXPECT_EQ (record().LoudnessScaleDisplayItemNo, 32);
    EXPECT_EQ (record().LoudnessBargraphDisplayItemNo, 32);
}

TEST_F (DisplayPageTest, TogglesAndSlidersWriteTheirSettings)
{
    configure (MeterType::dBFS, 110);
    settings().showPhase = true;
    auto& p = openPage();

    p.showPhaseToggle.setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE (settings().showPhase);
    EXPECT_FALSE (p.phaseOverLevelSlider.isVisible());
    p.showPhaseToggle.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (settings().showPhase);

    // The phase-over-time value is stored as a whole number of 370.
    p.phaseOverTimeSlider.setValue (370.0, juce::sendNotificationSync);
    EXPECT_EQ (record().phaseOverTime, 370);
    p.phaseOverLevelSlider.setValue (-0.75, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (record().phaseOverLevel, -0.75f);
    p.goniometerToggle.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (record().isGoniometerEnabled);
    p.decaySlider.setValue (0.3, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (record().goniometerDecay, 0.3f);
    p.goniometerPlacementBox.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (record().goniometerPlacement, 1);

    // The second page is opened over a loudness type, which shows the range and limit sliders
    // instead of the phase controls.
    configure (MeterType::Loudness_EBU, 80);
    auto& q = openPage();
    q.loudnessRangeSlider.setValue (12.3, juce::sendNotificationSync);
    EXPECT_EQ (settings().loudnessRangeLimit, static_cast<double> (12.3f)); // kept at single precision
    q.upperLimitSlider.setValue (2.5, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (record().RangeUpperLimitValue, 2.5f);
    q.lowerLimitSlider.setValue (-3.25, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (record().RangeLowerLimitValue, -3.25f);
}

//==============================================================================
TEST_F (DisplayPageTest, CorrelationListsLeaveOutPhaseMeasurersAndEmptyNames)
{
    // phaseChan1 and phaseChan2 are swapped from their usual order, so the test shows that the
    // boxes follow the settings and not list order.
    configure (MeterType::dBFS, 10);
    record().isGoniometerEnabled = true;
    settings().phaseChan1 = 1;
    settings().phaseChan2 = 0;

    // These measurers are installed in the view's group before the page opens, so the page builds
    // its lists from them. The phase measurer is absent from getCorrelationNames. The unnamed
    // measurer keeps an empty name there, but the boxes leave it out.
    juce::Array<LevelMeasurer*> measurers{new SingleChannelLevelMeasurer ("L", 0), new PhaseMeasurer (0, 1),
                                          new SingleChannelLevelMeasurer ("", 1),
                                          new SingleChannelLevelMeasurer ("C", 2)};
    view().getGroup().swapMeasurers (measurers);
    auto& p = openPage();

    EXPECT_EQ (p.getCorrelationNames(), juce::StringArray ({"L", "", "C"}));
    for (auto* box : {&p.correlationBox1, &p.correlationBox2})
    {
        ASSERT_EQ (box->getNumItems(), 2);
        EXPECT_EQ (box->getItemText (0), "L");
        // Item ids are 1-based positions in getCorrelationNames. "L" is first, so id 1; "C" is
        // third, so id 3, even though it is only the second item in the box.
        EXPECT_EQ (box->getItemId (0), 1);
        EXPECT_EQ (box->getItemText (1), "C");
        EXPECT_EQ (box->getItemId (1), 3); // the id of its place in the full list
    }
    // phaseChan1 = 1 counts positions within the box. The second item of the box is "C", and
    // phaseChan2 = 0 selects "L".
    EXPECT_EQ (p.correlationBox1.getText(), "C"); // phaseChan1 is an item position
    EXPECT_EQ (p.correlationBox2.getText(), "L");

    // Choosing "C" (id 3) stores its box position 1, not its id.
    p.correlationBox2.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (settings().phaseChan2, 1);
}

TEST_F (DisplayPageTest, TheConfigurableViewsSwitchesShowOnThePageWithinTheFollowUp)
{
    configure (MeterType::Loudness_EBU, 80);
    // A page over the plain loudness meter starts no timer; only the simple view follows the
    // meter's switches.
    EXPECT_FALSE (openPage().isTimerRunning());

    configure (MeterType::Loudness_EBU_SimpleView, 80);
    record().LoudnessUnitDisplayItemNo = 16;
    record().LoudnessBargraphDisplayItemNo = 16;
    record().LoudnessScaleDisplayItemNo = 16;
    auto& p = openPage();
    EXPECT_TRUE (p.isTimerRunning());
    EXPECT_EQ (p.unitItemBox.getSelectedId(), 16);

    // The switches on the meter itself write the record, item numbers and view flags together (a
    // rebuild of the meters restores the switches from the flags); the page follows without being
    // told.
    record().LoudnessUnitDisplayItemNo = 32;
    record().LoudnessBargraphDisplayItemNo = 32;
    record().LoudnessScaleDisplayItemNo = 32;
    // These bits are the unit, bargraph and scale bits of the flags test, each set as item 32 sets
    // it.
    record().additionalViewFlags |= 0x01 | 0x02 | 0x10;
    view().updateSettings(); // a rebuild in between, as any settings change may cause
    // The page is not notified. Its timer must pick up the new item numbers, so the test pumps
    // messages until all three boxes show 32.
    EXPECT_TRUE (pumpUntil (
        [&p]
        {
            return p.unitItemBox.getSelectedId() == 32 && p.bargraphItemBox.getSelectedId() == 32 &&
                   p.scaleItemBox.getSelectedId() == 32;
        }));
}

//==============================================================================
TEST_F (DisplayPageTest, StereoChannelMenuOffersEachInputOnceAndStoresTheChoice)
{
    configure (MeterType::dBFS, 10);
    // The list contains an unused input (-1), a repeated input 0 and an input 2. chan2 = 7 is an
    // input with no entry in the list.
    setChannelList (settings().channelDisplays, {{0, "Left"}, {-1, "unused"}, {2, "Centre"}, {0, "again"}});
    settings().chan1 = 0;
    settings().chan2 = 7;
    auto& p = openPage();

    std::vector<int> channels;
    // createMenu fills the vector that maps menu items to inputs; applyMenuResult needs the same
    // vector to turn a result back into an input.
    const auto menu = p.leftChannelButton->createMenu (channels);
    std::vector<std::pair<int, juce::String>> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (! it.getItem().isSeparator)
            items.emplace_back (it.getItem().itemID, it.getItem().text);
    const std::vector<std::pair<int, juce::String>> expected{{1, "<none>"}, {2, "Left"}, {3, "Centre"}};
    EXPECT_EQ (items, expected);

    EXPECT_EQ (p.leftChannelButton->getChannelText(), "Left");
    EXPECT_EQ (p.rightChannelButton->getChannelText(), "<none>");

    struct Case
    {
        bool right;
        int result, chan1, chan2;
    };
    // Results follow the numbering above. 0 is a dismissed menu, and 9 is past the last item;
    // neither writes a setting.
    const Case cases[] = {
        {false, 3, 2, 7},  // the second channel: input 2
        {true, 2, 2, 0},   // the first: input 0
        {false, 0, 2, 0},  // dismissed: nothing
        {true, 1, 2, -1},  // "<none>"
        {false, 9, 2, -1}, // an item the menu does not have: nothing
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.result);
        auto& button = c.right ? *p.rightChannelButton : *p.leftChannelButton;
        // The menu is built again for each case, so forItem maps the ids of the menu as it would
        // be shown now.
        std::vector<int> forItem;
        button.createMenu (forItem);
        button.applyMenuResult (c.result, forItem);
        EXPECT_EQ (settings().chan1, c.chan1);
        EXPECT_EQ (settings().chan2, c.chan2);
    }
    EXPECT_EQ (p.leftChannelButton->getChannelText(), "Centre");
}

TEST (DisplayPageColours, TheMenuOffersTenColoursWithGreenBrightened)
{
    const auto& colours = DisplayPage::ChannelColourComp::menuColours;
    // Entry 6 is web green brightened by 0.3, which gives 0xFF3A9D3A in the table below.
    EXPECT_EQ (colours[6], juce::Colour (0xFF008000).brighter (0.3f).getARGB());
    const std::uint32_t expected[] = {0xFFFF0000, 0xFF33FF33, 0xFFFFFF00, 0xFFFFA500, 0xFF8ECACA,
                                      0xFF0000FF, 0xFF3A9D3A, 0xFFEE82EE, 0xFFFFC0CB, 0xFFFFFFFF};
    for (size_t i = 0; i < colours.size(); ++i)
        EXPECT_EQ (colours[i], expected[i]) << i;
}

TEST_F (DisplayPageTest, ColourChoicesWriteThroughTheCustomRoutingOnlyWhenItIsInUse)
{
    // The two rows commit the same routing and differ only in the preset name the settings hold.
    const auto customName = juce::String (ChannelRoutingPreset::getDisplayName (customChannelRoutingPreset));
    const auto stereoName = juce::String (ChannelRoutingPreset::getDisplayName (createStereoPreset()));

    for (const bool custom : {true, false})
    {
        SCOPED_TRACE (custom ? "custom" : "stereo");
        configure (MeterType::dBFS, 110);
        settings().resetChannelDisplayList();
        commitChannelRouting (settings());
        settings().channelRoutingPresetName = custom ? customName : stereoName;
        auto& p = openPage();

        auto* swatch = p.getChannelRows()[1]->peakColour;
        EXPECT_EQ (swatch->getChannelIndex(), 1);
        // Menu results are 1-based, so 7 picks menu colour 6, 0xFF3A9D3A. It is written to entry 1
        // only; entry 0 keeps the default.
        swatch->applyMenuResult (7);
        EXPECT_EQ (settings().channelDisplays[1]->peakCol, 0xFF3A9D3A);
        // The custom configuration's copy changes only while the custom preset is the one in use.
        EXPECT_EQ (settings().customConfiguration.channelDisplays[1]->peakCol,
                   custom ? 0xFF3A9D3Au : ChannelDisplaySettings::defaultPeakColour);
        EXPECT_EQ (settings().channelDisplays[0]->peakCol, ChannelDisplaySettings::defaultPeakColour);

        // Dismissed: nothing changes.
        swatch->applyMenuResult (0);
        // A result of 0 leaves the colour chosen just before unchanged.
        EXPECT_EQ (*swatch->findColour(), 0xFF3A9D3A);
    }
}

TEST_F (DisplayPageTest, SegmentSwatchesEditTheLoudnessColoursOfTheirView)
{
    for (const auto type : {MeterType::Loudness_EBU, MeterType::Loudness_EBU_SimpleView})
    {
        // The plain loudness view edits colour entry 0 and the simple view edits entry 1.
        const int entry = type == MeterType::Loudness_EBU_SimpleView ? 1 : 0;
        SCOPED_TRACE (entry);
        configure (type, 80);
        settings().resetLoudnessColours();
        auto& p = openPage();
        ASSERT_EQ (p.segmentSwatches.size(), 3);

        // Result 2 gives menu colour 1 (0xFF33FF33) to the first swatch's bar colour, and result 6
        // gives menu colour 5 (0xFF0000FF) to the third swatch's peak colour. The middle colour
        // and the other view's entry stay at their defaults.
        p.segmentSwatches[0]->applyMenuResult (2);
        p.segmentSwatches[2]->applyMenuResult (6);
        EXPECT_EQ (settings().loudnessColours[entry]->barCol, 0xFF33FF33);
        EXPECT_EQ (settings().loudnessColours[entry]->peakCol, 0xFF0000FF);
        EXPECT_EQ (settings().loudnessColours[entry]->midCol, MeterSettings::loudnessBarColour);
        EXPECT_EQ (settings().loudnessColours[1 - entry]->barCol, MeterSettings::loudnessBarColour);
    }
}

TEST_F (DisplayPageTest, ASwatchWithoutAnEntryDrawsRedAndIgnoresTheChoice)
{
    // The first swatch points past the two entries of the default list. The second uses a kind the
    // page does not handle. Neither finds a colour to edit.
    DisplayPage::ChannelColourComp swatch (view(), 40, 1, 1);
    DisplayPage::ChannelColourComp unknownKind (view(), 0, 9, 1);
    EXPECT_EQ (swatch.findColour(), nullptr);
    EXPECT_EQ (unknownKind.findColour(), nullptr);
    // A choice applied to a swatch without a colour changes nothing; it neither adds an entry nor
    // throws.
    swatch.applyMenuResult (3);

    swatch.setSize (20, 10);
    const auto image = swatch.createComponentSnapshot (swatch.getLocalBounds());
    // Without a colour the swatch paints red; the pixel at its centre shows this.
    EXPECT_EQ (image.getPixelAt (10, 5).getARGB(), 0xFFFF0000u);
}

//==============================================================================
TEST_F (DisplayPageTest, ResetRestoresTheDefaultListAndKeepsTheRows)
{
    configure (MeterType::dBFS, 110);
    setChannelList (settings().channelDisplays, surround51);
    settings().channelDisplays[0]->barCol = 0xFF0000FF;
    settings().showPhase = false;
    settings().phaseChan1 = 3;
    settings().phaseChan2 = 4;
    auto& p = openPage();
    // Six rows, one per entry of the 5.1 list.
    ASSERT_EQ (p.getChannelRows().size(), 6);

    // The reset handler is called directly with the button off, without a click going through the
    // button.
    p.resetButton.setToggleState (false, juce::dontSendNotification);
    p.buttonClicked (&p.resetButton);

    // The rows are kept at six even though the list grows to its default of ten entries. Their
    // labels and colours are read from the new entries.
    EXPECT_EQ (p.getChannelRows().size(), 6);
    EXPECT_EQ (p.getChannelRows()[0]->labelText->getText(), settings().channelDisplays[0]->label);
    EXPECT_EQ (p.getChannelRows()[1]->labelText->getText(), settings().channelDisplays[1]->label);
    EXPECT_EQ (settings().channelDisplays.size(), 10);
    EXPECT_EQ (*p.getChannelRows()[0]->barColour->findColour(), ChannelDisplaySettings::defaultBarColour);
    EXPECT_TRUE (settings().showPhase);
    EXPECT_EQ (settings().phaseChan1, 0);
    EXPECT_EQ (settings().phaseChan2, 1);
    EXPECT_EQ (settings().loudnessColours.size(), 2);
}

TEST_F (DisplayPageTest, SevenRowsOrMoreUseTheSmallLabelFont)
{
    for (const int rows : {6, 7})
    {
        SCOPED_TRACE (rows);
        configure (MeterType::dBFS, 110);
        std::vector<std::pair<int, const char*>> entries (surround51);
        if (rows == 7)
            entries.emplace_back (6, "Cs");
        setChannelList (settings().channelDisplays, entries);
        auto& p = openPage();
        ASSERT_EQ (p.getChannelRows().size(), rows);
        // The default height is taken from a new juce::Label, so the check follows whatever font
        // the Label class defaults to.
        const auto defaultHeight = juce::Label().getFont().getHeight();
        // Six rows keep the label's default font; seven or more switch to 11 points.
        EXPECT_FLOAT_EQ (p.getChannelRows()[0]->labelText->getFont().getHeight(), rows >= 7 ? 11.0f : defaultHeight);
    }
}

//==============================================================================
TEST_F (DisplayPageTest, ChangingFromBarsToNeedlesRebuildsTheMainViewOnce)
{
    configure (MeterType::dBFS, 70);
    // The view is rebuilt as bars before the page opens, and the rebuild's messages are delivered,
    // so later pointer changes come only from the page.
    view().updateSettings();
    auto& p = openPage();
    ASSERT_TRUE (deliverPendingMessages (3)); // and what their handlers post
    if (view().getBarMeter() == nullptr)
        GTEST_SKIP() << "this build's main view builds no meters";
    // The first measurer's address marks the view's current build: a rebuild replaces it with a
    // new object.
    auto* before = view().getGroup().getMeasurer (0);
    ASSERT_NE (before, nullptr);

    p.displayTypeBox.setSelectedId (10, juce::sendNotificationSync);
    auto* rebuilt = view().getGroup().getMeasurer (0);
    EXPECT_NE (rebuilt, before);
    EXPECT_NE (view().getNeedleMeter(), nullptr);
    EXPECT_EQ (view().getBarMeter(), nullptr);

    // Nothing the page posted rebuilds the view a second time.
    ASSERT_TRUE (deliverPendingMessages (3)); // and what their handlers post
    // The same measurer after all pending messages have been delivered shows that the view was
    // rebuilt only once.
    EXPECT_EQ (view().getGroup().getMeasurer (0), rebuilt);
    EXPECT_EQ (record().displayType, 10);
}
