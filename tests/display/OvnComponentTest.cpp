// The main view in a window: which meter view a display code builds, the measurers of each
// routing, the ballistics handed to them, the layout of meters, goniometer and buttons, and the
// notices (internal error, file processing), driven through a processor built with the display's
// view factory.

#include "display/GoniometerComponent.h"
#include "display/MainViewOverlays.h"
#include "display/MeterNotice.h"
#include "display/OvnBarMeter.h"
#include "display/OvnNeedleMeter.h"
#include "display/PreferencesOpener.h"
#include "engine/ChannelMeasurers.h"
#include "engine/LoudnessLevelMeasurer.h"
#include "support/MainViewFixture.h"
#include "support/MessageLoop.h"
#include "support/NeedsDisplay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace ovncomponenttest
{

using namespace mainviewtest;

namespace
{
/** Channels a measurer reads, for comparing a built set with the expected one. */
std::vector<int> channelsOf (const LevelMeasurer& m)
{
    // Tries each known measurer kind in turn, and the first cast that succeeds gives the list.
    // Single-channel measurers give one channel; the three pair kinds give channel A, then channel
    // B, so an expected {0, 3} means A is 0 and B is 3.
    if (const auto* single = dynamic_cast<const SingleChannelLevelMeasurer*> (&m))
        return {single->getChannel()};
    if (const auto* phase = dynamic_cast<const PhaseMeasurer*> (&m))
        return {phase->getChannelA(), phase->getChannelB()};
    if (const auto* mono = dynamic_cast<const MonoisingLevelMeasurer*> (&m))
        return {mono->getChannelA(), mono->getChannelB()};
    if (const auto* side = dynamic_cast<const SideLevelMeasurer*> (&m))
        return {side->getChannelA(), side->getChannelB()};
    // Any other kind reads as an empty list, so a table row expecting channels for it cannot
    // match.
    return {};
}

/** Follows measurers and counts how often each is deleted. */
struct DeletionCounter : LevelMeasurerListener
{
    // Takes a snapshot of the group's measurers at construction. Only the measurers present then
    // are followed, so measurers that a later rebuild creates are neither watched nor counted.
    explicit DeletionCounter (LevelMeasurerGroup& group)
    {
        for (int i = 0; i < group.getNumMeasurers(); ++i)
        {
            followed.push_back (group.getMeasurer (i));
            followed.back()->addListener (this);
        }
    }
    // Unregisters only from the measurers still alive. A deleted measurer's entry was nulled in
    // levelMeasurerDeleted, so it is never touched here.
    ~DeletionCounter() override
    {
        for (auto* m : followed)
            if (m != nullptr)
                m->removeListener (this);
    }
    void levelMeasurerChanged (LevelMeasurer*) override {}
    // Each deletion of a followed measurer adds one and nulls its entry, so the destructor skips
    // it. After a rebuild that replaces a two-measurer group, deletions reads 2.
    void levelMeasurerDeleted (LevelMeasurer* m) override
    {
        ++deletions;
        for (auto*& f : followed)
            if (f == m)
                f = nullptr;
    }
    // Same order as the group at construction; an entry becomes nullptr once its measurer is
    // deleted.
    std::vector<LevelMeasurer*> followed;
    int deletions = 0;
};

/** A measurer whose processing fails, as a fault in the metering would. */
class FailingMeasurer : public LevelMeasurer
{
public:
    // An even-channel measurer named "F"; its kind and name matter only so that it can sit in a
    // group like any other measurer.
    FailingMeasurer() : LevelMeasurer ("F", evenChannel) {}
    // Throws on every block. The processor still returns from processBlock and records the
    // failure, which the internal-error notice test reads through hasProcessingFailed.
    void process (const juce::AudioBuffer<float>&, int, int, juce::uint32) override
    {
        throw std::runtime_error ("metering failed");
    }
    void prepare() override {}
};
} // namespace

//==============================================================================
TEST (MainViewRebuild, DisplayCodesReplaceOrKeepTheMeterView)
{
    SKIP_WITHOUT_DISPLAY();
    // Starts with a two-display needle view (display code 10), then walks through codes that keep
    // the needle view, swap it for bars, keep the bars, and swap back. Pointer equality shows
    // whether a view was reused or rebuilt.
    MainView mv ([] (MeterSettings& s) { useMeter (s, MeterType::TypeI_Nordic, 10); });
    auto& view = mv.view();
    ASSERT_NE (view.getNeedleMeter(), nullptr);
    EXPECT_EQ (view.getBarMeter(), nullptr);
    auto* needles = view.getNeedleMeter();
    EXPECT_EQ (needles->getGridRows(), 1);
    EXPECT_EQ (needles->getGridColumns(), 2); // a display each for L and R

    // 10 -> 30: the same needle view, now one display with two needles.
    mv.record().displayType = 30;
    // updateSettings applies the record just changed. The needle view pointer stays the same, so
    // only its grid is rearranged, here from 1 x 2 to 1 x 1.
    view.updateSettings();
    EXPECT_EQ (view.getNeedleMeter(), needles);
    EXPECT_EQ (view.getBarMeter(), nullptr);
    EXPECT_EQ (needles->getGridRows(), 1);
    EXPECT_EQ (needles->getGridColumns(), 1);

    // 30 -> 70: the needle view goes, a bar view comes.
    mv.record().displayType = 70;
    // Going from a needle code to a bar code destroys the needle view, so getNeedleMeter gives
    // nullptr, and a bar view is created in its place.
    view.updateSettings();
    EXPECT_EQ (view.getNeedleMeter(), nullptr);
    ASSERT_NE (view.getBarMeter(), nullptr);
    auto* bars = view.getBarMeter();
    // The new bar view draws from the same measurer group the processor fills, not from a group of
    // its own.
    EXPECT_EQ (bars->getMeasurerGroup(), &mv.group());
    EXPECT_TRUE (view.isParentOf (bars));

    // 70 -> 110: still bars (the same view).
    mv.record().displayType = 110;
    view.updateSettings();
    // Code 110 keeps the bar view that code 70 built; the pointer is unchanged.
    EXPECT_EQ (view.getBarMeter(), bars);

    // 110 -> 10: needles again.
    mv.record().displayType = 10;
    view.updateSettings();
    EXPECT_EQ (view.getBarMeter(), nullptr);
    ASSERT_NE (view.getNeedleMeter(), nullptr);
    // The rebuilt needle view is a fresh child of the view, added the same way the bar view was.
    EXPECT_TRUE (view.isParentOf (view.getNeedleMeter()));
}

TEST (MainViewRebuild, MeasurersLayoutAndGoniometerChannelsFollowTypeAndRouting)
{
    SKIP_WITHOUT_DISPLAY();
    // One row per configuration. Every row is built from scratch and checks the measurer kinds and
    // channels, the bar layout mode or needle view, and the goniometer's channels.
    struct Row
    {
        const char* what;
        MeterType type;
        int displayType;
        std::initializer_list<int> routing; // empty: the default
        bool showPhase, goniometer;
        int phaseA, phaseB;
        std::vector<std::vector<int>> channels; // per measurer
        int barLayout;                          // 0: needle view
        int goniometerLeft, goniometerRight;
    };
    // Worked example, "multi-channel with phase": routing {0, 1, -1, 3} skips the -1 entry, giving
    // measurers on 0, 1 and 3. Phase positions 0 and 2 index the routing list, giving channels 0
    // and 3. In "phase position past the list", position 1 of {4, 5} is channel 5 and position 7
    // gives -1. With the goniometer enabled, that pair becomes its channels (5, -1); with it off,
    // the goniometer stays on 0 and 1.
    const Row rows[] = {
        {"true peak, stereo bars", MeterType::TruePeak_ITU, 70, {}, true, false, 0, 1, {{0}, {1}}, 1, 0, 1},
        {"BBC, stereo bars", MeterType::TypeIIa_BBC, 70, {}, true, false, 0, 1, {{0}, {1}}, 3, 0, 1},
        {"EBU, stereo + M/S bars",
         MeterType::TypeIIb_EBU,
         100,
         {},
         true,
         false,
         0,
         1,
         {{0}, {1}, {0, 1}, {0, 1}},
         3,
         0,
         1},
        {"multi-channel with phase",
         MeterType::dBFS,
         110,
         {0, 1, -1, 3},
         true,
         false,
         0,
         2,
         {{0}, {1}, {3}, {0, 3}},
         4,
         0,
         1},
        {"multi-channel, no phase", MeterType::dBFS, 110, {0, 1, -1, 3}, false, false, 0, 2, {{0}, {1}, {3}}, 2, 0, 1},
        {"multi-channel, goniometer on the phase pair",
         MeterType::dBFS,
         110,
         {0, 1, -1, 3},
         false,
         true,
         0,
         2,
         {{0}, {1}, {3}},
         2,
         0,
         3},
        {"phase position past the list", MeterType::dBFS, 110, {4, 5}, true, true, 1, 7, {{4}, {5}, {5, -1}}, 4, 5, -1},
        {"nothing routed", MeterType::dBFS, 61, {-1, -1}, false, false, 0, 1, {}, 0, 0, 1},
        {"mono needle", MeterType::TypeI_DIN, 20, {}, true, false, 0, 1, {{0, 1}}, 0, 0, 1},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        MainView mv (
            [&row] (MeterSettings& s)
            {
                useMeter (s, row.type, row.displayType);
                // An empty routing keeps whatever routing useMeter left in the settings.
                if (row.routing.size() > 0)
                    routeChannels (s, row.routing);
                s.showPhase = row.showPhase;
                s.phaseChan1 = row.phaseA;
                s.phaseChan2 = row.phaseB;
                // The goniometer flag lives in the per-type record, so it must be set after
                // useMeter has chosen the type.
                s.getCurrentMeterTypeSettings().isGoniometerEnabled = row.goniometer;
            });

        auto& group = mv.group();
        EXPECT_EQ (group.meterType, static_cast<int> (row.type));
        // ASSERT rather than EXPECT: the loop below indexes row.channels by measurer position, so
        // a count mismatch must stop the row first.
        ASSERT_EQ (group.getNumMeasurers(), static_cast<int> (row.channels.size()));
        for (int i = 0; i < group.getNumMeasurers(); ++i)
            EXPECT_EQ (channelsOf (*group.getMeasurer (i)), row.channels[static_cast<std::size_t> (i)]) << i;

        // barLayout 0 in a row stands for the needle view, so the other branch checks only that
        // one exists.
        if (row.barLayout > 0)
        {
            ASSERT_NE (mv.view().getBarMeter(), nullptr);
            EXPECT_EQ (mv.view().getBarMeter()->getBarLayoutMode(), row.barLayout);
        }
        else
        {
            EXPECT_NE (mv.view().getNeedleMeter(), nullptr);
        }
        // Checked in every row, also where the goniometer is disabled: the goniometer measurer
        // exists in the group regardless of the setting.
        EXPECT_EQ (group.getGoniometer()->leftChannel.get(), row.goniometerLeft);
        EXPECT_EQ (group.getGoniometer()->rightChannel.get(), row.goniometerRight);
    }
}

TEST (MainViewRebuild, MultiChannelMetersTakeTheirChannelsLabelsAndColours)
{
    SKIP_WITHOUT_DISPLAY();
    MainView mv (
        [] (MeterSettings& s)
        {
            useMeter (s, MeterType::dBFS, 110);
            // Routing {2, -1, 5} gives two measurers, on channels 2 and 5. The second one takes
            // its label and colours from channelDisplays[2], its position in the routing list, not
            // channel 2, which belongs to the first measurer.
            routeChannels (s, {2, -1, 5});
            s.channelDisplays[2]->label = "Ls";
            s.channelDisplays[2]->barCol = 0xff102030;
            s.channelDisplays[2]->midCol = 0xff405060;
            s.channelDisplays[2]->peakCol = 0xff708090;
            // A zero needle colour is set to check that it reaches the measurer unchanged, as 0,
            // rather than being replaced.
            s.channelDisplays[2]->needleCol = 0x00000000;
            s.showPhase = false;
        });
    auto& group = mv.group();
    ASSERT_EQ (group.getNumMeasurers(), 2);
    const auto& second = *group.getMeasurer (1);
    EXPECT_EQ (second.getName(), "Ls");
    // Kind follows the channel's parity: channel 5 gives oddChannel and channel 2 gives
    // evenChannel.
    EXPECT_EQ (second.getKind(), LevelMeasurer::oddChannel); // channel 5
    EXPECT_EQ (group.getMeasurer (0)->getKind(), LevelMeasurer::evenChannel);
    EXPECT_EQ (second.barColour, 0xff102030u);
    EXPECT_EQ (second.midColour, 0xff405060u);
    EXPECT_EQ (second.peakColour, 0xff708090u);
    EXPECT_EQ (second.needleColour, 0u);
}

TEST (MainViewRebuild, LoudnessMeasurerCoversChannelsUpToTheHighestRoutedOne)
{
    SKIP_WITHOUT_DISPLAY();
    struct Row
    {
        std::initializer_list<int> routing;
        int expectedChannels;
    };
    // Worked example: in {0, 1, -1, -1, 4, ...} the highest routed entry is 4, so the measurer
    // covers 5 channels. With nothing routed it still covers 1. In the twelve-entry list only
    // entries up to 9 count, giving 10.
    const Row rows[] = {
        {{0, 1, -1, -1, 4, -1, -1, -1, -1, -1}, 5},
        {{0, -1, -1, -1, -1, -1, -1, -1, -1, -1}, 1},
        {{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1}, 1}, // entry 0 is not examined
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 10},  // entries past 9 do not count
        {{0, 1, 2}, 3},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.expectedChannels);
        MainView mv (
            [&row] (MeterSettings& s)
            {
                useMeter (s, MeterType::Loudness_EBU, 70);
                routeChannels (s, row.routing);
                // Speech gating is off so the row checks only the channel count. The notice test
                // below shows gating can make the configuration fail for some channel weights.
                s.getCurrentMeterTypeSettings().enableSpeechGatedLoudness = false;
            });
        ASSERT_EQ (mv.group().getNumMeasurers(), 1);
        const auto* loudness = dynamic_cast<LoudnessLevelMeasurer*> (mv.group().getMeasurer (0));
        ASSERT_NE (loudness, nullptr);
        EXPECT_EQ (loudness->getNumChannels(), row.expectedChannels);
        // The maximum duration is the same for every routing.
        EXPECT_EQ (loudness->getMaxDurationSeconds(), 86400.0);
        // The measurer points at the view's settings object itself, compared by address.
        EXPECT_EQ (loudness->getSettings(), &mv.settings());
    }
}

TEST (MainViewRebuild, LoudnessMeasurerIsNamedAfterItsStandardAndTakesTheLoudnessColours)
{
    SKIP_WITHOUT_DISPLAY();
    struct Row
    {
        MeterType type;
        int colourEntry;
    };
    // EBU and A/85 2013 read loudness colour entry 0, the simple view reads entry 1. Each entry
    // gets its own bar colour so the result tells which entry was read.
    for (const auto& row : {Row{MeterType::Loudness_EBU, 0}, Row{MeterType::Loudness_EBU_SimpleView, 1},
                            Row{MeterType::Loudness_A85_2013, 0}})
    {
        SCOPED_TRACE (static_cast<int> (row.type));
        MainView mv (
            [&row] (MeterSettings& s)
            {
                useMeter (s, row.type, 70);
                s.loudnessColours[0]->barCol = 0xff000001;
                s.loudnessColours[1]->barCol = 0xff000002;
                // The peak colour is set only on the entry this row expects, so reading the other
                // entry gives a different peak colour and fails the check.
                s.loudnessColours[row.colourEntry]->peakCol = 0xff0000aa;
            });
        const auto* m = mv.group().getMeasurer (0);
        ASSERT_NE (m, nullptr);
        EXPECT_EQ (m->barColour, row.colourEntry == 0 ? 0xff000001u : 0xff000002u);
        EXPECT_EQ (m->peakColour, 0xff0000aau);
    }
}

TEST (MainViewRebuild, HoldTimesReachTheMeasurersInWholeMilliseconds)
{
    SKIP_WITHOUT_DISPLAY();
    struct Row
    {
        double seconds;
        int32_t milliseconds;
    };
    // Seconds become whole milliseconds: 0.25 s gives 250, 0.001 s gives 1. A negative value stays
    // negative, so -1.0 gives -1000; zero stays 0.
    const Row rows[] = {{2.0, 2000}, {0.25, 250}, {-1.0, -1000}, {0.0, 0}, {0.001, 1}, {3600.0, 3600000}};

    // One view serves all rows, so every row also checks that updateSettings reapplies hold times
    // over the previous row's values.
    MainView mv ([] (MeterSettings& s) { useMeter (s, MeterType::TypeI_Nordic, 70); });
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.seconds);
        mv.record().peakHoldTime = row.seconds;
        mv.record().overHoldTime = row.seconds;
        mv.view().updateSettings();
        EXPECT_EQ (mv.group().parameters.peakHoldTime, row.milliseconds);
        EXPECT_EQ (mv.group().parameters.overHoldTime, row.milliseconds);
        for (int i = 0; i < mv.group().getNumMeasurers(); ++i)
            EXPECT_EQ (mv.group().getMeasurer (i)->getParameters().peakHoldTime, row.milliseconds);
    }
}

TEST (MainViewRebuild, BallisticsComeFromTheRecord)
{
    SKIP_WITHOUT_DISPLAY();
    MainView mv (
        [] (MeterSettings& s)
        {
            useMeter (s, MeterType::TypeIIa_BBC, 70);
            auto& r = s.getCurrentMeterTypeSettings();
            // Every record field is set to a distinct non-default value, so each expectation below
            // shows the field was carried over rather than defaulted.
            r.integrationTime = 12;
            r.integrationReference = 70;
            r.fallbackTime = 2900;
            r.adjustBelowPPM1 = true;
            r.phaseOverLevel = -0.25f;
            r.phaseOverTime = 300;
            r.referenceLevel = -20.0;
            r.overLevel = 9.0;
            // The integer mono gain reduction arrives as the float monoGainDb, -3 becoming -3.0f.
            s.monoGainReductionDb = -3;
        });
    const auto& p = mv.group().parameters;
    EXPECT_EQ (p.integrationTime, 12);
    EXPECT_EQ (p.integrationReference, 70);
    // calibrate, secondFallbackTime, clipDetection and clipSampleCount are not set in the lambda;
    // their expected values are what the build gives for this type with the settings left as
    // useMeter made them.
    EXPECT_TRUE (p.calibrate);
    EXPECT_TRUE (p.adjustBelowPPM1);
    EXPECT_EQ (p.fallbackTime, 2900);
    EXPECT_EQ (p.secondFallbackTime, 2000);
    EXPECT_EQ (p.phaseOverLevel, -0.25f);
    EXPECT_EQ (p.phaseOverTime, 300);
    EXPECT_EQ (p.monoGainDb, -3.0f);
    EXPECT_FALSE (p.clipDetection);
    EXPECT_EQ (p.clipSampleCount, 4);
    EXPECT_EQ (p.referenceLevel, -20.0f);
    EXPECT_EQ (p.overLevel, 9.0f);
}

TEST (MainViewRebuild, NeedleGridFollowsArrangementAndDisplayCount)
{
    SKIP_WITHOUT_DISPLAY();
    struct Row
    {
        const char* what;
        int displayType;
        bool block, vertical;
        std::initializer_list<int> routing;
        int rows, columns;
    };
    // Worked example: five channels as a block fill a 2 x 3 grid (one cell spare). In a row they
    // fill 1 x 5, in a column 5 x 1. Two channels as a block stay 1 x 2. Codes 60 and 10 stay 1 x
    // 2 whatever the vertical flag says.
    const Row rowsTable[] = {
        {"five channels as a block", 61, true, false, {0, 1, 2, 3, 4}, 2, 3},
        {"five channels in a row", 61, false, false, {0, 1, 2, 3, 4}, 1, 5},
        {"five channels in a column", 61, false, true, {0, 1, 2, 3, 4}, 5, 1},
        {"two channels as a block stay in a row", 61, true, false, {0, 1}, 1, 2},
        {"stereo + M/S, two needles a display", 60, false, true, {}, 1, 2},
        {"stereo twins ignore vertical", 10, false, true, {}, 1, 2},
    };
    for (const auto& row : rowsTable)
    {
        SCOPED_TRACE (row.what);
        MainView mv (
            [&row] (MeterSettings& s)
            {
                // The fourth argument is the vertical arrangement; the block flag then sits in the
                // record of the type useMeter chose.
                useMeter (s, MeterType::TypeI_Nordic, row.displayType, row.vertical);
                s.getCurrentMeterTypeSettings().isBlock = row.block;
                if (row.routing.size() > 0)
                    routeChannels (s, row.routing);
                // Phase is off so the grid holds only the routed channels' displays, without a
                // phase measurer's display.
                s.showPhase = false;
            });
        auto* needles = mv.view().getNeedleMeter();
        ASSERT_NE (needles, nullptr);
        EXPECT_EQ (needles->getGridRows(), row.rows);
        EXPECT_EQ (needles->getGridColumns(), row.columns);
    }
}

//==============================================================================
TEST (MainViewLayout, GoniometerTakesASquareBesideAWideViewAndBelowATallOne)
{
    SKIP_WITHOUT_DISPLAY();
    struct Row
    {
        int width, height, placement;
        int expectedPlacement;
        juce::Rectangle<int> meters, goniometer;
    };
    // Worked example: in a wide 400 x 300 view the goniometer gets a 300-pixel square at the
    // right, and the meters keep 400 - 300 = 100 pixels of width. In a tall 300 x 500 view the
    // square sits below, and the meters keep 500 - 300 = 200 pixels of height. The requested
    // placement does not matter; the shape decides it.
    const Row rows[] = {
        {400, 300, 1, 2, {0, 0, 100, 300}, {100, 0, 300, 300}},
        {300, 500, 2, 1, {0, 0, 300, 200}, {0, 200, 300, 300}},
        {400, 300, 2, 2, {0, 0, 100, 300}, {100, 0, 300, 300}},
        {300, 500, 1, 1, {0, 0, 300, 200}, {0, 200, 300, 300}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.width) + "x" + juce::String (row.height));
        MainView mv (
            [&row] (MeterSettings& s)
            {
                useMeter (s, MeterType::dBFS, 70);
                s.getCurrentMeterTypeSettings().isGoniometerEnabled = true;
                s.getCurrentMeterTypeSettings().goniometerPlacement = row.placement;
            });
        // The layout runs on setBounds; no updateSettings call is needed for the placement and
        // bounds to follow.
        mv.view().setBounds (0, 0, row.width, row.height);
        // The chosen placement is written back into the record: 2 for a wide view, 1 for a tall
        // one, whatever was requested.
        EXPECT_EQ (mv.record().goniometerPlacement, row.expectedPlacement);
        ASSERT_NE (mv.view().getBarMeter(), nullptr);
        ASSERT_NE (mv.view().getGoniometerView(), nullptr);
        EXPECT_EQ (mv.view().getBarMeter()->getBounds(), row.meters);
        EXPECT_EQ (mv.view().getGoniometerView()->getBounds(), row.goniometer);
    }
}

TEST (MainViewLayout, GoniometerViewComesAndGoesWithTheSetting)
{
    SKIP_WITHOUT_DISPLAY();
    MainView mv ([] (MeterSettings& s) { useMeter (s, MeterType::dBFS, 10); });
    // With the goniometer disabled in the record, no goniometer view exists at all, not merely a
    // hidden one.
    EXPECT_EQ (mv.view().getGoniometerView(), nullptr);

    // The bounds are set before enabling so the rebuild has room to lay out the goniometer view.
    mv.view().setBounds (0, 0, 480, 200);
    mv.record().isGoniometerEnabled = true;
    mv.record().goniometerRenderMethod = 3;
    mv.record().goniometerDecay = 0.25f;
    mv.record().goniometerBrightness = 0.5f;
    mv.view().updateSettings();
    auto* goniometer = mv.view().getGoniometerView();
    ASSERT_NE (goniometer, nullptr);
    // The view draws the group's goniometer measurer itself, compared by address, and takes the
    // render method, decay and brightness from the record.
    EXPECT_EQ (&goniometer->getMeasurer(), mv.group().getGoniometer());
    EXPECT_EQ (goniometer->getRenderMethod(), 3);
    EXPECT_EQ (goniometer->getDecay(), 0.25f);
    EXPECT_EQ (goniometer->getBrightness(), 0.5f);

    mv.record().isGoniometerEnabled = false;
    mv.view().updateSettings();
    // Disabling and rebuilding destroys the goniometer view.
    EXPECT_EQ (mv.view().getGoniometerView(), nullptr);
}

TEST (MainViewLayout, BarButtonsSitWhereTheReadOutsLeaveRoom)
{
    SKIP_WITHOUT_DISPLAY();
    struct Row
    {
        const char* what;
        MeterType type;
        int displayType;
        bool vertical;
        int width, height;
        juce::Point<int> options;
        bool viewSwitchShown;
    };
    // Both buttons are 18 x 18, and the view switch always sits 15 pixels right of the options
    // button. The vertical offsets follow the height: 300 - 26 = 274, 400 - 26 = 374, and 100 - 26
    // = 74 for lying loudness, i.e. 18 pixels of button plus 8 of margin from the bottom. The view
    // switch shows only for lying EBU and A/85 loudness, not for the simple view or upright
    // meters.
    const Row rows[] = {
        {"stereo dBFS, lying, 60 high", MeterType::dBFS, 70, false, 300, 60, {8, 21}, false},
        {"mono dBFS, lying", MeterType::dBFS, 80, false, 300, 60, {8, 8}, false},
        {"BBC, lying (two-scale layout)", MeterType::TypeIIa_BBC, 70, false, 300, 90, {8, 8}, false},
        {"multi-channel, lying", MeterType::dBFS, 110, false, 300, 90, {8, 8}, false},
        {"true peak, lying", MeterType::TruePeak_ITU, 70, false, 300, 90, {8, 64}, false},
        {"EBU loudness, lying", MeterType::Loudness_EBU, 70, false, 400, 100, {8, 74}, true},
        {"A/85 loudness, lying", MeterType::Loudness_A85_2009, 70, false, 400, 100, {8, 74}, true},
        {"EBU simple view, lying", MeterType::Loudness_EBU_SimpleView, 70, false, 400, 100, {8, 74}, false},
        {"EBU loudness, upright", MeterType::Loudness_EBU, 70, true, 100, 400, {8, 374}, false},
        {"stereo dBFS, upright", MeterType::dBFS, 70, true, 60, 300, {21, 274}, false},
        {"mono dBFS, upright", MeterType::dBFS, 80, true, 60, 300, {8, 274}, false},
        {"multi-channel, upright", MeterType::dBFS, 110, true, 90, 300, {8, 274}, false},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        // Each row builds a new view, so the button positions come from the first layout after
        // setBounds.
        MainView mv ([&row] (MeterSettings& s) { useMeter (s, row.type, row.displayType, row.vertical); });
        mv.view().setBounds (0, 0, row.width, row.height);
        auto* options = mv.child ("options");
        auto* viewSwitch = mv.child ("view");
        ASSERT_NE (options, nullptr);
        ASSERT_NE (viewSwitch, nullptr);
        // The options button's position is checked from the row's point; the view switch is
        // checked against the same point shifted 15 pixels right.
        EXPECT_EQ (options->getBounds(), juce::Rectangle<int> (row.options.x, row.options.y, 18, 18));
        EXPECT_EQ (viewSwitch->getBounds(), juce::Rectangle<int> (row.options.x + 15, row.options.y, 18, 18));
        EXPECT_EQ (viewSwitch->isVisible(), row.viewSwitchShown);
        // The options button is visible in every row, unlike the view switch.
        EXPECT_TRUE (options->isVisible());
    }
}

TEST (MainViewLayout, NeedleViewPutsTheOptionsButtonInTheFirstDisplay)
{
    SKIP_WITHOUT_DISPLAY();
    MainView mv ([] (MeterSettings& s) { useMeter (s, MeterType::TypeI_Nordic, 10); });
    mv.view().setBounds (0, 0, 500, 150);
    auto* needles = mv.view().getNeedleMeter();
    ASSERT_NE (needles, nullptr);
    // In a needle view the options button is placed relative to the first cell, 8 pixels in from
    // its corner, not from the view's own corner.
    const auto first = needles->getCellBounds (0);
    EXPECT_EQ (mv.child ("options")->getBounds(), juce::Rectangle<int> (first.getX() + 8, first.getY() + 8, 18, 18));
    EXPECT_FALSE (mv.child ("view")->isVisible());
}

TEST (MainViewLayout, TheHostsSizeIsRememberedForTheNextWindow)
{
    SKIP_WITHOUT_DISPLAY();
    struct Row
    {
        const char* what;
        int displayType;
        bool goniometer;
        int placement;
        int hostWidth, hostHeight;
        int needleHeight, barLength; // -1: unchanged
    };
    // Worked example: two needle rows in a 700-pixel-high host give 350 per row; with a 600 square
    // goniometer below, (700 - 600) / 2 = 50. Bars 600 wide give 600; with a 200 square beside,
    // 600 - 200 = 400. A 200 x 700 host with the goniometer below leaves 700 - 200 = 500. The
    // value that does not apply stays -1.
    const Row rows[] = {
        {"needles in two rows, goniometer below", 61, true, 1, 600, 700, 50, -1},
        {"needles in two rows", 61, false, 1, 600, 700, 350, -1},
        {"bars", 110, false, 1, 600, 200, -1, 600},
        {"bars, goniometer beside", 110, true, 2, 600, 200, -1, 400},
        {"bars, goniometer below", 110, true, 1, 200, 700, -1, 500},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        MainView mv (
            [&row] (MeterSettings& s)
            {
                useMeter (s, MeterType::dBFS, row.displayType);
                routeChannels (s, {0, 1, 2, 3});
                s.showPhase = false;
                auto& r = s.getCurrentMeterTypeSettings();
                r.isBlock = true;
                r.isGoniometerEnabled = row.goniometer;
                r.goniometerPlacement = row.placement;
            });
        // Both remembered sizes are reset after construction, so a value other than -1 shows which
        // one the resize wrote.
        mv.settings().lastNeedleMeterHeight = -1;
        mv.settings().lastBarLength = -1;
        // Resizing the window resizes the view it holds, and the view's layout records the meter
        // size in the settings.
        mv.window.setSize (row.hostWidth, row.hostHeight);
        EXPECT_EQ (mv.view().getBounds(), juce::Rectangle<int> (0, 0, row.hostWidth, row.hostHeight));
        EXPECT_EQ (mv.settings().lastNeedleMeterHeight, row.needleHeight);
        EXPECT_EQ (mv.settings().lastBarLength, row.barLength);
    }
}

TEST (MainViewLayout, RebuildSizesTheWindowFromTheSettings)
{
    SKIP_WITHOUT_DISPLAY();
    MainView mv (
        [] (MeterSettings& s)
        {
            useMeter (s, MeterType::dBFS, 70, true);
            s.lastBarLength = 400;
        });
    // With vertical bars the remembered bar length of 400 becomes the window height; the width
    // comes from preferredWidth, rounded.
    EXPECT_EQ (mv.window.getHeight(), 400);
    EXPECT_EQ (mv.window.getWidth(), juce::roundToInt (mv.settings().preferredWidth));
    EXPECT_EQ (mv.view().getBounds(), mv.window.getLocalBounds());
}

//==============================================================================
TEST (MainViewNotices, InternalErrorOverlayAppearsOnceWithinATickAfterAFailedBlock)
{
    SKIP_WITHOUT_DISPLAY();
    MainView mv ([] (MeterSettings& s) { useMeter (s, MeterType::dBFS, 70); });
    auto& view = mv.view();
    view.setBounds (0, 0, 300, 80);
    // Called by hand before any failure: it adds no overlay.
    view.timerCallback(); // nothing failed yet: nothing happens
    EXPECT_EQ (mv.countChildren (InternalErrorOverlay::componentId), 0);

    juce::Array<LevelMeasurer*> failing;
    failing.add (new FailingMeasurer());
    // Puts the failing measurer into the group, so the next processBlock reaches its throwing
    // process.
    mv.group().swapMeasurers (failing);
    // A block of silence with as many channels as the processor takes; the content does not matter
    // because process throws before reading it.
    juce::AudioBuffer<float> block (mv.plugin->getTotalNumInputChannels(), 480);
    block.clear();
    juce::MidiBuffer midi;
    // The exception does not leave processBlock (the test continues past it); the processor
    // records the failure instead.
    mv.plugin->processBlock (block, midi);
    ASSERT_TRUE (mv.plugin->hasProcessingFailed());

    // The view's own timer (1024 ms after a rebuild) shows it.
    view.updateSettings();
    // A rebuild starts the view's timer, and pumping the message loop lets that timer add the
    // overlay. The timer is stopped afterwards.
    ASSERT_TRUE (view.isTimerRunning());
    EXPECT_TRUE (pumpUntil ([&] { return mv.countChildren (InternalErrorOverlay::componentId) == 1; }));
    EXPECT_FALSE (view.isTimerRunning());

    // Rebuilds restart the timer; the notice stays single.
    for (int i = 0; i < 3; ++i)
    {
        view.updateSettings();
        view.timerCallback();
    }
    EXPECT_EQ (mv.countChildren (InternalErrorOverlay::componentId), 1);

    juce::Component* overlay = nullptr;
    // Found by component ID; the last child with that ID is kept.
    for (auto* c : view.getChildren())
        if (c->getComponentID() == InternalErrorOverlay::componentId)
            overlay = c;
    ASSERT_NE (overlay, nullptr);
    // The overlay covers the whole view and is the last child, i.e. drawn in front of the meters
    // and buttons.
    EXPECT_EQ (overlay->getBounds(), view.getLocalBounds());
    EXPECT_TRUE (overlay->isVisible());
    EXPECT_EQ (view.getIndexOfChildComponent (overlay), view.getNumChildComponents() - 1); // in front
}

TEST (MainViewNotices, InternalErrorOverlayNamesTheProgramAndFitsItsWidth)
{
    SKIP_WITHOUT_DISPLAY();
    struct Row
    {
        bool standalone;
        int width, height;
        const char* ending;
        bool buttonShown;
        bool shrinks;
    };
    const Row rows[] = {
        {true, 600, 200, "application!", true, false},
        {false, 600, 200, "plugin!", false, false},
        {true, 100, 200, "application!", true, true},
        {false, 100, 40, "plugin!", false, true},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.width);
        // Built on its own, outside a view, so its layout depends only on the parent size and the
        // standalone flag.
        InternalErrorOverlay overlay (row.standalone);
        juce::Component parent;
        parent.setSize (row.width, row.height);
        parent.addAndMakeVisible (overlay);
        EXPECT_EQ (overlay.getBounds(), parent.getLocalBounds());
        EXPECT_TRUE (InternalErrorOverlay::getNoticeText (row.standalone).endsWith (row.ending));
        EXPECT_TRUE (InternalErrorOverlay::getNoticeText (row.standalone)
                         .startsWith ("An internal error has occurred, please reload the "));
        // The close button exists in both forms but is visible only in the standalone application.
        EXPECT_EQ (overlay.getCloseButton().isVisible(), row.buttonShown);
        // At 600 pixels wide the notice keeps a 16-point font; at 100 wide it shrinks below 16 to
        // fit.
        if (row.shrinks)
            EXPECT_LT (overlay.getNoticeFontHeight(), 16.0f);
        else
            EXPECT_EQ (overlay.getNoticeFontHeight(), 16.0f);

        if (row.standalone)
        {
            // The button: 64 x 32, centred in the lower half.
            const int lowerTop = row.height - row.height / 2;
            EXPECT_EQ (overlay.getCloseButton().getBounds(),
                       juce::Rectangle<int> (row.width / 2 - 32, lowerTop + row.height / 4 - 16, 64, 32));
        }
        // Detaches the overlay before the row ends, so both objects are destroyed with the overlay
        // having no parent.
        parent.removeChildComponent (&overlay);
    }
}

// Speech gating with no speech channel routed (both channels weighted as surround): the loudness
// measurement cannot be configured, and the reason stands where its values would read minus
// infinity; a measurement that can start shows no notice.
TEST (MainViewNotices, ALoudnessMeasurementThatCannotStartTellsWhy)
{
    SKIP_WITHOUT_DISPLAY();
    MainView mv (
        [] (MeterSettings& s)
        {
            useMeter (s, MeterType::Loudness_EBU, 80);
            s.getCurrentMeterTypeSettings().enableSpeechGatedLoudness = true;
            // Weights {1, 1} mark both channels as surround, as the comment above the test says,
            // so speech gating has no channel to work with.
            s.channelWeights = {1, 1};
        });
    auto& view = mv.view();
    const auto* loudness = dynamic_cast<const LoudnessLevelMeasurer*> (mv.group().getMeasurer (0));
    ASSERT_NE (loudness, nullptr);
    // The failure is checked on the measurer first, so a missing notice below cannot be blamed on
    // a measurement that did start.
    ASSERT_TRUE (loudness->hasConfigurationFailed());
    ASSERT_TRUE (loudness->getConfigurationError().isNotEmpty());

    auto* notice = view.getNotice();
    ASSERT_NE (notice, nullptr);
    EXPECT_TRUE (notice->isVisible());
    EXPECT_EQ (notice->getComponentID(), MeterNotice::componentId);
    // The notice shows the measurer's reason together with a line saying the measurement cannot
    // start, as one text, compared exactly.
    EXPECT_EQ (notice->getText(), "The loudness measurement cannot start.\nSpeech gating needs at least one routed "
                                  "channel that is weighted neither as surround nor as LFE (channel weights, Type "
                                  "page).");
    EXPECT_EQ (notice->getBounds(), view.getLocalBounds());
    // However the text is fitted to the view, its height does not go below the notice's smallest
    // text height.
    EXPECT_GE (notice->getTextHeight(), MeterNotice::smallestTextHeight);

    // The options button stays usable above it.
    auto* options = mv.child ("options");
    ASSERT_NE (options, nullptr);
    // A higher child index means drawn later, so the options button lies above the notice and can
    // still be clicked.
    EXPECT_GT (view.getIndexOfChildComponent (options), view.getIndexOfChildComponent (notice));

    // A speech channel routed: the measurement starts and the notice goes.
    mv.settings().channelWeights = {0, 1};
    view.updateSettings();
    EXPECT_EQ (view.getNotice(), nullptr);
    EXPECT_EQ (mv.countChildren (MeterNotice::componentId), 0);
}

// The application's notice about its audio device is shown over the meters while it lasts.
TEST (MainViewNotices, TheAudioDeviceNoticeShowsOverTheMetersWhileItLasts)
{
    SKIP_WITHOUT_DISPLAY();
    MainView mv ([] (MeterSettings& s) { useMeter (s, MeterType::TypeIIa_BBC, 10); });
    auto& view = mv.view();
    EXPECT_EQ (view.getNotice(), nullptr);

    // The processor's notice reaches the view without an updateSettings call; getNotice is
    // non-null right after the setter.
    mv.plugin->setAudioDeviceNotice ("The audio device \"system\" (JACK) has stopped.\nIt comes back.");
    ASSERT_NE (view.getNotice(), nullptr);
    EXPECT_EQ (view.getNotice()->getText(), "The audio device \"system\" (JACK) has stopped.\nIt comes back.");
    // A rebuild keeps a single notice: it is neither lost nor added a second time.
    view.updateSettings(); // a rebuild keeps it
    EXPECT_EQ (mv.countChildren (MeterNotice::componentId), 1);

    // An empty text removes the notice.
    mv.plugin->setAudioDeviceNotice ({});
    EXPECT_EQ (view.getNotice(), nullptr);
}

TEST (MainViewNotices, FileProcessingOverlayIsAddedOnceAndRemovedAfterTheRun)
{
    SKIP_WITHOUT_DISPLAY();
    MainView mv ([] (MeterSettings& s) { useMeter (s, MeterType::dBFS, 70, true); });
    auto& view = mv.view();

    mv.record().batchProcessing = true;
    // Three rebuilds during one run still leave a single processing overlay.
    for (int i = 0; i < 3; ++i)
        view.updateSettings();
    EXPECT_EQ (mv.countChildren (ProcessingOverlay::componentId), 1);

    // The user resizes the window meanwhile (the bar length is remembered); after the run the
    // window takes the size the settings give again, with the meter's aspect.
    mv.window.setSize (123, 456);
    mv.record().batchProcessing = false;
    view.updateSettings();
    EXPECT_EQ (mv.countChildren (ProcessingOverlay::componentId), 0);
    EXPECT_EQ (mv.window.getBounds(), juce::Rectangle<int> (0, 0, juce::roundToInt (mv.settings().preferredWidth),
                                                            juce::roundToInt (mv.settings().preferredHeight)));
    // Worked example: 456 * 6 / 27 in integers is 2736 / 27 = 101, so the window ends 101 x 456,
    // which must agree with the rounded preferred width and height.
    EXPECT_EQ (mv.window.getBounds(), juce::Rectangle<int> (0, 0, 456 * 6 / 27, 456));

    // Without a host the overlay stays until a rebuild with a host.
    mv.record().batchProcessing = true;
    view.updateSettings();
    // With no host component the end of the run does not remove the overlay; it goes only with the
    // next rebuild once a host is set again.
    view.setHostComponent (nullptr);
    mv.record().batchProcessing = false;
    view.updateSettings();
    EXPECT_EQ (mv.countChildren (ProcessingOverlay::componentId), 1);
    view.setHostComponent (&mv.window);
    view.updateSettings();
    EXPECT_EQ (mv.countChildren (ProcessingOverlay::componentId), 0);
}

TEST (MainViewNotices, FileProcessingTextFillsEightyPercentAndReadsUpwardOnVerticalMeters)
{
    SKIP_WITHOUT_DISPLAY();
    struct Row
    {
        bool vertical;
        int width, height;
    };
    for (const auto& row : {Row{true, 120, 600}, Row{false, 600, 120}, Row{false, 300, 300}})
    {
        SCOPED_TRACE (juce::String (row.width) + "x" + juce::String (row.height));
        juce::Component parent;
        parent.setSize (row.width, row.height);
        ProcessingOverlay overlay (row.vertical);
        parent.addAndMakeVisible (overlay);
        EXPECT_EQ (overlay.getBounds(), parent.getLocalBounds());
        const auto text = overlay.getTextBounds();

        // It fills 80 % in one direction and stays inside 80 % in the other, centred.
        const float widthShare = text.getWidth() / static_cast<float> (row.width);
        const float heightShare = text.getHeight() / static_cast<float> (row.height);
        EXPECT_NEAR (juce::jmax (widthShare, heightShare), 0.8f, 0.02f);
        EXPECT_LE (juce::jmin (widthShare, heightShare), 0.81f);
        const float tolerance = 0.03f * static_cast<float> (juce::jmax (row.width, row.height));
        EXPECT_NEAR (text.getCentreX(), static_cast<float> (row.width) / 2.0f, tolerance);
        EXPECT_NEAR (text.getCentreY(), static_cast<float> (row.height) / 2.0f, tolerance);
        // On vertical meters the text is taller than wide. On a wide horizontal view it is more
        // than three times wider than tall; on a square one, merely wider than tall.
        if (row.vertical)
            EXPECT_GT (text.getHeight(), text.getWidth()); // the line runs upward
        else
            EXPECT_GT (text.getWidth(), text.getHeight() * (row.width > row.height ? 3.0f : 1.0f));
        parent.removeChildComponent (&overlay);
    }
}

//==============================================================================
TEST (MainViewNotifications, AStateRestoreRebuildsOnceAndOtherChangeMessagesDoNot)
{
    SKIP_WITHOUT_DISPLAY();
    MainView mv ([] (MeterSettings& s) { useMeter (s, MeterType::dBFS, 70); });
    // Delivers the messages left over from construction first, so the later deletion counts see
    // only the restore.
    ASSERT_TRUE (deliverPendingMessages());

    // A state with another type: restoring it rebuilds the meters from it, once.
    mv.settings().currentType = MeterType::TypeIIa_BBC;
    mv.record().displayType = 10;
    juce::MemoryBlock state;
    mv.plugin->getStateInformation (state);
    mv.settings().currentType = MeterType::dBFS;

    DeletionCounter before (mv.group());
    // The dBFS display 70 starts with two measurers, the ones whose deletion the restore should
    // cause.
    ASSERT_EQ (before.followed.size(), 2u);
    mv.plugin->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    // setStateInformation only queues the rebuild; nothing is deleted until the change message is
    // delivered.
    EXPECT_EQ (before.deletions, 0); // the rebuild waits for the change message
    ASSERT_TRUE (deliverPendingMessages());
    EXPECT_EQ (before.deletions, 2);
    EXPECT_EQ (mv.group().meterType, static_cast<int> (MeterType::TypeIIa_BBC));
    // Display code 10 in the restored state gives a needle view.
    EXPECT_NE (mv.view().getNeedleMeter(), nullptr);

    // An ordinary change message of the processor (transport, time code) rebuilds nothing.
    DeletionCounter after (mv.group());
    // A change message without a state restore behind it leaves the measurers as they are.
    mv.plugin->sendChangeMessage();
    ASSERT_TRUE (deliverPendingMessages());
    EXPECT_EQ (after.deletions, 0);
}

// Placed into a window again, the view reads the input names; it builds new measurers only when
// the inputs changed meanwhile, and otherwise leaves the measurements running.
TEST (MainViewNotifications, ANewParentReadsTheInputNamesAndRebuildsOnlyForOtherInputs)
{
    SKIP_WITHOUT_DISPLAY();
    struct Case
    {
        const char* name;
        juce::StringArray namesMeanwhile; // empty: the inputs stay
        int deletions;
    };
    // The second case gives the device new names while the view is out of the window; its two dBFS
    // measurers are then rebuilt.
    const Case cases[] = {
        {"the same inputs", {}, 0},
        {"other inputs", {"In A", "In B"}, 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MainView mv ([] (MeterSettings& s) { useMeter (s, MeterType::dBFS, 70); });
        const auto namesBefore = mv.view().getInputChannelNames();
        DeletionCounter before (mv.group());
        // Takes the view out of the window without deleting it; setContentNonOwned below puts the
        // same view back, which makes it read the input names again.
        mv.window.clearContentComponent();
        if (! c.namesMeanwhile.isEmpty())
            mv.plugin->setDeviceChannelNames (c.namesMeanwhile, {});
        mv.window.setContentNonOwned (&mv.view(), false);
        // With unchanged inputs the names read after re-parenting equal those before, and no
        // measurer is deleted.
        EXPECT_EQ (mv.view().getInputChannelNames(), c.namesMeanwhile.isEmpty() ? namesBefore : c.namesMeanwhile);
        EXPECT_EQ (before.deletions, c.deletions);
    }
}

// The view follows the processor's layout without being told: the device manager gives the names,
// then the buses; a host may change the buses on another thread.
TEST (MainViewNotifications, TheViewReadsTheNamesAgainWhenTheProcessorsLayoutChanges)
{
    SKIP_WITHOUT_DISPLAY();
    MainView mv ([] (MeterSettings& s) { useMeter (s, MeterType::dBFS, 70); });
    auto& plugin = *mv.plugin;
    const juce::StringArray eight{"In 1", "In 2", "In 3", "In 4", "In 5", "In 6", "In 7", "In 8"};
    // Device names are set before the buses change, in the order the test's comment above
    // describes.
    plugin.setDeviceChannelNames (eight, {});
    auto buses = plugin.getBusesLayout();
    buses.inputBuses.getReference (0) = juce::AudioChannelSet::discreteChannels (8);
    buses.outputBuses.getReference (0) = juce::AudioChannelSet::discreteChannels (8); // as a host wants
    // The buses change on the message thread here, and the names are read at once, with no pumping
    // needed.
    ASSERT_TRUE (plugin.setBusesLayout (buses));
    EXPECT_EQ (mv.view().getInputChannelNames(), eight);

    plugin.setDeviceChannelNames ({"Left in", "Right in"}, {});
    // The second layout change comes from another thread. The view's names are then checked only
    // after pumping, since the update reaches the view through the message loop.
    std::thread host ([&plugin] { plugin.processorLayoutsChanged(); });
    host.join();
    EXPECT_TRUE (pumpUntil ([&] { return mv.view().getInputChannelNames().size() == 2; }));
    EXPECT_EQ (mv.view().getInputChannelNames(), juce::StringArray ({"Left in", "Right in"}));
}

TEST (MainViewButtons, ViewSwitchFlipsTheBigReadOutAndTheBorder)
{
    SKIP_WITHOUT_DISPLAY();
    MainView mv ([] (MeterSettings& s) { useMeter (s, MeterType::Loudness_EBU, 70); });
    mv.view().setBounds (0, 0, 600, 150);
    auto* viewSwitch = dynamic_cast<juce::Button*> (mv.child ("view"));
    ASSERT_NE (viewSwitch, nullptr);
    ASSERT_TRUE (viewSwitch->isVisible());

    // The overlays belong to the loudness measurer's scale. Entries 1 and 3 are the big read-out
    // and the border, entries 0 and 2 stay as they are.
    const auto overlays = mv.group().getMeasurer (0)->getScale().getOverlays();
    ASSERT_GE (overlays.size(), 4);
    const bool bigText = overlays[1]->isVisible();
    const bool border = overlays[3]->isVisible();
    const bool others[] = {overlays[0]->isVisible(), overlays[2]->isVisible()};
    // The big read-out and the border start out opposite, so each click shows one and hides the
    // other.
    EXPECT_NE (bigText, border);

    mv.view().buttonClicked (viewSwitch);
    EXPECT_EQ (overlays[1]->isVisible(), ! bigText);
    EXPECT_EQ (overlays[3]->isVisible(), ! border);
    EXPECT_EQ (overlays[0]->isVisible(), others[0]);
    EXPECT_EQ (overlays[2]->isVisible(), others[1]);

    // A second click restores both to where they started.
    mv.view().buttonClicked (viewSwitch);
    EXPECT_EQ (overlays[1]->isVisible(), bigText);
    EXPECT_EQ (overlays[3]->isVisible(), border);
}

TEST (MainViewButtons, OptionsButtonOpensThePreferencesThroughTheOpener)
{
    SKIP_WITHOUT_DISPLAY();
    MainView mv ([] (MeterSettings& s) { useMeter (s, MeterType::dBFS, 70); });
    OvnComponent* opened = nullptr;
    // The opener is a replaceable function; the test installs one that records which view asked.
    PreferencesOpener::install ([&opened] (OvnComponent& v) { opened = &v; });
    mv.view().buttonClicked (dynamic_cast<juce::Button*> (mv.child ("options")));
    // Cleared after the click because the installed function refers to a local of this test.
    PreferencesOpener::install ({});
    EXPECT_EQ (opened, &mv.view());
}

//==============================================================================
namespace
{
/** Counts the repaints the view asks for, its own and its children's (every repaint request in
    the view passes its cached image), and paints the view as it would paint itself. Exposures by
    other windows on the display ask the window, not the view, and are not counted. */
struct RepaintCounter : juce::CachedComponentImage
{
    // Installed as the view's cached image, so every repaint request of the view and its children
    // passes through it and is counted.
    explicit RepaintCounter (juce::Component& c) : owner (c) {}
    // Paints the view as the framework would without a cached image, so the window still shows the
    // meters.
    void paint (juce::Graphics& g) override { owner.paintEntireComponent (g, false); }
    // Counts the request; returning true tells the framework the image has handled it.
    bool invalidateAll() override
    {
        ++requests;
        return true;
    }
    bool invalidate (const juce::Rectangle<int>&) override
    {
        ++requests;
        return true;
    }
    void releaseResources() override {}

    juce::Component& owner;
    int requests = 0;
};

/** One block of a 1 kHz sine (amplitude 0: silence) on every input channel of the processor. */
void feedSine (OvnPlugin& plugin, float amplitude)
{
    // The same sine goes on every input channel. The sample index restarts each call, so
    // consecutive blocks are not phase-continuous. An amplitude of 0 gives blocks of zeros.
    juce::AudioBuffer<float> block (plugin.getTotalNumInputChannels(), 480);
    for (int c = 0; c < block.getNumChannels(); ++c)
        for (int i = 0; i < block.getNumSamples(); ++i)
            block.setSample (c, i,
                             amplitude * (float)std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / rate));
    juce::MidiBuffer midi;
    plugin.processBlock (block, midi);
}
} // namespace

TEST (MainViewTicks, TheWindowsBlanksMoveTheNeedlesAndTheTimerTakesOverWithoutThem)
{
    SKIP_WITHOUT_DISPLAY();
    MainView mv ([] (MeterSettings& s) { useMeter (s, MeterType::TypeIIa_BBC, 10); });
    auto& manager = mv.plugin->getMeasurerManager();
    // Thirty ticks a second. The timer interval checked later, 33 ms, is 1000 / 30 rounded down.
    manager.setTicksPerSecond (30); // as the application runs it
    mv.view().setSize (400, 200);
    // Puts the view on the desktop, so the window's vertical blanks can reach it.
    mv.show();
    ASSERT_NE (mv.view().getNeedleMeter(), nullptr);
    auto* holder = mv.view().getNeedleMeter()->getNeedleHolder (0);
    ASSERT_NE (holder, nullptr);
    auto* m = mv.group().getMeasurer (0);
    const auto parameters = m->getParameters();

    // A tone at -18 dBFS: the needle settles where the scale puts the measurer's reading, moved by
    // the window's blanks, not by the manager's own timer.
    const float amplitude = juce::Decibels::decibelsToGain (-18.0f) * juce::MathConstants<float>::sqrt2;
    // decibelsToGain(-18) is about 0.126, times the square root of 2 about 0.178. The peak
    // amplitude thus gives a sine whose RMS level is -18 dBFS. A hundred blocks let the measurer
    // settle before its reading is taken.
    for (int i = 0; i < 100; ++i)
        feedSine (*mv.plugin, amplitude);
    // The expected needle position is the scale's position for the measurer's own level, with the
    // measurer's parameters.
    const float settled = m->getScale().levelToPosition (parameters, (float)m->level.get());
    ASSERT_GT (settled, m->getScale().levelToPosition (parameters, 0.0f));
    EXPECT_TRUE (pumpUntil (
        [&]
        {
            feedSine (*mv.plugin, amplitude);
            // Keeps feeding the tone while pumping. The check passes only once blanks drive the
            // manager and the needle is within 0.01 of the settled position.
            return manager.isDrivenByVBlank() && std::abs (holder->getLastPosition() - settled) < 0.01f;
        }));
    // While blanks drive the ticks, the manager's timer runs at the watchdog interval rather than
    // the tick interval.
    EXPECT_EQ (manager.getTimerInterval(), LevelMeasurerManager::watchdogMs);

    // The tone stops: the needle falls back to rest.
    const float rest = m->getScale().levelToPosition (parameters, 0.0f);
    // Exact equality: the needle must reach the rest position itself, not merely approach it.
    EXPECT_TRUE (pumpUntil ([&] { return holder->getLastPosition() == rest; }));

    // Off the screen no blank comes: the timer ticks again, and a new tone still moves the needle.
    mv.view().removeFromDesktop();
    EXPECT_TRUE (pumpUntil ([&] { return ! manager.isDrivenByVBlank(); }));
    EXPECT_EQ (manager.getTimerInterval(), 33);
    EXPECT_TRUE (pumpUntil (
        [&]
        {
            feedSine (*mv.plugin, amplitude);
            return holder->getLastPosition() > rest;
        }));
}

TEST (MainViewTicks, AnIdleViewAsksForNoRepaint)
{
    SKIP_WITHOUT_DISPLAY();

    struct Row
    {
        MeterType type;
        int displayType;
        bool goniometer;
        bool feedsSilence; ///< silent blocks arrive (a running device), or none (no device)
    };
    // Rows cover needles and bars, with and without a goniometer, and with silent blocks arriving
    // or no blocks at all. In every one the view must stop asking for repaints once it is idle.
    const Row rows[] = {
        {MeterType::TypeIIa_BBC, 10, false, false}, {MeterType::TypeIIa_BBC, 10, false, true},
        {MeterType::TypeIIa_BBC, 10, true, true},   {MeterType::dBFS, 70, false, false},
        {MeterType::dBFS, 70, true, true},          {MeterType::TypeI_Nordic, 61, false, true},
        {MeterType::Loudness_EBU, 80, false, true},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String ((int)row.type) + " display " + juce::String (row.displayType) +
                      (row.goniometer ? " goniometer" : "") + (row.feedsSilence ? " silence" : " no blocks"));
        MainView mv (
            [&row] (MeterSettings& s)
            {
                useMeter (s, row.type, row.displayType);
                s.getCurrentMeterTypeSettings().isGoniometerEnabled = row.goniometer;
            });
        mv.plugin->getMeasurerManager().setTicksPerSecond (30);
        mv.view().setSize (480, 240);
        // setCachedComponentImage takes ownership, so the counter is not deleted here.
        auto* counter = new RepaintCounter (mv.view());
        mv.view().setCachedComponentImage (counter); // the view owns it
        mv.show();

        int blanks = 0;
        // Counts the view's blanks, so each phase below lasts a fixed number of blanks rather than
        // a fixed time.
        juce::VBlankAttachment blankCounter (&mv.view(), [&blanks] { ++blanks; });
        // Pumps until n more blanks have come, feeding a silent block on each pass when the row
        // asks for it; 10000 is the limit passed to pumpUntil.
        const auto runBlanks = [&] (int n)
        {
            const int until = blanks + n;
            return pumpUntil (
                [&]
                {
                    if (row.feedsSilence)
                        feedSine (*mv.plugin, 0.0f);
                    return blanks >= until;
                },
                10000);
        };

        // The first paints, the reset of the readings that got no block, the needles' fall to
        // rest; then sixty blanks (thirty ticks) without a single repaint.
        ASSERT_TRUE (runBlanks (90));
        // The warm-up must have asked for some repaint; otherwise the idle check below would prove
        // nothing.
        ASSERT_GT (counter->requests, 0);
        const int before = counter->requests;
        ASSERT_TRUE (runBlanks (60));
        // Sixty blanks at thirty ticks a second are thirty ticks, during which no repaint request
        // may arrive.
        EXPECT_EQ (counter->requests, before);

        // Replacing the image deletes the counter while the view still exists, before the row's
        // view goes out of scope.
        mv.view().setCachedComponentImage (nullptr);
    }
}

TEST (MainViewTicks, TheTooltipWindowLivesWhileThePointerIsOverTheViewOrThePreferencesAreOpen)
{
    SKIP_WITHOUT_DISPLAY();
    MainView mv ([] (MeterSettings& s) { useMeter (s, MeterType::dBFS, 70); });
    auto& view = mv.view();
    view.setSize (480, 240);
    mv.show();
    ASSERT_NE (view.getPeer(), nullptr);

    // The display's pointer moves (the framework warps it; the view asks where it is), and the
    // window's peer reports the move, as it does a user's.
    auto time = juce::Time::currentTimeMillis();
    const auto moveTo = [&] (juce::Point<int> inView)
    {
        // Sets the system pointer position and also sends the peer a move event at the same point,
        // so both the pointer position and the event agree.
        juce::Desktop::setMousePosition (view.localPointToGlobal (inView));
        if (auto* peer = view.getPeer())
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inView.toFloat(), {},
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                    ++time);
    };
    const auto tooltipWindowBecomes = [&] (bool expected)
    { return pumpUntil ([&] { return view.hasTooltipWindow() == expected; }); };

    auto* options = mv.child ("options");
    ASSERT_NE (options, nullptr);
    // A part of the meters that takes the pointer (a bar), away from the button.
    juce::Point<int> onMeter;
    juce::Component* meterPart = nullptr;
    // Scans a 10-pixel grid for any child under the pointer other than the options button, to have
    // a second child to move onto.
    for (int y = 10; y < view.getHeight() && meterPart == nullptr; y += 10)
        for (int x = 10; x < view.getWidth() && meterPart == nullptr; x += 10)
            if (auto* c = view.getComponentAt (juce::Point<int> (x, y)); c != nullptr && c != options)
            {
                onMeter = {x, y};
                meterPart = c;
            }
    ASSERT_NE (meterPart, nullptr);

    // (-15, -15) lies outside the view, so the pointer is not over it.
    moveTo ({-15, -15});
    EXPECT_TRUE (tooltipWindowBecomes (false));
    moveTo (options->getBounds().getCentre());
    EXPECT_TRUE (tooltipWindowBecomes (true));
    // Moving from the button onto a meter child keeps the tooltip window; the pointer is still
    // over the view.
    moveTo (onMeter); // from one child to another: still over the view
    ASSERT_TRUE (pumpUntil ([&] { return meterPart->isMouseOver(); }));
    EXPECT_TRUE (view.hasTooltipWindow());
    moveTo ({-15, -15});
    EXPECT_TRUE (tooltipWindowBecomes (false));

    // The preferences have tips of their own, wherever the pointer is.
    view.setPrefsWindow (std::make_unique<juce::DialogWindow> ("Preferences", juce::Colours::grey, true));
    EXPECT_TRUE (view.hasTooltipWindow());
    view.closePrefsWindow();
    EXPECT_FALSE (view.hasTooltipWindow());
}

} // namespace ovncomponenttest
