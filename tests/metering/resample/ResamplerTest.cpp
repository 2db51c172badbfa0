/*
 * Tests a sample-rate converter in its two modes. With fixed input, it announces how many outputs
 * each input block gives; with fixed output, it announces how many inputs the next block needs.
 * The cases check those announced sizes against the rates and the interpolator length, the
 * refusals of preparation and run-time parameters, and the accuracy of converted sines. A prefill
 * and a fractional offset are accepted only while the converter is just reset, and let a stream
 * continue without its start-up. MultiChannelResampler reads the same keys plus numChannels and
 * must match one Resampler per channel bit for bit.
 */
#include "metering/resample/Resampler.h"
#include "framework/algorithm/AlgorithmExceptions.h"
#include "framework/vector/MathConstants.h"
#include "support/AllocationGuard.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace resamplertest
{

using namespace tenvar;
using tenvar::Resample::MultiChannelResampler;
using tenvar::Resample::Resampler;

namespace
{
using Block = MultiChannel<Vector<float>>;

// Builds the five keys Resampler reads. The interpolator length defaults to 3 here, while
// Resampler's own default, used when the key is absent, is 16.
ParameterMap resamplerParameters (float inRate, float outRate, bool fixedInput, int maxFixedBlockSize,
                                  int interpolatorLength = 3)
{
    ParameterMap map;
    map["inputSampleRate"] = any (inRate);
    map["outputSampleRate"] = any (outRate);
    map["useFixedInputBlockSize"] = any (fixedInput);
    map["maxFixedBlockSize"] = any (maxFixedBlockSize);
    map["interpolatorLength"] = any (interpolatorLength);
    return map;
}

/** Exposes the run-time handler so that the messages of refusals can be read (setParameter
    passes only the flag of results that ask for forwarding). */
class InspectableResampler : public Resampler
{
public:
    InspectableResampler() : Resampler ("inspected") {}
    using Resampler::setParameterImpl;
};

/** Streams the signal through a fixed-input resampler whose block size is changed to each length
    in turn; checks every output length against the specification announced before the block. */
std::vector<float> convertFixedInput (Resampler& resampler, const std::vector<float>& signal,
                                      const std::vector<int>& blockLengths, bool* allAsAnnounced)
{
    std::vector<float> out;
    std::vector<float> scratch (static_cast<std::size_t> (resampler.getMaxOutputBlockSize()));
    *allAsAnnounced = true;
    std::size_t position = 0;
    for (std::size_t b = 0; position < signal.size(); ++b)
    {
        // Block lengths cycle through blockLengths, and the last block is cut to the samples left:
        // with lengths {331, 4800} and 5000 samples, the blocks are 331 and 4669.
        const int length =
            std::min (blockLengths[b % blockLengths.size()], static_cast<int> (signal.size() - position));
        // A refused block size ends the conversion early and marks the run as not as announced.
        if (! resampler.setParameter ("fixedBlockSize", any (length)).isOk())
        {
            *allAsAnnounced = false;
            return out;
        }
        // The output count is read after the block size is set and before processing, since it
        // varies from block to block; exactly that many outputs are appended.
        const int announced = resampler.getOutputSpecification().getFixedNumElements();
        Vector<float>::Section input (const_cast<float*> (signal.data()) + position, length);
        Vector<float>::Section output (scratch.data(), announced);
        resampler.process (input, output);
        *allAsAnnounced = *allAsAnnounced && announced <= resampler.getMaxOutputBlockSize();
        out.insert (out.end(), scratch.begin(), scratch.begin() + announced);
        position += static_cast<std::size_t> (length);
    }
    return out;
}

// Compares each output from index from onwards with the ideal sine at time k / outRate plus
// inputTimeOffsetSeconds, and returns the largest absolute difference.
double worstSineError (const std::vector<float>& out, std::size_t from, double amplitude, double frequencyHz,
                       double outRate, double inputTimeOffsetSeconds = 0.0)
{
    double worst = 0.0;
    for (std::size_t k = from; k < out.size(); ++k)
    {
        const double t = static_cast<double> (k) / outRate + inputTimeOffsetSeconds;
        worst = std::max (worst, std::abs (static_cast<double> (out[k]) -
                                           amplitude * std::sin (MathConstants<double>::twoPi * frequencyHz * t)));
    }
    return worst;
}
} // namespace

TEST (Resampler, SizesFollowTheModeAndTheRates)
{
    struct Row
    {
        const char* name;
        float inRate, outRate;
        bool fixedInput;
        int maxFixed, length;
        int maxIn, maxOut, firstIn, firstOut;
    };
    // Fixed input: at most ceil (M * out / in) outputs per block, announced as trunc (M * out / in
    // + 0.5) + 1. The first block waits for the look-ahead of (int) (ratio * (L + 1) + 1) inputs
    // (13 at 3:1 with L = 3). Fixed output: the first block needs that look-ahead on top of
    // M * in / out inputs.
    const Row rows[] = {
        {"48k to 16k, fixed input", 48000.0f, 16000.0f, true, 4800, 3, 4800, 1601, 4800, 1596},
        {"44.1k to 16k, fixed input", 44100.0f, 16000.0f, true, 8192, 3, 8192, 2973, 8192, 2968},
        {"16k to 48k, fixed input", 16000.0f, 48000.0f, true, 100, 16, 100, 301, 100, 198},
        {"48k to 16k, fixed output", 48000.0f, 16000.0f, false, 1600, 3, 4813, 1600, 4813, 1600},
        {"96k to 16k, fixed output", 96000.0f, 16000.0f, false, 160, 1, 973, 160, 973, 160},
    };
    // Worked example for 48k to 16k with M = 4800 and L = 3: the look-ahead is (int) (3 * 4 + 1) =
    // 13, the maximum announced output is trunc (1600.5) + 1 = 1601, and (4800 - 13) / 3 is about
    // 1595.7, where 1596 is expected. In fixed output, 1600 * 3 + 13 = 4813 inputs are needed; at
    // 96k with L = 1, 160 * 6 + (int) (6 * 2 + 1) = 973.
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        Resampler resampler ("");
        resampler.prepare (resamplerParameters (row.inRate, row.outRate, row.fixedInput, row.maxFixed, row.length),
                           true);
        EXPECT_EQ (resampler.getMaxInputSpecification().getFixedNumElements(), row.maxIn);
        EXPECT_EQ (resampler.getMaxOutputSpecification().getFixedNumElements(), row.maxOut);
        EXPECT_EQ (resampler.getInputSpecification().getFixedNumElements(), row.firstIn);
        EXPECT_EQ (resampler.getOutputSpecification().getFixedNumElements(), row.firstOut);
        // Preparation leaves the converter just reset, the state in which a prefill and an offset
        // are accepted.
        EXPECT_TRUE (resampler.isJustReset());
    }
}

TEST (Resampler, FixedInputBlocksProduceWhatWasAnnouncedAndKeepTheSine)
{
    // Block lengths 1, a prime and the largest, with the rates that matter; the concatenated output
    // is the sine at the output rate, at the right phase, within 0.1 dB of its amplitude.
    struct Row
    {
        float inRate;
        int maxBlock;
        std::vector<int> lengths;
    };
    const Row rows[] = {
        {48000.0f, 4800, {4800}},          {48000.0f, 4800, {1}},  {48000.0f, 4800, {331, 4800, 17}},
        {44100.0f, 8192, {8192, 4410, 1}}, {44100.0f, 509, {509}}, {96000.0f, 8192, {8192, 97}},
        {32000.0f, 1024, {1024, 1000, 3}},
    };
    const double amplitude = 0.5;
    // 0.1 dB is a gain of about 1.0116, so the tolerance for amplitude 0.5 is about 0.0058.
    const double tolerance = amplitude * (testsupport::dbToGain (0.1) - 1.0);
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << row.inRate << " Hz, first length " << row.lengths.front());
        Resampler resampler ("");
        resampler.prepare (resamplerParameters (row.inRate, 16000.0f, true, row.maxBlock, 16), true);
        // Half a second of a 1 kHz sine at each input rate.
        const auto sine = testsupport::sine (1000.0, row.inRate, amplitude, static_cast<int> (row.inRate / 2));
        bool asAnnounced = false;
        const auto out = convertFixedInput (resampler, sine, row.lengths, &asAnnounced);
        EXPECT_TRUE (asAnnounced);
        // Everything but the look-ahead of the last block has come out.
        const double ratio = static_cast<double> (row.inRate) / 16000.0;
        // With L = 16 the look-ahead is floor (ratio * 17 + 1), 52 inputs at 48 kHz, about 17
        // outputs; the output count may fall short of input / ratio by that amount plus 2.
        const double lookAhead = std::floor (ratio * 17.0 + 1.0);
        EXPECT_NEAR (static_cast<double> (out.size()), static_cast<double> (sine.size()) / ratio,
                     lookAhead / ratio + 2.0);
        // The first 800 outputs, 50 ms at 16 kHz, are left out of the error check.
        EXPECT_LT (worstSineError (out, 800, amplitude, 1000.0, 16000.0), tolerance);
    }

    // The output length varies from block to block (1596 first, then 1600 at 3:1; 2972 or 2973 at
    // 44.1k with 8192 samples) and never exceeds the maximum.
    Resampler resampler ("");
    // The helper's L = 3 applies: the look-ahead is (int) (2.75625 * 4 + 1) = 12, and (8192 - 12)
    // / 2.75625 is about 2967.8, where the first block gives 2968; on average 8192 / 2.75625 is
    // about 2972.2 outputs per block.
    resampler.prepare (resamplerParameters (44100.0f, 16000.0f, true, 8192), true);
    std::vector<float> in (8192, 0.1f), out (static_cast<std::size_t> (resampler.getMaxOutputBlockSize()));
    std::vector<int> lengths;
    for (int block = 0; block < 12; ++block)
    {
        const int announced = resampler.getOutputSpecification().getFixedNumElements();
        Vector<float>::Section input (in.data(), 8192);
        Vector<float>::Section output (out.data(), announced);
        // The guard wraps only process, so any allocation inside a single conversion call fails
        // the test.
        testsupport::AllocationGuard guard;
        resampler.process (input, output);
        EXPECT_EQ (guard.count(), 0u);
        lengths.push_back (announced);
    }
    EXPECT_EQ (lengths.front(), 2968);
    EXPECT_NE (std::find (lengths.begin(), lengths.end(), 2972), lengths.end());
    EXPECT_NE (std::find (lengths.begin(), lengths.end(), 2973), lengths.end());
    // An output block of another length than announced is refused before anything is converted.
    Vector<float>::Section input (in.data(), 8192);
    Vector<float>::Section wrongOutput (out.data(), 10);
    EXPECT_THROW (resampler.process (input, wrongOutput), AlgorithmExceptions::CannotProcess);
}

TEST (Resampler, FixedOutputDeliversEveryBlockInFullFromTheInputItAsksFor)
{
    struct Row
    {
        float inRate, outRate;
        int blockSize;
    };
    const Row rows[] = {{48000.0f, 16000.0f, 1600}, {44100.0f, 16000.0f, 7}, {16000.0f, 48000.0f, 480}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << row.inRate << " -> " << row.outRate << " block " << row.blockSize);
        Resampler resampler ("");
        resampler.prepare (resamplerParameters (row.inRate, row.outRate, false, row.blockSize, 16), true);
        const auto sine = testsupport::sine (440.0, row.inRate, 0.7, static_cast<int> (row.inRate / 2));
        std::vector<float> out;
        std::vector<float> block (static_cast<std::size_t> (row.blockSize));
        std::size_t position = 0;
        while (true)
        {
            // The needed input count is read before each block, since it may change from block to
            // block. The loop stops when the signal cannot supply it, so no partial block is
            // processed.
            const int needed = resampler.getInputSpecification().getFixedNumElements();
            ASSERT_LE (needed, resampler.getMaxInputSpecification().getFixedNumElements());
            if (position + static_cast<std::size_t> (needed) > sine.size())
                break;
            Vector<float>::Section input (const_cast<float*> (sine.data()) + position, needed);
            Vector<float>::Section output (block.data(), row.blockSize);
            resampler.process (input, output);
            out.insert (out.end(), block.begin(), block.end());
            position += static_cast<std::size_t> (needed);
        }
        // At least a quarter second of output must have come out, and the first outRate / 20
        // outputs, 50 ms, are skipped in the error check.
        ASSERT_GT (out.size(), static_cast<std::size_t> (row.outRate / 4));
        EXPECT_LT (worstSineError (out, static_cast<std::size_t> (row.outRate / 20), 0.7, 440.0, row.outRate),
                   0.7 * (testsupport::dbToGain (0.1) - 1.0));
    }
}

TEST (Resampler, RunTimeParameters)
{
    // 48k -> 16k, fixed input, M = 4800: blocks of up to 4800 in, 1601 out.
    InspectableResampler resampler;
    resampler.prepare (resamplerParameters (48000.0f, 16000.0f, true, 4800), true);
    struct Row
    {
        const char* name;
        int value;
        bool accepted;
        const char* message; // expected refusal
        int blockSizeAfter;
    };
    // Against M = 4800, 4800 and 1 are accepted while 4801 and 0 are refused; a refusal leaves the
    // previous block size in place (4800, then 1).
    const Row fixedRows[] = {
        {"the maximum", 4800, true, nullptr, 4800},
        {"one more", 4801, false, "fixedBlockSize is greater than the specified maxFixedBlockSize", 4800},
        {"one", 1, true, nullptr, 1},
        {"zero", 0, false, "fixedBlockSize: value: 0; violated condition: > 0", 1},
    };
    for (const auto& row : fixedRows)
    {
        SCOPED_TRACE (row.name);
        // This refusal does not ask for forwarding, so setParameter keeps its message.
        const ValidationResult result = resampler.setParameter ("fixedBlockSize", any (row.value));
        EXPECT_EQ (result.isOk(), row.accepted);
        EXPECT_EQ (result.joinMessages(), row.message != nullptr ? row.message : "");
        EXPECT_EQ (resampler.getBlockSize(), row.blockSizeAfter);
    }

    const Row desiredRows[] = {
        {"1601 outputs at most", 1602, false, "desiredNonFixedBlockSize is greater than the maximum output block size",
         1},
        // Just reset: the look-ahead of 13 comes on top of 3 inputs per output.
        {"1000 outputs", 1000, true, nullptr, 3013},
        {"1600 outputs need more than one block", 1600, false,
         "desiredNonFixedBlockSize leads to input block size greater than the maximum input block size", 3013},
    };
    for (const auto& row : desiredRows)
    {
        SCOPED_TRACE (row.name);
        // In fixed-input mode this asks for an output count and sets the input block size that
        // gives it. Just after reset, 1000 outputs need 1000 * 3 + 13 = 3013 inputs, and 1600
        // would need 4813, more than M = 4800. Every result, accepted or not, asks for forwarding.
        const SetParameterResult result = resampler.setParameterImpl ("desiredNonFixedBlockSize", any (row.value));
        EXPECT_EQ (result.isOk(), row.accepted);
        EXPECT_TRUE (result.forwardToChildren);
        EXPECT_EQ (result.joinMessages(), row.message != nullptr ? row.message : "");
        EXPECT_EQ (resampler.getBlockSize(), row.blockSizeAfter);
        // setParameter must report the same acceptance as the implementation it wraps.
        EXPECT_EQ (resampler.setParameter ("desiredNonFixedBlockSize", any (row.value)).isOk(), row.accepted);
    }
    // A value of the wrong type throws bad_any_cast, while an unknown key is refused through the
    // result.
    EXPECT_THROW (resampler.setParameter ("fixedBlockSize", any (4.0f)), bad_any_cast);
    EXPECT_FALSE (resampler.setParameter ("somethingElse", any (1)).isOk());

    // Prefill and offset: only right after a reset, the prefill with exactly the announced count.
    const int wanted = getAuxOutputValue<int> (resampler, Resampler::AuxOutputs::numberOfPrefillSamples);
    EXPECT_EQ (wanted, 13);
    std::vector<float> prefill (static_cast<std::size_t> (wanted + 1), 0.0f);
    const Vector<float>::Section shortPrefill (prefill.data(), wanted - 1);
    const Vector<float>::Section rightPrefill (prefill.data(), wanted);
    const Vector<float>::Section longPrefill (prefill.data(), wanted + 1);
    const char* const wrongCount =
        "Number of samples must be the same as returned by Resampler::AuxOutputs::numberOfPrefillSamples";
    EXPECT_EQ (
        resampler.setParameterImpl ("prefillSamples", any (Resampler::SamplesReference (shortPrefill))).joinMessages(),
        wrongCount);
    EXPECT_EQ (
        resampler.setParameterImpl ("prefillSamples", any (Resampler::SamplesReference (longPrefill))).joinMessages(),
        wrongCount);
    // The offset must lie in [0, 1]: 1.5 and NaN are refused, while 0.25 is accepted.
    EXPECT_EQ (resampler.setParameterImpl ("fractionalInputBlockOffset", any (1.5f)).joinMessages(),
               "fractionalInputBlockOffset: value: 1.5; violated condition: in [0, 1]");
    EXPECT_FALSE (resampler.setParameter ("fractionalInputBlockOffset", any (std::nanf (""))).isOk());
    EXPECT_TRUE (resampler.setParameter ("fractionalInputBlockOffset", any (0.25f)).isOk());
    EXPECT_TRUE (resampler.setParameter ("prefillSamples", any (Resampler::SamplesReference (rightPrefill))).isOk());

    ASSERT_TRUE (resampler.setParameter ("fixedBlockSize", any (480)).isOk());
    std::vector<float> in (480, 0.0f), out (200);
    Vector<float>::Section input (in.data(), 480);
    Vector<float>::Section output (out.data(), resampler.getOutputSpecification().getFixedNumElements());
    // Processing a block ends the just-reset state, after which offset and prefill are refused
    // until the next reset.
    resampler.process (input, output);
    EXPECT_FALSE (resampler.isJustReset());
    EXPECT_EQ (resampler.setParameterImpl ("fractionalInputBlockOffset", any (0.25f)).joinMessages(),
               "fractionalInputBlockOffset can only be set when instance was just reset");
    EXPECT_EQ (
        resampler.setParameterImpl ("prefillSamples", any (Resampler::SamplesReference (rightPrefill))).joinMessages(),
        "prefillSamples can only be set when instance was just reset");
    // reset brings back the just-reset state but keeps the block size set before it.
    resampler.reset();
    EXPECT_EQ (resampler.getBlockSize(), 480) << "a reset keeps the block size";
    EXPECT_TRUE (resampler.setParameter ("fractionalInputBlockOffset", any (0.0f)).isOk());

    // Fixed output: the wanted length is on the input side.
    InspectableResampler fixedOutput;
    // In fixed-output mode with 1600 outputs, the largest input block is 1600 * 3 + 13 = 4813, so
    // 4814 is refused; 313 inputs minus the look-ahead of 13 give 300 / 3 = 100 outputs, which
    // becomes the block size.
    fixedOutput.prepare (resamplerParameters (48000.0f, 16000.0f, false, 1600), true);
    EXPECT_EQ (fixedOutput.setParameterImpl ("desiredNonFixedBlockSize", any (4814)).joinMessages(),
               "desiredNonFixedBlockSize is greater than the maximum input block size");
    EXPECT_TRUE (fixedOutput.setParameterImpl ("desiredNonFixedBlockSize", any (313)).isOk());
    EXPECT_EQ (fixedOutput.getBlockSize(), 100) << "313 inputs give 100 outputs after the look-ahead of 13";
    EXPECT_EQ (fixedOutput.setParameter ("fixedBlockSize", any (1601)).joinMessages(),
               "fixedBlockSize is greater than the specified maxFixedBlockSize");
}

TEST (Resampler, PrefillAndOffsetContinueAStreamWithoutItsStartUp)
{
    // A stream whose first P samples go to the prefill and whose output grid is offset by f: output
    // k lies at input time k * 3 + f counted from the first sample after the prefill.
    const float inRate = 48000.0f;
    const double frequency = 700.0;
    struct Row
    {
        float offset;
    };
    const Row rows[] = {{0.0f}, {0.25f}, {0.75f}, {1.0f}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.offset);
        Resampler resampler ("");
        // L = 16 gives a prefill of 52 samples at 3:1; the signal is that prefill followed by 9600
        // samples, converted in two blocks of 4800.
        resampler.prepare (resamplerParameters (inRate, 16000.0f, true, 4800, 16), true);
        ASSERT_TRUE (resampler.setParameter ("fractionalInputBlockOffset", any (row.offset)).isOk());
        const int prefillCount = getAuxOutputValue<int> (resampler, Resampler::AuxOutputs::numberOfPrefillSamples);
        const auto whole = testsupport::sine (frequency, inRate, 0.5, prefillCount + 9600);
        const Vector<float>::Section prefill (const_cast<float*> (whole.data()), prefillCount);
        ASSERT_TRUE (resampler.setParameter ("prefillSamples", any (Resampler::SamplesReference (prefill))).isOk());
        const std::vector<float> rest (whole.begin() + prefillCount, whole.end());
        bool asAnnounced = false;
        const auto out = convertFixedInput (resampler, rest, {4800}, &asAnnounced);
        EXPECT_TRUE (asAnnounced);
        // The expected sine is shifted by the prefill's duration plus row.offset input samples, so
        // the error check can start at output 0.
        const double timeOfFirstRestSample = prefillCount / static_cast<double> (inRate);
        // With real history the outputs are right from the first one.
        EXPECT_LT (
            worstSineError (out, 0, 0.5, frequency, 16000.0,
                            timeOfFirstRestSample + static_cast<double> (row.offset) / static_cast<double> (inRate)),
            2e-3);
    }
}

TEST (Resampler, RefusesIncompleteOrInvalidPreparation)
{
    struct Row
    {
        const char* name;
        const char* key;
        any value; // empty: the entry is removed
        const char* message;
    };
    const Row rows[] = {
        {"no input rate", "inputSampleRate", any(), "Missing required parameter: inputSampleRate"},
        {"zero output rate", "outputSampleRate", any (0.0f), "value: 0; violated condition: > 0"},
        {"no mode", "useFixedInputBlockSize", any(), "Missing required parameter: useFixedInputBlockSize"},
        {"zero block", "maxFixedBlockSize", any (0), "value: 0; violated condition: > 0"},
        {"length 121", "interpolatorLength", any (121), "value: 121; violated condition: in [1, 120]"},
        {"length 0", "interpolatorLength", any (0), "value: 0; violated condition: in [1, 120]"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        ParameterMap map = resamplerParameters (48000.0f, 16000.0f, true, 480);
        // Each row breaks exactly one key of an otherwise valid map: it is overwritten, or removed
        // when the row's value is empty.
        if (row.value.has_value())
            map[row.key] = row.value;
        else
            map.erase (row.key);
        Resampler resampler ("");
        const ValidationResult check = resampler.canPrepare (map);
        EXPECT_FALSE (check.isOk());
        // Messages are matched as substrings of the joined refusal text.
        EXPECT_NE (check.joinMessages().find (row.message), std::string::npos) << check.joinMessages();
        EXPECT_THROW (resampler.prepare (map, true), AlgorithmExceptions::CannotPrepare);
        // The multichannel resampler reads the same keys itself.
        map["numChannels"] = any (2);
        MultiChannelResampler multi ("");
        // Only some Error is required from the multichannel resampler, and it must stay unprepared
        // afterwards.
        EXPECT_THROW (multi.prepare (map, true), AlgorithmExceptions::Error);
        EXPECT_FALSE (multi.isPrepared());
    }

    // Without the length the default of 16 applies.
    ParameterMap map = resamplerParameters (48000.0f, 16000.0f, true, 480);
    map.erase ("interpolatorLength");
    Resampler resampler ("");
    resampler.prepare (map, true);
    // With the default L = 16 the prefill is 3 * 17 + 1 = 52 samples at 3:1.
    EXPECT_EQ (getAuxOutputValue<int> (resampler, Resampler::AuxOutputs::numberOfPrefillSamples), 3 * 17 + 1);

    // Before preparation there is no core to ask.
    Resampler fresh ("");
    EXPECT_FALSE (canComputeAuxOutput (fresh, Resampler::AuxOutputs::numberOfPrefillSamples).isOk());
    EXPECT_FALSE (fresh.getMaxOutputSpecification().isFixed());
    EXPECT_EQ (fresh.setParameter ("fixedBlockSize", any (1)).joinMessages(), "is not prepared");
}

TEST (MultiChannelResampler, ConvertsEveryChannelLikeItsOwnResampler)
{
    const float inRate = 44100.0f;
    ParameterMap map = resamplerParameters (inRate, 16000.0f, true, 4410);
    map["numChannels"] = any (3);
    MultiChannelResampler multi ("");
    multi.prepare (map, true);
    ASSERT_EQ (multi.getNumChannels(), 3);
    // At 44.1 kHz with M = 4410, 4410 / 2.75625 = 1600 and trunc (1600.5) + 1 = 1601 outputs at
    // most; the look-ahead is (int) (2.75625 * 4 + 1) = 12 samples.
    EXPECT_EQ (multi.getMaxOutputSpecification().elements.getFixedNumElements(), 1601);
    EXPECT_EQ (multi.getInputSpecification().numChannels.getFixedNumElements(), 3);
    EXPECT_FALSE (multi.getInputSpecification().channelLayout.has_value());
    EXPECT_EQ (getAuxOutputValue<int> (multi, Resampler::AuxOutputs::numberOfPrefillSamples), 12);

    Resampler single ("");
    single.prepare (resamplerParameters (inRate, 16000.0f, true, 4410), true);

    // The prefill and the offset reach every channel.
    const int prefillCount = 12;
    const MultiChannelLayout& three = MultiChannelLayout::getGenericLayout (3);
    Block prefill (three, Specification<Vector<float>> (prefillCount));
    // Channel c carries (c + 1) * 0.1 times the same values in prefill and input, so channel 2 is
    // three times channel 0, and their outputs are expected in the same ratio within 1e-6.
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < prefillCount; ++i)
            prefill.getSample (c, i) = static_cast<float> (c + 1) * 0.1f;
    ASSERT_TRUE (multi.setParameter ("fractionalInputBlockOffset", any (0.5f)).isOk());
    ASSERT_TRUE (multi.setParameter ("prefillSamples", any (MultiChannelResampler::BufferReference (prefill))).isOk());
    ASSERT_TRUE (single.setParameter ("fractionalInputBlockOffset", any (0.5f)).isOk());
    // The single resampler gets channel 2's prefill, all 0.3, and later channel 2's input, so its
    // output must equal channel 2 of the multichannel output exactly.
    std::vector<float> channel2Prefill (prefillCount, 0.3f);
    const Vector<float>::Section singlePrefill (channel2Prefill.data(), prefillCount);
    ASSERT_TRUE (single.setParameter ("prefillSamples", any (Resampler::SamplesReference (singlePrefill))).isOk());

    Block input (three, Specification<Vector<float>> (4410));
    Block output (three, Specification<Vector<float>> (1601));
    std::vector<float> singleOut (1601);
    // Block lengths cycle through the largest, one sample and 977; the length is set on both
    // resamplers before every block, and both must announce the same output count.
    const int lengths[] = {4410, 1, 977};
    for (int block = 0; block < 9; ++block)
    {
        SCOPED_TRACE (block);
        const int length = lengths[block % 3];
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < length; ++i)
                input.getSample (c, i) =
                    static_cast<float> (c + 1) * 0.1f * std::sin (0.01f * static_cast<float> (block * 5000 + i));
        ASSERT_TRUE (multi.setParameter ("fixedBlockSize", any (length)).isOk());
        ASSERT_TRUE (single.setParameter ("fixedBlockSize", any (length)).isOk());
        const int announced = multi.getOutputSpecification().elements.getFixedNumElements();
        ASSERT_EQ (announced, single.getOutputSpecification().getFixedNumElements());
        const Block inputSection = input.getSection (0, length);
        Block outputSection = output.getSection (0, announced);
        {
            testsupport::AllocationGuard guard;
            multi.process (inputSection, outputSection);
            EXPECT_EQ (guard.count(), 0u);
        }
        Vector<float>::Section singleInput (input.getChannelData (2), length);
        Vector<float>::Section singleOutput (singleOut.data(), announced);
        single.process (singleInput, singleOutput);
        for (int k = 0; k < announced; ++k)
        {
            ASSERT_EQ (output.getSample (2, k), singleOut[static_cast<std::size_t> (k)]) << k;
            ASSERT_NEAR (output.getSample (0, k) * 3.0f, output.getSample (2, k), 1e-6f) << k;
        }
    }

    // Refusals combine; a prefill buffer with fewer channels raises the container's error.
    EXPECT_EQ (multi.setParameter ("fixedBlockSize", any (4411)).isOk(), false);
    EXPECT_FALSE (multi.setParameter ("prefillSamples", any (MultiChannelResampler::BufferReference (prefill))).isOk());
    multi.reset();
    Block twoChannels (MultiChannelLayout::getGenericLayout (2), Specification<Vector<float>> (prefillCount));
    EXPECT_THROW (multi.setParameter ("prefillSamples", any (MultiChannelResampler::BufferReference (twoChannels))),
                  AlgorithmExceptions::InvalidArgument);
}

TEST (MultiChannelResampler, NoChannelsAndPreparingAgain)
{
    ParameterMap map = resamplerParameters (48000.0f, 16000.0f, true, 4800);
    // Zero channels are accepted: no channel core exists to report a prefill count, yet a block
    // size can still be set.
    map["numChannels"] = any (0);
    MultiChannelResampler multi ("");
    multi.prepare (map, true);
    EXPECT_EQ (multi.getNumChannels(), 0);
    EXPECT_EQ (multi.getMaxOutputSpecification().numChannels.getFixedNumElements(), 0);
    EXPECT_FALSE (canComputeAuxOutput (multi, Resampler::AuxOutputs::numberOfPrefillSamples).isOk());
    EXPECT_TRUE (multi.setParameter ("fixedBlockSize", any (10)).isOk());

    multi.unprepare();
    // A negative count throws InvalidParameterValue, and a missing numChannels throws
    // MissingRequiredParameter.
    map["numChannels"] = any (-1);
    EXPECT_THROW (multi.prepare (map, true), AlgorithmExceptions::InvalidParameterValue);
    map.erase ("numChannels");
    EXPECT_THROW (multi.prepare (map, true), AlgorithmExceptions::MissingRequiredParameter);
    map["numChannels"] = any (2);
    // Preparing again after unprepare takes the new values: 48k to 8k is 6:1, 4800 / 6 = 800, and
    // trunc (800.5) + 1 = 801.
    map["outputSampleRate"] = any (8000.0f);
    multi.prepare (map, true);
    EXPECT_EQ (multi.getNumChannels(), 2);
    EXPECT_EQ (multi.getMaxOutputSpecification().elements.getFixedNumElements(), 801);
    // unprepare leaves no channels behind.
    multi.unprepare();
    EXPECT_EQ (multi.getNumChannels(), 0);
}

TEST (MultiChannelResampler, EveryChannelBitForBitAsItsOwnSingleChannelResampler)
{
    // The shared core works the coefficients out once per output frame for all channels and keeps
    // them while the fraction stays; none of that may change a single channel's numbers. Rows: the
    // speech meter's 3:1 (fraction constant), 44.1 kHz (fraction changes every frame), upsampling,
    // wings too long to keep (length 120 at 3:1), channel counts around the groups of four, and
    // fixed output.
    struct Row
    {
        const char* name;
        float inRate, outRate;
        int channels, length;
        bool fixedInput;
        int maxFixed;
    };
    const Row rows[] = {
        {"48k to 16k, 8 channels", 48000.0f, 16000.0f, 8, 3, true, 512},
        {"44.1k to 16k, 5 channels", 44100.0f, 16000.0f, 5, 3, true, 441},
        {"32k to 16k, 1 channel, length 16", 32000.0f, 16000.0f, 1, 16, true, 300},
        {"16k to 48k, 7 channels", 16000.0f, 48000.0f, 7, 16, true, 160},
        {"48k to 16k, 4 channels, length 120", 48000.0f, 16000.0f, 4, 120, true, 1000},
        {"96k to 16k, 6 channels, fixed output", 96000.0f, 16000.0f, 6, 16, false, 100},
        {"44.1k to 16k, 3 channels, fixed output", 44100.0f, 16000.0f, 3, 3, false, 257},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        ParameterMap map = resamplerParameters (row.inRate, row.outRate, row.fixedInput, row.maxFixed, row.length);
        map["numChannels"] = any (row.channels);
        MultiChannelResampler multi ("");
        multi.prepare (map, true);
        // One independent single-channel resampler per channel, prepared from the same map without
        // numChannels.
        std::vector<std::unique_ptr<Resampler>> singles;
        for (int c = 0; c < row.channels; ++c)
        {
            singles.push_back (std::make_unique<Resampler> (""));
            singles.back()->prepare (
                resamplerParameters (row.inRate, row.outRate, row.fixedInput, row.maxFixed, row.length), true);
        }

        // A start like the speech meter's: a fractional offset, then a distinct prefill per channel.
        const int prefillCount = getAuxOutputValue<int> (multi, Resampler::AuxOutputs::numberOfPrefillSamples);
        const MultiChannelLayout& layout = MultiChannelLayout::getGenericLayout (row.channels);
        Block prefill (layout, Specification<Vector<float>> (prefillCount));
        for (int c = 0; c < row.channels; ++c)
            for (int i = 0; i < prefillCount; ++i)
                prefill.getSample (c, i) =
                    0.05f * static_cast<float> (c + 1) * std::cos (0.3f * static_cast<float> (i));
        ASSERT_TRUE (multi.setParameter ("fractionalInputBlockOffset", any (0.37f)).isOk());
        ASSERT_TRUE (
            multi.setParameter ("prefillSamples", any (MultiChannelResampler::BufferReference (prefill))).isOk());
        // Each single resampler gets the same offset and its own channel's slice of the prefill,
        // matching what the multichannel resampler received.
        for (int c = 0; c < row.channels; ++c)
        {
            auto& single = *singles[static_cast<std::size_t> (c)];
            ASSERT_TRUE (single.setParameter ("fractionalInputBlockOffset", any (0.37f)).isOk());
            const Vector<float>::Section channelPrefill (prefill.getChannelData (c), prefillCount);
            ASSERT_TRUE (
                single.setParameter ("prefillSamples", any (Resampler::SamplesReference (channelPrefill))).isOk());
        }

        // Buffers take the largest block sizes, and each block uses their leading section.
        const int maxIn = multi.getMaxInputSpecification().elements.getFixedNumElements();
        const int maxOut = multi.getMaxOutputSpecification().elements.getFixedNumElements();
        Block input (layout, Specification<Vector<float>> (maxIn));
        Block output (layout, Specification<Vector<float>> (maxOut));
        std::vector<float> singleOut (static_cast<std::size_t> (maxOut));
        long long position = 0;
        for (int block = 0; block < 40; ++block)
        {
            SCOPED_TRACE (block);
            if (row.fixedInput)
            {
                // In fixed input, every fifth block starting at block 3 is one sample long; the
                // others are M - (37 * block) mod (M / 2), from M - M / 2 + 1 to M, so with M =
                // 512, block 1 takes 512 - 37 = 475. Fixed-output rows keep the input count
                // announced for each block.
                const int length = block % 5 == 3 ? 1 : row.maxFixed - (block * 37) % (row.maxFixed / 2);
                ASSERT_TRUE (multi.setParameter ("fixedBlockSize", any (length)).isOk());
                for (auto& single : singles)
                    ASSERT_TRUE (single->setParameter ("fixedBlockSize", any (length)).isOk());
            }
            const int inCount = multi.getInputSpecification().elements.getFixedNumElements();
            const int outCount = multi.getOutputSpecification().elements.getFixedNumElements();
            // Each channel its own tone over its own noise-like ripple.
            for (int c = 0; c < row.channels; ++c)
                for (int i = 0; i < inCount; ++i)
                {
                    // position carries the sample count across blocks, so each channel's signal
                    // continues without a break.
                    const auto n = static_cast<float> (position + i);
                    input.getSample (c, i) = 0.4f * std::sin (0.013f * static_cast<float> (c + 1) * n) +
                                             0.1f * std::sin (1.7f * n + static_cast<float> (c));
                }
            Block inputSection = input.getSection (0, inCount);
            Block outputSection = output.getSection (0, outCount);
            multi.process (inputSection, outputSection);
            for (int c = 0; c < row.channels; ++c)
            {
                auto& single = *singles[static_cast<std::size_t> (c)];
                // Before each single resampler runs, its announced sizes must equal the
                // multichannel ones.
                ASSERT_EQ (single.getInputSpecification().getFixedNumElements(), inCount);
                ASSERT_EQ (single.getOutputSpecification().getFixedNumElements(), outCount);
                Vector<float>::Section singleInput (input.getChannelData (c), inCount);
                Vector<float>::Section singleOutput (singleOut.data(), outCount);
                single.process (singleInput, singleOutput);
                // memcmp demands identical bits rather than closeness, so any rounding difference
                // in one channel fails the row.
                ASSERT_EQ (std::memcmp (output.getChannelData (c), singleOut.data(),
                                        sizeof (float) * static_cast<std::size_t> (outCount)),
                           0)
                    << "channel " << c;
            }
            position += inCount;
        }
    }
}

} // namespace resamplertest
