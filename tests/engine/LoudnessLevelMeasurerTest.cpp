// Loudness measurer: readings against EBU Tech 3341 / 3342 and ITU-R BS.1770-4, routing, weights,
// reset, pause and transport lock, value flags and names, true peak and overs, failed configuration.

#include "engine/LoudnessLevelMeasurer.h"
#include "settings/MeterSettings.h"
#include "support/AllocationGuard.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <thread>
#include <vector>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace loudnesslevelmeasurertest
{

namespace
{
constexpr double rate = 48000.0;
constexpr float floorValue = -379.98883f; // the classic meters' "no measurement" loudness

/** Settings whose first meter channels read the given inputs (-1: none) with the given weights. */
std::unique_ptr<MeterSettings> makeSettings (const std::vector<int>& inputs, std::vector<std::int8_t> weights)
{
    auto s = std::make_unique<MeterSettings>();
    int c = 0;
    for (int input : inputs)
    {
        while (s->channelDisplays.size() <= c)
            s->channelDisplays.add (new ChannelDisplaySettings());
        s->channelDisplays[c]->channelNum = input;
        ++c;
    }
    s->channelWeights = std::move (weights);
    return s;
}

/** A measurer at 48 kHz, over threshold at -1 dBTP (EBU R 128), configured. */
std::unique_ptr<LoudnessLevelMeasurer> makeMeasurer (const MeterSettings* settings, int numChannels,
                                                     bool speechGating = false, double sampleRate = rate)
{
    auto m = std::make_unique<LoudnessLevelMeasurer> ("EBU", numChannels, speechGating, settings, 86400.0);
    LevelMeasurerParameters p;
    p.calibrate = false;
    p.referenceLevel = -1.0f;
    p.overLevel = 0.0f;
    m->setParameters (p);
    m->setSampleRate (sampleRate);
    m->prepare();
    return m;
}

/** Signals, one per input channel (empty: silence), fed in blocks of blockSize. */
void feed (LoudnessLevelMeasurer& m, const std::vector<std::vector<float>>& inputs, int blockSize,
           juce::uint32 msCounter = 1000)
{
    std::size_t length = 0;
    for (const auto& x : inputs)
        length = std::max (length, x.size());

    juce::AudioBuffer<float> block (static_cast<int> (inputs.size()), blockSize);
    for (std::size_t offset = 0; offset < length; offset += static_cast<std::size_t> (blockSize))
    {
        const int n = static_cast<int> (std::min<std::size_t> (static_cast<std::size_t> (blockSize), length - offset));
        block.clear();
        for (std::size_t c = 0; c < inputs.size(); ++c)
            for (int i = 0; i < n && offset + static_cast<std::size_t> (i) < inputs[c].size(); ++i)
                block.setSample (static_cast<int> (c), i, inputs[c][offset + static_cast<std::size_t> (i)]);
        m.process (block, 0, n, msCounter);
    }
}

std::vector<float> tone (double dbfs, double seconds, double frequencyHz = 1000.0)
{
    return testsupport::sine (frequencyHz, rate, testsupport::dbToGain (dbfs), static_cast<int> (seconds * rate));
}

std::vector<float> silence (double seconds)
{
    return std::vector<float> (static_cast<std::size_t> (seconds * rate), 0.0f);
}

std::vector<float> toneSegments (std::initializer_list<std::pair<double, double>> levelsAndSeconds)
{
    std::vector<float> x;
    for (const auto& [db, seconds] : levelsAndSeconds)
        testsupport::append (x, tone (db, seconds));
    return x;
}

float value (LoudnessLevelMeasurer& m, int index)
{
    bool underRange = false, invalid = false;
    return m.getLoudnessValue (index, &underRange, &invalid);
}

struct CountingListener : LevelMeasurerListener
{
    int stateChanges = 0;
    void levelMeasurerChanged (LevelMeasurer*) override {}
    void measuringStateChanged (LevelMeasurer*) override { ++stateChanges; }
};
} // namespace

// EBU Tech 3341 (minimum requirements, cases 1, 2 and 5) and EBU Tech 3342 (cases 1 to 3): stereo
// 1 kHz sines, the same on both channels, through the default routing (meter channels on inputs 0
// and 1). Block sizes include one above the engines' limit of 8,192 samples.
TEST (LoudnessLevelMeasurer, MeetsEbuTech3341And3342ThroughTheDefaultRouting)
{
    struct Row
    {
        const char* name;
        std::vector<float> signal;
        int blockSize;
        float expectedMomentary, expectedShortTerm, expectedIntegrated, expectedRange; // NAN: not checked
    };
    const std::vector<Row> rows = {
        {"3341 case 1: -23 dBFS, 20 s", tone (-23.0, 20.0), 480, -23.0f, -23.0f, -23.0f, NAN},
        {"3341 case 1 in blocks above the limit", tone (-23.0, 20.0), 20000, -23.0f, -23.0f, -23.0f, NAN},
        {"3341 case 2: -33 dBFS, 20 s", tone (-33.0, 20.0), 512, -33.0f, -33.0f, -33.0f, NAN},
        {"3341 case 4: -72, -36, -23, -36, -72 dBFS (gating)",
         toneSegments ({{-72, 10}, {-36, 10}, {-23, 60}, {-36, 10}, {-72, 10}}), 8192, NAN, NAN, -23.0f, NAN},
        {"3341 case 5: -26, -20, -26 dBFS for 20, 20.1, 20 s", toneSegments ({{-26, 20}, {-20, 20.1}, {-26, 20}}), 8192,
         NAN, NAN, -23.0f, NAN},
        {"3342 case 1: -20 then -30 dBFS, 20 s each", toneSegments ({{-20, 20}, {-30, 20}}), 4800, NAN, NAN, NAN,
         10.0f},
        {"3342 case 2: -20 then -15 dBFS", toneSegments ({{-20, 20}, {-15, 20}}), 9000, NAN, NAN, NAN, 5.0f},
        {"3342 case 3: -40 then -20 dBFS", toneSegments ({{-40, 20}, {-20, 20}}), 1024, NAN, NAN, NAN, 20.0f},
    };

    const auto settings = makeSettings ({0, 1}, {0, 0});
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto m = makeMeasurer (settings.get(), 2);
        feed (*m, {row.signal, row.signal}, row.blockSize);

        if (! std::isnan (row.expectedMomentary))
        {
            EXPECT_NEAR (value (*m, LoudnessLevelMeasurer::momentary), row.expectedMomentary, 0.1f);
        }
        if (! std::isnan (row.expectedShortTerm))
        {
            EXPECT_NEAR (value (*m, LoudnessLevelMeasurer::shortTerm), row.expectedShortTerm, 0.1f);
        }
        if (! std::isnan (row.expectedIntegrated))
        {
            EXPECT_NEAR (value (*m, LoudnessLevelMeasurer::integrated), row.expectedIntegrated, 0.1f);
        }
        if (! std::isnan (row.expectedRange))
        {
            EXPECT_NEAR (value (*m, LoudnessLevelMeasurer::loudnessRange), row.expectedRange, 1.0f);
        }
    }
}

// ITU-R BS.1770-4: L = -0.691 + 10 log10 (sum of G_i z_i), G = 1.0 for L, R, C, 1.41 (+1.5 dB) for
// the surround channels, the LFE channel left out. A 1 kHz sine at -23 dBFS in one channel alone
// (K-weighting gain ~0 dB at 1 kHz) reads -23 - 3.01 dB in a front channel.
TEST (LoudnessLevelMeasurer, WeighsAndRoutesChannelsAfterBs1770)
{
    constexpr float oneChannel = -26.01f;
    struct Row
    {
        const char* name;
        std::vector<int> routing; // input of each of the six meter channels
        std::vector<std::int8_t> weights;
        int toneInput;           // the input that carries the tone
        float expectedMomentary; // NAN: no measurement (below the floor of the gate)
    };
    const std::vector<Row> rows = {
        {"5.1, tone in L", {0, 1, 2, 3, 4, 5}, {0, 0, 0, 2, 1, 1}, 0, oneChannel},
        {"5.1, tone in C", {0, 1, 2, 3, 4, 5}, {0, 0, 0, 2, 1, 1}, 2, oneChannel},
        {"5.1, tone in Ls (+1.5 dB)", {0, 1, 2, 3, 4, 5}, {0, 0, 0, 2, 1, 1}, 4, oneChannel + 1.5f},
        {"5.1, tone in Rs (+1.5 dB)", {0, 1, 2, 3, 4, 5}, {0, 0, 0, 2, 1, 1}, 5, oneChannel + 1.5f},
        {"5.1, tone in LFE (left out)", {0, 1, 2, 3, 4, 5}, {0, 0, 0, 2, 1, 1}, 3, NAN},
        {"fewer codes than channels: all weigh 1.0", {0, 1, 2, 3, 4, 5}, {0, 1}, 4, oneChannel},
        {"code 3 weighs 1.0", {0, 1, 2, 3, 4, 5}, {0, 0, 0, 0, 3, 0}, 4, oneChannel},
        {"code -1 weighs 1.0", {0, 1, 2, 3, 4, 5}, {0, 0, 0, 0, -1, 0}, 4, oneChannel},
        {"input routed to no meter channel", {0, 1, 2, -1, 4, 5}, {0, 0, 0, 0, 0, 0}, 3, NAN},
        {"meter channel routed beyond the block", {0, 1, 2, 9, 4, 5}, {0, 0, 0, 0, 0, 0}, 3, NAN},
        {"two meter channels on the same input", {0, 0, 2, 3, 4, 5}, {0, 0, 0, 0, 0, 0}, 0, -23.0f},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto settings = makeSettings (row.routing, row.weights);
        auto m = makeMeasurer (settings.get(), 6);
        std::vector<std::vector<float>> inputs (6);
        inputs[static_cast<std::size_t> (row.toneInput)] = tone (-23.0, 3.0);
        feed (*m, inputs, 1000);

        bool underRange = false, invalid = false;
        const float momentary = m->getLoudnessValue (LoudnessLevelMeasurer::momentary, &underRange, &invalid);
        if (std::isnan (row.expectedMomentary))
        {
            EXPECT_TRUE (underRange) << momentary;
            // No block passes -70 LUFS: no integrated loudness.
            EXPECT_EQ (value (*m, LoudnessLevelMeasurer::integrated), floorValue);
        }
        else
        {
            EXPECT_NEAR (momentary, row.expectedMomentary, 0.1f);
            EXPECT_NEAR (value (*m, LoudnessLevelMeasurer::integrated), row.expectedMomentary, 0.1f);
        }
    }
}

TEST (LoudnessLevelMeasurer, KeepsTheRoutingItWasConfiguredWith)
{
    auto settings = makeSettings ({0, 1}, {0, 0});
    auto m = makeMeasurer (settings.get(), 2);

    // The message thread changes the settings; the measurer in use keeps its own copy.
    settings->channelDisplays[0]->channelNum = -1;
    settings->channelDisplays[1]->channelNum = -1;
    settings->channelWeights = {2, 2};
    settings->channelDisplays.clear();

    const auto x = tone (-23.0, 3.0);
    feed (*m, {x, x}, 4096);
    EXPECT_NEAR (value (*m, LoudnessLevelMeasurer::momentary), -23.0f, 0.1f);
    EXPECT_EQ (m->getRoutedInputChannels(), (std::vector<int>{0, 1}));

    // More meter channels than routing entries, or no settings: the extra channels read silence.
    auto wide = makeMeasurer (settings.get(), 4);
    EXPECT_EQ (wide->getRoutedInputChannels(), (std::vector<int>{-1, -1, -1, -1}));
    auto none = makeMeasurer (nullptr, 2);
    feed (*none, {x, x}, 4096);
    EXPECT_LE (value (*none, LoudnessLevelMeasurer::momentary), -100.0f);
}

TEST (LoudnessLevelMeasurer, SplitsLongBlocksWithTheSameResult)
{
    const auto settings = makeSettings ({0, -1}, {0, 0});
    const auto x = toneSegments ({{-20, 4.0}, {-30, 4.0}});

    auto small = makeMeasurer (settings.get(), 2);
    feed (*small, {x}, 441);
    auto large = makeMeasurer (settings.get(), 2);
    feed (*large, {x}, 48000 * 3); // 3 s blocks, more than 17 engine pieces each

    for (int index = 0; index <= LoudnessLevelMeasurer::loudnessRange; ++index)
    {
        SCOPED_TRACE (LoudnessLevelMeasurer::getLoudnessValueName (index));
        EXPECT_NEAR (value (*small, index), value (*large, index), 0.01f);
    }
    EXPECT_NEAR (small->getMaxTruePeakDb(), large->getMaxTruePeakDb(), 0.01f);
}

// The block's true peak is the highest over every channel; a block counts one over at most.
// Sines of 1 kHz at 48 kHz sample their crest, so the true peak equals the amplitude.
TEST (LoudnessLevelMeasurer, TakesTheTruePeakOverAllChannelsAndCountsOneOverPerBlock)
{
    struct Row
    {
        const char* name;
        std::vector<double> amplitudes;
        int expectedOvers; // over threshold -1 dBTP (0.891)
    };
    const std::vector<Row> rows = {
        {"highest on the last channel", {0.1, 0.2, 0.5}, 0}, {"highest on the first channel", {0.5, 0.2, 0.1}, 0},
        {"over on the last channel", {0.1, 0.2, 0.95}, 1},   {"over on the first channel", {0.95, 0.2, 0.5}, 1},
        {"every channel over", {0.92, 0.95, 0.99}, 1},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto settings = makeSettings ({0, 1, 2}, {0, 0, 0});
        auto m = makeMeasurer (settings.get(), 3);
        std::vector<std::vector<float>> inputs;
        double highest = 0.0;
        for (double a : row.amplitudes)
        {
            inputs.push_back (testsupport::sine (1000.0, rate, a, 4800));
            highest = std::max (highest, a);
        }
        feed (*m, inputs, 4800, 2000);

        EXPECT_NEAR (m->getPeakLevel(), highest, highest * 0.01);
        EXPECT_NEAR (m->getMaxTruePeakDb(), 20.0 * std::log10 (highest), 0.1);
        EXPECT_EQ (m->overCount.get(), row.expectedOvers);
        EXPECT_EQ (m->overState.get(), row.expectedOvers > 0 ? LevelMeasurer::overNow : LevelMeasurer::noOver);
        if (row.expectedOvers > 0)
        {
            EXPECT_EQ (m->overMs.get(), 2000u);
        }

        // Quiet blocks end the over (the first still carries the tone's end through the
        // interpolation filter's delay); the indication is held.
        feed (*m, {silence (0.02)}, 480, 2100);
        EXPECT_EQ (m->overState.get(), row.expectedOvers > 0 ? LevelMeasurer::overHeld : LevelMeasurer::noOver);
    }
}

TEST (LoudnessLevelMeasurer, TheEndOfAStreamAddsItsLastSamplesToTheTruePeakAndNothingToTheLoudness)
{
    // The true-peak detector runs its filter's delay behind the input: at a stream's end its last
    // samples come out with finishStream, as the end of the last block. A stream's true peak is
    // then never below its sample peak (ITU-R BS.1770-4 Annex 2), an over among those samples is
    // counted once with the block's, and no loudness value moves.
    struct Row
    {
        const char* name;
        float loudSample;   // on the left channel
        int loudFromEnd;    // 1: the last sample
        float secondLoud;   // 0: none; else also at the last sample
        int oversBeforeEnd; // over threshold -1 dBTP (0.891)
        int oversAfterEnd;
    };
    const Row rows[] = {
        {"-6 dBFS as the last sample", 0.5f, 1, 0.0f, 0, 0},
        {"-6 dBFS two samples before the end", 0.5f, 2, 0.0f, 0, 0},
        {"an over as the last sample", 0.95f, 1, 0.0f, 0, 1},
        {"an over in the last block and as the last sample", 0.95f, 100, -0.97f, 1, 1},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto settings = makeSettings ({0, 1}, {0, 0});
        auto m = makeMeasurer (settings.get(), 2);
        // 3.2 s and a last block of 400 samples: full short-term windows, a range, a gated integral.
        auto left = toneSegments ({{-30.0, 1.6}, {-20.0, 1.6}});
        testsupport::append (left, testsupport::sine (1000.0, rate, testsupport::dbToGain (-20.0), 400));
        auto right = left;
        left[left.size() - static_cast<std::size_t> (row.loudFromEnd)] = row.loudSample;
        if (row.secondLoud != 0.0f)
            left.back() = row.secondLoud;
        feed (*m, {left, right}, 480, 3000);

        float before[6];
        for (int index = 0; index < 6; ++index)
        {
            before[index] = value (*m, index);
            ASSERT_TRUE (LoudnessLevelMeasurer::hasValue (before[index])) << index;
        }
        EXPECT_EQ (m->overCount.get(), row.oversBeforeEnd);

        {
            testsupport::AllocationGuard guard;
            m->finishStream (3000);
            EXPECT_EQ (guard.count(), 0u);
        }
        // Between the sample peak and that plus the -20 dBFS tone under it.
        const auto samplePeak = static_cast<double> (std::max (std::fabs (row.loudSample), std::fabs (row.secondLoud)));
        const double samplePeakDb = 20.0 * std::log10 (samplePeak);
        EXPECT_GE (m->getMaxTruePeakDb(), samplePeakDb - 1e-4);
        EXPECT_LE (m->getMaxTruePeakDb(), 20.0 * std::log10 (samplePeak + 0.1));
        EXPECT_GE (20.0 * std::log10 (static_cast<double> (m->getPeakLevel())), samplePeakDb - 1e-4);
        EXPECT_EQ (m->overCount.get(), row.oversAfterEnd);
        EXPECT_EQ (m->overState.get(), row.oversAfterEnd > 0 ? LevelMeasurer::overNow : LevelMeasurer::noOver);
        for (int index = 0; index < 6; ++index)
            EXPECT_EQ (value (*m, index), before[index]) << LoudnessLevelMeasurer::getLoudnessValueName (index);
    }
}

TEST (LoudnessLevelMeasurer, ReadsValuesWithTheirFlags)
{
    const auto settings = makeSettings ({0, 1}, {0, 0});
    auto m = makeMeasurer (settings.get(), 2);

    struct Case
    {
        int index;
        float expected;
        bool underRange, invalid;
    };
    auto check = [&] (const char* stage, std::initializer_list<Case> cases)
    {
        SCOPED_TRACE (stage);
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.index);
            bool underRange = ! c.underRange, invalid = ! c.invalid;
            const float v = m->getLoudnessValue (c.index, &underRange, &invalid);
            EXPECT_NEAR (v, c.expected, 0.1f);
            EXPECT_EQ (underRange, c.underRange);
            EXPECT_EQ (invalid, c.invalid);
        }
    };

    // Stored blocks of silence: none passes the gates, so neither integrated loudness nor range;
    // the momentary loudness of silence is a (very low) value.
    feed (*m, {silence (1.0), silence (1.0)}, 4800);
    check ("silence", {{2, floorValue, true, true},
                       {5, floorValue, true, true},
                       {8, floorValue, true, true},
                       {-1, floorValue, true, true},
                       {100, floorValue, true, true}});

    const auto x = tone (-23.0, 4.0);
    feed (*m, {x, x}, 4800);
    check ("tone", {{0, -23.0f, false, false},
                    {1, -23.0f, false, false},
                    {3, -23.0f, false, false},
                    {4, -23.0f, false, false},
                    {8, floorValue, true, true}});

    // A requested reset reads no value at every index until the next block performs it.
    m->reset();
    for (int index = 0; index < LoudnessLevelMeasurer::numValues; ++index)
        check ("reset pending", {{index, floorValue, true, true}});
    feed (*m, {x, x}, 4800);
    check ("after the reset", {{0, -23.0f, false, false}, {2, -23.0f, false, false}});

    m->getLoudnessValue (0, nullptr, nullptr); // null flag pointers are allowed
}

TEST (LoudnessLevelMeasurer, NamesTheValues)
{
    const char* longNames[] = {
        "Momentary Loudness",       "Short-Term Loudness", "Integrated Loudness", "Max. Momentary Loudness",
        "Max. Short-Term Loudness", "Loudness Range",      "Dialog IL",           "Dialog LRA"};
    const char* shortNames[] = {"M", "S", "IL", "Max. M", "Max. S", "LRA", "DIA IL", "DIA LRA"};
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (LoudnessLevelMeasurer::getLoudnessValueName (i), juce::String (longNames[i]));
        EXPECT_EQ (LoudnessLevelMeasurer::getLoudnessValueShortName (i), juce::String (shortNames[i]));
    }
    for (int i : {-1, 8, 1000})
    {
        EXPECT_TRUE (LoudnessLevelMeasurer::getLoudnessValueName (i).isEmpty());
        EXPECT_TRUE (LoudnessLevelMeasurer::getLoudnessValueShortName (i).isEmpty());
    }

    const auto settings = makeSettings ({0, 1}, {0, 0});
    EXPECT_EQ (makeMeasurer (settings.get(), 2)->getName(), "True-Peak");
}

TEST (LoudnessLevelMeasurer, FormatsTheSpeechShareToTheNearestEvenPercent)
{
    const std::pair<float, const char*> rows[] = {
        {12.5f, "12%"}, {13.5f, "14%"}, {12.49f, "12%"}, {99.6f, "100%"},  {0.0f, "0%"},
        {-0.4f, "0%"},  {-2.5f, "-2%"}, {NAN, "0%"},     {INFINITY, "0%"},
    };
    for (const auto& [percent, text] : rows)
    {
        SCOPED_TRACE (percent);
        EXPECT_EQ (LoudnessLevelMeasurer::formatSpeechPercentage (percent), juce::String (text));
    }

    // Speech gating off: the share is 0 %.
    const auto settings = makeSettings ({0, 1}, {0, 0});
    EXPECT_EQ (makeMeasurer (settings.get(), 2)->getSpeechPercentageText(), "0%");
}

TEST (LoudnessLevelMeasurer, ResetsOnRequestOrAtOnceOnASecondRequest)
{
    const auto settings = makeSettings ({0, 1}, {0, 0});
    auto m = makeMeasurer (settings.get(), 2);
    // A loud tone (true peak above -1 dBTP), then silence, so that the K-weighting filters have
    // settled when the measurement restarts (they run on through a reset).
    const auto x = toneSegments ({{-0.5, 2.0}});
    feed (*m, {x, x}, 4800);
    ASSERT_GT (m->overCount.get(), 0);
    feed (*m, {silence (0.5), silence (0.5)}, 4800);

    m->reset();
    EXPECT_GT (m->overCount.get(), 0) << "a first request only marks the reset";

    m->reset();
    EXPECT_EQ (m->overCount.get(), 0);
    EXPECT_EQ (m->overState.get(), LevelMeasurer::noOver);
    EXPECT_EQ (m->level.get(), floorValue);
    EXPECT_EQ (m->heldPeak.get(), floorValue);
    EXPECT_EQ (m->getPeakLevel(), -120.0f);
    EXPECT_EQ (m->getMaxTruePeakDb(), -120.0f);
    // The engines clear with the next block; until then no value of the old measurement shows.
    for (const int index : {LoudnessLevelMeasurer::shortTerm, LoudnessLevelMeasurer::integrated})
        EXPECT_EQ (value (*m, index), floorValue) << LoudnessLevelMeasurer::getLoudnessValueName (index);

    // The next block starts the measurement afresh.
    const auto quiet = tone (-33.0, 3.0);
    feed (*m, {quiet, quiet}, 4800);
    EXPECT_NEAR (value (*m, LoudnessLevelMeasurer::integrated), -33.0f, 0.1f);
    EXPECT_NEAR (value (*m, LoudnessLevelMeasurer::maxMomentary), -33.0f, 0.1f);
}

TEST (LoudnessLevelMeasurer, PausedMeasurementFollowsTheSignalButStoresNothing)
{
    const auto settings = makeSettings ({0, 1}, {0, 0});
    auto m = makeMeasurer (settings.get(), 2);
    const auto x = tone (-23.0, 5.0);
    feed (*m, {x, x}, 4800);
    const float maxTruePeak = m->getMaxTruePeakDb();

    m->setMeasuring (false);
    EXPECT_FALSE (m->isMeasuring());
    const auto loud = tone (-0.5, 5.0);
    feed (*m, {loud, loud}, 4800);

    EXPECT_NEAR (value (*m, LoudnessLevelMeasurer::momentary), -0.5f, 0.1f);
    EXPECT_NEAR (value (*m, LoudnessLevelMeasurer::shortTerm), -0.5f, 0.1f);
    EXPECT_NEAR (value (*m, LoudnessLevelMeasurer::integrated), -23.0f, 0.1f);
    EXPECT_NEAR (value (*m, LoudnessLevelMeasurer::maxMomentary), -23.0f, 0.1f);
    EXPECT_NEAR (value (*m, LoudnessLevelMeasurer::maxShortTerm), -23.0f, 0.1f);
    EXPECT_EQ (m->getMaxTruePeakDb(), maxTruePeak);
    EXPECT_GT (m->overCount.get(), 0) << "overs are detected while paused";

    m->setMeasuring (true);
    feed (*m, {loud, loud}, 4800);
    EXPECT_GT (value (*m, LoudnessLevelMeasurer::integrated), -23.0f);
}

TEST (LoudnessLevelMeasurer, FollowsTheHostTransportOnlyWhileLocked)
{
    const auto settings = makeSettings ({0, 1}, {0, 0});
    const auto first = tone (-23.0, 4.0);
    const auto second = tone (-33.0, 4.0);

    struct Row
    {
        const char* name;
        bool locked;
        bool stopBeforeStart;
        bool expectRunningAfterStop;
        float expectedIntegrated; // after the start and the second signal
    };
    const Row rows[] = {
        {"unlocked: transport ignored", false, true, true, -25.6f},
        {"locked, start while running: measurement continues", true, false, true, -25.6f},
        {"locked, start after a stop: new measurement", true, true, false, -33.0f},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto m = makeMeasurer (settings.get(), 2);
        CountingListener listener;
        m->addListener (&listener);
        m->setLockedToHostTransport (row.locked);
        EXPECT_EQ (listener.stateChanges, 1);
        EXPECT_EQ (m->isLockedToHostTransport(), row.locked);

        feed (*m, {first, first}, 4800);
        if (row.stopBeforeStart)
        {
            m->transportStopped (0);
            EXPECT_EQ (m->isMeasuring(), row.expectRunningAfterStop);
        }
        m->transportStarted (1);
        EXPECT_TRUE (m->isMeasuring());
        if (row.locked)
        {
            EXPECT_EQ (m->getMaxTruePeakDb(), -120.0f) << "a locked start restarts the held values";
            EXPECT_EQ (m->heldPeak.get(), m->level.get());
        }
        feed (*m, {second, second}, 4800);
        // -23 and -33 LUFS for 4 s each: the relative gate (-10 LU below -25.6) keeps both halves.
        EXPECT_NEAR (value (*m, LoudnessLevelMeasurer::integrated), row.expectedIntegrated, 0.15f);
        m->removeListener (&listener);
    }
}

TEST (LoudnessLevelMeasurer, TellsListenersOnlyOnTheMessageThread)
{
    const auto settings = makeSettings ({0, 1}, {0, 0});
    auto m = makeMeasurer (settings.get(), 2);
    CountingListener listener;
    m->addListener (&listener);

    std::thread worker (
        [&]
        {
            m->setLockedToHostTransport (false);
            m->setLockedToHostTransport (true);
            m->transportStopped (0); // the process core calls these on the audio thread
        });
    worker.join();
    EXPECT_EQ (listener.stateChanges, 0);
    EXPECT_TRUE (m->isLockedToHostTransport());
    EXPECT_FALSE (m->isMeasuring());

    m->transportStarted (0);
    EXPECT_EQ (listener.stateChanges, 1);
    m->removeListener (&listener);
}

TEST (LoudnessLevelMeasurer, HoldsTheSelectedLoudnessAndSwitchesItsHeldPeak)
{
    const auto settings = makeSettings ({0, 1}, {0, 0});
    auto m = makeMeasurer (settings.get(), 2);
    ASSERT_EQ (m->getDisplayValueIndex(), LoudnessLevelMeasurer::shortTerm);

    const auto x = tone (-23.0, 4.0);
    feed (*m, {x, x}, 4800, 5000);
    EXPECT_NEAR (m->level.get(), -23.0, 0.1);
    EXPECT_NEAR (m->heldPeak.get(), -23.0, 0.1);
    EXPECT_EQ (m->heldPeakMs.get(), 5000u);

    // One second of silence: the short-term window still holds 2 s of tone, the momentary none.
    feed (*m, {silence (1.0), silence (1.0)}, 4800, 6000);
    EXPECT_NEAR (m->heldPeak.get(), -23.0, 0.1) << "the held peak stays";
    EXPECT_NEAR (m->level.get(), -23.0 - 10.0 * std::log10 (1.5), 0.1);

    // Reading the level changes nothing; the group tick's hold expiry restarts the held peak
    // from the level and the held maxima from the current values (at the next block).
    const double heldBefore = m->heldPeak.get();
    EXPECT_NEAR (m->getLevel(), m->level.get(), 1e-4);
    EXPECT_EQ (m->heldPeak.get(), heldBefore);
    m->restartHeldPeak();
    EXPECT_EQ (m->heldPeak.get(), m->level.get());

    // Selecting the momentary loudness takes its (much lower) held maximum at the next block.
    m->setDisplayValueIndex (LoudnessLevelMeasurer::momentary);
    feed (*m, {silence (0.01), silence (0.01)}, 480, 7000);
    EXPECT_LT (m->heldPeak.get(), -100.0);
    EXPECT_EQ (m->heldPeakMs.get(), 7000u);
    EXPECT_LT (m->level.get(), -100.0);
}

// A refused parameter leaves the measurer failed: every value reads no value, process does
// nothing, and nothing is thrown. A later good configuration recovers.
TEST (LoudnessLevelMeasurer, FailedConfigurationReadsNoValueAndDoesNotThrow)
{
    struct Row
    {
        const char* name;
        int numChannels;
        double sampleRate;
        const char* expectedError;
    };
    const Row rows[] = {
        {"no sample rate", 2, 0.0, "configuring program loudness unit failed"},
        {"no channels", 0, rate, "configuring program loudness unit failed"},
        {"more than 64 channels", 65, rate, "configuring program loudness unit failed"},
    };

    const auto settings = makeSettings ({0, 1}, {0, 0});
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        std::unique_ptr<LoudnessLevelMeasurer> m;
        ASSERT_NO_THROW (m = makeMeasurer (settings.get(), row.numChannels, false, row.sampleRate));
        EXPECT_TRUE (m->hasConfigurationFailed());
        EXPECT_EQ (m->getConfigurationError(), row.expectedError);

        const auto x = tone (-0.5, 1.0);
        ASSERT_NO_THROW (feed (*m, {x, x}, 4800));
        EXPECT_EQ (m->overCount.get(), 0) << "a failed measurer meters nothing";
        for (int index = 0; index < LoudnessLevelMeasurer::numValues; ++index)
        {
            bool underRange = false, invalid = false;
            EXPECT_EQ (m->getLoudnessValue (index, &underRange, &invalid), floorValue);
            EXPECT_TRUE (underRange && invalid);
        }

        if (row.numChannels == 2)
        {
            m->setSampleRate (rate);
            m->prepare();
            EXPECT_FALSE (m->hasConfigurationFailed());
            EXPECT_TRUE (m->getConfigurationError().isEmpty());
            const auto y = tone (-23.0, 1.0);
            feed (*m, {y, y}, 4800);
            EXPECT_NEAR (value (*m, LoudnessLevelMeasurer::momentary), -23.0f, 0.1f);
        }
    }
}

TEST (LoudnessLevelMeasurer, WithSpeechGatingReadsNoValueUntilTheFirstRunningBlock)
{
    const auto settings = makeSettings ({0, 1}, {0, 0});
    auto m = makeMeasurer (settings.get(), 2, true);
    for (int index = 0; index < LoudnessLevelMeasurer::numValues; ++index)
        EXPECT_EQ (value (*m, index), floorValue) << index;

    // Paused: the speech-gated meter is not fed, so its restart stays pending.
    m->setMeasuring (false);
    const auto x = tone (-23.0, 1.0);
    feed (*m, {x, x}, 4800);
    EXPECT_EQ (value (*m, LoudnessLevelMeasurer::momentary), floorValue);

    m->setMeasuring (true);
    feed (*m, {x, x}, 4800);
    EXPECT_NEAR (value (*m, LoudnessLevelMeasurer::momentary), -23.0f, 0.1f);
}

// The classic path (speech gating off) never allocates on the audio thread, for any block length,
// through resets and transport starts and stops.
TEST (LoudnessLevelMeasurer, MetersWithoutAllocating)
{
    const auto settings = makeSettings ({0, 1, -1}, {0, 0, 1});
    auto m = makeMeasurer (settings.get(), 3);
    m->setLockedToHostTransport (true);
    juce::AudioBuffer<float> block (2, 20000);
    const auto x = tone (-20.0, 20000.0 / rate);
    block.copyFrom (0, 0, x.data(), 20000);
    block.copyFrom (1, 0, x.data(), 20000);

    for (int blockSize : {1, 441, 8192, 20000})
    {
        SCOPED_TRACE (blockSize);
        testsupport::AllocationGuard guard;
        for (int i = 0; i < 8; ++i)
        {
            if (i == 3)
                m->reset();
            if (i == 5)
                m->transportStopped (0);
            if (i == 6)
                m->transportStarted (0);
            m->process (block, 0, blockSize, 1000);
        }
        EXPECT_EQ (guard.count(), 0u);
    }
}
} // namespace loudnesslevelmeasurertest
