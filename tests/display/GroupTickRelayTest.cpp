// How the parts of a view that refresh at an interval of their own ride on the measurer group's
// ticks: the refresh schedule at the tick rates a display gives, the relay of the group's ticks to
// the message thread, and the loudness read-outs of the main view following the ticks.

#include "display/GroupTickRelay.h"
#include "display/LoudnessScales.h"
#include "display/LoudnessValueDisplays.h"
#include "display/OvnBarMeter.h"
#include "display/StartResetControls.h"
#include "engine/LevelMeasurerGroup.h"
#include "support/MainViewFixture.h"
#include "support/MessageLoop.h"
#include "support/NeedsDisplay.h"
#include "support/Screenshots.h"
#include "support/ThreadWait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace grouptickrelaytest
{
using namespace mainviewtest;

namespace
{
/** The times of the ticks at which a schedule refreshes. */
std::vector<juce::uint32> refreshTimes (int intervalMs, const std::vector<juce::uint32>& ticks)
{
    TickedRefresh schedule (intervalMs);
    std::vector<juce::uint32> refreshed;
    for (const auto t : ticks)
        if (schedule.isDue (t))
            refreshed.push_back (t);
    return refreshed;
}

/** Ticks every other blank of a 60 Hz display from start on, as whole milliseconds (33 or 34 ms
    apart), for the given time. */
std::vector<juce::uint32> blankTicks (juce::uint32 start, int durationMs)
{
    std::vector<juce::uint32> ticks;
    for (int i = 0; i * 1000.0 / 30.0 < durationMs; ++i)
        ticks.push_back (start + (juce::uint32)std::lround (i * 1000.0 / 30.0));
    return ticks;
}
} // namespace

TEST (TickedRefresh, RefreshesAtTheFirstTickThenOnTheFirstTickOfEachInterval)
{
    struct Row
    {
        const char* name;
        int intervalMs;
        std::vector<juce::uint32> ticks, refreshes;
    };
    const Row rows[] = {
        {"ticks on the interval", 100, {1000, 1033, 1067, 1100, 1133, 1167, 1200}, {1000, 1100, 1200}},
        {"the due time keeps its grid when a tick comes late",
         250,
         {1000, 1233, 1267, 1500, 1533, 1750},
         {1000, 1267, 1500, 1750}},
        {"a tick a few milliseconds early counts", 100, {1000, 1099, 1133, 1196, 1233, 1300}, {1000, 1099, 1196, 1300}},
        {"a tick too early waits for the next", 100, {1000, 1090, 1133}, {1000, 1133}},
        {"after a pause the count starts afresh", 100, {1000, 1100, 5000, 5050, 5100}, {1000, 1100, 5000, 5100}},
        {"the clock wraps", 100, {0xffffffc0u, 0xfffffff0u, 0x24u, 0x50u}, {0xffffffc0u, 0x24u}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        EXPECT_EQ (refreshTimes (row.intervalMs, row.ticks), row.refreshes);
    }
}

TEST (TickedRefresh, KeepsItsIntervalsRateAtTheDisplaysTickRates)
{
    // Ten seconds of ticks at 30 a second (every other blank at 60 Hz) and at 100 a second (the
    // manager's own timer): the read-outs' intervals give their rates, 10, 5 and 4 a second.
    for (const int interval : {100, 200, 250})
    {
        SCOPED_TRACE (interval);
        const auto atBlanks = refreshTimes (interval, blankTicks (1000, 10000));
        EXPECT_EQ ((int)atBlanks.size(), 10000 / interval);

        std::vector<juce::uint32> timerTicks;
        for (juce::uint32 t = 1000; t < 11000; t += 10)
            timerTicks.push_back (t);
        EXPECT_EQ (refreshTimes (interval, timerTicks).size(), atBlanks.size());

        // The k-th refresh comes on the first tick of the k-th interval: neither drifting nor
        // earlier than the tolerance.
        for (size_t k = 0; k < atBlanks.size(); ++k)
        {
            const auto due = 1000 + (int)k * interval;
            EXPECT_GE ((int)atBlanks[k], due - TickedRefresh::toleranceMs);
            EXPECT_LT ((int)atBlanks[k], due + 34);
        }
    }
}

TEST (GroupTickRelay, TellsEachTickOnTheMessageThreadWithTheClocksTime)
{
    LevelMeasurerGroup group;
    group.setGoniometer (std::make_unique<GoniometerMeasurer>());
    juce::uint32 clockMs = 5000;
    GroupTickRelay relay ([&clockMs] { return clockMs; });
    std::vector<juce::uint32> told;
    relay.onTick = [&told] (juce::uint32 nowMs) { told.push_back (nowMs); };

    group.tick (1000); // not followed yet
    relay.setGroup (&group);
    group.tick (1033);
    clockMs = 5033;
    group.tick (1067);
    EXPECT_EQ (told, (std::vector<juce::uint32>{5000, 5033}));

    // Ticks on another thread (the file metering's worker) reach the message thread later, as
    // one update however many ticks came before it ran.
    told.clear();
    clockMs = 6000;
    std::thread worker (
        [&group]
        {
            for (juce::uint32 t = 2000; t < 2100; t += 10)
                group.tick (t);
        });
    worker.join();
    EXPECT_TRUE (told.empty());
    EXPECT_TRUE (pumpUntil ([&told] { return ! told.empty(); }));
    EXPECT_TRUE (deliverPendingMessages());
    EXPECT_EQ (told, (std::vector<juce::uint32>{6000}));

    // Left: no more ticks, and an update still pending is dropped.
    told.clear();
    std::thread lateWorker ([&group] { group.tick (3000); });
    lateWorker.join();
    relay.setGroup (nullptr);
    group.tick (3033);
    EXPECT_TRUE (deliverPendingMessages());
    EXPECT_TRUE (told.empty());
}

TEST (MainViewTicks, TheLoudnessReadOutsFollowTheGroupsTicks)
{
    SKIP_WITHOUT_DISPLAY();
    MainView mv ([] (MeterSettings& s) { useMeter (s, MeterType::Loudness_EBU, 80, true); });
    ASSERT_NE (mv.view().getBarMeter(), nullptr);
    auto* scale = dynamic_cast<LevelMeasurerScale_Loudness_Base*> (&mv.group().getMeasurer (0)->getScale());
    ASSERT_NE (scale, nullptr);
    auto& shortTerm = *scale->getMomentaryShortTermDisplay();
    auto& programme = *scale->getProgrammeDisplay();
    auto& controls = *scale->getStartResetControls();

    // A 1 kHz tone of -23 dBFS peak on both channels reads -23 LUFS (EBU Tech 3341, case 1): 0.0 LU
    // short-term once its window is full, and integrated.
    const float amplitude = juce::Decibels::decibelsToGain (-23.0f);
    const auto feed = [&mv, amplitude] (float gain, int blocks)
    {
        juce::AudioBuffer<float> block (mv.plugin->getTotalNumInputChannels(), 480);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            for (int c = 0; c < block.getNumChannels(); ++c)
                for (int i = 0; i < block.getNumSamples(); ++i)
                    block.setSample (c, i,
                                     c < 2 ? gain * amplitude *
                                                 (float)std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 *
                                                                  (b * 480 + i) / rate)
                                           : 0.0f);
            mv.plugin->processBlock (block, midi);
        }
    };
    feed (1.0f, 400); // four seconds

    // The ticks of the group reach the read-outs, which show the values on their next due tick,
    // without a timer or a message loop of their own. The tick times are the message thread's
    // clock, so the test ticks until the read-out shows the value, within a bounded time.
    juce::uint32 tickMs = 100000;
    const auto tickUntil = [&mv, &tickMs] (const std::function<bool()>& shown)
    {
        return testsupport::waitUntil (
            [&]
            {
                mv.group().tick (tickMs += 33);
                return shown();
            },
            std::chrono::seconds (5));
    };
    const auto reading = [] (TextualValueDisplay& d) { return d.getValueLabel().getText(); };
    EXPECT_TRUE (tickUntil ([&] { return reading (shortTerm) == "0.0"; })) << reading (shortTerm);
    EXPECT_TRUE (tickUntil ([&] { return reading (programme) == "0.0"; })) << reading (programme);

    // 3 dB louder: the short-term read-out follows on a tick.
    feed (juce::Decibels::decibelsToGain (3.0f), 400);
    EXPECT_TRUE (tickUntil ([&] { return reading (shortTerm) == "3.0"; })) << reading (shortTerm);

    // A pause from elsewhere (the host's transport) reaches the start button on a tick.
    ASSERT_TRUE (controls.getStartButton().getToggleState());
    mv.group().getMeasurer (0)->setMeasuring (false);
    EXPECT_TRUE (tickUntil ([&] { return ! controls.getStartButton().getToggleState(); }));
}

namespace
{
/** The whole view painted into an image at a display scale, as a window paints it. */
juce::Image pictureOf (juce::Component& view, float scale)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float)view.getWidth() * scale),
                       juce::roundToInt ((float)view.getHeight() * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    view.paintEntireComponent (g, true);
    return image;
}

/** Every opaque component under c that keeps its picture (its cached image), but the bar meter,
    whose cached image only hears repaints (the test asks it to draw its face anew). An opaque
    component's picture is copied, so it must give the very pixels of a direct drawing; one with
    transparent parts (a lamp) is blended, which may round otherwise. */
void collectBuffered (juce::Component& c, juce::Array<juce::Component*>& out)
{
    for (auto* child : c.getChildren())
    {
        if (child->getCachedComponentImage() != nullptr && child->isOpaque() &&
            dynamic_cast<BarMeterComponent*> (child) == nullptr)
            out.add (child);
        collectBuffered (*child, out);
    }
}
} // namespace

TEST (MainViewTicks, PicturesOnEveryTickMatchPicturesDrawnAfresh)
{
    // The view is painted whole on every tick while levels and read-outs change: the bar meter's
    // face copied from the one drawn last, the read-outs, controls and lamps from the pictures
    // they keep. Each picture must equal one drawn with nothing kept.
    SKIP_WITHOUT_DISPLAY();
    struct Row
    {
        const char* name;
        MeterType type;
        int displayType;
    };
    const Row rows[] = {
        {"5.1 loudness bar", MeterType::Loudness_EBU, 80},
        {"stereo BBC bar", MeterType::TypeIIa_BBC, 70},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        MainView mv ([&row] (MeterSettings& s) { useMeter (s, row.type, row.displayType, true); });
        auto& view = mv.view();
        auto* meter = view.getBarMeter();
        ASSERT_NE (meter, nullptr);

        juce::AudioBuffer<float> block (mv.plugin->getTotalNumInputChannels(), 1600);
        juce::MidiBuffer midi;
        int tick = 0;
        for (const float scale : {1.0f, 2.0f})
        {
            SCOPED_TRACE (scale);
            for (const int end = tick + 40; tick < end; ++tick)
            {
                // A tone whose level sweeps 30 dB up and down.
                const float gain =
                    juce::Decibels::decibelsToGain (-30.0f + 30.0f * std::abs (std::sin (0.2f * (float)tick)));
                for (int c = 0; c < block.getNumChannels(); ++c)
                    for (int i = 0; i < block.getNumSamples(); ++i)
                        block.setSample (c, i,
                                         gain * (float)std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 *
                                                                 (tick * 1600 + i) / rate));
                mv.plugin->processBlock (block, midi);
                mv.group().tick (200000 + (juce::uint32)tick * 33);
                GroupTickFollower::tellTree (*meter, 300000 + (juce::uint32)tick * 100); // read-outs due
                const auto kept = pictureOf (view, scale);

                if (tick % 8 != 7)
                    continue;
                juce::Array<juce::Component*> buffered;
                collectBuffered (view, buffered);
                for (auto* c : buffered)
                    c->setBufferedToImage (false);
                meter->repaint(); // the face drawn anew
                const auto fresh = pictureOf (view, scale);
                for (auto* c : buffered)
                    c->setBufferedToImage (true);
                EXPECT_TRUE (samePixels (kept, fresh)) << "tick " << tick;
            }
        }
    }
}

} // namespace grouptickrelaytest
