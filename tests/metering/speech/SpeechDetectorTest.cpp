#include "SpeechTestSignals.h"
#include "support/AllocationGuard.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using speechtest::Engine;

namespace
{
constexpr float kSilenceScore = -0.87853f; // every feature 0: the stumps' fixed answer

std::vector<float> constant (float value, std::size_t n)
{
    return std::vector<float> (n, value);
}

/** A square wave of the given period in samples, amplitude a (full scale 1.0). */
std::vector<float> square (std::size_t period, float a, bool startsLow, std::size_t n)
{
    std::vector<float> x (n);
    for (std::size_t i = 0; i < n; ++i)
    {
        const bool firstHalf = (i % period) < period / 2;
        x[i] = (firstHalf == startsLow) ? -a : a;
    }
    return x;
}

double speechShare (const std::vector<int>& decisions)
{
    std::size_t decided = 0, speech = 0;
    for (int d : decisions)
        if (d >= 0)
        {
            ++decided;
            speech += d == 1 ? 1 : 0;
        }
    return decided == 0 ? -1.0 : static_cast<double> (speech) / static_cast<double> (decided);
}
} // namespace

TEST (SpeechDetector, StateSizeAndInitRefuseWhatCannotBeSetUp)
{
    struct Row
    {
        std::uint32_t rate, frame;
        bool supported;
        std::uint32_t blockIn; // converter input per 16 kHz block
    };
    const Row rows[] = {{16000, 8192, true, 1024},  {32000, 16384, true, 2048}, {44100, 22579, true, 2823},
                        {48000, 24576, true, 3072}, {16000, 1, true, 1024},     {22050, 11289, false, 0},
                        {96000, 49152, false, 0},   {0, 8192, false, 0},        {16000, 0, false, 0}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE (std::to_string (row.rate) + "/" + std::to_string (row.frame));
        const std::uint64_t size = speechDetectorGetStateSize (row.rate, row.frame);
        std::vector<unsigned char> block (1 << 20, 0xA5);
        if (! row.supported)
        {
            EXPECT_EQ (size, 0u);
            EXPECT_EQ (speechDetectorInit (block.data(), block.size(), row.rate, row.frame), -1);
            EXPECT_EQ (block[0], 0xA5) << "nothing written";
            continue;
        }
        // Everything the engine keeps fits: the header plus scaled input, work buffer and ring.
        EXPECT_GE (size, sizeof (SpeechDetectorState) +
                             sizeof (float) * (row.frame + row.blockIn + 2 * std::max (row.frame, row.blockIn)));
        EXPECT_EQ (speechDetectorInit (block.data(), size - 1, row.rate, row.frame), -1) << "block too small";
        EXPECT_EQ (block[0], 0xA5);
        EXPECT_EQ (speechDetectorInit (nullptr, size, row.rate, row.frame), -1);
        EXPECT_EQ (speechDetectorInit (block.data(), size, row.rate, row.frame), 0);
    }
    EXPECT_EQ (speechDetectorProcess (nullptr, nullptr, 0), -1);
}

TEST (SpeechDetector, SilenceScoresTheFixedValueAndDecidesNoSpeechOnTime)
{
    // At 16 kHz each 8192-sample call completes 8 blocks: three calls without a decision, the
    // fourth brings the first. Input below one 16-bit step counts as digital silence.
    struct Row
    {
        const char* name;
        float level;
    };
    const Row rows[] = {{"zeros", 0.0f}, {"below one 16-bit step", 0.99f / 32768.0f}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        Engine engine (16000, 8192);
        auto x = testsupport::sine (1000.0, 16000.0, row.level, 8192);
        const int expected[] = {-1, -1, -1, 0, 0, 0, 0};
        for (int call = 0; call < 7; ++call)
            EXPECT_EQ (engine.process (x.data(), x.size()), expected[call]) << "call " << call;
        for (float f : engine.state().features)
            EXPECT_EQ (f, 0.0f);
        for (float score : engine.state().votes.scores)
            EXPECT_NEAR (score, kSilenceScore, 1e-5f);
    }
}

TEST (SpeechDetector, SilenceDecidesNoSpeechAtEveryInputRate)
{
    const std::uint32_t rates[] = {32000, 44100, 48000};
    for (std::uint32_t rate : rates)
    {
        SCOPED_TRACE (rate);
        const auto frame = static_cast<std::uint32_t> (static_cast<float> (rate) * 512.0f / 1000.0f);
        Engine engine (rate, frame);
        const auto x = constant (0.0f, frame);
        std::vector<int> decisions;
        for (int call = 0; call < 9; ++call)
            decisions.push_back (engine.process (x.data(), x.size()));
        // 32 blocks of 64 ms need 2.048 s: four frames of 512 ms, give or take the converter's start.
        EXPECT_EQ (decisions[0], -1);
        EXPECT_EQ (decisions[2], -1);
        EXPECT_EQ (decisions[5], 0);
        EXPECT_EQ (decisions[6], 0);
        for (float score : engine.state().votes.scores)
            EXPECT_NEAR (score, kSilenceScore, 1e-5f);
    }
}

TEST (SpeechDetector, At16kHzEachBlockIsTheQueuedInputInSixteenBitUnits)
{
    // The input ring wraps many times; every completed block must be exactly the next 1024 input
    // samples, scaled so that full scale 1.0 becomes 32768, whatever the call lengths.
    const std::size_t callLengths[] = {1, 1000, 8192};
    const auto x = speechtest::sustainedChord (16000.0, 5.0);
    for (std::size_t callLength : callLengths)
    {
        SCOPED_TRACE (callLength);
        Engine engine (16000, 8192);
        std::size_t fed = 0;
        std::size_t checkedBlocks = 0;
        while (fed + callLength <= x.size())
        {
            engine.process (x.data() + fed, callLength);
            fed += callLength;
            if (fed / 1024 > checkedBlocks)
            {
                checkedBlocks = fed / 1024;
                const std::size_t start = (checkedBlocks - 1) * 1024;
                for (std::size_t i = 0; i < 1024; ++i)
                    ASSERT_EQ (engine.state().block16k[i], x[start + i] * 32768.0f) << "sample " << start + i;
            }
        }
        EXPECT_GT (checkedBlocks, 40u) << "the ring wrapped several times";
    }
}

TEST (SpeechDetector, EmptyCallCompletesNoBlock)
{
    Engine engine (16000, 8192);
    const auto x = testsupport::sine (300.0, 16000.0, 0.3, 8192);
    for (int call = 0; call < 3; ++call)
        engine.process (x.data(), x.size());
    const std::int32_t counter = engine.state().blockCounter;
    EXPECT_EQ (engine.process (x.data(), 0), -1);
    EXPECT_EQ (engine.state().blockCounter, counter);
    const int first = engine.process (x.data(), x.size());
    EXPECT_NE (first, -1);
    EXPECT_EQ (engine.process (nullptr, 0), first);
}

TEST (SpeechDetector, QuietHalfBlockEntersZeroTiltAndKeepsThePeakRing)
{
    // A half block whose sum of |h| (16-bit units) is below 5120 enters a tilt of exactly 0 and
    // leaves the peak ring alone; at 5120 it is analysed and its peak enters the ring.
    struct Row
    {
        float level16; // constant level of the first half, in 16-bit units
        bool quiet;
    };
    const Row rows[] = {{9.99f, true}, {10.0f, false}, {3.0f, true}, {100.0f, false}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.level16);
        Engine engine (16000, 8192);
        auto block = constant (row.level16 / 32768.0f, 512);
        testsupport::append (block, testsupport::sine (440.0, 16000.0, 0.25, 512));
        engine.process (block.data(), block.size());
        const auto& tilt = engine.state().tilt;
        EXPECT_EQ (tilt.index, 2u);
        if (row.quiet)
        {
            EXPECT_EQ (tilt.history[0], 0.0f);
        }
        // The loud second half always goes through the analysis.
        EXPECT_NE (tilt.history[1], 0.0f);
        EXPECT_EQ (tilt.peakIndex, row.quiet ? 1u : 2u);
        if (! row.quiet)
        {
            EXPECT_EQ (tilt.peaks[0], row.level16);
        }
        EXPECT_NEAR (tilt.peaks[row.quiet ? 0 : 1], 0.25f * 32768.0f, 2.0f);
        for (std::uint32_t i = tilt.peakIndex; i < 16; ++i)
            EXPECT_EQ (tilt.peaks[i], 32768.0f);
    }
}

TEST (SpeechDetector, CountsCrossingsQuarterByQuarter)
{
    // Crossing counts per 256-sample quarter of the first block, for both crossing histories.
    // The sign state starts at "positive" and carries across quarters; zeros never change it.
    struct Row
    {
        const char* name;
        std::vector<float> block;
        float counts[4];
    };
    std::vector<float> withZeros (1024);
    for (std::size_t i = 0; i < withZeros.size(); ++i)
        withZeros[i] = (i % 4 == 0) ? 0.1f : (i % 4 == 2) ? -0.1f : 0.0f;
    const Row rows[] = {
        {"square, period 16, starting high", square (16, 0.1f, false, 1024), {31, 32, 32, 32}},
        {"square, period 16, starting low", square (16, 0.1f, true, 1024), {32, 32, 32, 32}},
        {"square, period 256, starting low", square (256, 0.1f, true, 1024), {2, 2, 2, 2}},
        {"+, 0, -, 0 pattern", withZeros, {127, 128, 128, 128}},
        {"constant positive", constant (0.1f, 1024), {0, 0, 0, 0}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        Engine engine (16000, 8192);
        engine.process (row.block.data(), row.block.size());
        for (int q = 0; q < 4; ++q)
        {
            EXPECT_EQ (engine.state().crossings.history[q], row.counts[q]) << "quarter " << q;
            EXPECT_EQ (engine.state().median.counts.history[q], row.counts[q]) << "quarter " << q;
        }
        EXPECT_EQ (engine.state().crossings.index, 4u);
    }
}

TEST (SpeechDetector, ConstantCrossingCountsGiveZeroSkewAndUnitMedianRatio)
{
    // 32 crossings in every quarter: the skewness has no third moment and the median equals the mean.
    Engine engine (16000, 8192);
    const auto x = square (16, 0.1f, true, 8192);
    int decision = -1;
    for (int call = 0; call < 4; ++call)
        decision = engine.process (x.data(), x.size());
    ASSERT_NE (decision, -1);
    for (float c : engine.state().crossings.history)
        ASSERT_EQ (c, 32.0f);
    EXPECT_EQ (engine.state().features[3], 0.0f);
    EXPECT_EQ (engine.state().features[4], 1.0f);
    EXPECT_EQ (engine.state().features[2], 0.0f) << "constant energies never cross a quarter of their mean";
}

TEST (SpeechDetector, FeaturesOfSteadyAndAlternatingSignals)
{
    // A 1 kHz tone repeats exactly every 1024-sample block: once the first block (compared with the
    // zero start state) has left the 32-block history, the flux is exactly 0 and so is f0.
    // Quarters alternating between a tone and silence cross a quarter of the mean energy downwards
    // at every loud-to-quiet pair: 64 of the 127 storage positions.
    const auto period = testsupport::sine (1000.0, 16000.0, 0.5, 1024);
    std::vector<float> tone;
    for (int i = 0; i < 8; ++i)
        testsupport::append (tone, period);
    auto alternating = tone;
    for (std::size_t i = 0; i < alternating.size(); ++i)
        if ((i / 256) % 2 == 1)
            alternating[i] = 0.0f;
    struct Row
    {
        const char* name;
        const std::vector<float>* frame;
        int calls;
        int feature;
        float expected;
    };
    const Row rows[] = {
        {"tone, first decision: flux of the start block", &tone, 4, 0, -1.0f},
        {"tone, second decision", &tone, 5, 0, 0.0f},
        {"alternating quarters", &alternating, 4, 2, 64.0f},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        Engine engine (16000, 8192);
        for (int call = 0; call < row.calls; ++call)
            engine.process (row.frame->data(), row.frame->size());
        ASSERT_EQ (engine.state().blockCounter, 0);
        if (row.expected < 0.0f)
        {
            EXPECT_GT (engine.state().features[row.feature], 0.0f);
        }
        else
        {
            EXPECT_EQ (engine.state().features[row.feature], row.expected);
        }
    }
}

TEST (SpeechDetector, ClassifyDecidesSpeechOnAZeroOrUndefinedTotal)
{
    const float zeros[7] = {};
    struct Row
    {
        const char* name;
        float other; // preloaded into the vote slot after the one the new score takes
        int expected;
    };
    const float nudge = std::nextafter (-kSilenceScore, 1.0f);
    const Row rows[] = {
        {"total exactly 0", 0.0f, 1}, // "other" is set to minus the score below
        {"total just below 0", 0.0f, 0},
        {"total just above 0", nudge, 1},
        {"total not a number", std::numeric_limits<float>::quiet_NaN(), 1},
    };
    float score = 0.0f;
    {
        SpeechDetectorVotes probe{};
        speechDetectorClassify (&probe, zeros);
        score = probe.scores[0];
        EXPECT_EQ (probe.index, 1u);
    }
    EXPECT_NEAR (score, kSilenceScore, 1e-5f);
    for (int i = 0; i < 4; ++i)
    {
        const Row& row = rows[i];
        SCOPED_TRACE (row.name);
        SpeechDetectorVotes votes{};
        votes.scores[1] = i == 0 ? -score : i == 1 ? std::nextafter (-score, 0.0f) : row.other;
        EXPECT_EQ (speechDetectorClassify (&votes, zeros), row.expected);
    }
    // The vote index wraps after four scores, replacing the oldest.
    SpeechDetectorVotes votes{};
    for (int i = 0; i < 5; ++i)
        speechDetectorClassify (&votes, zeros);
    EXPECT_EQ (votes.index, 1u);
}

TEST (SpeechDetector, ResultDoesNotDependOnHowTheInputIsSplit)
{
    // The converter's blocks continue seamlessly across calls; a call longer than the frame length
    // is taken frame by frame.
    struct Row
    {
        std::uint32_t rate;
        std::uint32_t frame;
    };
    const Row rows[] = {{16000, 8192}, {44100, 22579}, {48000, 24576}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.rate);
        auto x = speechtest::sustainedChord (row.rate, 3.2);
        const auto burst = testsupport::sine (2500.0, row.rate, 0.3, static_cast<int> (x.size()));
        for (std::size_t i = 0; i < x.size(); ++i)
            if ((i / (row.rate / 5)) % 3 == 0)
                x[i] += burst[i];

        Engine whole (row.rate, row.frame);
        const auto reference = whole.processInChunks (x, row.frame);
        ASSERT_NE (reference.back(), -1);
        const std::size_t chunks[] = {1, 997, row.frame, 3u * row.frame + 5};
        for (std::size_t chunk : chunks)
        {
            SCOPED_TRACE (chunk);
            Engine split (row.rate, row.frame);
            const auto decisions = split.processInChunks (x, chunk);
            EXPECT_EQ (decisions.back(), reference.back());
            EXPECT_EQ (std::memcmp (split.state().features, whole.state().features, sizeof (whole.state().features)),
                       0);
            EXPECT_EQ (std::memcmp (&split.state().votes, &whole.state().votes, sizeof (SpeechDetectorVotes)), 0);
            EXPECT_EQ (split.state().blockCounter, whole.state().blockCounter);
        }
    }
}

TEST (SpeechDetector, InitAgainRestartsFromTheStartState)
{
    Engine engine (16000, 8192);
    const auto x = speechtest::sustainedChord (16000.0, 0.512);
    for (int call = 0; call < 5; ++call)
        engine.process (x.data(), x.size());
    const auto size = speechDetectorGetStateSize (16000, 8192);
    ASSERT_EQ (speechDetectorInit (engine.block(), size, 16000, 8192), 0);
    Engine fresh (16000, 8192);
    for (int call = 0; call < 5; ++call)
        EXPECT_EQ (engine.process (x.data(), x.size()), fresh.process (x.data(), x.size()));
    EXPECT_EQ (std::memcmp (engine.state().features, fresh.state().features, sizeof (fresh.state().features)), 0);
}

TEST (SpeechDetector, ProcessingNeverAllocates)
{
    const std::uint32_t rates[] = {16000, 44100};
    for (std::uint32_t rate : rates)
    {
        SCOPED_TRACE (rate);
        const auto frame = static_cast<std::uint32_t> (static_cast<float> (rate) * 512.0f / 1000.0f);
        Engine engine (rate, frame);
        const auto x = speechtest::sustainedChord (rate, 0.512);
        testsupport::AllocationGuard guard;
        for (int call = 0; call < 6; ++call)
            engine.process (x.data(), frame);
        EXPECT_EQ (guard.count(), 0u);
    }
}

TEST (SpeechDetector, CallsRecordedSpeechSpeechAndASustainedChordNoSpeech)
{
    const auto speech = speechtest::speechFixture16k();
    ASSERT_GT (speech.size(), 16000u * 5) << "speech fixture missing";
    Engine talker (16000, 8192);
    const double speechShare16k = speechShare (talker.processInChunks (speech, 8192));

    Engine organ (16000, 8192);
    const double chordShare = speechShare (organ.processInChunks (speechtest::sustainedChord (16000.0, 12.0), 8192));

    std::printf ("share of speech decisions: speech fixture %.2f, sustained chord %.2f\n", speechShare16k, chordShare);
    EXPECT_GT (speechShare16k, 0.5);
    EXPECT_LT (chordShare, 0.1);
}
