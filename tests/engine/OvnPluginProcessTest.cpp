// The processor's process core driven through processBlock with a test play head: transport
// edges (also across a measurer swap), output clearing, goniometer points, the failure latch,
// time-code modes, large blocks.

#include "ProcessorTestSupport.h"
#include "SpeechFixture.h"

#include "engine/ChannelMeasurers.h"
#include "engine/LoudnessLevelMeasurer.h"
#include "engine/OvnPlugin.h"
#include "support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace ovnpluginprocesstest
{

using namespace processortest;

namespace
{
constexpr double rate = 48000.0;

using Log = std::vector<std::string>;

struct ProcessorWithLog
{
    explicit ProcessorWithLog (OvnPlugin::Hosting hosting = OvnPlugin::Hosting::pluginHost) : plugin (nullptr, hosting)
    {
        plugin.prepareToPlay (rate, 512);
        plugin.setPlayHead (&head);
        install (plugin.getMeasurerGroup(), {new RecordingMeasurer ("A", log), new RecordingMeasurer ("B", log)});
    }

    ~ProcessorWithLog() { plugin.setPlayHead (nullptr); }

    void block (int numSamples = 64)
    {
        juce::AudioBuffer<float> buffer (2, numSamples);
        buffer.clear();
        plugin.processBlock (buffer, midi);
    }

    /** The calls logged since the last take, without the process calls. */
    Log takeTransportCalls()
    {
        Log calls;
        for (auto& entry : log)
            if (entry.find ("process") == std::string::npos)
                calls.push_back (entry);
        log.clear();
        return calls;
    }

    Log log; // outlives the measurers that write into it
    TestPlayHead head;
    juce::MidiBuffer midi;
    OvnPlugin plugin;
};
} // namespace

TEST (OvnPluginProcess, TransportEdgesReachEveryMeasurerOnceInOrder)
{
    ProcessorWithLog p;

    struct Step
    {
        const char* name;
        bool playing, recording;
        Log expected;
    };
    const Step steps[] = {
        {"play and record start together", true, true, {"A start 0", "B start 0", "A start 1", "B start 1"}},
        {"the same flags again", true, true, {}},
        {"recording stops", true, false, {"A stop 1", "B stop 1"}},
        {"playback stops", false, false, {"A stop 0", "B stop 0"}},
        {"nothing", false, false, {}},
        {"recording alone", false, true, {"A start 1", "B start 1"}},
        {"both flip", true, false, {"A start 0", "B start 0", "A stop 1", "B stop 1"}},
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        p.head.setTransport (step.playing, step.recording);
        p.block();
        EXPECT_EQ (p.takeTransportCalls(), step.expected);
        EXPECT_EQ (p.plugin.getHostWasPlaying(), step.playing);
        EXPECT_EQ (p.plugin.getHostWasRecording(), step.recording);
    }
}

TEST (OvnPluginProcess, WithoutPositionOrSamplesTheTransportMemoryStays)
{
    ProcessorWithLog p;
    p.head.setTransport (true, false);
    p.block();
    p.log.clear();

    // No position: metered and cleared, no edge, the memory and the history untouched.
    p.plugin.getOverloadHistory().startLogging();
    p.plugin.getOverloadHistory().currentTime = 42.0;
    p.head.position = {};
    p.block (32);
    EXPECT_EQ (p.log, (Log{"B process 32", "A process 32"})) << "metered last measurer first";
    EXPECT_TRUE (p.plugin.getHostWasPlaying());
    EXPECT_EQ (p.plugin.getOverloadHistory().currentTime.get(), 42.0);

    // A block of 0 samples reaches nothing.
    p.log.clear();
    p.head.setTransport (false, false, 1.0);
    p.block (0);
    EXPECT_TRUE (p.log.empty());
    EXPECT_TRUE (p.plugin.getHostWasPlaying());

    // Preparing forgets the host's state, also at the same rate: a playing host starts again.
    p.plugin.prepareToPlay (rate, 512);
    EXPECT_FALSE (p.plugin.getHostWasPlaying());
    EXPECT_FALSE (p.plugin.getHostWasRecording());
}

// A start that arrives while the main view swaps measurers is kept for the new set: the old set
// is deleted while the group is not ready, the transport memory stays, and the next block
// delivers the edge to the new loudness measurer.
TEST (OvnPluginProcess, AnEdgeDuringAMeasurerSwapReachesTheNewLoudnessMeasurer)
{
    ProcessorWithLog p;
    auto& group = p.plugin.getMeasurerGroup();

    MeterSettings settings;
    auto* loudness = new LoudnessLevelMeasurer ("EBU", 2, false, &settings, 3600.0);
    loudness->setSampleRate (rate);
    loudness->prepare();
    loudness->setLockedToHostTransport (true);
    loudness->setMeasuring (false);
    ASSERT_FALSE (loudness->isMeasuring());

    auto* old = new RecordingMeasurer ("Old", p.log);
    install (group, {old});
    p.log.clear();

    bool deliveredDuringSwap = false;
    old->onDestroy = [&]
    {
        // The swap has cleared the ready flag: this is a block in the middle of a rebuild.
        p.head.setTransport (true, false, 1.0);
        p.block();
        deliveredDuringSwap = true;
    };
    install (group, {loudness});

    ASSERT_TRUE (deliveredDuringSwap);
    EXPECT_FALSE (p.plugin.getHostWasPlaying()) << "the edge is kept for the next block";
    EXPECT_EQ (p.takeTransportCalls(), Log{}) << "the old set was not called while being deleted";
    EXPECT_FALSE (loudness->isMeasuring());

    p.block();
    EXPECT_TRUE (p.plugin.getHostWasPlaying());
    EXPECT_TRUE (loudness->isMeasuring()) << "the start reached the new measurer";
}

// The audio thread's path allocates nothing while the peak log is off: metering, transport
// edges, goniometer points and clearing, in a standalone and in a hosted processor whose block
// carries more channels than its inputs.
TEST (OvnPluginProcess, ProcessingAllocatesNothingWhileThePeakLogIsOff)
{
    for (const bool standalone : {true, false})
    {
        SCOPED_TRACE (standalone ? "standalone" : "hosted, 2 in 4 out");
        std::unique_ptr<OvnPlugin> plugin;
        if (standalone)
            plugin = std::make_unique<OvnPlugin> (nullptr, OvnPlugin::Hosting::standalone);
        else
            plugin = std::make_unique<AnyLayoutHostedPlugin>();
        plugin->setPlayConfigDetails (2, standalone ? 2 : 4, rate, 512);
        plugin->prepareToPlay (rate, 512);
        TestPlayHead head;
        plugin->setPlayHead (&head);
        juce::MidiBuffer midi;
        auto block = sineBlock (standalone ? 2 : 4, 512, {0.9f, -0.5f});

        for (int i = 0; i < 8; ++i)
        {
            head.setTransport (i % 4 < 2, i % 4 == 1, i * 0.01);
            const testsupport::AllocationGuard guard;
            plugin->processBlock (block, midi);
            EXPECT_EQ (guard.count(), 0u) << "block " << i;
        }
        EXPECT_GT (plugin->getMeasurerGroup().getGoniometer()->getPointBuffer().getWriteCount(), 0);
        plugin->setPlayHead (nullptr);
    }
}

// A minute of speech through a hosted processor with a speech-gated loudness meter: the host's
// transport stops and starts again twice (each start a new measurement), the second time while a
// reader on another thread holds the speech-gated meter. No process call allocates.
TEST (OvnPluginProcess, ASpeechGatedLoudnessMeterAllocatesNothingAcrossRestartsAndAReadersHold)
{
    const auto speech = speechFixtureAt (rate, 0.5f);
    ASSERT_GT (speech.size(), 48000u * 5) << "speech fixture missing";

    constexpr int hostBlock = 480;
    OvnPlugin plugin (nullptr, OvnPlugin::Hosting::pluginHost);
    plugin.prepareToPlay (rate, hostBlock);
    TestPlayHead head;
    head.setTransport (false, false);
    plugin.setPlayHead (&head);
    auto* loudness = new LoudnessLevelMeasurer ("EBU", 2, true, &plugin.getSettings(), 86400.0);
    loudness->setSampleRate (rate);
    loudness->prepare();
    ASSERT_TRUE (loudness->isLockedToHostTransport());
    install (plugin.getMeasurerGroup(), {loudness});

    // The reader holds the meter from when it takes it until the test lets go.
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false, letGo = false;
    loudness->getSpeechGatedPath().setReaderHoldHook (
        [&]
        {
            std::unique_lock<std::mutex> lock (mutex);
            holding = true;
            changed.notify_all();
            changed.wait_for (lock, std::chrono::seconds (30), [&] { return letGo; });
        });
    std::thread reader;

    const int total = 60 * (int)rate;
    const int restarts[] = {20 * (int)rate, 40 * (int)rate};
    const int pause = (int)rate / 5;
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (2, hostBlock);
    std::size_t allocations = 0;
    for (int done = 0; done < total; done += hostBlock)
    {
        bool playing = true;
        for (const int restart : restarts)
            playing = playing && ! (done >= restart && done < restart + pause);
        if (done == restarts[1] + pause)
        {
            // The transport starts again while the reader holds the meter.
            reader = std::thread (
                [loudness]
                { loudness->getLoudnessValue (LoudnessLevelMeasurer::dialogueIntegrated, nullptr, nullptr); });
            std::unique_lock<std::mutex> lock (mutex);
            ASSERT_TRUE (changed.wait_for (lock, std::chrono::seconds (30), [&] { return holding; }));
        }
        if (done == restarts[1] + pause + 10 * hostBlock)
        {
            {
                const std::lock_guard<std::mutex> lock (mutex);
                letGo = true;
            }
            changed.notify_all();
            reader.join();
        }

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < hostBlock; ++i)
                buffer.setSample (c, i, speech[(std::size_t) (done + i) % speech.size()]);
        head.setTransport (playing, false, done / rate);
        const testsupport::AllocationGuard guard;
        plugin.processBlock (buffer, midi);
        allocations += guard.count();
    }
    plugin.setPlayHead (nullptr);
    loudness->getSpeechGatedPath().setReaderHoldHook (nullptr);

    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (loudness->getSpeechGatedPath().getNumDroppedSamples(), 0);
    bool invalid = true;
    loudness->getLoudnessValue (LoudnessLevelMeasurer::dialogueIntegrated, nullptr, &invalid);
    EXPECT_FALSE (invalid) << "the dialogue measurement after the restarts has a value";
}

TEST (OvnPluginProcess, OnlyAFeederThatIsNoRealTimeThreadMayWaitForAReader)
{
    // The audio thread never waits; the batch worker (a caller that may allocate) and a host's
    // offline render may wait for a reader of a loudness meter rather than lose audio.
    struct Row
    {
        const char* caller;
        bool offlineRender, throughProcessAudio, mayWait;
    };
    const Row rows[] = {
        {"the audio thread", false, false, false},
        {"a host's offline render", true, false, true},
        {"the batch worker", false, true, true},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.caller);
        ProcessorWithLog p;
        p.plugin.setNonRealtime (row.offlineRender);
        juce::AudioBuffer<float> buffer (2, 64);
        buffer.clear();
        if (row.throughProcessAudio)
            p.plugin.processAudio (juce::AudioPlayHead::PositionInfo{}, buffer);
        else
            p.plugin.processBlock (buffer, p.midi);
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ (p.plugin.getMeasurerGroup().getMeasurer (i)->feederMayWait, row.mayWait) << i;
    }
}

TEST (OvnPluginProcess, StandaloneClearsEveryOutputAHostOnlyTheOnesWithoutInput)
{
    juce::MidiBuffer midi;

    {
        SCOPED_TRACE ("standalone");
        OvnPlugin plugin (nullptr, OvnPlugin::Hosting::standalone);
        plugin.setPlayConfigDetails (2, 4, rate, 512);
        plugin.prepareToPlay (rate, 512);
        auto block = sineBlock (4, 256, {0.5f, 0.5f, 0.5f, 0.5f});
        plugin.processBlock (block, midi);
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ (block.getMagnitude (c, 0, 256), 0.0f) << "channel " << c;
    }

    {
        SCOPED_TRACE ("hosted, 2 in 4 out");
        AnyLayoutHostedPlugin plugin;
        plugin.setPlayConfigDetails (2, 4, rate, 512);
        ASSERT_EQ (plugin.getTotalNumInputChannels(), 2);
        ASSERT_EQ (plugin.getTotalNumOutputChannels(), 4);
        plugin.prepareToPlay (rate, 512);
        auto block = sineBlock (4, 256, {0.5f, 0.25f, 0.5f, 0.5f});
        const auto original = block;
        plugin.processBlock (block, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                ASSERT_EQ (block.getSample (c, i), original.getSample (c, i)) << "input " << c << " passes through";
        for (int c = 2; c < 4; ++c)
            EXPECT_EQ (block.getMagnitude (c, 0, 256), 0.0f) << "channel " << c;
        EXPECT_GT (plugin.getMeasurerGroup().getMeasurer (0)->getLevel(), 0.0f) << "the inputs were metered";
    }
}

TEST (OvnPluginProcess, GoniometerGetsPointsUntilItsArrayIsFull)
{
    OvnPlugin plugin (nullptr, OvnPlugin::Hosting::pluginHost);
    plugin.prepareToPlay (rate, 512);
    juce::MidiBuffer midi;
    auto& points = plugin.getMeasurerGroup().getGoniometer()->getPointBuffer();
    ASSERT_EQ (points.getCapacity(), 8192);

    points.gain = 0.5f;
    auto first = sineBlock (2, 1000, {0.8f, 0.2f});
    const auto input = first;
    plugin.processBlock (first, midi);
    ASSERT_EQ (points.getWriteCount(), 1000);

    for (int i = 1; i < 8; ++i)
    {
        auto block = sineBlock (2, 1000, {0.8f, 0.2f});
        plugin.processBlock (block, midi);
    }
    ASSERT_EQ (points.getWriteCount(), 8000);

    auto block = sineBlock (2, 512, {0.8f, 0.2f});
    plugin.processBlock (block, midi);
    EXPECT_EQ (points.getWriteCount(), 8192) << "512 samples add 192 points";
    EXPECT_EQ (points.getNumDroppedPoints(), 320);

    plugin.processBlock (block, midi);
    EXPECT_EQ (points.getWriteCount(), 8192) << "a block that starts full adds nothing";

    const GoniometerPoint* taken = nullptr;
    ASSERT_EQ (points.fetchPoints (taken), 8192);
    for (int i = 0; i < 1000; ++i)
    {
        const float l = input.getSample (0, i), r = input.getSample (1, i);
        ASSERT_EQ (taken[i].x, (l - r) * 0.5f) << i;
        ASSERT_EQ (taken[i].y, (l + r) * 0.5f) << i;
    }

    // A channel index outside the block switches the points off.
    plugin.getMeasurerGroup().getGoniometer()->rightChannel = 2;
    plugin.processBlock (block, midi);
    EXPECT_EQ (points.getWriteCount(), 0);
    plugin.getMeasurerGroup().getGoniometer()->leftChannel = -1;
    plugin.getMeasurerGroup().getGoniometer()->rightChannel = 1;
    plugin.processBlock (block, midi);
    EXPECT_EQ (points.getWriteCount(), 0);
}

// An error a measurer throws latches the processor: the failing block and every later one are
// cleared and no measurer is called again.
TEST (OvnPluginProcess, AnErrorInTheMeteringLatchesAndEveryLaterBlockIsOnlyCleared)
{
    OvnPlugin plugin (nullptr, OvnPlugin::Hosting::standalone);
    plugin.prepareToPlay (rate, 512);
    juce::MidiBuffer midi;

    /** Counts its blocks without allocating; throws from a block while told to. */
    struct CountingMeasurer : LevelMeasurer
    {
        CountingMeasurer() : LevelMeasurer ("C", 0) {}
        void process (const juce::AudioBuffer<float>&, int, int, juce::uint32) override
        {
            ++calls;
            if (failing)
                throw std::runtime_error ("metering failed");
        }
        void prepare() override {}
        int calls = 0;
        bool failing = false;
    };

    auto* counting = new CountingMeasurer();
    auto* failing = new CountingMeasurer();
    install (plugin.getMeasurerGroup(), {counting, failing});

    auto block = sineBlock (2, 480, {0.5f, 0.5f});
    plugin.processBlock (block, midi);
    ASSERT_FALSE (plugin.hasProcessingFailed());
    ASSERT_EQ (counting->calls, 1);

    // A measurer's block throws.
    failing->failing = true;
    block = sineBlock (2, 480, {0.5f, 0.5f});
    plugin.processBlock (block, midi);

    ASSERT_TRUE (plugin.hasProcessingFailed());
    EXPECT_EQ (block.getMagnitude (0, 480), 0.0f) << "the failing block is cleared";
    EXPECT_EQ (block.getMagnitude (1, 480), 0.0f);

    const int callsAtTheLatch = counting->calls;
    block = sineBlock (2, 480, {0.5f, 0.5f});
    plugin.processBlock (block, midi);
    EXPECT_EQ (counting->calls, callsAtTheLatch) << "no measurer is called after the latch";
    EXPECT_EQ (block.getMagnitude (0, 480), 0.0f);
    EXPECT_EQ (block.getMagnitude (1, 480), 0.0f);
}

TEST (OvnPluginProcess, FrameRatesSelectTheTimeCodeMode)
{
    using FR = juce::AudioPlayHead::FrameRate;
    struct Row
    {
        const char* name;
        juce::Optional<FR> frameRate;
        int expectedMode; // -1: left as it was
    };
    const Row rows[] = {
        {"24 fps", FR().withBaseRate (24), 0},
        {"25 fps", FR().withBaseRate (25), 1},
        {"29.97 fps", FR().withBaseRate (30).withPullDown(), 2},
        {"30 fps", FR().withBaseRate (30), 3},
        {"29.97 fps drop-frame", FR().withBaseRate (30).withPullDown().withDrop(), 4},
        {"30 fps drop-frame", FR().withBaseRate (30).withDrop(), 5},
        {"23.976 fps", FR().withBaseRate (24).withPullDown(), -1},
        {"60 fps", FR().withBaseRate (60), -1},
        {"60 fps drop-frame", FR().withBaseRate (60).withDrop(), -1},
        {"50 fps", FR().withBaseRate (50), -1},
        {"no frame rate", {}, -1},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        ProcessorWithLog p;
        auto& history = p.plugin.getOverloadHistory();
        history.startLogging();
        constexpr int earlierMode = 3;
        history.timeCodeMode = earlierMode;
        history.timeCodeModeChanged = false;

        juce::AudioPlayHead::PositionInfo info;
        info.setFrameRate (row.frameRate);
        info.setTimeInSeconds (2.0);
        p.head.position = info;
        p.block();

        const int expected = row.expectedMode < 0 ? earlierMode : row.expectedMode;
        EXPECT_EQ (history.timeCodeMode.get(), expected);
        EXPECT_EQ (history.timeCodeModeChanged.get(), expected != earlierMode);
        EXPECT_TRUE (history.positionSeen.get());
        EXPECT_EQ (history.currentTime.get(), 2.0);
    }
}

// A block of 20,000 samples meters as the same audio in blocks of 512 and of a prime length:
// levels, held peaks and the loudness values agree, and the goniometer keeps the same points.
TEST (OvnPluginProcess, ALongBlockMetersAsTheSameAudioInShortBlocks)
{
    constexpr int total = 40000;
    juce::Random random (19);
    juce::AudioBuffer<float> audio (2, total);
    for (int i = 0; i < total; ++i)
    {
        const float tone =
            0.4f * std::sin (2.0f * juce::MathConstants<float>::pi * 997.0f * static_cast<float> (i) / 48000.0f);
        audio.setSample (0, i, tone + 0.1f * (random.nextFloat() - 0.5f));
        audio.setSample (1, i, 0.5f * tone + 0.1f * (random.nextFloat() - 0.5f));
    }

    struct Metered
    {
        std::vector<float> levels, heldPeaks;
        float momentary = 0, shortTerm = 0, integrated = 0;
        std::vector<GoniometerPoint> points;
    };

    const auto meter = [&] (int blockSize)
    {
        OvnPlugin plugin (nullptr, OvnPlugin::Hosting::standalone);
        plugin.prepareToPlay (rate, blockSize);
        MeterSettings settings;
        auto* loudness = new LoudnessLevelMeasurer ("EBU", 2, false, &settings, 3600.0);
        loudness->setSampleRate (rate);
        loudness->prepare();
        juce::Array<LevelMeasurer*> list;
        createLevelMeasurers (3, 0, 1, list); // L, R, mid, side
        list.add (loudness);
        for (auto* m : list)
        {
            m->setSampleRate (rate);
            m->setParameters (m->getParameters());
            m->prepare();
        }
        plugin.getMeasurerGroup().swapMeasurers (list);

        juce::MidiBuffer midi;
        for (int offset = 0; offset < total; offset += blockSize)
        {
            const int n = std::min (blockSize, total - offset);
            juce::AudioBuffer<float> block (2, n);
            block.copyFrom (0, 0, audio, 0, offset, n);
            block.copyFrom (1, 0, audio, 1, offset, n);
            plugin.processBlock (block, midi);
        }

        Metered result;
        auto& group = plugin.getMeasurerGroup();
        for (int i = 0; i < group.getNumMeasurers() - 1; ++i)
        {
            result.levels.push_back (group.getMeasurer (i)->getLevel());
            result.heldPeaks.push_back (static_cast<float> (group.getMeasurer (i)->heldPeak.get()));
        }
        result.momentary = loudness->getLoudnessValue (LoudnessLevelMeasurer::momentary, nullptr, nullptr);
        result.shortTerm = loudness->getLoudnessValue (LoudnessLevelMeasurer::shortTerm, nullptr, nullptr);
        result.integrated = loudness->getLoudnessValue (LoudnessLevelMeasurer::integrated, nullptr, nullptr);
        const GoniometerPoint* taken = nullptr;
        const int n = group.getGoniometer()->getPointBuffer().fetchPoints (taken);
        result.points.assign (taken, taken + n);
        return result;
    };

    const auto longBlocks = meter (20000);
    for (const int blockSize : {512, 4799})
    {
        SCOPED_TRACE (blockSize);
        const auto shortBlocks = meter (blockSize);
        // The readings are stored in single precision at the end of every block.
        ASSERT_EQ (shortBlocks.levels.size(), longBlocks.levels.size());
        for (std::size_t i = 0; i < longBlocks.levels.size(); ++i)
        {
            EXPECT_NEAR (shortBlocks.levels[i], longBlocks.levels[i], 1e-6f * longBlocks.levels[i]) << i;
            EXPECT_NEAR (shortBlocks.heldPeaks[i], longBlocks.heldPeaks[i], 1e-6f * longBlocks.heldPeaks[i]) << i;
        }
        EXPECT_NEAR (shortBlocks.momentary, longBlocks.momentary, 1e-3);
        EXPECT_NEAR (shortBlocks.shortTerm, longBlocks.shortTerm, 1e-3);
        EXPECT_NEAR (shortBlocks.integrated, longBlocks.integrated, 1e-3);
        EXPECT_GT (longBlocks.integrated, -30.0f);
        ASSERT_EQ (shortBlocks.points.size(), 8192u);
        ASSERT_EQ (longBlocks.points.size(), 8192u);
        for (std::size_t i = 0; i < shortBlocks.points.size(); ++i)
        {
            ASSERT_EQ (shortBlocks.points[i].x, longBlocks.points[i].x) << i;
            ASSERT_EQ (shortBlocks.points[i].y, longBlocks.points[i].y) << i;
        }
    }
}

// A lamp's reset is a request to the audio thread; once the device has stopped (the processor
// released its resources) nothing would carry it out, so it takes effect at once instead.
TEST (OvnPluginProcess, ResetsWaitForTheAudioThreadUntilTheProcessorReleasesItsResources)
{
    OvnPlugin plugin (nullptr, OvnPlugin::Hosting::pluginHost);
    plugin.prepareToPlay (rate, 4800);
    auto* measurer = new SingleChannelLevelMeasurer ("L", 0);
    measurer->setSampleRate (rate);
    measurer->setParameters (measurer->getParameters());
    measurer->prepare();
    install (plugin.getMeasurerGroup(), {measurer});

    const auto playedAt = juce::Time::getMillisecondCounter();
    std::thread audio (
        [&]
        {
            juce::MidiBuffer midi;
            auto buffer = sineBlock (1, 4800, {0.9f}); // above the over threshold
            plugin.processBlock (buffer, midi);
        });
    audio.join();
    ASSERT_EQ (measurer->overState.get(), LevelMeasurer::overNow);
    const double heldPeak = measurer->heldPeak.get();

    measurer->resetOvers();
    if (juce::Time::getMillisecondCounter() - playedAt < LevelMeasurer::feederIdleAfterMs)
    {
        // The audio thread fed the measurer a moment ago and may play on: it clears the lamp.
        EXPECT_EQ (measurer->overState.get(), LevelMeasurer::overNow);
        EXPECT_EQ (measurer->heldPeak.get(), heldPeak);
    }

    plugin.releaseResources();
    measurer->resetOvers();
    EXPECT_EQ (measurer->overState.get(), LevelMeasurer::noOver);
    EXPECT_EQ (measurer->overCount.get(), 0);
    EXPECT_EQ (measurer->heldPeak.get(), static_cast<double> (measurer->getLevel()));
}

// A host's transport stops after a programme has played: the loudness read-outs hold what was
// measured, steadily, whatever the host does meanwhile. Qtractor calls a track's plug-ins only
// while it plays: the stop never reaches the plug-in as a position, the blocks just end, and the
// group tick finds the measurer without audio every 501 ms. Other hosts pass the stop and go on
// with silent blocks, or pass it and then stop calling. When the host plays again, a new
// measurement starts.
TEST (OvnPluginProcess, WhileTheHostsTransportStandsTheLoudnessReadOutsHoldStill)
{
    struct Host
    {
        const char* name;
        bool passesTheStop;     // one block with the stop's position after the last played block
        bool callsWhileStopped; // silent blocks every 100 ms, with a stopped position
    };
    const Host hosts[] = {
        {"no call while stopped (Qtractor)", false, false},
        {"the stop passed, then no call", true, false},
        {"the stop passed, then silent blocks", true, true},
    };

    for (const auto& host : hosts)
    {
        SCOPED_TRACE (host.name);
        OvnPlugin plugin (nullptr, OvnPlugin::Hosting::pluginHost);
        plugin.prepareToPlay (rate, 4800);
        MeterSettings settings; // meter channels 0 and 1 on inputs 0 and 1
        auto* loudness = new LoudnessLevelMeasurer ("EBU", 2, false, &settings, 3600.0);
        loudness->setSampleRate (rate);
        loudness->prepare();
        loudness->setLockedToHostTransport (true);
        install (plugin.getMeasurerGroup(), {loudness});
        auto& group = plugin.getMeasurerGroup();

        juce::uint32 nowMs = 100000;
        double seconds = 0.0;
        const auto play = [&] (float amplitude, bool playing, bool withPosition, juce::uint32 blockMs)
        {
            juce::AudioPlayHead::PositionInfo info;
            info.setIsPlaying (playing);
            info.setTimeInSeconds (seconds);
            juce::Optional<juce::AudioPlayHead::PositionInfo> position;
            if (withPosition)
                position = info;
            auto block = sineBlock (2, 4800, {amplitude, amplitude});
            plugin.processAudio (position, block, blockMs);
            if (playing)
                seconds += 0.1;
        };
        const auto read = [&] (int index) { return loudness->getLoudnessValue (index, nullptr, nullptr); };

        // Six seconds of a -20 dBFS tone, ticked as the view ticks.
        const float tone = static_cast<float> (std::pow (10.0, -20.0 / 20.0));
        for (int i = 0; i < 60; ++i, nowMs += 100)
        {
            play (tone, true, true, nowMs);
            group.tick (nowMs);
        }
        if (host.passesTheStop)
            play (0.0f, false, true, nowMs);
        const float integrated = read (LoudnessLevelMeasurer::integrated);
        const float shortTerm = read (LoudnessLevelMeasurer::shortTerm);
        ASSERT_TRUE (LoudnessLevelMeasurer::hasValue (integrated));
        ASSERT_TRUE (LoudnessLevelMeasurer::hasValue (shortTerm));

        // Five seconds stopped, ticked every 33 ms: the integrated loudness stays as it was, and a
        // read-out that has lost its value (the short-term one in silence) never gets it back.
        bool shortTermGone = false, barGone = false;
        int flickers = 0;
        for (juce::uint32 t = 0; t < 5000; t += 33)
        {
            if (host.callsWhileStopped && t % 100 < 33)
                play (0.0f, false, true, nowMs + t);
            group.tick (nowMs + t);

            const float integratedNow = read (LoudnessLevelMeasurer::integrated);
            const bool shortTermHas = LoudnessLevelMeasurer::hasValue (read (LoudnessLevelMeasurer::shortTerm));
            const bool barHas = LoudnessLevelMeasurer::hasValue (loudness->level.get());
            flickers += (integratedNow != integrated) + (shortTermGone && shortTermHas) + (barGone && barHas);
            shortTermGone = shortTermGone || ! shortTermHas;
            barGone = barGone || ! barHas;
        }
        EXPECT_EQ (flickers, 0);
        EXPECT_EQ (read (LoudnessLevelMeasurer::integrated), integrated);
        if (! host.callsWhileStopped) // without blocks nothing moves
        {
            EXPECT_EQ (read (LoudnessLevelMeasurer::shortTerm), shortTerm);
        }
        nowMs += 5000;

        // Playing again, 10 dB lower: a new measurement.
        const float quieter = static_cast<float> (std::pow (10.0, -30.0 / 20.0));
        for (int i = 0; i < 30; ++i, nowMs += 100)
        {
            play (quieter, true, true, nowMs);
            group.tick (nowMs);
        }
        EXPECT_NEAR (read (LoudnessLevelMeasurer::integrated), integrated - 10.0f, 0.2f);
    }
}
} // namespace ovnpluginprocesstest
