#include "engine/LevelMeasurerGroup.h"
#include "engine/ChannelMeasurers.h"
#include "engine/LevelMeasurerManager.h"
#include "support/MessageLoop.h"
#include "support/Signals.h"
#include "support/ThreadWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace levelmeasurergrouptest
{

namespace
{
/** A measurer whose state the test sets by hand; process only stamps nothing. */
class StateMeasurer : public LevelMeasurer
{
public:
    StateMeasurer() : LevelMeasurer ("T", 0) {}
    void process (const juce::AudioBuffer<float>&, int, int, juce::uint32) override {}
    void prepare() override { ++prepareCount; }
    int prepareCount = 0;
};

struct CountingListener : LevelMeasurerListener
{
    int changes = 0;
    void levelMeasurerChanged (LevelMeasurer*) override { ++changes; }
};

struct CountingGoniometerListener : GoniometerMeasurerListener
{
    int calls = 0;
    void newDataAvailable() override { ++calls; }
};

LevelMeasurerParameters holdTimes (int peakHoldMs, int overHoldMs)
{
    LevelMeasurerParameters p;
    p.calibrate = false;
    p.peakHoldTime = peakHoldMs;
    p.overHoldTime = overHoldMs;
    return p;
}

/** Hands measurers to a group the way the scale factory does (they are already prepared). */
void install (LevelMeasurerGroup& group, std::initializer_list<LevelMeasurer*> measurers)
{
    juce::Array<LevelMeasurer*> list;
    for (auto* m : measurers)
        list.add (m);
    group.swapMeasurers (list);
}
} // namespace

TEST (LevelMeasurerGroupTick, AgesResetsAndExpiresWithASyntheticClock)
{
    struct Row
    {
        const char* name;
        int peakHoldMs, overHoldMs;
        juce::uint32 lastUpdateMs, heldPeakMs, overMs;
        int overState;
        juce::uint32 nowMs;
        // expected after the tick
        bool isReset;
        double heldPeak;
        juce::uint32 expectedHeldPeakMs;
        int expectedOverState;
    };
    // Every row starts with level 0.25, held peak 0.5.
    const Row rows[] = {
        {"fresh: nothing expires", 2000, 500, 10000, 10000, 10000, 1, 10400, false, 0.5, 10000, 1},
        {"500 ms without audio: not stale", -1, -1, 10000, 10000, 10000, 1, 10500, false, 0.5, 10000, 1},
        {"501 ms without audio: reset, ageing skipped", 0, 0, 10000, 10000, 10000, 1, 10501, true, 0.0, 10000, 0},
        {"peak held at hold time", 2000, 500, 12000, 10000, 12000, 0, 12000, false, 0.5, 10000, 0},
        {"peak steps down to the reading after hold", 2000, 500, 12001, 10000, 12000, 0, 12001, false, 0.25, 12001, 0},
        {"endless peak hold", -1000, 500, 99000, 10000, 99000, 0, 99000, false, 0.5, 10000, 0},
        {"over held at hold time", -1, 500, 10500, 10000, 10000, 1, 10500, false, 0.5, 10000, 1},
        {"over hold expires", -1, 500, 10501, 10000, 10000, 1, 10501, false, 0.5, 10000, 0},
        {"over now is never cleared by the tick", -1, 500, 20000, 10000, 10000, 2, 20000, false, 0.5, 10000, 2},
        {"endless over hold", -1, -1000, 90000, 10000, 10000, 1, 90000, false, 0.5, 10000, 1},
        {"clock earlier than the stamps", 0, 0, 50000, 50000, 50000, 1, 1000, false, 0.5, 50000, 1},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        LevelMeasurerGroup group;
        auto* m = new StateMeasurer();
        m->setParameters (holdTimes (row.peakHoldMs, row.overHoldMs));
        install (group, {m});

        m->level = 0.25;
        m->heldPeak = 0.5;
        m->lastUpdateMs = row.lastUpdateMs;
        m->heldPeakMs = row.heldPeakMs;
        m->overMs = row.overMs;
        m->overState = row.overState;

        group.tick (row.nowMs);

        EXPECT_EQ (m->level.get(), row.isReset ? 0.0 : 0.25);
        EXPECT_EQ (m->lastUpdateMs.get(), row.isReset ? row.nowMs : row.lastUpdateMs);
        EXPECT_EQ (m->heldPeak.get(), row.heldPeak);
        EXPECT_EQ (m->heldPeakMs.get(), row.expectedHeldPeakMs);
        EXPECT_EQ (m->overState.get(), row.expectedOverState);
    }
}

TEST (LevelMeasurerGroupTick, NotifiesChangedMeasurersOnlyAndAlwaysTheGoniometer)
{
    LevelMeasurerGroup group;
    group.setGoniometer (std::make_unique<GoniometerMeasurer>());
    CountingGoniometerListener goniometerListener;
    group.getGoniometer()->addListener (&goniometerListener);

    auto* a = new StateMeasurer();
    auto* b = new StateMeasurer();
    a->setParameters (holdTimes (-1, -1));
    b->setParameters (holdTimes (-1, -1));
    install (group, {a, b});
    CountingListener listenerA, listenerB;
    a->addListener (&listenerA);
    b->addListener (&listenerB);

    a->lastUpdateMs = 1000;
    b->lastUpdateMs = 1000;
    group.tick (1000);
    EXPECT_EQ (listenerA.changes, 0);
    EXPECT_EQ (listenerB.changes, 0);
    EXPECT_EQ (goniometerListener.calls, 1);

    a->level = 0.5;
    group.tick (1010);
    EXPECT_EQ (listenerA.changes, 1);
    EXPECT_EQ (listenerB.changes, 0);
    EXPECT_EQ (a->notifiedLevel, 0.5f);

    group.tick (1020); // nothing new
    EXPECT_EQ (listenerA.changes, 1);
    EXPECT_EQ (goniometerListener.calls, 3);

    // 501 ms without audio: b is reset (no visible change) and a's reset is notified.
    group.tick (1521);
    EXPECT_EQ (a->level.get(), 0.0);
    EXPECT_EQ (listenerA.changes, 2);
    EXPECT_EQ (listenerB.changes, 0);

    // Another thread (batch metering) ages and resets, but tells no view on its own thread: the
    // views hear of a change from the message thread.
    a->level = 0.75;
    a->lastUpdateMs = 2000;
    std::thread worker ([&] { group.tick (2600); });
    worker.join();
    EXPECT_EQ (a->level.get(), 0.0); // reset: nothing the views have not seen
    a->level = 0.5;
    a->lastUpdateMs = 2600;
    std::thread secondWorker ([&] { group.tick (2700); });
    secondWorker.join();
    EXPECT_EQ (a->notifiedLevel, 0.5f);
    EXPECT_EQ (listenerA.changes, 2);
    EXPECT_EQ (goniometerListener.calls, 6);
    EXPECT_TRUE (pumpUntil ([&] { return listenerA.changes == 3; }));
    EXPECT_EQ (listenerB.changes, 0);

    a->removeListener (&listenerA);
    b->removeListener (&listenerB);
    group.getGoniometer()->removeListener (&goniometerListener);
}

TEST (LevelMeasurerGroupTick, TickListenersHearEveryTickOnTheTickingThread)
{
    // Changed or not, with or without a goniometer, on the message thread or the metering worker:
    // every tick reaches the tick listeners, on the thread that ticks; a removed one hears none.
    // A group deleted with listeners still on it tells them.
    struct TickCounter : LevelMeasurerGroupTickListener
    {
        int calls = 0, callsOnMessageThread = 0, deletions = 0;
        void measurerGroupTicked() override
        {
            ++calls;
            callsOnMessageThread += juce::MessageManager::existsAndIsCurrentThread() ? 1 : 0;
        }
        void measurerGroupDeleted (LevelMeasurerGroup&) override { ++deletions; }
    };
    LevelMeasurerGroup group;
    auto* m = new StateMeasurer();
    m->setParameters (holdTimes (-1, -1));
    install (group, {m});
    m->lastUpdateMs = 1000;
    TickCounter first, second;
    group.addTickListener (&first);
    group.addTickListener (&second);

    group.tick (1000); // nothing changed
    m->level = 0.5;
    group.tick (1010);
    std::thread worker ([&] { group.tick (1020); });
    worker.join();
    EXPECT_EQ (first.calls, 3);
    EXPECT_EQ (first.callsOnMessageThread, 2);
    EXPECT_EQ (second.calls, 3);

    group.removeTickListener (&second);
    group.tick (1030);
    EXPECT_EQ (first.calls, 4);
    EXPECT_EQ (second.calls, 3);
    group.removeTickListener (&first);

    TickCounter left;
    {
        LevelMeasurerGroup doomed;
        doomed.addTickListener (&left);
    }
    EXPECT_EQ (left.deletions, 1);
    EXPECT_EQ (first.deletions + second.deletions, 0);
}

TEST (LevelMeasurerGroup, SetSampleRatePreparesChangedMeasurersAndAppliesTheGroupBlock)
{
    LevelMeasurerGroup group;
    auto* stale = new StateMeasurer();
    auto* current = new StateMeasurer();
    current->setSampleRate (44100.0);
    install (group, {stale, current});
    group.setGoniometer (std::make_unique<GoniometerMeasurer>());

    group.parameters.calibrate = false;
    group.parameters.fallbackTime = 1000;
    group.setSampleRate (44100.0);

    EXPECT_EQ (stale->prepareCount, 1);
    EXPECT_EQ (current->prepareCount, 0);
    EXPECT_EQ (stale->getSampleRate(), 44100.0);
    EXPECT_EQ (group.getGoniometer()->sampleRate, 44100.0);
    for (auto* m : {stale, current})
    {
        EXPECT_EQ (m->getParameters().fallbackTime, 1000);
        EXPECT_NEAR (std::pow (m->getFallbackCoefficient(), 44100.0), 0.0630957, 1e-6); // 24 dB in 1 s
    }
}

TEST (LevelMeasurerGroup, ProcessesOnlyWhileReadyAndRestoresTheInProcessFlag)
{
    LevelMeasurerGroup group;
    auto* m = new SingleChannelLevelMeasurer ("L", 0);
    m->setSampleRate (48000.0);
    m->setParameters (LevelMeasurerParameters());
    m->prepare();

    juce::AudioBuffer<float> block (1, 64);
    block.clear();
    block.setSample (0, 10, 0.5f);

    {
        LevelMeasurerGroup::ProcessScope scope (group);
        EXPECT_FALSE (scope.canProcess()); // no set installed yet
    }

    install (group, {m});
    {
        LevelMeasurerGroup::ProcessScope scope (group);
        ASSERT_TRUE (scope.canProcess());
        group.processMeasurers (block, 0, 64, 4321);
    }
    EXPECT_EQ (m->lastUpdateMs.get(), 4321u);
    EXPECT_GT (m->heldPeak.get(), 0.0);

    // An empty set: the old measurers are deleted and nothing is processed.
    install (group, {});
    EXPECT_EQ (group.getNumMeasurers(), 0);
}

// The audio thread processes blocks while the message thread swaps the set, applies parameters
// and ticks. Bounded on both sides; must run clean under ThreadSanitizer.
TEST (LevelMeasurerGroup, SwappingWhileAnotherThreadProcessesIsSafe)
{
    constexpr double rate = 48000.0;
    LevelMeasurerGroup group;
    group.parameters.calibrate = false;
    group.setSampleRate (rate);

    auto makeSet = [&]
    {
        juce::Array<LevelMeasurer*> set;
        createLevelMeasurers (3, 0, 1, set);
        set.add (new PhaseMeasurer (0, 1));
        for (auto* m : set)
        {
            m->setSampleRate (rate);
            m->setParameters (group.parameters);
            m->prepare();
        }
        return set;
    };
    group.swapMeasurers (makeSet());

    const auto left = testsupport::sine (1000.0, rate, 0.5, 256);
    const auto right = testsupport::sine (700.0, rate, 0.5, 256);
    juce::AudioBuffer<float> block (2, 256);
    block.copyFrom (0, 0, left.data(), 256);
    block.copyFrom (1, 0, right.data(), 256);

    std::atomic<bool> stop{false};
    std::atomic<int> blocksMetered{0};
    std::thread audio (
        [&]
        {
            for (juce::uint32 i = 0; ! stop.load(); ++i)
            {
                LevelMeasurerGroup::ProcessScope scope (group);
                if (scope.canProcess())
                {
                    group.processMeasurers (block, 0, 256, i);
                    blocksMetered.fetch_add (1);
                }
            }
        });

    // Start latch: the swaps begin once the audio thread surely meters, however loaded the machine.
    EXPECT_TRUE (testsupport::waitUntil ([&] { return blocksMetered.load() > 0; }));

    for (int swap = 0; swap < 12; ++swap)
    {
        group.swapMeasurers (makeSet());
        auto p = group.parameters;
        p.fallbackTime = 1000 + swap;
        group.applyParameters (p);
        group.tick (static_cast<juce::uint32> (swap * 10));
        for (int i = 0; i < group.getNumMeasurers(); ++i)
            (void)group.getMeasurer (i)->getLevel();
    }

    // The last set is metered too before the audio thread stops.
    const int meteredBeforeTheEnd = blocksMetered.load();
    EXPECT_TRUE (testsupport::waitUntil ([&] { return blocksMetered.load() > meteredBeforeTheEnd; }));

    stop = true;
    audio.join();
    EXPECT_EQ (group.getNumMeasurers(), 5);
}

// The fields the audio thread writes have that one writer: resets from the message thread are
// requests it carries out with its next block. The audio thread meters full-scale blocks (overs)
// while the message thread requests every kind of reset and ticks; then, between two quiet
// blocks, one reset is requested and takes effect with the next block. Runs under ThreadSanitizer.
TEST (LevelMeasurerGroup, ResetRequestsFromAnotherThreadTakeEffectWithTheNextBlock)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 480;
    LevelMeasurerGroup group;
    group.parameters.calibrate = false;
    group.parameters.overHoldTime = -1; // the over stays held until a reset
    group.parameters.peakHoldTime = -1; // and so does the peak
    group.parameters.fallbackTime = 1;  // the reading drops to a quiet block's level at once
    group.setSampleRate (rate);
    auto* measurer = new SingleChannelLevelMeasurer ("L", 0);
    measurer->setSampleRate (rate);
    measurer->setParameters (group.parameters);
    measurer->prepare();
    install (group, {measurer});

    juce::AudioBuffer<float> loud (1, blockSize), quiet (1, blockSize);
    for (int i = 0; i < blockSize; ++i)
    {
        loud.setSample (0, i, 1.0f); // full scale: a clip, so an over
        quiet.setSample (0, i, 0.01f);
    }

    std::atomic<bool> stop{false}, isLoud{true}, holdRequested{false}, parked{false};
    std::atomic<int> blocksMetered{0};
    std::atomic<juce::uint32> lastBlockStartMs{0};
    std::thread audio (
        [&]
        {
            for (juce::uint32 i = 0; ! stop.load(); ++i)
            {
                lastBlockStartMs = juce::Time::getMillisecondCounter();
                {
                    LevelMeasurerGroup::ProcessScope scope (group);
                    if (scope.canProcess())
                        group.processMeasurers (isLoud.load() ? loud : quiet, 0, blockSize, i * 10);
                }
                blocksMetered.fetch_add (1);

                // Parks between two blocks while the message thread asks it to, and says so from
                // inside the wait: a request made just after a first look is still seen by the
                // wait, which then reports the park the message thread waits for.
                while (holdRequested.load() && ! stop.load())
                {
                    parked = true;
                    std::this_thread::sleep_for (std::chrono::microseconds (200));
                }
                parked = false;
            }
        });
    // A failed assertion returns early: the audio thread is stopped on every way out.
    struct StopAndJoin
    {
        std::atomic<bool>& stop;
        std::thread& thread;
        ~StopAndJoin()
        {
            stop = true;
            thread.join();
        }
    } stopAndJoin{stop, audio};

    ASSERT_TRUE (testsupport::waitUntil ([&] { return blocksMetered.load() > 0; })); // start latch

    for (int round = 0; round < 300; ++round)
    {
        switch (round % 5)
        {
        case 0:
            measurer->resetOvers();
            break;
        case 1:
            measurer->restartHeldPeak();
            break;
        case 2:
            measurer->clearOvers();
            break;
        case 3:
            measurer->clearOverState();
            break;
        default:
            measurer->reset();
            break;
        }
        group.tick (juce::Time::getMillisecondCounter());
        (void)measurer->heldPeak.get();
        (void)measurer->overState.get();
    }

    // Loud blocks after the last request, until the held peak stands at full scale, then quiet
    // ones (the first of which is still over by the reading carried from the loud block): the
    // over stays held, and so does the peak. A block already under way took its requests before
    // the last one came, the next one carries it out (a reset, after which the reading rises over
    // a few blocks): the held peak counts from then on.
    const int loudFrom = blocksMetered.load();
    ASSERT_TRUE (testsupport::waitUntil (
        [&] { return blocksMetered.load() > loudFrom + 2 && measurer->heldPeak.get() == 1.0; }));
    isLoud = false;
    const int quietFrom = blocksMetered.load();
    ASSERT_TRUE (testsupport::waitUntil ([&] { return blocksMetered.load() > quietFrom + 2; }));

    holdRequested = true;
    ASSERT_TRUE (testsupport::waitUntil ([&] { return parked.load(); }));
    ASSERT_EQ (measurer->overState.get(), LevelMeasurer::overHeld);
    ASSERT_EQ (measurer->heldPeak.get(), 1.0);

    measurer->resetOvers();
    const auto sinceLastBlock = juce::Time::getMillisecondCounter() - lastBlockStartMs.load();

    // The audio thread fed the measurer a moment ago: the request waits for its next block (unless
    // the machine stalled the threads so long that the feeder counts as stopped).
    const int parkedAt = blocksMetered.load();
    if (sinceLastBlock < LevelMeasurer::feederIdleAfterMs / 2)
    {
        EXPECT_EQ (measurer->overState.get(), LevelMeasurer::overHeld) << "the message thread wrote the over state";
        EXPECT_EQ (measurer->heldPeak.get(), 1.0) << "the message thread wrote the held peak";
    }

    // One more block: the request has been carried out, and the quiet block raised nothing.
    holdRequested = false;
    ASSERT_TRUE (testsupport::waitUntil ([&] { return blocksMetered.load() > parkedAt; }));
    holdRequested = true;
    ASSERT_TRUE (testsupport::waitUntil ([&] { return parked.load(); }));
    EXPECT_EQ (measurer->overState.get(), LevelMeasurer::noOver);
    EXPECT_EQ (measurer->overCount.get(), 0);
    EXPECT_LT (measurer->heldPeak.get(), 0.5);
    EXPECT_GE (measurer->heldPeak.get(), measurer->level.get());
}

// A plug-in host prepares the processor on a thread of its own while the plug-in's message thread
// rebuilds the meters after a state load: the preparation never meets a set being deleted. Bounded;
// runs under ThreadSanitizer.
TEST (LevelMeasurerGroup, PreparingOnAHostThreadWhileTheSetIsSwappedIsSafe)
{
    LevelMeasurerGroup group;
    group.parameters.calibrate = true; // the preparation then runs each measurer's calibration
    group.setSampleRate (48000.0);

    auto makeSet = [&]
    {
        juce::Array<LevelMeasurer*> set;
        createLevelMeasurers (2, 0, 1, set);
        for (auto* m : set)
        {
            m->setSampleRate (group.getSampleRate());
            m->setParameters (group.parameters);
            m->prepare();
        }
        return set;
    };
    group.swapMeasurers (makeSet());

    std::atomic<bool> stop{false};
    std::atomic<int> preparations{0};
    std::thread host (
        [&]
        {
            for (int i = 0; ! stop.load(); ++i)
            {
                group.setSampleRate (i % 2 == 0 ? 44100.0 : 48000.0); // every measurer is prepared again
                preparations.fetch_add (1);
            }
        });

    EXPECT_TRUE (testsupport::waitUntil ([&] { return preparations.load() > 0; }));
    for (int swap = 0; swap < 12; ++swap)
    {
        group.swapMeasurers (makeSet());
        group.setGoniometer (std::make_unique<GoniometerMeasurer>());
    }
    const int preparedBeforeTheEnd = preparations.load();
    EXPECT_TRUE (testsupport::waitUntil ([&] { return preparations.load() > preparedBeforeTheEnd; }));

    stop = true;
    host.join();
    EXPECT_EQ (group.getNumMeasurers(), 2);
}

// Batch metering: a worker meters blocks and ticks the group itself while the message thread
// runs. The views follow, but only ever on the message thread. Bounded; runs under ThreadSanitizer.
TEST (LevelMeasurerGroupTick, WorkerTicksReachViewsOnlyOnTheMessageThread)
{
    struct ThreadCheckingListener : LevelMeasurerListener
    {
        std::atomic<int> calls{0};
        std::atomic<int> callsOffMessageThread{0};
        double lastHeldPeakSeen = 0.0; // the tone moves the held peak (the level reading stays 0 here)
        void levelMeasurerChanged (LevelMeasurer* m) override
        {
            if (! juce::MessageManager::existsAndIsCurrentThread())
                ++callsOffMessageThread;
            lastHeldPeakSeen = m->heldPeak.get();
            ++calls;
        }
    };

    LevelMeasurerGroup group;
    group.parameters.calibrate = false;
    group.setSampleRate (48000.0);
    juce::Array<LevelMeasurer*> set;
    createLevelMeasurers (0, 0, 1, set);
    for (auto* m : set)
    {
        m->setParameters (group.parameters);
        m->prepare();
    }
    group.swapMeasurers (set);

    ThreadCheckingListener listener;
    group.getMeasurer (0)->addListener (&listener);

    const auto tone = testsupport::sine (1000.0, 48000.0, 0.5, 480);
    juce::AudioBuffer<float> block (2, 480);
    block.copyFrom (0, 0, tone.data(), 480);
    block.copyFrom (1, 0, tone.data(), 480);

    std::atomic<bool> done{false};
    std::thread worker (
        [&]
        {
            for (juce::uint32 i = 1; i <= 200; ++i)
            {
                {
                    LevelMeasurerGroup::ProcessScope scope (group);
                    if (scope.canProcess())
                        group.processMeasurers (block, 0, 480, i * 10);
                }
                group.tick (i * 10);
            }
            done = true;
        });

    EXPECT_TRUE (pumpUntil ([&done] { return done.load(); }, 60000));
    worker.join();

    // The worker may finish before the message thread has delivered anything: the last change must
    // still arrive, on the message thread.
    const double finalHeldPeak = group.getMeasurer (0)->heldPeak.get();
    EXPECT_GT (finalHeldPeak, 0.4);
    EXPECT_TRUE (pumpUntil ([&] { return listener.lastHeldPeakSeen == finalHeldPeak; }));
    EXPECT_GT (listener.calls.load(), 0);
    EXPECT_EQ (listener.callsOffMessageThread.load(), 0);
    group.getMeasurer (0)->removeListener (&listener);
}

TEST (LevelMeasurerManager, TimerIntervalsAndTicksWithItsClock)
{
    juce::uint32 clockMs = 7000;
    LevelMeasurerManager manager ([&] { return clockMs; });
    EXPECT_FALSE (manager.isTimerRunning());

    {
        LevelMeasurerGroup group (&manager);
        manager.addGroup (&group);
        EXPECT_TRUE (manager.isTimerRunning());
        EXPECT_EQ (manager.getTimerInterval(), 10); // 100 ticks a second until told otherwise

        manager.setTicksPerSecond (30);
        EXPECT_EQ (manager.getTimerInterval(), 33);
        manager.setTicksPerSecond (0); // ignored: no division by zero
        EXPECT_EQ (manager.getTimerInterval(), 33);
        EXPECT_EQ (manager.getTicksPerSecond(), 30);

        auto* m = new StateMeasurer();
        install (group, {m});
        m->level = 0.5;
        m->lastUpdateMs = 6000;
        manager.timerCallback(); // ticks with the manager's clock: 1,000 ms stale
        EXPECT_EQ (m->level.get(), 0.0);
        EXPECT_EQ (m->lastUpdateMs.get(), 7000u);
    } // the group leaves the manager

    EXPECT_EQ (manager.getNumGroups(), 0);
    EXPECT_TRUE (manager.isTimerRunning()); // until its next callback
    manager.timerCallback();
    EXPECT_FALSE (manager.isTimerRunning());
}

TEST (LevelMeasurerManager, VerticalBlanksDriveTheTicksUntilTheyStop)
{
    juce::uint32 clockMs = 10000;
    LevelMeasurerManager manager ([&] { return clockMs; });
    LevelMeasurerGroup group (&manager);
    manager.addGroup (&group);
    manager.setTicksPerSecond (30);
    auto* m = new StateMeasurer();
    install (group, {m});

    // A stale reading that any tick clears: tells whether the call ticked.
    const auto ticked = [&] (const std::function<void()>& call)
    {
        m->level = 0.5;
        m->lastUpdateMs = clockMs - 1000;
        call();
        return m->level.get() == 0.0;
    };

    // A 60 Hz display: JUCE's blank timer runs at 16 ms, a display may run at 17 ms. Thirty ticks a
    // second fall on every second blank, whichever.
    struct Blank
    {
        juce::uint32 atMs;
        bool ticks;
    };
    const Blank blanks[] = {{10000, true},  {10016, false}, {10032, true},  {10048, false}, {10064, true},
                            {10081, false}, {10098, true},  {10115, false}, {10132, true},  {10140, false}};
    for (const auto& blank : blanks)
    {
        clockMs = blank.atMs;
        EXPECT_EQ (ticked ([&] { manager.vBlank(); }), blank.ticks) << "blank at " << blank.atMs;
        EXPECT_TRUE (manager.isDrivenByVBlank());
        EXPECT_EQ (manager.getTimerInterval(), LevelMeasurerManager::watchdogMs);
    }

    // The manager's own timer only watches while blanks come.
    clockMs += LevelMeasurerManager::watchdogMs - 1;
    EXPECT_FALSE (ticked ([&] { manager.timerCallback(); }));
    EXPECT_TRUE (manager.isDrivenByVBlank());

    // No blank for the watchdog's interval (the window went away): the timer ticks at once and then
    // at the ordinary rate.
    clockMs += 1;
    EXPECT_TRUE (ticked ([&] { manager.timerCallback(); }));
    EXPECT_FALSE (manager.isDrivenByVBlank());
    EXPECT_EQ (manager.getTimerInterval(), 33);
    clockMs += 33;
    EXPECT_TRUE (ticked ([&] { manager.timerCallback(); }));

    // A stopped timer (another thread ticks the groups, as in a batch run) stops the blanks' ticks
    // too; a new rate starts the ordinary timer.
    clockMs += 100;
    EXPECT_TRUE (ticked ([&] { manager.vBlank(); }));
    manager.stopTimer();
    clockMs += 100;
    EXPECT_FALSE (ticked ([&] { manager.vBlank(); }));
    EXPECT_FALSE (manager.isTimerRunning());
    manager.setTicksPerSecond (30);
    EXPECT_FALSE (manager.isDrivenByVBlank());
    EXPECT_EQ (manager.getTimerInterval(), 33);
}

} // namespace levelmeasurergrouptest
