// The peak log as the process core records it: over events joined per block, long overs (also
// across a negative pre-roll position), per-channel maxima, and the history's change message on
// the message thread.

#include "ProcessorTestSupport.h"

#include "engine/ChannelMeasurers.h"
#include "engine/OvnPlugin.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace ovnpluginpeaklogtest
{

using namespace processortest;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSamples = 4800; // 0.1 s

LevelMeasurer* prepared (LevelMeasurer* m)
{
    m->setSampleRate (rate);
    m->setParameters (m->getParameters());
    m->prepare();
    return m;
}

/** A hosted processor at 48 kHz, logging, with the test's measurers and play head. */
struct LoggingProcessor
{
    explicit LoggingProcessor (std::initializer_list<LevelMeasurer*> measurers)
    {
        plugin.prepareToPlay (rate, blockSamples);
        plugin.setPlayHead (&head);
        for (auto* m : measurers)
            prepared (m);
        install (plugin.getMeasurerGroup(), measurers);
        history().startLogging();
    }

    ~LoggingProcessor() { plugin.setPlayHead (nullptr); }

    OverloadHistory& history() { return plugin.getOverloadHistory(); }

    /** One 0.1 s block at position `seconds` with the channels' sine amplitudes. */
    void block (double seconds, std::vector<float> amplitudes, int numChannels = 2)
    {
        head.setTransport (true, false, seconds);
        auto buffer = sineBlock (numChannels, blockSamples, std::move (amplitudes));
        plugin.processBlock (buffer, midi);
    }

    TestPlayHead head;
    juce::MidiBuffer midi;
    OvnPlugin plugin{nullptr, OvnPlugin::Hosting::pluginHost};
};
} // namespace

TEST (OvnPluginPeakLog, ChannelsGoingOverInOneBlockShareOneEntry)
{
    auto* left = new SingleChannelLevelMeasurer ("L", 0);
    auto* right = new SingleChannelLevelMeasurer ("R", 1);
    LoggingProcessor p ({left, right});

    p.block (1.0, {0.6f, 0.9f});

    ASSERT_EQ (left->overState.get(), LevelMeasurer::overNow);
    ASSERT_EQ (right->overState.get(), LevelMeasurer::overNow);
    ASSERT_EQ (p.history().getNumEntries(), 1);
    const auto* entry = p.history().getEntry (0);
    EXPECT_EQ (entry->time, 1.0);
    EXPECT_EQ (entry->level, std::max (left->getPeakLevel(), right->getPeakLevel()));
    EXPECT_EQ (entry->getLevelText(), left->getScale().getValueText (left->getParameters(), entry->level));
    EXPECT_EQ (entry->channelPresent[0], 1);
    EXPECT_EQ (entry->channelPresent[1], 1);
    EXPECT_EQ (entry->channelName[0], "L");
    EXPECT_EQ (entry->channelName[1], "R");
    EXPECT_FALSE (entry->longOver);
    EXPECT_FALSE (entry->minimumKind);

    // The same over going on joins the entry; a new over after a pause opens the next one.
    p.block (1.1, {0.6f, 0.95f});
    EXPECT_EQ (p.history().getNumEntries(), 1);
    for (int tenths = 12; tenths < 30; ++tenths) // the readings fall back below the threshold
        p.block (tenths / 10.0, {0.0f, 0.0f});
    ASSERT_NE (left->overState.get(), LevelMeasurer::overNow);
    p.block (3.0, {0.6f, 0.0f});
    ASSERT_EQ (p.history().getNumEntries(), 2);
    EXPECT_EQ (p.history().getEntry (1)->time, 3.0);
    EXPECT_EQ (p.history().getEntry (1)->channelPresent[0], 1);
    EXPECT_EQ (p.history().getEntry (1)->channelPresent[1], 0);
}

// An over that lasts 6 s gives its first entry and, once more than 5,000 ms have passed since it
// began, one entry flagged as a long over; a negative pre-roll position counts the same way.
// A phase alarm never gives a long over.
TEST (OvnPluginPeakLog, ASixSecondOverOpensOneLongOverEntry)
{
    struct Row
    {
        const char* name;
        int startTenths;      // position of the first block, in 0.1 s
        bool phase;           // a phase alarm (opposite channels) instead of a level over
        int longOverAtTenths; // position of the long-over entry; 0: none expected
    };
    const Row rows[] = {
        {"level over from 1 s", 10, false, 61},
        {"level over from -2 s (pre-roll)", -20, false, 31},
        {"phase alarm from 1 s", 10, true, 0},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        LevelMeasurer* measurer = row.phase ? static_cast<LevelMeasurer*> (new PhaseMeasurer (0, 1))
                                            : new SingleChannelLevelMeasurer ("L", 0);
        LoggingProcessor p ({measurer});

        // The phase alarm rises once the correlation has stayed low for more than 0 ms of the
        // millisecond counter: hold the first position until it is up.
        const auto deadline = juce::Time::getMillisecondCounter() + 2000;
        do
            p.block (row.startTenths / 10.0, {0.9f, row.phase ? -0.9f : 0.0f});
        while (measurer->overState.get() != LevelMeasurer::overNow && juce::Time::getMillisecondCounter() < deadline);
        ASSERT_EQ (measurer->overState.get(), LevelMeasurer::overNow);

        for (int k = 1; k <= 60; ++k)
            p.block ((row.startTenths + k) / 10.0, {0.9f, row.phase ? -0.9f : 0.0f});

        const auto& history = p.history();
        ASSERT_EQ (history.getNumEntries(), row.longOverAtTenths != 0 ? 2 : 1);
        EXPECT_FALSE (history.getEntry (0)->longOver);
        EXPECT_EQ (history.getEntry (0)->minimumKind, row.phase);
        if (row.longOverAtTenths != 0)
        {
            EXPECT_TRUE (history.getEntry (1)->longOver);
            EXPECT_DOUBLE_EQ (history.getEntry (1)->time, row.longOverAtTenths / 10.0);
        }
    }
}

TEST (OvnPluginPeakLog, KeepsTheMaximumOfEveryChannel)
{
    auto* left = new SingleChannelLevelMeasurer ("L", 0);
    auto* right = new SingleChannelLevelMeasurer ("R", 1);
    auto* side = new SideLevelMeasurer ("Side\nS", 0, 1);
    auto* phase = new PhaseMeasurer (0, 1);
    LoggingProcessor p ({left, right, side, phase});

    p.block (2.0, {0.2f, -0.05f});
    const float leftPeak = left->getPeakLevel();
    const float rightPeak = right->getPeakLevel();
    float lowestCorrelation = phase->getPeakLevel();
    p.block (2.1, {0.1f, -0.04f}); // lower: no new maxima for the levels
    lowestCorrelation = std::min (lowestCorrelation, phase->getPeakLevel());

    const auto& maxima = p.history().channelMaxima;
    EXPECT_EQ (p.history().getNumEntries(), 0) << "nothing went over";

    EXPECT_TRUE (maxima[0].hasMax);
    EXPECT_EQ (maxima[0].maxLevel, leftPeak);
    EXPECT_EQ (maxima[0].maxTime, 2.0);
    EXPECT_EQ (maxima[0].channelName, "L");
    EXPECT_EQ (maxima[0].getMaxLevelText(), left->getScale().getValueText (left->getParameters(), leftPeak));

    EXPECT_TRUE (maxima[1].hasMax);
    EXPECT_EQ (maxima[1].maxLevel, rightPeak);
    EXPECT_EQ (maxima[1].channelName, "R");

    EXPECT_FALSE (maxima[2].hasMax) << "the side measurer never records";

    EXPECT_TRUE (maxima[3].hasMax);
    EXPECT_LT (maxima[3].maxLevel, 0.0f);
    EXPECT_EQ (maxima[3].maxLevel, lowestCorrelation) << "a phase channel keeps its lowest correlation";
}

// The history is written on the audio thread; its change message arrives on the message thread.
TEST (OvnPluginPeakLog, TheHistoryAnnouncesChangesOnTheMessageThread)
{
    struct Listener : juce::ChangeListener
    {
        std::atomic<int> calls{0};
        std::atomic<bool> onMessageThread{true};
        void changeListenerCallback (juce::ChangeBroadcaster*) override
        {
            onMessageThread = onMessageThread && juce::MessageManager::existsAndIsCurrentThread();
            ++calls;
        }
    };

    auto* left = new SingleChannelLevelMeasurer ("L", 0);
    LoggingProcessor p ({left});
    Listener listener;
    p.history().dispatchPendingMessages(); // the start of logging
    p.history().addChangeListener (&listener);

    std::thread audio ([&] { p.block (3.0, {0.9f, 0.0f}); });
    audio.join();
    ASSERT_EQ (p.history().getNumEntries(), 1);

    EXPECT_TRUE (pumpUntil ([&listener] { return listener.calls > 0; }));
    EXPECT_GE (listener.calls.load(), 1);
    EXPECT_TRUE (listener.onMessageThread);
    p.history().removeChangeListener (&listener);
}
} // namespace ovnpluginpeaklogtest
