// The scale factory replaces a group's measurers while another thread meters blocks: the old
// measurers, with their scales and overlays, are deleted only after the audio thread has left the
// group. Runs in display_tests and, under ThreadSanitizer, in display_tsan_tests.

#include "LoudnessFixtures.h"
#include "display/LevelMeasurerScales.h"
#include "display/LoudnessScales.h"
#include "display/LoudnessValueDisplays.h"
#include "support/ThreadWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace scalefactorythreadtest
{

using namespace displaytest;

TEST (ScaleFactory, TypeChangeWhileAnotherThreadMetersBlocks)
{
    auto settings = makeSettings (MeterType::Loudness_EBU);
    LevelMeasurerGroup group;
    group.setSampleRate (rate);
    group.meterType = 6;
    juce::Array<LevelMeasurer*> first{makeMeasurer (settings.get()).release()};
    createLevelMeasurerScales (group, first);

    auto* oldScale = dynamic_cast<LevelMeasurerScale_Loudness_Base*> (&group.getMeasurer (0)->getScale());
    ASSERT_NE (oldScale, nullptr);
    juce::Component::SafePointer<juce::Component> oldOverlay (oldScale->getProgrammeDisplay());

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> block (2, 480);
            const auto samples = testsupport::sine (1000.0, rate, 0.1, 480);
            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, 0, samples.data(), 480);
            for (juce::uint32 i = 0; ! stop.load(); ++i)
            {
                LevelMeasurerGroup::ProcessScope scope (group);
                if (scope.canProcess())
                    group.processMeasurers (block, 0, 480, i);
                blocks.fetch_add (1);
            }
        });

    // Start latch: the type changes begin once the audio thread surely runs, however loaded the
    // machine.
    EXPECT_TRUE (testsupport::waitUntil ([&] { return blocks.load() > 0; }));

    for (int round = 0; round < 4; ++round)
    {
        settings->currentType = round % 2 == 0 ? MeterType::Loudness_A85_2009 : MeterType::Loudness_EBU;
        group.meterType = round % 2 == 0 ? 8 : 6;
        juce::Array<LevelMeasurer*> next{makeMeasurer (settings.get()).release()};
        createLevelMeasurerScales (group, next);
        EXPECT_EQ (group.getNumMeasurers(), 1);
    }
    // The last measurer meets the audio thread too before it stops.
    const int blocksBeforeTheEnd = blocks.load();
    EXPECT_TRUE (testsupport::waitUntil ([&] { return blocks.load() > blocksBeforeTheEnd; }));
    stop = true;
    audio.join();

    EXPECT_EQ (oldOverlay.getComponent(), nullptr); // deleted with the old measurer
    EXPECT_EQ (typeid (group.getMeasurer (0)->getScale()), typeid (LevelMeasurerScale_Loudness_EBU));
    group.meterType = 8;
    juce::Array<LevelMeasurer*> last{makeMeasurer (settings.get()).release()};
    createLevelMeasurerScales (group, last);
    EXPECT_EQ (typeid (group.getMeasurer (0)->getScale()), typeid (LevelMeasurerScale_Loudness_A85));
}
} // namespace scalefactorythreadtest
