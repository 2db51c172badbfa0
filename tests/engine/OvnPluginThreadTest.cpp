// The processor with a second thread playing the audio thread, run under ThreadSanitizer too:
// state blocks saved and restored, measurers swapped, goniometer points fetched and the peak log
// read on the message thread while blocks with a moving host position are processed.

#include "ProcessorTestSupport.h"

#include "engine/ChannelMeasurers.h"
#include "engine/OvnPlugin.h"
#include "support/ThreadWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace ovnpluginthreadtest
{

using namespace processortest;

namespace
{
/** A play head the audio thread may read while the test thread flips it: lone atomics. */
class AtomicPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing.load());
        info.setIsRecording (recording.load());
        info.setTimeInSeconds (seconds.load());
        info.setFrameRate (FrameRate().withBaseRate (25));
        return info;
    }

    std::atomic<bool> playing{false}, recording{false};
    std::atomic<double> seconds{-1.0};
};
} // namespace

TEST (OvnPluginThreads, StateRestoresAndRebuildsWhileAnotherThreadProcesses)
{
    OvnPlugin plugin (nullptr, OvnPlugin::Hosting::standalone);
    plugin.prepareToPlay (48000.0, 512);
    AtomicPlayHead head;
    plugin.setPlayHead (&head);
    plugin.getOverloadHistory().startLogging();

    juce::MemoryBlock otherState, ownState;
    plugin.getStateInformation (ownState);
    plugin.getSettings().currentType = MeterType::TypeI_DIN;
    plugin.getStateInformation (otherState);

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio (
        [&]
        {
            juce::MidiBuffer midi;
            juce::AudioBuffer<float> buffer (2, 512);
            for (int i = 0; ! stop.load(); ++i)
            {
                for (int c = 0; c < 2; ++c)
                    for (int n = 0; n < 512; ++n)
                        buffer.setSample (c, n, (i % 7 == 0) ? 0.95f * (c == 0 ? 1.0f : -1.0f) : 0.1f);
                head.seconds = head.seconds.load() + 512.0 / 48000.0;
                plugin.processBlock (buffer, midi);
                ++blocks;
            }
        });

    // The rounds start once the audio thread has processed a block, and the audio thread runs until
    // they end: the two overlap however the threads are scheduled.
    if (! testsupport::waitUntil ([&] { return blocks.load() > 0; }))
    {
        stop = true;
        audio.join();
        FAIL() << "the audio thread processed no block";
    }
    for (int round = 0; round < 100; ++round)
    {
        const auto& state = (round % 2 == 0) ? otherState : ownState;
        plugin.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        juce::MemoryBlock saved;
        plugin.getStateInformation (saved);

        head.playing = (round % 3) != 0;
        head.recording = (round % 5) == 0;

        // A rebuild as the main view makes one.
        juce::Array<LevelMeasurer*> measurers;
        createLevelMeasurers (round % 4, 0, 1, measurers);
        measurers.add (new PhaseMeasurer (0, 1));
        for (auto* m : measurers)
        {
            m->setSampleRate (48000.0);
            m->prepare();
        }
        plugin.getMeasurerGroup().swapMeasurers (measurers);

        const GoniometerPoint* points = nullptr;
        const int n = plugin.getMeasurerGroup().getGoniometer()->getPointBuffer().fetchPoints (points);
        float sum = 0.0f;
        for (int i = 0; i < n; ++i)
            sum += points[i].x;
        EXPECT_TRUE (std::isfinite (sum));

        juce::BigInteger all;
        all.setRange (0, 16, true);
        plugin.getOverloadHistory().getSummaryText (all);
        plugin.getMeasurerGroup().tick (juce::Time::getMillisecondCounter());
        if (round % 50 == 0)
            plugin.getOverloadHistory().clear();

        plugin.getOverloadHistory().dispatchPendingMessages();
    }

    stop = true;
    audio.join();
    plugin.setPlayHead (nullptr);

    EXPECT_GT (blocks.load(), 0);
    EXPECT_FALSE (plugin.hasProcessingFailed());
}
} // namespace ovnpluginthreadtest
