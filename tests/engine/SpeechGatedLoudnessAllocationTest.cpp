// The audio thread's calls into the speech-gated loudness measurement never allocate: the path's
// process and the loudness measurer's process with speech gating, over plain blocks, a restart,
// restarts while a reader holds the meter (carried out by the reader or by the audio thread's
// catch-up) and a long measurement whose history outgrows what preparation reserved, as long as
// the group's tick tops the reserve up.

#include "HeldReader.h"
#include "SpeechFixture.h"
#include "engine/LoudnessLevelMeasurer.h"
#include "engine/SpeechGatedLoudnessPath.h"
#include "settings/MeterSettings.h"
#include "support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace speechgatedloudnessallocationtest
{

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;
constexpr int warmUpBlocks = 400;

/** Recorded speech, looped: block b of blockSize samples from any position. */
struct LoopedSpeech
{
    LoopedSpeech() : samples (speechFixtureAt (rate, 0.5f)) {}

    const float* block (std::size_t b, int n) const
    {
        const std::size_t loopBlocks = (samples.size() - static_cast<std::size_t> (n)) / static_cast<std::size_t> (n);
        return samples.data() + (b % loopBlocks) * static_cast<std::size_t> (n);
    }

    std::vector<float> samples;
};

/** A stereo path fed as a measurer feeds it, counting what its process calls allocate. */
struct GuardedPath
{
    explicit GuardedPath (const LoopedSpeech& s, double historySeconds = SpeechGatedLoudnessPath::historyReserveSeconds)
        : speech (s), path (2, LoudnessLevelMeasurer::maxBlockSize)
    {
        path.prepare (rate, {0, 0}, SpeechGatedLoudnessPath::defaultReserveSeconds, historySeconds);
    }

    /** Feeds count blocks of n samples (the first one with restart); returns the blocks that found
        the meter held. */
    int feed (int count, bool restart = false, int n = blockSize, bool guarded = true)
    {
        int held = 0;
        for (int i = 0; i < count; ++i, ++position)
        {
            const float* x = speech.block (position, n);
            const float* channels[2] = {x, x};
            bool reached = false;
            if (guarded)
            {
                const testsupport::AllocationGuard guard;
                reached = path.process (channels, n, restart && i == 0);
                allocations += guard.count();
            }
            else
            {
                reached = path.process (channels, n, restart && i == 0);
            }
            held += reached ? 0 : 1;
        }
        return held;
    }

    std::function<void()> reader()
    {
        return [this] { path.getIntegratedLoudness (-120.0f); };
    }

    const LoopedSpeech& speech;
    SpeechGatedLoudnessPath path;
    std::size_t position = 0;
    std::size_t allocations = 0;
};
} // namespace

TEST (SpeechGatedLoudnessAllocations, ThePathsAudioThreadCallsNeverAllocate)
{
    const LoopedSpeech speech;
    ASSERT_GT (speech.samples.size(), static_cast<std::size_t> (rate * 5)) << "speech fixture missing";

    struct Case
    {
        const char* name;
        std::function<void (GuardedPath&)> run;
    };
    using OnRelease = HeldReader::OnRelease;
    const auto restartsWhileHeld = [] (GuardedPath& p, int restarts, OnRelease onRelease)
    {
        {
            HeldReader reader (p.path, p.reader(), onRelease);
            ASSERT_TRUE (reader.waitUntilHolding());
            p.feed (20);
            for (int r = 0; r < restarts; ++r)
                EXPECT_EQ (p.feed (30, true), 30);
        }
        // The blocks after the hold: the audio thread carries out what the reader left and
        // catches up on the backlog a few blocks' worth at a time.
        p.feed (200);
    };
    const Case cases[] = {
        {"plain blocks", [] (GuardedPath& p) { p.feed (200); }},
        {"a restart block and the blocks after it", [] (GuardedPath& p) { p.feed (200, true); }},
        {"restarts in a row",
         [] (GuardedPath& p)
         {
             for (int r = 0; r < 10; ++r)
                 p.feed (1, true);
         }},
        {"a restart while a reader holds, carried out by the reader",
         [&] (GuardedPath& p) { restartsWhileHeld (p, 1, OnRelease::feedAndRead); }},
        {"two restarts while a reader holds, carried out by the reader",
         [&] (GuardedPath& p) { restartsWhileHeld (p, 2, OnRelease::feedAndRead); }},
        {"a restart while a reader holds, carried out by the audio thread",
         [&] (GuardedPath& p) { restartsWhileHeld (p, 1, OnRelease::leaveBacklog); }},
        {"two restarts while a reader holds, carried out by the audio thread",
         [&] (GuardedPath& p) { restartsWhileHeld (p, 2, OnRelease::leaveBacklog); }},
        {"a hold without restart, caught up by the audio thread",
         [] (GuardedPath& p)
         {
             {
                 HeldReader reader (p.path, p.reader(), OnRelease::leaveBacklog);
                 ASSERT_TRUE (reader.waitUntilHolding());
                 EXPECT_EQ (p.feed (150), 150);
             }
             p.feed (200);
         }},
        {"largest blocks", [] (GuardedPath& p) { p.feed (20, true, LoudnessLevelMeasurer::maxBlockSize); }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        GuardedPath p (speech);
        p.feed (warmUpBlocks, true, blockSize, false);
        c.run (p);
        EXPECT_EQ (p.allocations, 0u);
        EXPECT_EQ (p.path.getNumDroppedSamples(), 0);
        EXPECT_EQ (p.path.getHistoryChunksAllocatedWhileMeasuring(), 0);
        p.feed (1000, false, blockSize, false);
        EXPECT_GT (p.path.getIntegratedLoudness (-120.0f), -70.0f) << "the path measures on";
    }
}

TEST (SpeechGatedLoudnessAllocations, TheTicksTopUpKeepsALongMeasurementFromAllocating)
{
    const LoopedSpeech speech;
    ASSERT_GT (speech.samples.size(), static_cast<std::size_t> (rate * 5)) << "speech fixture missing";

    // Hours of history in minutes: a lead of 5 s instead of historyReserveSeconds, so that the
    // measurement outgrows what preparation reserved many times over. The tick comes once per
    // second of audio (the group's ticks come many times a second). In the largest blocks.
    constexpr double lead = 5.0;
    constexpr int n = 8192;
    const int blocksPerSecond = static_cast<int> (rate / n);

    struct Case
    {
        bool ticking;
        double seconds;
    };
    for (const auto& c : {Case{true, 400.0}, Case{false, 200.0}})
    {
        SCOPED_TRACE (c.ticking ? "ticking" : "no tick");
        GuardedPath p (speech, lead);
        const auto prepared = p.path.getHistoryReserveBytes();
        const auto blocks = static_cast<int> (c.seconds * rate / n);
        p.feed (1, true, n);
        for (int b = 1; b < blocks; ++b)
        {
            p.feed (1, false, n);
            if (c.ticking && b % blocksPerSecond == 0)
                p.path.topUpHistoryReserve();
        }

        if (c.ticking)
        {
            EXPECT_EQ (p.allocations, 0u);
            EXPECT_EQ (p.path.getHistoryChunksAllocatedWhileMeasuring(), 0);
            EXPECT_GT (p.path.getHistoryReserveBytes(), 2 * prepared) << "the tick topped the reserve up";
        }
        else
        {
            // Without the tick the measurement outgrows the reserve: the audio thread allocates
            // for itself rather than lose history.
            EXPECT_GT (p.allocations, 0u);
            EXPECT_GT (p.path.getHistoryChunksAllocatedWhileMeasuring(), 0);
        }
        EXPECT_GT (p.path.getIntegratedLoudness (-120.0f), -70.0f);
    }
}

TEST (SpeechGatedLoudnessAllocations, TheMeasurersProcessWithSpeechGatingNeverAllocates)
{
    const LoopedSpeech speech;
    ASSERT_GT (speech.samples.size(), static_cast<std::size_t> (rate * 5)) << "speech fixture missing";

    MeterSettings settings; // meter channels 0 and 1 on inputs 0 and 1
    LoudnessLevelMeasurer m ("EBU", 2, true, &settings, 86400.0);
    m.setSampleRate (rate);
    m.prepare();
    ASSERT_FALSE (m.hasConfigurationFailed()) << m.getConfigurationError();

    juce::AudioBuffer<float> block (2, blockSize);
    std::size_t position = 0;
    std::size_t allocations = 0;
    const auto feed = [&] (int count, bool guarded)
    {
        for (int i = 0; i < count; ++i, ++position)
        {
            block.copyFrom (0, 0, speech.block (position, blockSize), blockSize);
            block.copyFrom (1, 0, speech.block (position, blockSize), blockSize);
            const testsupport::AllocationGuard guard;
            m.process (block, 0, blockSize, static_cast<juce::uint32> (1000 + position));
            if (guarded)
                allocations += guard.count();
        }
    };

    feed (warmUpBlocks, false);
    feed (200, true);
    m.reset(); // carried out by the next block
    feed (200, true);
    {
        HeldReader reader (m.getSpeechGatedPath(),
                           [&m] { m.getLoudnessValue (LoudnessLevelMeasurer::dialogueIntegrated, nullptr, nullptr); });
        ASSERT_TRUE (reader.waitUntilHolding());
        feed (20, true);
        m.reset();
        feed (30, true);
        m.reset();
        feed (30, true);
    }
    feed (200, true);
    m.tickedByGroup();
    feed (800, true);

    EXPECT_EQ (allocations, 0u);
    EXPECT_FALSE (m.hasConfigurationFailed());
    bool invalid = true;
    m.getLoudnessValue (LoudnessLevelMeasurer::dialogueIntegrated, nullptr, &invalid);
    EXPECT_FALSE (invalid);
}

} // namespace speechgatedloudnessallocationtest
