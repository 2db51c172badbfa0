#include "metering/classic/TruePeakDetector.h"
#include "framework/vector/MathConstants.h"
#include "metering/classic/InterpolationFilters.h"
#include "metering/classic/ResultCodes.h"
#include "support/AllocationGuard.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

using namespace tnvMetering;
using tenvar::MathConstants;

namespace
{

double toDb (double linear)
{
    return 20.0 * std::log10 (linear);
}

/** The prototype as the detector uses it (float sub-filters put back in tap order). */
std::vector<double> prototypeInUse (const CSimpleUpsample& upsampler)
{
    const int factor = upsampler.getFactor();
    const int taps = upsampler.getTapsPerPhase();
    std::vector<double> h (static_cast<std::size_t> (factor * taps));
    for (int p = 0; p < factor; ++p)
        for (int t = 0; t < taps; ++t)
            h[static_cast<std::size_t> (p + t * factor)] = upsampler.getPhase (p)[t];
    return h;
}

/** Gain of the prototype at a frequency relative to the input rate, in dB relative to the factor. */
double responseDb (const std::vector<double>& h, int factor, double inputRelativeFrequency)
{
    std::complex<double> sum = 0.0;
    for (std::size_t k = 0; k < h.size(); ++k)
        sum += h[k] * std::polar (1.0, -2.0 * MathConstants<double>::pi * inputRelativeFrequency / factor *
                                           static_cast<double> (k));
    return toDb (std::abs (sum) / factor);
}

/** Plain reference: zero-stuffing by the factor, the full 96-tap convolution, delay removed, as
    the interpolator defines it (oversampled value s belongs to the stream's sample s / factor). */
std::vector<float> referenceOversample (const std::vector<float>& x, const std::vector<double>& h, int factor)
{
    const int delay = static_cast<int> (h.size()) / 2 / factor;
    const int total = static_cast<int> (x.size()) * factor;
    std::vector<float> y (static_cast<std::size_t> (std::max (total - delay * factor, 0)));
    for (std::size_t s = 0; s < y.size(); ++s)
    {
        // Full-rate output index of this value: s + delay * factor; newest input sample in the window first.
        const int full = static_cast<int> (s) + delay * factor;
        double sum = 0.0;
        for (int k = 0; k < static_cast<int> (h.size()); ++k)
        {
            const int stuffed = full - k; // index into the zero-stuffed input
            if (stuffed % factor != 0 || stuffed < 0)
                continue;
            const int n = stuffed / factor;
            if (n < static_cast<int> (x.size()))
                sum += h[static_cast<std::size_t> (k)] * static_cast<double> (x[static_cast<std::size_t> (n)]);
        }
        y[s] = static_cast<float> (sum);
    }
    return y;
}

/** Feeds x through the detector in blocks of blockSize; returns the largest block peak and the
    per-sample output. */
float runDetector (CTruePeakDetector& detector, const std::vector<float>& x, int blockSize,
                   std::vector<float>* perSample)
{
    float peak = 0.0f;
    if (perSample != nullptr)
        perSample->assign (x.size(), -1.0f);
    for (std::size_t pos = 0; pos < x.size(); pos += static_cast<std::size_t> (blockSize))
    {
        const int n = static_cast<int> (std::min<std::size_t> (static_cast<std::size_t> (blockSize), x.size() - pos));
        const float* in[1] = {x.data() + pos};
        float* out[1] = {perSample != nullptr ? perSample->data() + pos : nullptr};
        testsupport::AllocationGuard guard;
        detector.process (in, n, perSample != nullptr ? out : nullptr);
        EXPECT_EQ (guard.count(), 0u);
        peak = std::max (peak, detector.getPeak (0));
    }
    return peak;
}
} // namespace

TEST (TruePeakDetector, InterpolationFiltersMeetTheirResponse)
{
    struct Row
    {
        float sampleRate;
        int factor;
        double passEdge, passMaxDb, passMinDb;
        double halfRateDb;
        double stopEdge, stopMinAttenuationDb;
    };
    const Row rows[] = {
        {48000.0f, 4, 0.45, 0.11, -0.06, -6.0, 0.55, 38.0},
        {32000.0f, 6, 0.40, 0.14, -0.08, -6.7, 0.60, 37.0},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.factor);
        CTruePeakDetector detector;
        ASSERT_EQ (detector.init (1, 512, row.sampleRate, row.sampleRate * 4.131313131313f), resultOk);
        ASSERT_EQ (detector.getOversamplingFactor(), row.factor);
        const auto h = prototypeInUse (*detector.getUpsampler());
        ASSERT_EQ (h.size(), 96u);
        for (std::size_t k = 0; k < h.size(); ++k)
            EXPECT_EQ (h[k], h[h.size() - 1 - k]) << "linear phase, tap " << k;

        double passMax = -1e9, passMin = 1e9, stopMax = -1e9;
        for (int i = 0; i <= 2000; ++i)
        {
            const double db = responseDb (h, row.factor, row.passEdge * i / 2000.0);
            passMax = std::max (passMax, db);
            passMin = std::min (passMin, db);
            const double stop = row.stopEdge + (row.factor / 2.0 - row.stopEdge) * i / 2000.0;
            stopMax = std::max (stopMax, responseDb (h, row.factor, stop));
        }
        EXPECT_LE (passMax, row.passMaxDb);
        EXPECT_GE (passMin, row.passMinDb);
        EXPECT_NEAR (responseDb (h, row.factor, 0.5), row.halfRateDb, 0.2);
        EXPECT_LE (stopMax, -row.stopMinAttenuationDb);

        // Every sub-filter sums to 1, so a constant keeps its level in every phase.
        for (int p = 0; p < row.factor; ++p)
        {
            double sum = 0.0;
            for (int t = 0; t < detector.getUpsampler()->getTapsPerPhase(); ++t)
                sum += static_cast<double> (detector.getUpsampler()->getPhase (p)[t]);
            EXPECT_NEAR (sum, 1.0, 1e-5) << "phase " << p;
        }
    }
}

TEST (TruePeakDetector, InitChoosesTheFactorAndRejectsBadArguments)
{
    struct Row
    {
        int channels, blockSize;
        float rate, hint;
        int expectedResult, expectedFactor;
    };
    const Row rows[] = {
        {2, 8192, 32000.0f, 132202.0f, resultOk, 6},
        {2, 8192, 44100.0f, 182191.0f, resultOk, 4},
        {1, 48000, 48000.0f, 198303.0f, resultOk, 4},
        {1, 8192, 96000.0f, 204606.0f, resultOk, 4},
        {1, 8192, 48000.0f, 0.0f, resultInvalidSampleRate, 1},
        {1, 8192, 0.0f, 198303.0f, resultInvalidSampleRate, 1},
        {1, 8192, -48000.0f, 198303.0f, resultInvalidSampleRate, 1},
        {1, 8192, std::nanf (""), 198303.0f, resultInvalidSampleRate, 1},
        {0, 8192, 48000.0f, 198303.0f, resultInvalidChannelCount, 1},
        {1, 0, 48000.0f, 198303.0f, resultInvalidArgument, 1},
    };
    const std::vector<float> loud (64, 0.9f);
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << row.rate << " Hz, " << row.channels << " ch, block " << row.blockSize);
        CTruePeakDetector detector;
        // A previous good set-up must not survive a failed one.
        ASSERT_EQ (detector.init (1, 16, 48000.0f, 198303.0f), resultOk);
        EXPECT_EQ (detector.init (row.channels, row.blockSize, row.rate, row.hint), row.expectedResult);
        EXPECT_EQ (detector.getOversamplingFactor(), row.expectedFactor);
        if (row.expectedResult != resultOk)
        {
            const float* in[1] = {loud.data()};
            detector.process (in, 64, nullptr); // does nothing
            EXPECT_EQ (detector.getPeak (0), 0.0f);
        }
    }
    CTruePeakDetector neverInitialised; // constructed and destroyed without init: releases nothing
    EXPECT_EQ (neverInitialised.getPeak (0), 0.0f);
}

TEST (TruePeakDetector, ReadsTheTruePeakOfSines)
{
    // ITU-R BS.1770-4 Annex 2 / EBU Tech 3341: a true-peak meter reads within +0.2/-0.4 dB. Sines
    // whose samples miss the crests read a sample peak well below the true peak.
    struct Row
    {
        double rate, frequencyHz, phaseDegrees, amplitude;
    };
    const Row rows[] = {
        {48000.0, 12000.0, 45.0, 1.0}, // fs/4 at +-45 degrees: sample peak 0.707, true peak 0 dBTP
        {44100.0, 11025.0, 45.0, 1.0}, {48000.0, 12000.0, 0.0, 0.5},  // fs/4 hitting the crests
        {48000.0, 8000.0, 60.0, 0.5},                                 // fs/6
        {48000.0, 6000.0, 67.5, 0.5},                                 // fs/8
        {48000.0, 997.0, 10.0, 0.5},   {44100.0, 19000.0, 30.0, 0.5}, // near the top of the audio band
        {32000.0, 8000.0, 45.0, 1.0},                                 // 6x oversampling
        {32000.0, 12000.0, 20.0, 0.5}, {96000.0, 24000.0, 45.0, 1.0},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << row.rate << " Hz, " << row.frequencyHz << " Hz at " << row.phaseDegrees);
        CTruePeakDetector detector;
        ASSERT_EQ (
            detector.init (1, 8192, static_cast<float> (row.rate), static_cast<float> (row.rate * 4.131313131313)),
            resultOk);
        const auto x = testsupport::sine (row.frequencyHz, row.rate, row.amplitude, static_cast<int> (row.rate / 2),
                                          row.phaseDegrees * MathConstants<double>::pi / 180.0);
        // Skip the first block (the start of the sine is a transient); measure the rest.
        std::vector<float> settle (x.begin(), x.begin() + 1000), rest (x.begin() + 1000, x.end());
        runDetector (detector, settle, 8192, nullptr);
        const double measuredDb = toDb (runDetector (detector, rest, 8192, nullptr));
        const double expectedDb = toDb (row.amplitude);
        EXPECT_LE (measuredDb, expectedDb + 0.2);
        EXPECT_GE (measuredDb, expectedDb - 0.4);
    }
}

TEST (TruePeakDetector, MatchesAPlainOversampleAndFilterLoopWhateverTheBlocking)
{
    // A fast polyphase path against the direct zero-stuff-and-convolve loop, with the input split
    // in several ways (one sample, a prime, a long block split internally).
    const double rate = 48000.0;
    auto x = testsupport::sine (3100.0, rate, 0.6, 30000, 0.3);
    const auto burst = testsupport::sine (17000.0, rate, 0.35, 30000, 1.1);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] += burst[i] * static_cast<float> ((i / 997) % 2);

    struct Row
    {
        float rate;
        int maxBlock, blockSize;
    };
    const Row rows[] = {
        {48000.0f, 8192, 1},  {48000.0f, 8192, 1009}, {48000.0f, 8192, 8192},  {48000.0f, 8192, 20000},
        {48000.0f, 5, 20000}, {32000.0f, 8192, 1009}, {32000.0f, 8192, 20000},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << row.rate << " Hz, max " << row.maxBlock << ", blocks of " << row.blockSize);
        CTruePeakDetector detector;
        ASSERT_EQ (detector.init (1, row.maxBlock, row.rate, row.rate * 4.131313131313f), resultOk);
        const int factor = detector.getOversamplingFactor();
        const int delay = detector.getUpsampler()->getDelay();
        const auto reference = referenceOversample (x, prototypeInUse (*detector.getUpsampler()), factor);

        std::vector<float> perSample;
        const float peak = runDetector (detector, x, row.blockSize, &perSample);
        // Without an output the detector keeps only the peaks: the same reading.
        CTruePeakDetector peaksOnly;
        ASSERT_EQ (peaksOnly.init (1, row.maxBlock, row.rate, row.rate * 4.131313131313f), resultOk);
        const float peakWithoutOutput = runDetector (peaksOnly, x, row.blockSize, nullptr);

        float referencePeak = 0.0f;
        for (const float v : reference)
            referencePeak = std::max (referencePeak, std::fabs (v));
        EXPECT_NEAR (peak, referencePeak, 2e-6f);
        EXPECT_EQ (peakWithoutOutput, peak);

        // Per-sample output: the peak of the sample's own oversampled neighbourhood, a constant
        // delay behind, 0 while the interpolator starts up.
        for (int i = 0; i < delay; ++i)
            ASSERT_EQ (perSample[static_cast<std::size_t> (i)], 0.0f);
        for (std::size_t i = static_cast<std::size_t> (delay); i < x.size(); ++i)
        {
            float expected = 0.0f;
            for (int p = 0; p < factor; ++p)
                expected = std::max (
                    expected,
                    std::fabs (
                        reference[(i - static_cast<std::size_t> (delay)) * factor + static_cast<std::size_t> (p)]));
            ASSERT_NEAR (perSample[i], expected, 2e-6f) << "sample " << i;
        }
    }
}

TEST (TruePeakDetector, AFirstBlockShorterThanTheDelayReadsNoBogusPeak)
{
    CTruePeakDetector detector;
    ASSERT_EQ (detector.init (1, 8192, 48000.0f, 198303.0f), resultOk);
    std::vector<float> first = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f}; // 5 samples, delay is 12
    std::vector<float> out (first.size(), -1.0f);
    const float* in[1] = {first.data()};
    float* outs[1] = {out.data()};
    detector.process (in, 5, outs);
    EXPECT_EQ (detector.getPeak (0), 0.0f);
    for (const float v : out)
        EXPECT_EQ (v, 0.0f);

    // The impulse comes out with the next block: its peak is the prototype's centre tap.
    std::vector<float> second (16, 0.0f);
    in[0] = second.data();
    detector.process (in, 16, nullptr);
    EXPECT_GT (detector.getPeak (0), 0.95f);
    EXPECT_LT (detector.getPeak (0), 1.0f);

    // An empty block reads 0 as well.
    detector.process (in, 0, nullptr);
    EXPECT_EQ (detector.getPeak (0), 0.0f);
    EXPECT_EQ (detector.getPeak (1), 0.0f); // no such channel
    EXPECT_EQ (detector.getPeak (-1), 0.0f);
}

TEST (TruePeakDetector, DcAndInPlaceChannelProcessing)
{
    CTruePeakDetector detector;
    ASSERT_EQ (detector.init (1, 48000, 44100.0f, 182191.0f), resultOk);
    std::vector<float> dc (4410, 0.5f);
    detector.processChannel (dc.data(), 441, nullptr);
    detector.processChannel (dc.data(), 441, nullptr);
    EXPECT_NEAR (detector.getPeak (0), 0.5f, 1e-5f);

    // In place: the buffer receives the per-sample true peaks of a sine at fs/4 sampled at +-45
    // degrees. A crest falls between every second pair of samples, so every pair of outputs reads
    // close to 1.0 although no sample exceeds 0.708.
    auto x = testsupport::sine (11025.0, 44100.0, 1.0, 2000, MathConstants<double>::pi / 4.0);
    detector.processChannel (x.data(), 2000, x.data());
    for (std::size_t i = 100; i + 1 < x.size(); ++i)
    {
        const double pairDb = toDb (std::max (x[i], x[i + 1]));
        ASSERT_LE (pairDb, 0.2) << i;
        ASSERT_GE (pairDb, -0.4) << i;
    }
}

TEST (TruePeakDetector, MultiChannelBlocksAreMeasuredPerChannel)
{
    CTruePeakDetector detector;
    ASSERT_EQ (detector.init (3, 1024, 48000.0f, 198303.0f), resultOk);
    const auto a = testsupport::sine (1000.0, 48000.0, 0.25, 3000);
    const auto b = testsupport::sine (12000.0, 48000.0, 1.0, 3000, MathConstants<double>::pi / 4.0);
    const std::vector<float> silent (3000, 0.0f);
    const float* in[3] = {a.data(), b.data(), silent.data()};
    detector.process (in, 3000, nullptr); // longer than the prepared 1024: split internally
    EXPECT_NEAR (toDb (detector.getPeak (0)), toDb (0.25), 0.1);
    EXPECT_NEAR (toDb (detector.getPeak (1)), 0.0, 0.3);
    EXPECT_EQ (detector.getPeak (2), 0.0f);
}
