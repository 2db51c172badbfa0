#include "metering/classic/LoudnessMeters.h"
#include "framework/vector/MathConstants.h"
#include "support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace loudnessmeterstest
{

using namespace tnvMetering;
using tenvar::MathConstants;

namespace
{
constexpr int engineBlockSize = 8192;

/** A stretch of a sine whose level (dBFS of its peak) moves linearly in dB from startDb to endDb. */
struct Segment
{
    double startDb;
    double endDb;
    double seconds;
};

std::vector<Segment> steps (std::initializer_list<double> levelsDb, double secondsEach)
{
    std::vector<Segment> segments;
    for (const double db : levelsDb)
        segments.push_back ({db, db, secondsEach});
    return segments;
}

/** Generates the segments one block at a time as a continuous sine (no phase jumps at joins). */
class ToneSource
{
public:
    ToneSource (double rateHz, std::vector<Segment> segmentList, double frequencyHz = 1000.0)
        : rate (rateHz), frequency (frequencyHz), segments (std::move (segmentList))
    {
    }

    /** Writes up to n samples; returns how many (0 at the end). */
    int fill (float* out, int n)
    {
        int written = 0;
        while (written < n && segmentIndex < segments.size())
        {
            const Segment& s = segments[segmentIndex];
            const auto length = static_cast<long> (std::lround (s.seconds * rate));
            if (positionInSegment >= length)
            {
                ++segmentIndex;
                positionInSegment = 0;
                continue;
            }
            const double db = s.startDb + (s.endDb - s.startDb) * static_cast<double> (positionInSegment) /
                                              static_cast<double> (length);
            out[written++] =
                static_cast<float> (std::pow (10.0, db / 20.0) * std::sin (2.0 * MathConstants<double>::pi * frequency *
                                                                           static_cast<double> (sampleIndex) / rate));
            ++positionInSegment;
            ++sampleIndex;
        }
        return written;
    }

private:
    double rate;
    double frequency;
    std::vector<Segment> segments;
    std::size_t segmentIndex = 0;
    long positionInSegment = 0;
    long sampleIndex = 0;
};

/** The two classic meters configured as the engine's loudness measurer configures them. */
struct EngineMeters
{
    CProgrammeLoudnessMeter programme;
    CHistogramBasedLoudnessRangeMeter range;
    int channels = 0;

    EngineMeters (int rate, int channelCount) : channels (channelCount)
    {
        const auto maxDuration = static_cast<std::uint64_t> (86400.0 * rate + 1.0);
        EXPECT_EQ (programme.init (rate, channelCount, maxDuration, engineBlockSize, -70.0f, -10.0f, 400.0f, 100.0f),
                   resultOk);
        EXPECT_EQ (range.init (rate, channelCount, maxDuration, engineBlockSize, 3, -70.0f, -20.0f, 3000.0f, 100.0f),
                   resultOk);
    }

    void process (const float* const* in, int n)
    {
        programme.process (in, n);
        range.process (in, n);
    }

    /** Feeds the source to every channel in blocks of blockSize. */
    void feed (ToneSource& source, int blockSize)
    {
        std::vector<float> mono (static_cast<std::size_t> (blockSize));
        std::vector<const float*> in (static_cast<std::size_t> (channels), mono.data());
        for (;;)
        {
            const int n = source.fill (mono.data(), blockSize);
            if (n == 0)
                break;
            process (in.data(), n);
        }
    }

    float loudnessRange() const { return range.getLoudnessRange (nullptr, nullptr); }
};

struct Readings
{
    float momentary, shortTerm, integrated, range, maxMomentary, maxShortTerm;
};

Readings readAll (EngineMeters& m)
{
    return {m.programme.getCurrentLoudness(),    m.range.getCurrentLoudness(),
            m.programme.getIntegratedLoudness(), m.loudnessRange(),
            m.programme.getMaxLoudness(),        m.range.getMaxLoudness()};
}

const int engineRates[] = {44100, 48000};
} // namespace

TEST (ClassicLoudnessMeters, NoValueFloorIsTheLoudnessOfZero)
{
    const float computed = loudnessFromMeanSquare (0.0f);
    EXPECT_EQ (std::memcmp (&computed, &noLoudnessValue, sizeof (float)), 0);
    EXPECT_NEAR (noLoudnessValue, -379.98883f, 1e-4f);
    // A full-scale sine on one channel: mean square 0.5, -3.01 dB, less the 0.691 offset that the
    // K-weighting's gain at 997 Hz cancels.
    EXPECT_NEAR (loudnessFromMeanSquare (0.5f), -3.0103f - 0.691f, 1e-4f);
    EXPECT_NEAR (meanSquareFromLoudness (loudnessFromMeanSquare (0.25f)), 0.25f, 1e-6f);
}

TEST (ClassicLoudnessMeters, MeetEbuTech3341)
{
    // EBU Tech 3341 (2016) test cases 1-4: stereo 1 kHz sine; expected value +-0.1 LU.
    struct Row
    {
        const char* name;
        std::vector<Segment> signal;
        float expectedIntegrated;
        bool checkWindows; // constant level: momentary and short-term read the same
    };
    const Row rows[] = {
        {"case 1", steps ({-23.0}, 20.0), -23.0f, true},
        {"case 2", steps ({-33.0}, 20.0), -33.0f, true},
        {"case 3", {{-36, -36, 10}, {-23, -23, 60}, {-36, -36, 10}}, -23.0f, false},
        {"case 4", {{-72, -72, 10}, {-36, -36, 10}, {-23, -23, 60}, {-36, -36, 10}, {-72, -72, 10}}, -23.0f, false},
    };
    for (const int rate : engineRates)
        for (const auto& row : rows)
        {
            SCOPED_TRACE (testing::Message() << row.name << " at " << rate << " Hz");
            EngineMeters meters (rate, 2);
            ToneSource source (rate, row.signal);
            meters.feed (source, engineBlockSize);
            const auto r = readAll (meters);
            EXPECT_NEAR (r.integrated, row.expectedIntegrated, 0.1f);
            if (row.checkWindows)
            {
                EXPECT_NEAR (r.momentary, row.expectedIntegrated, 0.1f);
                EXPECT_NEAR (r.shortTerm, row.expectedIntegrated, 0.1f);
                EXPECT_NEAR (r.maxMomentary, row.expectedIntegrated, 0.1f);
                EXPECT_NEAR (r.maxShortTerm, row.expectedIntegrated, 0.1f);
            }
        }
}

TEST (ClassicLoudnessMeters, MeetEbuTech3342)
{
    // EBU Tech 3342 (2016) test cases 1-4: stereo 1 kHz sine in 20 s segments; expected +-1 LU.
    struct Row
    {
        const char* name;
        std::vector<Segment> signal;
        float expectedRange;
    };
    const Row rows[] = {
        {"case 1", steps ({-20.0, -30.0}, 20.0), 10.0f},
        {"case 2", steps ({-20.0, -15.0}, 20.0), 5.0f},
        {"case 3", steps ({-40.0, -20.0}, 20.0), 20.0f},
        {"case 4", steps ({-50.0, -35.0, -20.0, -35.0, -50.0}, 20.0), 15.0f},
    };
    for (const int rate : engineRates)
        for (const auto& row : rows)
        {
            SCOPED_TRACE (testing::Message() << row.name << " at " << rate << " Hz");
            EngineMeters meters (rate, 2);
            ToneSource source (rate, row.signal);
            meters.feed (source, engineBlockSize);
            float low = 0.0f, high = 0.0f;
            const float range = meters.range.getLoudnessRange (&low, &high);
            EXPECT_NEAR (range, row.expectedRange, 1.0f);
            EXPECT_FLOAT_EQ (range, high - low);
        }
}

TEST (ClassicLoudnessMeters, LoudnessRangeIgnoresAQuietTailBelowTheRelativeGate)
{
    // EBU Tech 3342 takes the percentiles over the blocks that pass both gates: 240 s of -65 dBFS
    // ambience after a 60 s ramp from -40 to -20 dBFS must not change the ramp's range.
    const std::vector<Segment> ramp = {{-40.0, -20.0, 60.0}};
    std::vector<Segment> rampAndTail = ramp;
    rampAndTail.push_back ({-65.0, -65.0, 240.0});
    for (const int rate : engineRates)
    {
        SCOPED_TRACE (rate);
        EngineMeters alone (rate, 2), withTail (rate, 2);
        ToneSource rampSource (rate, ramp), tailSource (rate, rampAndTail);
        alone.feed (rampSource, engineBlockSize);
        withTail.feed (tailSource, engineBlockSize);
        const float rampRange = alone.loudnessRange();
        EXPECT_NEAR (rampRange, 16.2f, 0.5f);
        EXPECT_NEAR (withTail.loudnessRange(), rampRange, 0.1f);
    }
}

TEST (ClassicLoudnessMeters, ResultsDoNotDependOnTheBlockSize)
{
    // One sample, a prime, the engine's block, and blocks longer than the prepared maximum (split
    // into pieces inside): every reading as with 8192-sample blocks.
    const std::vector<Segment> signal = {{-30.0, -18.0, 6.0}, {-45.0, -45.0, 2.0}};
    for (const int rate : engineRates)
    {
        EngineMeters reference (rate, 2);
        ToneSource referenceSource (rate, signal, 997.0);
        reference.feed (referenceSource, engineBlockSize);
        const auto expected = readAll (reference);
        ASSERT_GT (reference.programme.getNumBlocks(), 0u);

        for (const int blockSize : {1, 1009, 20000, 65536})
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, blocks of " << blockSize);
            EngineMeters meters (rate, 2);
            ToneSource source (rate, signal, 997.0);
            meters.feed (source, blockSize);
            const auto r = readAll (meters);
            EXPECT_EQ (meters.programme.getNumBlocks(), reference.programme.getNumBlocks());
            EXPECT_EQ (meters.range.getNumBlocks(), reference.range.getNumBlocks());
            EXPECT_NEAR (r.momentary, expected.momentary, 1e-3f);
            EXPECT_NEAR (r.shortTerm, expected.shortTerm, 1e-3f);
            EXPECT_NEAR (r.integrated, expected.integrated, 1e-3f);
            EXPECT_NEAR (r.range, expected.range, 2e-3f);
            EXPECT_NEAR (r.maxMomentary, expected.maxMomentary, 1e-3f);
            EXPECT_NEAR (r.maxShortTerm, expected.maxShortTerm, 1e-3f);
        }
    }
}

TEST (ClassicLoudnessMeters, ChannelWeights)
{
    // ITU-R BS.1770-4: a 997 Hz sine of amplitude 1 on one channel reads -3.01 LUFS, on two 0.0;
    // surround channels count +1.5 dB, the low-frequency effects channel not at all.
    struct Row
    {
        const char* name;
        int channels;
        std::vector<int> activeChannels;
        std::vector<int> types; // empty: default weights by index
        float expected;
    };
    const Row rows[] = {
        {"one of two", 2, {0}, {}, -3.01f},
        {"both of two", 2, {0, 1}, {}, 0.0f},
        {"5.1 centre", 6, {2}, {}, -3.01f},
        {"5.1 surround", 6, {4}, {}, -1.51f},
        {"5.1 LFE", 6, {3}, {}, noLoudnessValue},
        {"5.1 all normal", 6, {3, 4}, {0, 0, 0, 0, 0, 0}, 0.0f},
        {"types", 3, {0, 1, 2}, {2, 1, 7}, 10.0f * std::log10 (0.5f * 1.4125376f + 0.5f)},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        EngineMeters meters (48000, row.channels);
        if (! row.types.empty())
        {
            meters.programme.setChannelWeights (row.types.data());
            meters.range.setChannelWeights (row.types.data());
        }
        const auto tone = []
        {
            std::vector<float> x (48000);
            for (std::size_t i = 0; i < x.size(); ++i)
                x[i] = static_cast<float> (
                    std::sin (2.0 * MathConstants<double>::pi * 997.0 * static_cast<double> (i) / 48000.0));
            return x;
        }();
        const std::vector<float> silence (tone.size(), 0.0f);
        std::vector<const float*> in (static_cast<std::size_t> (row.channels), silence.data());
        for (const int c : row.activeChannels)
            in[static_cast<std::size_t> (c)] = tone.data();
        meters.process (in.data(), static_cast<int> (tone.size()));
        if (row.expected == noLoudnessValue)
            EXPECT_LT (meters.programme.getCurrentLoudness(), -200.0f); // anti-denormal noise only
        else
            EXPECT_NEAR (meters.programme.getCurrentLoudness(), row.expected, 0.05f);
    }
}

TEST (ClassicLoudnessMeters, NoValueUntilMeasuredAndSilence)
{
    EngineMeters meters (48000, 2);
    float low = 1.0f, high = 1.0f;
    EXPECT_EQ (meters.programme.getCurrentLoudness(), noLoudnessValue);
    EXPECT_EQ (meters.range.getCurrentLoudness(), noLoudnessValue);
    EXPECT_EQ (meters.programme.getIntegratedLoudness(), noLoudnessValue);
    EXPECT_EQ (meters.programme.getMaxLoudness(), noLoudnessValue);
    EXPECT_EQ (meters.range.getLoudnessRange (&low, &high), noLoudnessValue);
    EXPECT_EQ (low, noLoudnessValue); // written on every return
    EXPECT_EQ (high, noLoudnessValue);

    const std::vector<float> silence (48000, 0.0f);
    const float* in[2] = {silence.data(), silence.data()};
    for (int second = 0; second < 4; ++second)
        meters.process (in, 48000);
    // Digital silence reads the anti-denormal noise after K-weighting: far below every gate.
    EXPECT_LT (meters.programme.getCurrentLoudness(), -250.0f);
    EXPECT_GT (meters.programme.getCurrentLoudness(), noLoudnessValue);
    EXPECT_EQ (meters.programme.getIntegratedLoudness(), noGatedBlockLoudness);
    low = high = 1.0f;
    EXPECT_EQ (meters.range.getLoudnessRange (&low, &high), noLoudnessValue);
    EXPECT_EQ (low, noLoudnessValue);
    EXPECT_EQ (high, noLoudnessValue);
}

TEST (ClassicLoudnessMeters, InitRejectsBadArguments)
{
    struct Row
    {
        const char* name;
        int channels, blockSize, decimals;
        float windowMs, hopMs;
        int expected;
    };
    const Row rows[] = {
        {"65 channels", 65, 8192, 3, 400.0f, 100.0f, resultInvalidChannelCount},
        {"no channel", 0, 8192, 3, 400.0f, 100.0f, resultInvalidChannelCount},
        {"hop of 0 ms", 2, 8192, 3, 400.0f, 0.0f, resultInvalidArgument},
        {"negative hop", 2, 8192, 3, 400.0f, -100.0f, resultInvalidArgument},
        {"window of 0 ms", 2, 8192, 3, 0.0f, 100.0f, resultInvalidArgument},
        {"block size 0", 2, 0, 3, 400.0f, 100.0f, resultInvalidArgument},
        {"absurd bin width", 2, 8192, 12, 400.0f, 100.0f, resultInvalidArgument},
        {"64 channels", 64, 8192, 3, 400.0f, 100.0f, resultOk},
    };
    const std::vector<float> tone (48000, 0.5f);
    const std::vector<const float*> in (65, tone.data());
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // A meter that measured before must not go on with its old set-up after a failed init.
        CHistogramBasedLoudnessRangeMeter range;
        ASSERT_EQ (range.init (48000, 2, 480000, 8192, 3, -70.0f, -20.0f, 3000.0f, 100.0f), resultOk);
        range.process (in.data(), 8192);
        EXPECT_EQ (range.init (48000, row.channels, 480000, row.blockSize, row.decimals, -70.0f, -20.0f, row.windowMs,
                               row.hopMs),
                   row.expected);
        if (row.expected != resultOk)
        {
            range.process (in.data(), 8192);
            EXPECT_EQ (range.getCurrentLoudness(), noLoudnessValue);
            EXPECT_EQ (range.getNumBlocks(), 0u);
        }
        if (row.decimals == 3)
        {
            CProgrammeLoudnessMeter programme;
            EXPECT_EQ (
                programme.init (48000, row.channels, 480000, row.blockSize, -70.0f, -10.0f, row.windowMs, row.hopMs),
                row.expected);
        }
    }
    CHistogramBasedLoudnessRangeMeter range;
    ASSERT_EQ (range.init (48000, 2, 86400ull * 48000 + 1, 8192, 3, -70.0f, -20.0f, 3000.0f, 100.0f), resultOk);
    EXPECT_EQ (range.getNumBins(), 179999);
    EXPECT_EQ (range.getWindowSamples(), 144000);
    EXPECT_EQ (range.getHopSamples(), 4800);
    CProgrammeLoudnessMeter programme;
    ASSERT_EQ (programme.init (48000, 2, 86400ull * 48000 + 1, 8192, -70.0f, -10.0f, 400.0f, 100.0f), resultOk);
    EXPECT_EQ (programme.getCapacity(), 863997u);
}

TEST (ClassicLoudnessMeters, StoreLimitsAndWindowLongerThanTheDuration)
{
    const auto tone = []
    {
        std::vector<float> x (48000 * 5);
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] = static_cast<float> (
                0.1 * std::sin (2.0 * MathConstants<double>::pi * 997.0 * static_cast<double> (i) / 48000.0));
        return x;
    }();
    const float* in[1] = {tone.data()};

    // One second of store: (48000 - 19200) / 4800 + 1 = 7 blocks, then the store is full and freezes.
    CProgrammeLoudnessMeter small;
    ASSERT_EQ (small.init (48000, 1, 48000, 8192, -70.0f, -10.0f, 400.0f, 100.0f), resultOk);
    EXPECT_EQ (small.getCapacity(), 7u);
    small.process (in, static_cast<int> (tone.size()));
    EXPECT_EQ (small.getNumBlocks(), 7u);
    EXPECT_NEAR (small.getIntegratedLoudness(), 20.0f * std::log10 (0.1f) - 3.0103f, 0.05f);

    // A window longer than the duration: no block is ever stored, the window still measures.
    CProgrammeLoudnessMeter none;
    ASSERT_EQ (none.init (48000, 1, 1000, 8192, -70.0f, -10.0f, 400.0f, 100.0f), resultOk);
    EXPECT_EQ (none.getCapacity(), 0u);
    none.process (in, static_cast<int> (tone.size()));
    EXPECT_EQ (none.getNumBlocks(), 0u);
    EXPECT_EQ (none.getIntegratedLoudness(), noLoudnessValue);
    EXPECT_NEAR (none.getCurrentLoudness(), 20.0f * std::log10 (0.1f) - 3.0103f, 0.05f);
}

TEST (ClassicLoudnessMeters, PauseResetAndBlockTiming)
{
    EngineMeters meters (48000, 1);
    std::vector<float> tone (48000);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<float> (
            0.5 * std::sin (2.0 * MathConstants<double>::pi * 997.0 * static_cast<double> (i) / 48000.0));
    const std::vector<float> quiet (tone.size(), 0.0f);
    const float* loud[1] = {tone.data()};
    const float* silent[1] = {quiet.data()};

    // The first block completes after one window (400 ms), then one every hop (100 ms).
    meters.process (loud, 19199);
    EXPECT_EQ (meters.programme.getNumBlocks(), 0u);
    meters.process (loud, 1);
    EXPECT_EQ (meters.programme.getNumBlocks(), 1u);
    meters.process (loud, 48000 - 19200);
    EXPECT_EQ (meters.programme.getNumBlocks(), 7u);
    const float loudMax = meters.programme.getMaxLoudness();
    EXPECT_NEAR (loudMax, 20.0f * std::log10 (0.5f) - 3.0103f, 0.05f);

    // Paused: no block is stored, but the window follows the signal.
    meters.programme.setRunning (false);
    meters.range.setRunning (false);
    meters.process (silent, 48000);
    EXPECT_EQ (meters.programme.getNumBlocks(), 7u);
    EXPECT_LT (meters.programme.getCurrentLoudness(), -200.0f);
    EXPECT_EQ (meters.programme.getMaxLoudness(), loudMax);

    // A reset requested while paused waits for the next process call, which carries it out.
    meters.programme.requestReset();
    meters.range.requestReset();
    EXPECT_EQ (meters.programme.getNumBlocks(), 7u);
    {
        testsupport::AllocationGuard guard;
        meters.process (silent, 0);
        EXPECT_EQ (guard.count(), 0u);
    }
    EXPECT_EQ (meters.programme.getNumBlocks(), 0u);
    EXPECT_EQ (meters.programme.getMaxLoudness(), noLoudnessValue);
    EXPECT_EQ (meters.programme.getCurrentLoudness(), noLoudnessValue);
    EXPECT_EQ (meters.programme.getIntegratedLoudness(), noLoudnessValue);
    EXPECT_EQ (meters.loudnessRange(), noLoudnessValue);

    // After a reset, as after init, the first block is the first full window, then one every hop.
    meters.programme.setRunning (true);
    meters.range.setRunning (true);
    meters.process (loud, 19199);
    EXPECT_EQ (meters.programme.getNumBlocks(), 0u);
    EXPECT_EQ (meters.programme.getMaxLoudness(), noLoudnessValue);
    meters.process (loud, 1);
    EXPECT_EQ (meters.programme.getNumBlocks(), 1u);
    EXPECT_NEAR (meters.programme.getMaxLoudness(), loudMax, 0.01f);
    meters.process (loud, 4800);
    EXPECT_EQ (meters.programme.getNumBlocks(), 2u);
    EXPECT_EQ (meters.range.getNumBlocks(), 0u);
    for (int remaining = 144000 - 24000; remaining > 0; remaining -= 48000) // the tone is 1 s long
        meters.process (loud, std::min (remaining, 48000));
    EXPECT_EQ (meters.range.getNumBlocks(), 1u);
}

TEST (ClassicLoudnessMeters, WindowNotYetFullCountsTheMissingPartAsSilence)
{
    // 100 ms of a 997 Hz sine at -23 dBFS on both channels (-23 LUFS in a full window) after init
    // and again after a reset: the momentary window holds a quarter of tone, the short-term window
    // a thirtieth; nothing is stored and no maximum exists before the first full window.
    std::vector<float> tone (4800);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] =
            static_cast<float> (std::pow (10.0, -23.0 / 20.0) *
                                std::sin (2.0 * MathConstants<double>::pi * 997.0 * static_cast<double> (i) / 48000.0));
    const float* in[2] = {tone.data(), tone.data()};

    EngineMeters meters (48000, 2);
    for (const char* start : {"after init", "after a reset"})
    {
        SCOPED_TRACE (start);
        meters.process (in, static_cast<int> (tone.size()));
        EXPECT_NEAR (meters.programme.getCurrentLoudness(), -23.0f + 10.0f * std::log10 (0.1f / 0.4f), 0.05f);
        EXPECT_NEAR (meters.range.getCurrentLoudness(), -23.0f + 10.0f * std::log10 (0.1f / 3.0f), 0.05f);
        EXPECT_EQ (meters.programme.getNumBlocks(), 0u);
        EXPECT_EQ (meters.programme.getMaxLoudness(), noLoudnessValue);
        EXPECT_EQ (meters.range.getMaxLoudness(), noLoudnessValue);
        EXPECT_EQ (meters.programme.getIntegratedLoudness(), noLoudnessValue);

        // Silence fills the window: the first block holds the 100 ms of tone in 400 ms.
        const std::vector<float> quiet (14400, 0.0f);
        const float* silent[2] = {quiet.data(), quiet.data()};
        meters.process (silent, 14400);
        EXPECT_EQ (meters.programme.getNumBlocks(), 1u);
        EXPECT_NEAR (meters.programme.getMaxLoudness(), -23.0f + 10.0f * std::log10 (0.1f / 0.4f), 0.05f);
        EXPECT_NEAR (meters.programme.getIntegratedLoudness(), -23.0f + 10.0f * std::log10 (0.1f / 0.4f), 0.05f);

        meters.programme.requestReset();
        meters.range.requestReset();
    }
}

TEST (ClassicLoudnessMeters, MaximumFollowsTheWindowEveryTenMillisecondsWhateverTheBlocks)
{
    // A 400 ms burst that ends between two 100 ms blocks: the blocks alone see at most 350 ms of
    // it (0.58 LU short). Every 10 ms from the start, the maximum comes within 5 ms of the burst's
    // end (0.06 LU), the same for any split of the input.
    const int lead = 48000 + 2400 + 240; // the burst ends 55 ms after a block
    std::vector<float> x (static_cast<std::size_t> (lead + 19200 + 24000), 0.0f);
    for (int i = 0; i < 19200; ++i)
        x[static_cast<std::size_t> (lead + i)] = static_cast<float> (
            std::pow (10.0, -23.0 / 20.0) * std::sin (2.0 * MathConstants<double>::pi * 997.0 * i / 48000.0));

    float firstMax = 0.0f;
    for (const int blockSize : {1, 480, 1009, 8192, 65536})
    {
        SCOPED_TRACE (blockSize);
        EngineMeters meters (48000, 2);
        for (std::size_t offset = 0; offset < x.size(); offset += static_cast<std::size_t> (blockSize))
        {
            const float* in[2] = {x.data() + offset, x.data() + offset};
            meters.process (in, static_cast<int> (std::min<std::size_t> (blockSize, x.size() - offset)));
        }
        const float maxMomentary = meters.programme.getMaxLoudness();
        EXPECT_NEAR (maxMomentary, -23.0f, 0.07f);
        if (blockSize == 1)
            firstMax = maxMomentary;
        EXPECT_NEAR (maxMomentary, firstMax, 1e-4f);
        EXPECT_EQ (meters.programme.getMaxLoudnessIntervalSamples(), 480);
    }
}

TEST (ClassicLoudnessMeters, ProcessingNeverAllocates)
{
    EngineMeters meters (48000, 6);
    const std::vector<float> noise = []
    {
        std::vector<float> x (20000);
        unsigned state = 1;
        for (auto& v : x)
        {
            state = state * 1664525u + 1013904223u;
            v = static_cast<float> (static_cast<int> (state >> 8) - (1 << 23)) / static_cast<float> (1 << 24);
        }
        return x;
    }();
    std::vector<const float*> in (6, noise.data());
    testsupport::AllocationGuard guard;
    for (int i = 0; i < 10; ++i)
    {
        meters.process (in.data(), i % 2 == 0 ? 8192 : 20000);
        if (i == 5)
        {
            meters.programme.requestReset();
            meters.range.requestReset();
        }
    }
    EXPECT_EQ (guard.count(), 0u);
}

TEST (ClassicLoudnessMeters, LoudnessAbove90LufsStaysOutOfTheHistogram)
{
    EngineMeters meters (48000, 1);
    std::vector<float> x (48000);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float> (
            1.0e5 * std::sin (2.0 * MathConstants<double>::pi * 997.0 * static_cast<double> (i) / 48000.0));
    const float* in[1] = {x.data()};
    for (int second = 0; second < 5; ++second)
        meters.process (in, 48000);
    EXPECT_GT (meters.range.getMaxLoudness(), 90.0f);
    EXPECT_EQ (meters.loudnessRange(), noLoudnessValue);
}

TEST (ClassicLoudnessMeters, ReadersRaceProcessingAndResetsSafely)
{
    // The user-interface thread reads every value and requests resets and pauses while the audio
    // thread processes; run under ThreadSanitizer this proves the hand-over is race-free.
    EngineMeters meters (48000, 2);
    std::vector<float> x (4800 * 3);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float> (
            0.2 * std::sin (2.0 * MathConstants<double>::pi * 997.0 * static_cast<double> (i) / 48000.0) *
            (1.0 + 0.5 * std::sin (2.0 * MathConstants<double>::pi * static_cast<double> (i) / 9000.0)));
    const float* in[2] = {x.data(), x.data()};

    std::atomic<bool> audioDone{false};
    std::atomic<int> badReadings{0};
    std::thread reader (
        [&]
        {
            for (int i = 0; i < 4000 && ! audioDone.load (std::memory_order_acquire); ++i)
            {
                float low = 0.0f, high = 0.0f;
                const float values[] = {meters.programme.getCurrentLoudness(),
                                        meters.range.getCurrentLoudness(),
                                        meters.programme.getIntegratedLoudness(),
                                        meters.programme.getMaxLoudness(),
                                        meters.range.getMaxLoudness(),
                                        meters.range.getLoudnessRange (&low, &high)};
                for (const float v : values)
                    if (std::isnan (v) || v > 10.0f || v < noLoudnessValue)
                        badReadings.fetch_add (1);
                if (i % 97 == 0)
                {
                    meters.programme.requestReset();
                    meters.range.requestReset();
                }
                if (i % 41 == 0)
                {
                    const bool run = meters.programme.isRunning();
                    meters.programme.setRunning (! run);
                    meters.range.setRunning (! run);
                }
            }
        });
    for (int block = 0; block < 600; ++block)
        meters.process (in, static_cast<int> (x.size()) - (block % 7) * 100);
    audioDone.store (true, std::memory_order_release);
    reader.join();
    EXPECT_EQ (badReadings.load(), 0);
}
} // namespace loudnessmeterstest
