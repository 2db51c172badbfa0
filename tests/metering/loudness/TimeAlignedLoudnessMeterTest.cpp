/*
 * Tests a loudness meter that takes audio hop by hop and measures blocks of consecutive hops. The
 * cases cover the EBU Tech 3341 integrated cases, block levels traced by hand with the K-filter
 * off, the gate checks at preparation, and measuring blocks again after the write index moves
 * back. Each case builds its parameters through parametersFor from a Settings value, prepares a
 * fresh meter, feeds whole hops through feed and reads results as auxiliary outputs. Readiness
 * messages are compared word for word. The histogram and the index ranges are read through
 * references that the test keeps across later calls.
 */
#include "metering/loudness/TimeAlignedLoudnessMeter.h"
#include "support/AllocationGuard.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace timealignedloudnessmetertest
{

using tenvar::MultiChannel;
using tenvar::SurroundChannelLayout;
using tenvar::Metering::TimeAlignedLoudnessMeter;
using Meter = TimeAlignedLoudnessMeter;

namespace
{
struct Settings
{
    float sampleRate = 48000.0f;
    const SurroundChannelLayout* layout = &SurroundChannelLayout::stereo;
    unsigned int hopSize = 4800;
    unsigned int numHopsPerBlock = 4;
    float absoluteGate = -70.0f;
    float relativeGate = -10.0f;
    unsigned int resolution = 1;
    bool disableKFilter = false;
};

// Writes every Settings field under its meter key, so a test that needs a key to be absent, as
// PrepareChecksTheGates does, erases it from the returned map afterwards.
tenvar::ParameterMap parametersFor (const Settings& s)
{
    tenvar::ParameterMap p;
    tenvar::setParameterValue (p, Meter::sampleRateKey(), s.sampleRate);
    tenvar::setParameterValue (p, Meter::channelLayoutKey(), Meter::SurroundLayoutReference (*s.layout));
    tenvar::setParameterValue (p, Meter::hopSizeKey(), s.hopSize);
    tenvar::setParameterValue (p, Meter::numHopsPerBlockKey(), s.numHopsPerBlock);
    tenvar::setParameterValue (p, Meter::absoluteGatingThresholdKey(), s.absoluteGate);
    tenvar::setParameterValue (p, Meter::relativeGatingThresholdKey(), s.relativeGate);
    tenvar::setParameterValue (p, Meter::resultResolutionKey(), s.resolution);
    tenvar::setParameterValue (p, Meter::disableKFilterKey(), s.disableKFilter);
    return p;
}

/** Hands a signal (the same samples on every channel of the layout) to the meter hop by hop. */
void feed (Meter& meter, const Settings& s, std::vector<float>& signal)
{
    const int channels = s.layout->getNumChannels();
    MultiChannel<Vector<float>> hop;
    tenvar::NoInputOrOutput_t nothing;
    // Only whole hops are fed: with hopSize 4800, a 10050-sample signal gives two hops and its
    // last 450 samples never reach the meter.
    for (std::size_t start = 0; start + s.hopSize <= signal.size(); start += s.hopSize)
    {
        // Every channel pointer aims at the same position of the one signal, so all channels of
        // the layout carry identical samples.
        std::vector<float*> pointers (static_cast<std::size_t> (channels), signal.data() + start);
        hop.referToChannelData (*s.layout, static_cast<int> (s.hopSize), pointers.data(), false);
        meter.process (hop, nothing);
    }
}

/** One hop of constant amplitude (energy hopSize * amplitude^2 per channel). */
void feedConstantHop (Meter& meter, const Settings& s, float amplitude)
{
    std::vector<float> samples (s.hopSize, amplitude);
    feed (meter, s, samples);
}

/** BS.1770 loudness of a block of hops of constant amplitude (one channel of weight 1). */
double blockLoudness (const std::vector<double>& amplitudes)
{
    // Averages the squared hop amplitudes, which for hops of equal length is the block's mean
    // square; for 0.1, 0.2, 0.3 and 0.4 that is 0.30 / 4 = 0.075, and 10 * log10 (0.075) - 0.691
    // gives about -11.94 LUFS.
    double meanSquare = 0.0;
    for (double a : amplitudes)
        meanSquare += a * a / double (amplitudes.size());
    return 10.0 * std::log10 (meanSquare) - 0.691;
}

float readFloat (Meter& meter, const tenvar::Parameter<float>& key)
{
    return tenvar::getAuxOutputValue<float> (meter, key);
}

// Expects the output name to be supported at all, then returns the joined refusal messages, or an
// empty string when the value can be computed, so tests can compare the exact wording.
std::string readinessMessage (Meter& meter, const std::string& name)
{
    const auto answer = meter.canComputeAuxOutput (name, &typeid (float));
    EXPECT_TRUE (answer.isSupported);
    return answer.isOk() ? std::string() : answer.joinMessages();
}

// ASSERT_TRUE returns only from this helper, so an empty range skips the bound checks but the
// calling test goes on.
void expectRange (const Meter::IndexRange& range, int low, int high)
{
    ASSERT_TRUE (range.has_value());
    EXPECT_EQ (range.value().getMinimum(), low);
    EXPECT_EQ (range.value().getMaximum(), high);
}
} // namespace

TEST (TimeAlignedLoudnessMeter, ReadsTheEbuTech3341IntegratedLoudnessCases)
{
    // EBU Tech 3341 (2016) Table 1, cases 1-5: stereo 1 kHz sines, expected -23.0 +-0.1 LUFS
    // (case 2: -33.0). Cases 3 and 4 test the relative and the absolute gate.
    struct Row
    {
        const char* name;
        float rate;
        std::vector<std::pair<double, double>> segments;
        float expected;
    };
    const Row rows[] = {
        {"case 1", 48000.0f, {{-23.0, 20.0}}, -23.0f},
        {"case 2", 48000.0f, {{-33.0, 20.0}}, -33.0f},
        {"case 3", 48000.0f, {{-36.0, 10.0}, {-23.0, 60.0}, {-36.0, 10.0}}, -23.0f},
        {"case 3 at 44.1 kHz", 44100.0f, {{-36.0, 10.0}, {-23.0, 60.0}, {-36.0, 10.0}}, -23.0f},
        {"case 4", 48000.0f, {{-72.0, 10.0}, {-36.0, 10.0}, {-23.0, 60.0}, {-36.0, 10.0}, {-72.0, 10.0}}, -23.0f},
        {"case 5", 48000.0f, {{-26.0, 20.0}, {-20.0, 20.1}, {-26.0, 20.0}}, -23.0f},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        Settings s;
        s.sampleRate = row.rate;
        // The hop is a tenth of a second at each rate (4800 samples at 48 kHz, 4410 at 44.1 kHz),
        // so the default four hops per block make 400 ms blocks, each overlapping the next by
        // three hops.
        s.hopSize = static_cast<unsigned int> (row.rate / 10.0f);
        // A fresh meter per row, so no block of an earlier case reaches this row's integrated
        // value.
        Meter meter ("bs1770");
        meter.prepare (parametersFor (s), true);
        auto signal = testsupport::steppedSine (row.rate, row.segments);
        feed (meter, s, signal);
        EXPECT_NEAR (readFloat (meter, Meter::integratedLoudnessKey()), row.expected, 0.1f);
    }
}

TEST (TimeAlignedLoudnessMeter, BlockLoudnessFollowsBs1770)
{
    Settings s;
    s.layout = &SurroundChannelLayout::mono;
    // Ten-sample hops with the K-filter off make each block level a plain function of the hop
    // amplitudes, which blockLoudness reproduces.
    s.hopSize = 10;
    s.disableKFilter = true;
    s.resolution = 2;
    Meter meter ("blocks");
    meter.prepare (parametersFor (s), true);

    // Before any input, even the maximum has no block to report.
    EXPECT_EQ (readinessMessage (meter, "maxInstantaneousLoudnessInLUFS"),
               "Not enough data to compute a full loudness block.");
    const std::vector<double> amplitudes = {0.1, 0.2, 0.3, 0.4};
    // Three hops are one short of a four-hop block, so the latest level stays unavailable, with
    // its own message.
    for (std::size_t h = 0; h < 3; ++h)
    {
        feedConstantHop (meter, s, static_cast<float> (amplitudes[h]));
        EXPECT_EQ (readinessMessage (meter, "latestInstantaneousLoudnessInLUFS"),
                   "Not enough data to compute a full loudness block before the latest input hop.");
    }
    // The fourth hop completes block 0 (hops 0 to 3). With a single block, latest, maximum and
    // integrated all describe it, about -11.94 LUFS; integrated is held to a wider tolerance.
    feedConstantHop (meter, s, 0.4f);
    const double expected = blockLoudness (amplitudes);
    EXPECT_NEAR (readFloat (meter, Meter::latestLoudnessKey()), expected, 1e-5);
    EXPECT_NEAR (readFloat (meter, Meter::maxLoudnessKey()), expected, 1e-5);
    EXPECT_NEAR (readFloat (meter, Meter::integratedLoudnessKey()), expected, 0.005);

    // Unweighted full-scale DC reads -0.691 LUFS, a full-scale sine -3.701 LUFS.
    struct Row
    {
        const char* name;
        std::vector<float> signal;
        float expected;
    };
    const Row rows[] = {
        {"dc", std::vector<float> (4800, 1.0f), -0.691f},
        {"sine", testsupport::sine (1000.0, 48000.0, 1.0, 4800), -3.701f},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        Settings unweighted;
        unweighted.layout = &SurroundChannelLayout::mono;
        // 480-sample hops, four per block: 4800 samples give ten hops, and the latest block spans
        // hops 6 to 9. That is 1920 samples, exactly 40 periods of the 1 kHz sine at 48 kHz, so
        // its mean square is 0.5.
        unweighted.hopSize = 480;
        unweighted.disableKFilter = true;
        Meter m ("unweighted");
        m.prepare (parametersFor (unweighted), true);
        auto signal = row.signal;
        feed (m, unweighted, signal);
        EXPECT_NEAR (readFloat (m, Meter::latestLoudnessKey()), row.expected, 1e-3f);
    }
}

TEST (TimeAlignedLoudnessMeter, SilenceIsCountedBelowTheGates)
{
    Settings s;
    s.layout = &SurroundChannelLayout::mono;
    // Eight hops of 100 samples with four hops per block make five complete blocks, 0 to 4, and
    // all five are expected in the histogram's count at index 0.
    s.hopSize = 100;
    Meter meter ("silence");
    meter.prepare (parametersFor (s), true);
    for (int h = 0; h < 8; ++h)
        feedConstantHop (meter, s, 0.0f);
    EXPECT_NEAR (readFloat (meter, Meter::latestLoudnessKey()), -379.99f, 0.05f); // plus the filters' noise
    const auto& histogram = tenvar::getAuxOutputValue<Meter::HistogramReference> (meter, Meter::histogramKey()).get();
    EXPECT_EQ (histogram.getCount (0), 5);
    // No block clears the -70 LUFS absolute gate, so integrated loudness is refused with this
    // message and reading it throws.
    EXPECT_EQ (readinessMessage (meter, "integratedLoudnessInLUFS"), "No loudness block above absolute threshold");
    EXPECT_THROW (readFloat (meter, Meter::integratedLoudnessKey()),
                  tenvar::AlgorithmExceptions::CannotComputeAuxOutput);
}

TEST (TimeAlignedLoudnessMeter, PrepareChecksTheGates)
{
    struct Row
    {
        const char* name;
        float absolute, relative;
        unsigned int hopsPerBlock;
        bool ok;
        std::string message;
    };
    // Absolute plus relative must not exceed 0 LUFS: -70 + 0 and 0 + 0 pass, while -10 + 20 = +10
    // is refused. An absolute gate above 0 is refused on its own, and zero hops per block fails
    // the > 0 condition.
    const Row rows[] = {
        {"bs1770", -70.0f, -10.0f, 4, true, ""},
        {"sum -70", -70.0f, 0.0f, 4, true, ""},
        {"sum 0", 0.0f, 0.0f, 4, true, ""},
        {"sum +10", -10.0f, 20.0f, 4, false,
         "absoluteGatingThresholdInLUFS + relativeGatingThresholdInLU must not exceed 0 LUFS"},
        {"absolute above 0", 1.0f, -10.0f, 4, false, "absoluteGatingThresholdInLUFS"},
        {"no hops per block", -70.0f, -10.0f, 0, false, "value: 0; violated condition: > 0"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        Settings s;
        s.absoluteGate = row.absolute;
        s.relativeGate = row.relative;
        s.numHopsPerBlock = row.hopsPerBlock;
        Meter meter ("gates");
        const auto result = meter.canPrepare (parametersFor (s));
        EXPECT_EQ (result.isOk(), row.ok);
        if (! row.ok)
        {
            // Messages are matched as substrings of the joined text, and prepare must then throw
            // rather than accept what canPrepare refused.
            EXPECT_NE (result.joinMessages().find (row.message), std::string::npos) << result.joinMessages();
            EXPECT_THROW (meter.prepare (parametersFor (s), true), tenvar::AlgorithmExceptions::CannotPrepare);
        }
    }

    Meter meter ("missing");
    tenvar::ParameterMap withoutHops = parametersFor (Settings());
    // Erasing the key shows that numHopsPerBlock has no default and must be given.
    withoutHops.erase ("numHopsPerBlock");
    EXPECT_NE (meter.canPrepare (withoutHops).joinMessages().find ("Missing required parameter: numHopsPerBlock"),
               std::string::npos);
}

TEST (TimeAlignedLoudnessMeter, MovingBackMeasuresTheAffectedBlocksAgain)
{
    Settings s;
    s.layout = &SurroundChannelLayout::mono;
    s.hopSize = 10;
    s.disableKFilter = true;
    s.resolution = 2;
    // Ten hops with four per block make blocks 0 to 6, and block b covers hops b to b + 3. A
    // rewritten hop h therefore touches the blocks from max (0, h - 3) to h: 2 to 5 for hop 5, and
    // 0 to 1 for hop 1.
    std::vector<double> amplitudes = {0.10, 0.12, 0.15, 0.20, 0.25, 0.30, 0.22, 0.18, 0.14, 0.11};

    struct Row
    {
        int newIndex;
        double newAmplitude;
        int continuousLow, continuousHigh;
        bool latestEngaged;
    };
    const Row rows[] = {
        // Hop 5 again: blocks 2 (hops 2-5) to 5 (hops 5-8) are measured again; block 2 ends at the
        // input hop, so it is the latest.
        {5, 0.6, 2, 5, true},
        // Hop 1 again: blocks 0 and 1; block 0 ends after the input hop, so there is no latest.
        {1, 0.05, 0, 1, false},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.newIndex);
        Meter meter ("again");
        meter.prepare (parametersFor (s), true);
        for (double a : amplitudes)
            feedConstantHop (meter, s, static_cast<float> (a));
        const float maxBefore = readFloat (meter, Meter::maxLoudnessKey());

        // Moves the write index back to an index the meter already holds, so the next process call
        // replaces that hop.
        ASSERT_TRUE (meter.setParameter ("timeIndexOfNextInput", tenvar::any (row.newIndex)).isOk());
        {
            std::vector<float> samples (s.hopSize, static_cast<float> (row.newAmplitude));
            float* pointers[1] = {samples.data()};
            MultiChannel<Vector<float>> hop;
            hop.referToChannelData (*s.layout, static_cast<int> (s.hopSize), pointers, false);
            tenvar::NoInputOrOutput_t nothing;
            testsupport::AllocationGuard guard; // every index exists: no new history node
            meter.process (hop, nothing);
            EXPECT_EQ (guard.count(), 0u);
        }

        // Recomputes all seven blocks from the amplitudes as they are after the rewrite; these are
        // the expected block levels.
        std::vector<double> now = amplitudes;
        now[static_cast<std::size_t> (row.newIndex)] = row.newAmplitude;
        std::vector<double> blockLevels;
        for (std::size_t b = 0; b + 4 <= now.size(); ++b)
            blockLevels.push_back (blockLoudness (
                std::vector<double> (now.begin() + static_cast<long> (b), now.begin() + static_cast<long> (b) + 4)));

        const auto& histogram =
            tenvar::getAuxOutputValue<Meter::HistogramReference> (meter, Meter::histogramKey()).get();
        // Still seven blocks: measuring again replaces blocks instead of adding them. The modified
        // range keeps every block written since preparation, 0 to 6.
        EXPECT_EQ (histogram.getTotalCount(), 7);
        expectRange (tenvar::getAuxOutputValue<Meter::IndexRange> (meter, Meter::modifiedRangeKey()), 0, 6);
        expectRange (tenvar::getAuxOutputValue<Meter::IndexRange> (meter, Meter::continuousRangeKey()),
                     row.continuousLow, row.continuousHigh);
        if (row.latestEngaged)
            EXPECT_NEAR (readFloat (meter, Meter::latestLoudnessKey()), blockLevels[2], 1e-5);
        else
            EXPECT_FALSE (meter.canComputeAuxOutput ("latestInstantaneousLoudnessInLUFS", &typeid (float)).isOk());
        // The largest block loudness grows only with blocks that end at the input hop.
        const float expectedMax =
            row.latestEngaged && blockLevels[2] > double (maxBefore) ? static_cast<float> (blockLevels[2]) : maxBefore;
        EXPECT_NEAR (readFloat (meter, Meter::maxLoudnessKey()), expectedMax, 1e-5f);

        // The integrated loudness describes the programme as it is now, each block once (BS.1770:
        // blocks above -70 LUFS, then above their mean - 10 LU).
        double energy = 0.0;
        // pow inverts blockLoudness, turning each level back into a mean square so the blocks are
        // averaged in energy. The absolute gate drops nothing here: the quietest block, about -18
        // LUFS, lies far above -70.
        for (double l : blockLevels)
            energy += std::pow (10.0, (l + 0.691) / 10.0);
        // Ungated mean of all blocks; the relative gate then keeps the blocks at or above it minus
        // 10 LU.
        const double ungated = 10.0 * std::log10 (energy / double (blockLevels.size())) - 0.691;
        double gatedEnergy = 0.0;
        int gatedCount = 0;
        for (double l : blockLevels)
            if (l >= ungated - 10.0)
            {
                gatedEnergy += std::pow (10.0, (l + 0.691) / 10.0);
                ++gatedCount;
            }
        EXPECT_NEAR (readFloat (meter, Meter::integratedLoudnessKey()),
                     10.0 * std::log10 (gatedEnergy / gatedCount) - 0.691, 0.006);
    }
}

TEST (TimeAlignedLoudnessMeter, RangesSurviveResetUntilTheReaderClearsThem)
{
    Settings s;
    s.layout = &SurroundChannelLayout::mono;
    s.hopSize = 10;
    s.numHopsPerBlock = 1;
    s.disableKFilter = true;
    Meter meter ("ranges");
    meter.prepare (parametersFor (s), true);
    for (int h = 0; h < 5; ++h)
        feedConstantHop (meter, s, 0.1f);
    // One hop per block: processing an index again replaces exactly one block.
    meter.setParameter ("timeIndexOfNextInput", tenvar::any (2));
    feedConstantHop (meter, s, 0.5f);
    // The reference taken here is read again after reset, where its total has dropped to 0, so it
    // follows the meter's current histogram.
    const auto& histogram = tenvar::getAuxOutputValue<Meter::HistogramReference> (meter, Meter::histogramKey()).get();
    EXPECT_EQ (histogram.getTotalCount(), 5);
    expectRange (tenvar::getAuxOutputValue<Meter::IndexRange> (meter, Meter::continuousRangeKey()), 2, 2);

    // reset empties the histogram and leaves no complete block, but the modified range 0 to 4
    // survives. Each range is cleared only by its own reset parameter, without touching the other.
    meter.reset();
    EXPECT_EQ (histogram.getTotalCount(), 0);
    EXPECT_EQ (readinessMessage (meter, "maxInstantaneousLoudnessInLUFS"),
               "Not enough data to compute a full loudness block.");
    expectRange (tenvar::getAuxOutputValue<Meter::IndexRange> (meter, Meter::modifiedRangeKey()), 0, 4);

    meter.setParameter ("resetTimeIndexRangeOfContinuousModifiedInstantaneousLoudness", tenvar::any (true));
    EXPECT_FALSE (tenvar::getAuxOutputValue<Meter::IndexRange> (meter, Meter::continuousRangeKey()).has_value());
    expectRange (tenvar::getAuxOutputValue<Meter::IndexRange> (meter, Meter::modifiedRangeKey()), 0, 4);
    meter.setParameter ("resetTimeIndexRangeOfModifiedInstantaneousLoudness", tenvar::any (true));
    EXPECT_FALSE (tenvar::getAuxOutputValue<Meter::IndexRange> (meter, Meter::modifiedRangeKey()).has_value());

    // The write index must be passed as an int; a float in the any ends in bad_any_cast, not in a
    // validation result.
    EXPECT_THROW (meter.setParameter ("timeIndexOfNextInput", tenvar::any (2.0f)), tenvar::bad_any_cast);
    EXPECT_FALSE (meter.canComputeAuxOutput ("gatingThresholdInLUFS", &typeid (float)).isSupported);
    EXPECT_TRUE (meter.canComputeAuxOutput ("gatingThesholdInLUFS", &typeid (float)).isSupported);
}

TEST (TimeAlignedLoudnessMeter, AJumpRestartsTheKFiltersButTheSameIndexDoesNot)
{
    Settings s;
    s.layout = &SurroundChannelLayout::mono;
    // 480-sample hops at 48 kHz, one per block, so the latest level is that of the fourth hop
    // alone. The 60 Hz tone runs on across the hop boundary, so the filter state at the start of
    // that hop shows in the reading.
    s.hopSize = 480;
    s.numHopsPerBlock = 1;
    auto tone = testsupport::sine (60.0, 48000.0, 0.5, 480 * 4);

    // Feeds three hops, optionally sets the write index, then feeds the fourth and returns its
    // level. Each call uses a fresh meter, so runs differ only in that one step.
    const auto latestAfter = [&] (bool moveIndex, int index)
    {
        Meter meter ("k");
        meter.prepare (parametersFor (s), true);
        std::vector<float> head (tone.begin(), tone.begin() + 480 * 3);
        feed (meter, s, head);
        if (moveIndex)
            meter.setParameter ("timeIndexOfNextInput", tenvar::any (index));
        std::vector<float> last (tone.begin() + 480 * 3, tone.end());
        feed (meter, s, last);
        return readFloat (meter, Meter::latestLoudnessKey());
    };
    const float continuous = latestAfter (false, 0);
    // EXPECT_EQ on floats: setting the index the meter already has must leave the result identical
    // to the bit.
    EXPECT_EQ (latestAfter (true, 3), continuous);  // the index it already has: no reset
    EXPECT_NE (latestAfter (true, 10), continuous); // a jump: the filters start from rest
}
} // namespace timealignedloudnessmetertest
