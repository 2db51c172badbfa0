#include "metering/classic/LeqMeters.h"
#include "framework/vector/MathConstants.h"
#include "support/KernelLevels.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <utility>
#include <vector>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace leqmeterstest
{

using namespace tnvMetering;
using tenvar::MathConstants;

namespace
{
/** Magnitude in dB of the two-stage cascade with the stored coefficient layout. */
double responseDb (const float* c, double frequencyHz, double sampleRateHz)
{
    const std::complex<double> z1 = std::polar (1.0, -MathConstants<double>::twoPi * frequencyHz / sampleRateHz);
    const std::complex<double> z2 = z1 * z1;
    const auto stage = [&] (double b0, double b1, double b2, double f1, double f2)
    { return (b0 + b1 * z1 + b2 * z2) / (1.0 - f1 * z1 - f2 * z2); };
    const auto h = stage (c[0], c[1], c[2], c[6], c[7]) * stage (c[3], c[4], c[5], c[8], c[9]);
    return 20.0 * std::log10 (std::abs (h));
}

std::vector<float> prefilter (CLeq1770& meter, const std::vector<float>& in)
{
    std::vector<float> out (in.size());
    const float* inPtr[1] = {in.data()};
    float* outPtr[1] = {out.data()};
    meter.prefilterNonInterleaved (inPtr, outPtr, static_cast<int> (in.size()));
    return out;
}
} // namespace

TEST (KWeighting, UsesThePublishedCoefficientsAt48k)
{
    CLeq1770 meter (48000, 1);
    const float* c = meter.getCoefficients();
    // ITU-R BS.1770-4, Tables 1 and 2; the feedback terms are stored negated.
    const float expected[10] = {1.53512486f, -2.69169619f, 1.19839281f,  1.0f,        -2.0f,
                                1.0f,        1.69065929f,  -0.73248077f, 1.99004745f, -0.99007225f};
    for (int i = 0; i < 10; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_FLOAT_EQ (c[i], expected[i]);
    }
}

TEST (KWeighting, DesignAt44100MatchesTheReferenceValues)
{
    CLeq1770 meter (44100, 1);
    const float* c = meter.getCoefficients();
    EXPECT_NEAR (c[0], 1.5308412f, 1e-6f);
    EXPECT_NEAR (c[1], -2.6509800f, 1e-6f);
    EXPECT_NEAR (c[2], 1.1690791f, 1e-6f);
    EXPECT_NEAR (-c[6], -1.6636551f, 1e-6f);
    EXPECT_NEAR (-c[7], 0.7125954f, 1e-6f);
    EXPECT_NEAR (-c[8], -1.9891697f, 1e-6f);
    EXPECT_NEAR (-c[9], 0.9891990f, 1e-6f);
}

TEST (KWeighting, DesignAtOtherRatesMatchesTheStandardCurve)
{
    // The 48 kHz table defines the curve; the bilinear designs must follow it across the audio band.
    // The high-pass numerator stays 1, -2, 1 at every rate, so its pass-band gain moves with the
    // rate: a flat offset of about +0.02 dB at 32 kHz, -0.02 dB at 96 kHz and -0.03 dB at 192 kHz
    // against the table, well inside the 0.1 LU of EBU Tech 3341. Near the 38 Hz corner the float
    // rounding of the high-pass poles adds a few hundredths of a dB at 96 kHz.
    float reference[10];
    CLeq1770::designKWeighting (48000, reference);
    float designed48[10];
    CLeq1770::designKWeighting (48001, designed48);
    struct Row
    {
        int rate;
        double frequencyHz;
        double toleranceDb;
    };
    const Row rows[] = {
        {44100, 20.0, 0.01},     {44100, 100.0, 0.006},  {44100, 997.0, 0.006}, {44100, 4000.0, 0.006},
        {44100, 10000.0, 0.006}, {96000, 20.0, 0.06},    {96000, 997.0, 0.03},  {96000, 10000.0, 0.03},
        {32000, 997.0, 0.03},    {32000, 10000.0, 0.03}, {192000, 997.0, 0.04}, {192000, 15000.0, 0.04},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (std::to_string (row.rate) + " Hz at " + std::to_string (row.frequencyHz));
        float designed[10];
        CLeq1770::designKWeighting (row.rate, designed);
        EXPECT_NEAR (responseDb (designed, row.frequencyHz, row.rate), responseDb (reference, row.frequencyHz, 48000.0),
                     row.toleranceDb);
    }
    // The design formulas give the published table at 48 kHz to within float rounding.
    for (int i = 0; i < 10; ++i)
        EXPECT_NEAR (designed48[i], reference[i], 2e-4f);
}

TEST (KWeighting, A997HzSineGains0Point69Db)
{
    const struct
    {
        int rate;
        double toleranceDb;
    } rows[] = {{48000, 0.005}, {44100, 0.01}, {96000, 0.03}};
    for (const auto& row : rows)
    {
        const int rate = row.rate;
        SCOPED_TRACE (rate);
        CLeq1770 meter (rate, 1);
        meter.setAddNoise (false);
        const auto in = testsupport::sine (997.0, rate, 0.5, rate * 2);
        const auto out = prefilter (meter, in);
        const double gainDb = 10.0 * std::log10 (testsupport::meanSquare (out, static_cast<std::size_t> (rate)) /
                                                 testsupport::meanSquare (in, static_cast<std::size_t> (rate)));
        EXPECT_NEAR (gainDb, 0.691, row.toleranceDb);
    }
}

TEST (KWeighting, DcDecaysAndSilenceStaysExactWithoutNoise)
{
    CLeq1770 meter (48000, 1);
    meter.setAddNoise (false);
    // Full-scale DC: the high-pass removes it down to the rounding of its float state (which
    // holds about 4e4 times the input at DC), more than 40 dB below the input.
    const auto dc = prefilter (meter, std::vector<float> (48000 * 5, 1.0f));
    EXPECT_LT (testsupport::meanSquare (dc, 48000 * 4), 1e-4);

    CLeq1770 silent (48000, 1);
    silent.setAddNoise (false);
    for (float y : prefilter (silent, std::vector<float> (4096, 0.0f)))
        ASSERT_EQ (y, 0.0f);

    CLeq1770 noisy (48000, 1);
    const auto withNoise = prefilter (noisy, std::vector<float> (4096, 0.0f));
    float largest = 0.0f;
    for (float y : withNoise)
        largest = std::max (largest, std::fabs (y));
    EXPECT_GT (largest, 0.0f);
    EXPECT_LT (largest, 1e-15f);
}

TEST (KWeighting, ResetWithoutKeepStateStartsTheFilterFromRest)
{
    const std::vector<float> step (64, 1.0f);
    CLeq1770 fresh (48000, 1);
    fresh.setAddNoise (false);
    const auto fromRest = prefilter (fresh, step);

    CLeq1770 meter (48000, 1);
    meter.setAddNoise (false);
    prefilter (meter, std::vector<float> (1000, 0.7f));
    meter.reset (true);
    EXPECT_NE (prefilter (meter, step), fromRest); // memory kept across reset(true)
    meter.reset (false);
    EXPECT_EQ (prefilter (meter, step), fromRest);
}

TEST (KWeighting, InterleavedAndPerChannelFilteringAgree)
{
    CLeq1770 a (48000, 2), b (48000, 2);
    a.setAddNoise (false);
    b.setAddNoise (false);
    const auto left = testsupport::sine (440.0, 48000, 0.5, 1000);
    const auto right = testsupport::sine (3000.0, 48000, 0.25, 1000);
    std::vector<float> interleaved (2000), out (2000), outLeft (1000), outRight (1000);
    for (int i = 0; i < 1000; ++i)
    {
        interleaved[2 * static_cast<std::size_t> (i)] = left[static_cast<std::size_t> (i)];
        interleaved[2 * static_cast<std::size_t> (i) + 1] = right[static_cast<std::size_t> (i)];
    }
    a.prefilterInterleaved (interleaved.data(), out.data(), 1000);
    const float* in[2] = {left.data(), right.data()};
    float* outs[2] = {outLeft.data(), outRight.data()};
    b.prefilterNonInterleaved (in, outs, 1000);
    for (std::size_t i = 0; i < 1000; ++i)
    {
        ASSERT_EQ (out[2 * i], outLeft[i]);
        ASSERT_EQ (out[2 * i + 1], outRight[i]);
    }
}

TEST (LeqMeters, SmoothedMeanSquareReadsTheLevelOfASine)
{
    // The K-weighted Leq of a full-scale 997 Hz sine: mean square 0.5 * 1.17 (+0.69 dB), read by
    // the 20*log10 gain stage as 10*log10(0.5) + 0.69 dB... times two (it logs a mean square as an
    // amplitude): 2 * (-3.01 + 0.69) dB.
    CMeteringIf* meter = nullptr;
    ASSERT_EQ (CMeteringIf::CreateInstance (&meter, 48000, 1, CMeteringIf::typeLeq1770), 0);
    meter->setAddNoise (false);
    auto in = testsupport::sine (997.0, 48000, 1.0, 48000 * 3);
    std::vector<float> out (in.size());
    const float* inPtr[1] = {in.data()};
    float* outPtr[1] = {out.data()};
    meter->processNonInterleaved (inPtr, outPtr, static_cast<int> (in.size()));
    EXPECT_NEAR (out.back(), 2.0f * (-3.0103f + 0.691f), 0.1f);
    CMeteringIf::DestroyInstance (&meter);

    // The A-weighting meter reads 10*log10 of its weighted mean square: a 2.7 kHz sine sits on its
    // +1.3 dB band-pass peak.
    ASSERT_EQ (CMeteringIf::CreateInstance (&meter, 48000, 1, CMeteringIf::typeLeqA), 0);
    meter->setAddNoise (false);
    in = testsupport::sine (2700.0, 48000, 1.0, 48000 * 3);
    inPtr[0] = in.data();
    meter->processNonInterleaved (inPtr, outPtr, static_cast<int> (in.size()));
    EXPECT_NEAR (out.back(), -3.0103f + 1.3f, 0.3f);
    CMeteringIf::DestroyInstance (&meter);
}

TEST (KWeighting, ChannelsFilteredSideBySideMatchTheSerialFilter)
{
    // The per-channel pre-filter runs up to eight channels through one vector recursion; every
    // channel must come out exactly as the frame-by-frame interleaved filter computes it, whatever
    // the channel count (partial lane groups, more than one group), the call length and the kernel
    // build the processor runs.
    struct Row
    {
        int channels, count;
    };
    const Row rows[] = {{2, 1}, {2, 1000}, {6, 255}, {6, 256}, {6, 257}, {8, 700}, {9, 513}, {17, 300}};
    testsupport::forEachKernelLevel (
        [&]
        {
            for (const auto& row : rows)
            {
                SCOPED_TRACE (testing::Message() << row.channels << " channels, " << row.count << " samples");
                CLeq1770 parallel (44100, row.channels), serial (44100, row.channels);
                parallel.setAddNoise (false);
                serial.setAddNoise (false);
                std::vector<std::vector<float>> in, out;
                std::vector<float> interleaved (static_cast<std::size_t> (row.channels * row.count));
                for (int c = 0; c < row.channels; ++c)
                {
                    in.push_back (testsupport::sine (100.0 + 731.0 * c, 44100.0, 0.5, row.count, 0.1 * c));
                    out.emplace_back (static_cast<std::size_t> (row.count));
                    for (int i = 0; i < row.count; ++i)
                        interleaved[static_cast<std::size_t> (i * row.channels + c)] =
                            in.back()[static_cast<std::size_t> (i)];
                }
                std::vector<const float*> inPtrs;
                std::vector<float*> outPtrs;
                for (int c = 0; c < row.channels; ++c)
                {
                    inPtrs.push_back (in[static_cast<std::size_t> (c)].data());
                    outPtrs.push_back (out[static_cast<std::size_t> (c)].data());
                }
                for (int call = 0; call < 2; ++call) // the filter memory carries across calls
                {
                    parallel.prefilterNonInterleaved (inPtrs.data(), outPtrs.data(), row.count);
                    std::vector<float> expected (interleaved.size());
                    serial.prefilterInterleaved (interleaved.data(), expected.data(), row.count);
                    for (int c = 0; c < row.channels; ++c)
                        for (int i = 0; i < row.count; ++i)
                            ASSERT_EQ (out[static_cast<std::size_t> (c)][static_cast<std::size_t> (i)],
                                       expected[static_cast<std::size_t> (i * row.channels + c)])
                                << "call " << call << ", channel " << c << ", sample " << i;
                }
            }
        });

    // With the anti-denormal noise, every channel of silence gets the same noise sequence (index
    // from 0 in every call), filtered exactly as a one-channel meter filters it. The noise tables
    // come from rand, so both meters start from the same seed.
    std::srand (7);
    CLeq1770 six (48000, 6);
    std::srand (7);
    CLeq1770 one (48000, 1);
    const std::vector<float> zeros (1500, 0.0f);
    std::vector<std::vector<float>> outs (6, std::vector<float> (zeros.size()));
    std::vector<float> single (zeros.size());
    const float* inPtrs[6] = {zeros.data(), zeros.data(), zeros.data(), zeros.data(), zeros.data(), zeros.data()};
    float* outPtrs[6] = {outs[0].data(), outs[1].data(), outs[2].data(),
                         outs[3].data(), outs[4].data(), outs[5].data()};
    const float* oneIn[1] = {zeros.data()};
    float* oneOut[1] = {single.data()};
    six.prefilterNonInterleaved (inPtrs, outPtrs, static_cast<int> (zeros.size()));
    one.prefilterNonInterleaved (oneIn, oneOut, static_cast<int> (zeros.size()));
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ (outs[static_cast<std::size_t> (c)], single) << "channel " << c;
    EXPECT_NE (single[700], 0.0f);
}

TEST (KWeighting, ChannelsWithNoiseMatchOneChannelMetersInPlaceAndAcrossCalls)
{
    // Signals and noise together: every channel of a multi-channel meter, filtered in place over
    // calls of uneven lengths, comes out exactly as a one-channel meter with the same noise table
    // filters that channel alone, whichever kernel build the processor runs.
    testsupport::forEachKernelLevel (
        [&]
        {
            for (const int channels : {3, 6, 11})
            {
                SCOPED_TRACE (testing::Message() << channels << " channels");
                std::srand (11);
                CLeq1770 many (48000, channels);
                std::vector<std::vector<float>> signals, expected;
                for (int c = 0; c < channels; ++c)
                {
                    signals.push_back (testsupport::sine (60.0 + 977.0 * c, 48000.0, 0.5 / (1 + c), 2100, 0.3 * c));
                    expected.push_back (signals.back());
                    std::srand (11);
                    CLeq1770 one (48000, 1);
                    for (const auto& [start, length] : {std::pair<int, int>{0, 1533}, {1533, 8}, {1541, 559}})
                    {
                        float* io[1] = {expected.back().data() + start};
                        one.prefilterNonInterleaved (io, io, length);
                    }
                }
                for (const auto& [start, length] : {std::pair<int, int>{0, 1533}, {1533, 8}, {1541, 559}})
                {
                    std::vector<float*> io;
                    for (auto& s : signals)
                        io.push_back (s.data() + start);
                    many.prefilterNonInterleaved (io.data(), io.data(), length);
                }
                for (int c = 0; c < channels; ++c)
                    EXPECT_EQ (signals[static_cast<std::size_t> (c)], expected[static_cast<std::size_t> (c)])
                        << "channel " << c;
            }
        });
}

} // namespace leqmeterstest
