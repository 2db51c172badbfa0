// The speech-gated loudness path's hand-over of its meter between the audio thread and a reader on
// another thread (also built for ThreadSanitizer): a reader that holds the meter far longer than a
// few blocks loses nothing and changes no value, a restart that arrives meanwhile starts the new
// measurement where it was requested, and a reader that holds it past the reserve makes the
// measurement say it is incomplete until the next restart; a feeder that is no real-time thread
// (a batch worker) waits for the reader instead, and loses nothing however long the hold. The
// history reserve is topped up by another thread while the audio thread takes from it. The
// reader's hold is a hook that waits, bounded, for the test to let go; nothing depends on timing.

#include "HeldReader.h"
#include "SpeechFixture.h"
#include "engine/SpeechGatedLoudnessPath.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace speechgatedloudnesspaththreadtest
{

namespace
{
/** The loudness measurer's largest piece: the path of a measurer is built with it. */
constexpr int maxBlockSize = 8192;
constexpr int blockSize = 256;
constexpr auto longestWait = HeldReader::longestWait;

struct DialogueValues
{
    float integrated, range, speech;
};

DialogueValues readAll (SpeechGatedLoudnessPath& path)
{
    return {path.getIntegratedLoudness (-120.0f), path.getLoudnessRange (-1.0f), path.getSpeechContentPercent (-1.0f)};
}

/** A stereo path as a loudness measurer drives it: a requested restart goes with the next block,
    once; a restart requested after the last block stays requested through finish. */
struct Feeder
{
    explicit Feeder (double rateHz) : path (2, maxBlockSize) { path.prepare (rateHz, {0, 0}); }

    /** Feeds samples [from, to) of x to both channels in blocks; the number of blocks that found
        the meter held. */
    int feed (const std::vector<float>& x, std::size_t from, std::size_t to)
    {
        int held = 0;
        for (std::size_t offset = from; offset < to; offset += blockSize)
        {
            const int n = static_cast<int> (std::min<std::size_t> (blockSize, to - offset));
            const float* channels[2] = {x.data() + offset, x.data() + offset};
            const bool restart = restartPending;
            restartPending = false;
            if (! path.process (channels, n, restart, mayWait))
                ++held;
        }
        return held;
    }

    void finish() { path.finish (restartPending); }

    SpeechGatedLoudnessPath path;
    bool restartPending = true;
    bool mayWait = false; ///< a batch worker's feeding, not a real-time thread's
};

std::size_t samplesIn (double seconds, double rateHz)
{
    return static_cast<std::size_t> (seconds * rateHz) / blockSize * blockSize;
}
} // namespace

TEST (SpeechGatedLoudnessPathThreads, AReaderHoldingTheMeterLongLosesNothingAndChangesNoValue)
{
    struct Row
    {
        double rateHz, heldSeconds;
    };
    // Holds from a fifth of a second to nearly the whole reserve, far beyond a few blocks.
    const Row rows[] = {{48000.0, 0.5}, {48000.0, 0.95}, {44100.0, 0.6}, {96000.0, 0.9}};

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.rateHz) + " Hz, held " + juce::String (row.heldSeconds) + " s");
        const auto speech = speechFixtureAt (row.rateHz, 0.5f);
        ASSERT_GT (speech.size(), samplesIn (5.0, row.rateHz)) << "speech fixture missing";

        Feeder reference (row.rateHz);
        reference.feed (speech, 0, speech.size());
        reference.finish();

        Feeder held (row.rateHz);
        const auto holdFrom = samplesIn (1.0, row.rateHz);
        const auto holdTo = holdFrom + samplesIn (row.heldSeconds, row.rateHz);
        held.feed (speech, 0, holdFrom);
        {
            HeldReader reader (held.path, [&held] { readAll (held.path); });
            ASSERT_TRUE (reader.waitUntilHolding());
            EXPECT_EQ (held.feed (speech, holdFrom, holdTo), static_cast<int> ((holdTo - holdFrom) / blockSize));
        }
        held.feed (speech, holdTo, speech.size());
        held.finish();

        EXPECT_EQ (held.path.getNumDroppedSamples(), 0);
        EXPECT_FALSE (held.path.isMeasurementIncomplete());
        const auto expected = readAll (reference.path);
        const auto measured = readAll (held.path);
        EXPECT_GT (expected.integrated, -70.0f); // speech was found and gated
        EXPECT_EQ (measured.integrated, expected.integrated);
        EXPECT_EQ (measured.range, expected.range);
        EXPECT_EQ (measured.speech, expected.speech);
    }
}

TEST (SpeechGatedLoudnessPathThreads, ARestartWhileAReaderHoldsTheMeterStartsWhereItWasRequested)
{
    constexpr double rate = 48000.0;
    const auto speech = speechFixtureAt (rate, 0.5f);
    ASSERT_GT (speech.size(), samplesIn (5.0, rate)) << "speech fixture missing";
    const auto restartAt = samplesIn (2.0, rate);

    // The new measurement alone: the programme from the restart on.
    Feeder reference (rate);
    reference.feed (speech, restartAt, speech.size());
    reference.finish();

    // The old measurement runs into the hold, the restart comes while the reader holds the meter.
    Feeder held (rate);
    const auto holdFrom = samplesIn (1.6, rate);
    const auto holdTo = samplesIn (2.5, rate);
    held.feed (speech, 0, holdFrom);
    {
        HeldReader reader (held.path, [&held] { readAll (held.path); });
        ASSERT_TRUE (reader.waitUntilHolding());
        held.feed (speech, holdFrom, restartAt);
        held.restartPending = true;
        held.feed (speech, restartAt, holdTo);
    }
    held.feed (speech, holdTo, speech.size());
    held.finish();

    EXPECT_EQ (held.path.getNumDroppedSamples(), 0);
    const auto expected = readAll (reference.path);
    const auto measured = readAll (held.path);
    EXPECT_GT (expected.integrated, -70.0f);
    EXPECT_EQ (measured.integrated, expected.integrated);
    EXPECT_EQ (measured.range, expected.range);
    EXPECT_EQ (measured.speech, expected.speech);
}

TEST (SpeechGatedLoudnessPathThreads, AHoldPastTheReserveMakesTheMeasurementIncompleteUntilTheNextRestart)
{
    constexpr double rate = 48000.0;
    const auto speech = speechFixtureAt (rate, 0.5f);
    ASSERT_GT (speech.size(), samplesIn (5.0, rate)) << "speech fixture missing";

    Feeder held (rate);
    const auto capacity = static_cast<std::size_t> (held.path.getBacklogCapacity());
    ASSERT_GE (capacity, static_cast<std::size_t> (rate)) << "the reserve holds at least a second";

    const auto holdFrom = samplesIn (0.5, rate);
    const std::size_t overflow = 10 * blockSize;
    const auto holdTo = holdFrom + capacity + overflow;
    held.feed (speech, 0, holdFrom);
    EXPECT_FALSE (held.path.isMeasurementIncomplete());
    {
        HeldReader reader (held.path, [&held] { readAll (held.path); });
        ASSERT_TRUE (reader.waitUntilHolding());
        held.feed (speech, holdFrom, holdTo);
        EXPECT_EQ (held.path.getNumDroppedSamplesOfMeasurement(), static_cast<std::int64_t> (overflow));
        EXPECT_TRUE (held.path.isMeasurementIncomplete());
    }

    // The mark stays with the measurement that lost audio, through reads and finishing.
    held.feed (speech, holdTo, speech.size());
    held.finish();
    readAll (held.path);
    EXPECT_TRUE (held.path.isMeasurementIncomplete());
    EXPECT_FALSE (held.path.hasFailed());

    // A new measurement starts complete; the total stays counted.
    held.restartPending = true;
    held.feed (speech, 0, samplesIn (1.0, rate));
    EXPECT_FALSE (held.path.isMeasurementIncomplete());
    EXPECT_EQ (held.path.getNumDroppedSamples(), static_cast<std::int64_t> (overflow));

    // A restart requested while the reserve overflows: only what the new measurement lost counts.
    {
        HeldReader reader (held.path, [&held] { readAll (held.path); });
        ASSERT_TRUE (reader.waitUntilHolding());
        held.feed (speech, 0, capacity - 2 * blockSize); // old measurement
        held.restartPending = true;
        held.feed (speech, 0, 5 * blockSize); // 3 blocks of the new one lost
    }
    EXPECT_EQ (held.path.getNumDroppedSamplesOfMeasurement(), static_cast<std::int64_t> (3 * blockSize));
    held.feed (speech, 0, blockSize);
    EXPECT_TRUE (held.path.isMeasurementIncomplete());
}

TEST (SpeechGatedLoudnessPathThreads, AFeederThatMayWaitOutlastsAHoldPastTheReserveAndLosesNothing)
{
    constexpr double rate = 48000.0;
    const auto speech = speechFixtureAt (rate, 0.5f);
    ASSERT_GT (speech.size(), samplesIn (5.0, rate)) << "speech fixture missing";

    Feeder reference (rate);
    reference.feed (speech, 0, speech.size());
    reference.finish();

    // A batch worker feeds far faster than real time: while a reader holds the meter it fills the
    // reserve at once, then waits until the reader lets go.
    Feeder worker (rate);
    worker.mayWait = true;
    const auto capacity = static_cast<std::size_t> (worker.path.getBacklogCapacity());
    const auto holdFrom = samplesIn (0.5, rate);
    const auto holdTo = std::min (holdFrom + capacity + 10 * blockSize, speech.size());
    worker.feed (speech, 0, holdFrom);
    {
        HeldReader reader (worker.path, [&worker] { readAll (worker.path); });
        ASSERT_TRUE (reader.waitUntilHolding());
        std::atomic<bool> done{false};
        std::thread feeding (
            [&]
            {
                worker.feed (speech, holdFrom, holdTo);
                done = true;
            });

        // Let go once the reserve is full (the worker can go no further without waiting), or,
        // when it never waits, once it is through.
        const auto deadline = std::chrono::steady_clock::now() + longestWait;
        while (! done && worker.path.hasBacklogRoomFor (blockSize) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        reader.release();
        feeding.join();
    }
    worker.feed (speech, holdTo, speech.size());
    worker.finish();

    EXPECT_EQ (worker.path.getNumDroppedSamples(), 0);
    EXPECT_FALSE (worker.path.isMeasurementIncomplete());
    const auto expected = readAll (reference.path);
    const auto measured = readAll (worker.path);
    EXPECT_EQ (measured.integrated, expected.integrated);
    EXPECT_EQ (measured.range, expected.range);
    EXPECT_EQ (measured.speech, expected.speech);
}

TEST (SpeechGatedLoudnessPathThreads, TheTickTopsTheHistoryReserveUpWhileTheAudioThreadMeasures)
{
    constexpr double rate = 48000.0;
    const auto speech = speechFixtureAt (rate, 0.5f);
    ASSERT_GT (speech.size(), samplesIn (5.0, rate)) << "speech fixture missing";

    // 100 s of looped speech with a lead of 1 s: the history outgrows what preparation reserved
    // a few times over while another thread tops the reserve up.
    constexpr int n = 8192;
    const std::size_t loopBlocks = (speech.size() - n) / n;
    const auto feed = [&] (SpeechGatedLoudnessPath& path)
    {
        for (std::size_t b = 0; b < static_cast<std::size_t> (100.0 * rate / n); ++b)
        {
            const float* x = speech.data() + (b % loopBlocks) * n;
            const float* channels[2] = {x, x};
            path.process (channels, n, b == 0);
        }
    };

    SpeechGatedLoudnessPath reference (2, maxBlockSize);
    reference.prepare (rate, {0, 0});
    feed (reference);

    SpeechGatedLoudnessPath path (2, maxBlockSize);
    path.prepare (rate, {0, 0}, SpeechGatedLoudnessPath::defaultReserveSeconds, 1.0);
    const auto prepared = path.getHistoryReserveBytes();
    std::atomic<bool> done{false};
    std::thread audio (
        [&]
        {
            feed (path);
            done = true;
        });
    while (! done.load())
    {
        path.topUpHistoryReserve();
        std::this_thread::yield();
    }
    audio.join();

    EXPECT_GT (path.getHistoryReserveBytes(), prepared);
    const auto expected = readAll (reference);
    const auto measured = readAll (path);
    EXPECT_GT (expected.integrated, -70.0f);
    EXPECT_EQ (measured.integrated, expected.integrated);
    EXPECT_EQ (measured.range, expected.range);
    EXPECT_EQ (measured.speech, expected.speech);
}

} // namespace speechgatedloudnesspaththreadtest
