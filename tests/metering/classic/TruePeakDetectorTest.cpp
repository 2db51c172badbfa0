#include "metering/classic/TruePeakDetector.h"
#include "framework/vector/MathConstants.h"
#include "metering/classic/InterpolationFilters.h"
#include "metering/classic/ResultCodes.h"
#include "support/AllocationGuard.h"
#include "support/KernelLevels.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <type_traits>
#include <utility>
#include <vector>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace truepeakdetectortest
{

using namespace tnvMetering;

namespace
{
constexpr double pi = tenvar::MathConstants<double>::pi;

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
        sum += h[k] * std::polar (1.0, -2.0 * pi * inputRelativeFrequency / factor * static_cast<double> (k));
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

double besselI0 (double v)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; term > 1e-20 * sum; ++k)
    {
        term *= (v / (2.0 * k)) * (v / (2.0 * k));
        sum += term;
    }
    return sum;
}

/** The Kaiser window with beta 10 (sidelobes 100 dB down) at r, -1..1 across the window. */
double kaiserWindow (double r)
{
    constexpr double beta = 10.0;
    static const double i0Beta = besselI0 (beta);
    return besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - r * r))) / i0Beta;
}

/** The true peak of a stream computed in double, as the detector's yardstick: Kaiser-windowed sinc
    interpolation over 64 input samples either side (flat within 1e-5 to 0.47 of the sample rate),
    evaluated on a 32x grid and refined between the grid points around the largest values. */
class SincReference
{
public:
    static constexpr int halfWidth = 64;
    static constexpr int gridFactor = 32;

    explicit SincReference (const std::vector<float>& signal) : x (signal)
    {
        table.resize (static_cast<std::size_t> (gridFactor * 2 * halfWidth));
        for (int q = 0; q < gridFactor; ++q)
            for (int i = 0; i < 2 * halfWidth; ++i)
                table[static_cast<std::size_t> (q * 2 * halfWidth + i)] =
                    kernel (static_cast<double> (q) / gridFactor + halfWidth - 1 - i);
    }

    /** The interpolated value at t input samples (halfWidth samples of the signal either side). */
    double valueAt (double t) const
    {
        const int n0 = static_cast<int> (std::floor (t));
        double sum = 0.0;
        for (int k = n0 - halfWidth + 1; k <= n0 + halfWidth; ++k)
            sum += static_cast<double> (x[static_cast<std::size_t> (k)]) * kernel (t - k);
        return sum;
    }

    /** The largest magnitude of the interpolated signal between input samples from and to. */
    double peak (int from, int to) const
    {
        std::vector<double> grid (static_cast<std::size_t> ((to - from) * gridFactor));
        for (int n = from; n < to; ++n)
            for (int q = 0; q < gridFactor; ++q)
            {
                const double* k = table.data() + q * 2 * halfWidth;
                double sum = 0.0;
                for (int i = 0; i < 2 * halfWidth; ++i)
                    sum += static_cast<double> (x[static_cast<std::size_t> (n - halfWidth + 1 + i)]) * k[i];
                grid[static_cast<std::size_t> ((n - from) * gridFactor + q)] = std::fabs (sum);
            }
        // A crest lies within half a grid step of a grid point reading no more than 0.007 dB below
        // it: the largest crest is refined from one of the largest local maxima of the grid.
        std::vector<std::pair<double, std::size_t>> crests;
        for (std::size_t g = 1; g + 1 < grid.size(); ++g)
            if (grid[g] >= grid[g - 1] && grid[g] > grid[g + 1])
                crests.push_back ({grid[g], g});
        std::sort (crests.rbegin(), crests.rend());
        double best = *std::max_element (grid.begin(), grid.end());
        for (std::size_t i = 0; i < std::min<std::size_t> (crests.size(), 3); ++i)
            best = std::max (best, refine (from + static_cast<double> (crests[i].second) / gridFactor));
        return best;
    }

private:
    static double kernel (double t)
    {
        if (std::fabs (t) >= halfWidth)
            return 0.0;
        return (t == 0.0 ? 1.0 : std::sin (pi * t) / (pi * t)) * kaiserWindow (t / halfWidth);
    }

    /** Golden-section search for the largest magnitude within a grid step of t. */
    double refine (double t) const
    {
        const double ratio = (std::sqrt (5.0) - 1.0) / 2.0;
        double a = t - 1.0 / gridFactor, b = t + 1.0 / gridFactor;
        double c = b - ratio * (b - a), d = a + ratio * (b - a);
        double fc = std::fabs (valueAt (c)), fd = std::fabs (valueAt (d));
        for (int i = 0; i < 24; ++i)
        {
            if (fc > fd)
            {
                b = d, d = c, fd = fc;
                c = b - ratio * (b - a), fc = std::fabs (valueAt (c));
            }
            else
            {
                a = c, c = d, fc = fd;
                d = a + ratio * (b - a), fd = std::fabs (valueAt (d));
            }
        }
        return std::max (fc, fd);
    }

    const std::vector<float>& x;
    std::vector<double> table;
};

/** The detector's largest per-sample reading for the input samples from .. to - 1 (its per-sample
    output runs the filter's delay behind the input). */
float readingOver (const std::vector<float>& perSample, int delay, int from, int to)
{
    return *std::max_element (perSample.begin() + from + delay, perSample.begin() + to + delay);
}

/** How far the detector's grid can miss a crest: its points (the input samples and the oversampled
    values) lie at most half a grid step from any instant, so a sine at f reads at least this
    (in dB) of its true peak. */
double gridBoundDb (double frequencyHz, double sampleRateHz, int factor)
{
    return toDb (std::cos (pi * frequencyHz / (factor * sampleRateHz)));
}
} // namespace

TEST (TruePeakDetector, InterpolationFiltersMeetTheirResponse)
{
    // The outer envelope, then what makes the readings accurate inside it: a pass band flat to a
    // few thousandths of a dB in the lower audio band (never below 0 dB by more than 0.001 dB) and
    // the images of tones up to 0.3 fs (0.7 fs and above) far down, since an image moves the
    // reading of every output phase by a different amount.
    struct Row
    {
        float sampleRate;
        int factor;
        double passEdge, passMaxDb, passMinDb;
        double halfRateDb;
        double stopEdge, stopMinAttenuationDb;
        double flatEdge, flatMaxDb, flatMinDb;
        double imageEdge, imageMinAttenuationDb;
    };
    const Row rows[] = {
        {48000.0f, 4, 0.45, 0.11, -0.06, -6.0, 0.55, 38.0, 0.25, 0.005, -0.001, 0.70, 72.0},
        {32000.0f, 6, 0.40, 0.14, -0.08, -6.7, 0.60, 37.0, 0.30, 0.006, -0.001, 0.70, 76.0},
    };
    auto levelRange = [] (const std::vector<double>& h, int factor, double from, double to)
    {
        std::pair<double, double> range{1e9, -1e9};
        for (int i = 0; i <= 2000; ++i)
        {
            const double db = responseDb (h, factor, from + (to - from) * i / 2000.0);
            range = {std::min (range.first, db), std::max (range.second, db)};
        }
        return range;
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

        const auto pass = levelRange (h, row.factor, 0.0, row.passEdge);
        EXPECT_LE (pass.second, row.passMaxDb);
        EXPECT_GE (pass.first, row.passMinDb);
        EXPECT_NEAR (responseDb (h, row.factor, 0.5), row.halfRateDb, 0.2);
        EXPECT_LE (levelRange (h, row.factor, row.stopEdge, row.factor / 2.0).second, -row.stopMinAttenuationDb);

        const auto flat = levelRange (h, row.factor, 0.0, row.flatEdge);
        EXPECT_LE (flat.second, row.flatMaxDb);
        EXPECT_GE (flat.first, row.flatMinDb);
        EXPECT_LE (levelRange (h, row.factor, row.imageEdge, row.factor / 2.0).second, -row.imageMinAttenuationDb);

        // Every sub-filter sums to 1, so a constant keeps its level in every phase.
        for (int p = 0; p < row.factor; ++p)
        {
            double sum = 0.0;
            for (int t = 0; t < detector.getUpsampler()->getTapsPerPhase(); ++t)
                sum += static_cast<double> (detector.getUpsampler()->getPhase (p)[t]);
            EXPECT_NEAR (sum, 1.0, 1e-6) << "phase " << p;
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

TEST (TruePeakDetector, ReadsSinesWithinTheGridBoundOfAWindowedSincReference)
{
    // Steady sines at the rates that matter (32 kHz for the 6x filter), tones from the music band
    // to 0.4 fs and start phases that put the crests everywhere between the grid points. An exact
    // interpolator on the detector's grid reads between the reference and the reference less the
    // grid's bound; the filters may add no more than 0.002 dB below that (the images left and the
    // float arithmetic) and 0.02 dB above the reference. A reading never lies below the largest
    // input sample.
    constexpr double amplitude = 0.5;
    constexpr double toleranceBelowBoundDb = 0.002;
    constexpr double toleranceAboveDb = 0.02;
    constexpr int start = 256; // the transient of the abrupt start has passed
    for (const double rate : {44100.0, 48000.0, 96000.0, 32000.0})
    {
        double worstAboveDb = -1e9, worstBelowBoundDb = 1e9;
        for (const double frequency : {997.0, rate / 8.0, rate / 4.0, 0.3 * rate, 0.4 * rate})
        {
            // Enough crests for a tone whose period is not a whole number of samples to show them all.
            const int length = frequency == 997.0 ? 480 : 120;
            for (int step = 0; step <= 12; ++step)
            {
                const double phaseDegrees = 7.5 * step;
                SCOPED_TRACE (testing::Message()
                              << rate << " Hz, " << frequency << " Hz at " << phaseDegrees << " degrees");
                const auto x =
                    testsupport::sine (frequency, rate, amplitude, start + length + 2 * SincReference::halfWidth,
                                       phaseDegrees * pi / 180.0);
                CTruePeakDetector detector;
                ASSERT_EQ (
                    detector.init (1, 1024, static_cast<float> (rate), static_cast<float> (rate * 4.131313131313)),
                    resultOk);
                std::vector<float> perSample;
                runDetector (detector, x, 1024, &perSample);
                const int factor = detector.getOversamplingFactor();
                const double reading =
                    readingOver (perSample, detector.getUpsampler()->getDelay(), start, start + length);

                const double reference = SincReference (x).peak (start, start + length);
                EXPECT_NEAR (toDb (reference), toDb (amplitude), 0.0005) << "the reference itself";
                float samplePeak = 0.0f;
                for (int i = start; i < start + length; ++i)
                    samplePeak = std::max (samplePeak, std::fabs (x[static_cast<std::size_t> (i)]));
                EXPECT_GE (reading, samplePeak);

                const double errorDb = toDb (reading) - toDb (reference);
                const double boundDb = gridBoundDb (frequency, rate, factor);
                EXPECT_LE (errorDb, toleranceAboveDb);
                EXPECT_GE (errorDb, boundDb - toleranceBelowBoundDb);
                worstAboveDb = std::max (worstAboveDb, errorDb);
                worstBelowBoundDb = std::min (worstBelowBoundDb, errorDb - boundDb);
            }
        }
        RecordProperty ("worst_above_reference_db_" + std::to_string (static_cast<int> (rate)),
                        std::to_string (worstAboveDb));
        RecordProperty ("worst_below_grid_bound_db_" + std::to_string (static_cast<int> (rate)),
                        std::to_string (worstBelowBoundDb));
    }
}

TEST (TruePeakDetector, ReadsEverySineUpToFourTenthsOfTheRateWithinTwoHundredthsOfADbAboveItsTruePeak)
{
    // Sines dense in frequency up to 0.4 fs, every 0.001 fs and at every fraction of the rate
    // with a small denominator (their crests fall at only a few positions between the grid
    // points), with a crest put at twelve positions between two input samples, at both factors.
    // Each sine's true peak is its amplitude; the reading over 120 samples around the crest may
    // exceed it by 0.02 dB at most (an image left by the filter or a pass band above 0 dB moves
    // the reading of some phase up) and fall below it by no more than the grid's own loss and
    // 0.002 dB.
    constexpr double amplitude = 0.5;
    constexpr double toleranceAboveDb = 0.02;
    constexpr double toleranceBelowBoundDb = 0.002;
    constexpr int start = 32;   // the sine's abrupt start has left the interpolator's window
    constexpr int window = 120; // input samples read, the crest in the middle
    constexpr int crestPositions = 12;
    std::vector<double> frequencies; // relative to the rate
    for (int k = 1; k <= 400; ++k)
        frequencies.push_back (k / 1000.0);
    for (int b = 2; b <= 16; ++b)
        for (int a = 1; 5 * a <= 2 * b; ++a)
        {
            int x = a, y = b;
            while (y != 0)
                x = std::exchange (y, x % y);
            if (x == 1)
                frequencies.push_back (static_cast<double> (a) / b);
        }

    for (const double rate : {32000.0, 44100.0, 48000.0, 96000.0})
    {
        CTruePeakDetector detector;
        ASSERT_EQ (detector.init (1, 1024, static_cast<float> (rate), static_cast<float> (rate * 4.131313131313)),
                   resultOk);
        const int factor = detector.getOversamplingFactor();
        const int delay = detector.getUpsampler()->getDelay();
        struct Worst
        {
            double db, relativeFrequency, crest;
        } above{-1e9, 0.0, 0.0}, belowBound{1e9, 0.0, 0.0};
        for (const double relativeFrequency : frequencies)
            for (int position = 0; position < crestPositions; ++position)
            {
                const double crest = start + window / 2 + static_cast<double> (position) / crestPositions;
                const auto x = testsupport::sine (relativeFrequency * rate, rate, amplitude, start + window + delay,
                                                  pi / 2.0 - 2.0 * pi * relativeFrequency * crest);
                ASSERT_EQ (
                    detector.init (1, 1024, static_cast<float> (rate), static_cast<float> (rate * 4.131313131313)),
                    resultOk);
                std::vector<float> perSample;
                runDetector (detector, x, 1024, &perSample);
                const double errorDb = toDb (readingOver (perSample, delay, start, start + window)) - toDb (amplitude);
                const double belowBoundDb = errorDb - gridBoundDb (relativeFrequency, 1.0, factor);
                if (errorDb > above.db)
                    above = {errorDb, relativeFrequency, crest - start - window / 2};
                if (belowBoundDb < belowBound.db)
                    belowBound = {belowBoundDb, relativeFrequency, crest - start - window / 2};
            }
        SCOPED_TRACE (testing::Message() << rate << " Hz, factor " << factor);
        EXPECT_LE (above.db, toleranceAboveDb)
            << "at " << above.relativeFrequency << " fs, crest " << above.crest << " samples after an input sample";
        EXPECT_GE (belowBound.db, -toleranceBelowBoundDb) << "at " << belowBound.relativeFrequency << " fs, crest "
                                                          << belowBound.crest << " samples after an input sample";
        RecordProperty ("dense_worst_above_db_" + std::to_string (static_cast<int> (rate)), std::to_string (above.db));
        RecordProperty ("dense_worst_below_grid_bound_db_" + std::to_string (static_cast<int> (rate)),
                        std::to_string (belowBound.db));
    }
}

TEST (TruePeakDetector, AOneKilohertzSineAtMinusOneDbfsReadsMinusOneDbtp)
{
    // At 1 kHz the grid misses nothing worth a hundredth of a dB; what remains is the pass band's
    // flatness. A -1 dBFS sine must not trip a -1 dBTP limit.
    for (const double rate : {32000.0, 44100.0, 48000.0, 96000.0})
    {
        SCOPED_TRACE (rate);
        CTruePeakDetector detector;
        ASSERT_EQ (detector.init (1, 4096, static_cast<float> (rate), static_cast<float> (rate * 4.131313131313)),
                   resultOk);
        const auto x = testsupport::sine (1000.0, rate, testsupport::dbToGain (-1.0), static_cast<int> (rate), 0.4);
        // The abrupt start is no sine: its band-limited waveform overshoots. Measure after it.
        const std::vector<float> onset (x.begin(), x.begin() + 4096), steady (x.begin() + 4096, x.end());
        runDetector (detector, onset, 4096, nullptr);
        EXPECT_NEAR (toDb (runDetector (detector, steady, 4096, nullptr)), -1.0, 0.01);
    }
}

TEST (TruePeakDetector, PassesTheEbuTech3341TruePeakCases)
{
    // EBU Tech 3341, minimum requirements, cases 15-23: 48 kHz stereo, maximum true-peak level
    // within +0.2/-0.4 dB of the expected one. Cases 15-19 are sines (frequency as a fraction of
    // the rate, peak amplitude, phase of the first sample). Cases 20-23 are made at 4 x 48 kHz: a
    // half-scale fs/6 tone into which one period of a full-scale fs/4 tone is set,
    // phase-continuously, band-limited to 21.6 kHz and taken every fourth sample, from offset 0 to
    // 3; whatever the offset, the true peak is 0 dBTP. Every signal fades in and out over 10 ms,
    // so that no abrupt start adds an overshoot of its own. Beyond the published tolerance every
    // reading also keeps to its grid bound of the reference.
    constexpr double rate = 48000.0;
    struct Case
    {
        int number;
        std::vector<float> signal;
        double expectedDb;
    };
    std::vector<Case> cases;
    struct Tone
    {
        int number;
        double frequencyRatio, amplitude, phaseDegrees, expectedDb;
    };
    const Tone tones[] = {{15, 1.0 / 4.0, 0.50, 0.0, -6.0},
                          {16, 1.0 / 4.0, 0.50, 45.0, -6.0},
                          {17, 1.0 / 6.0, 0.50, 60.0, -6.0},
                          {18, 1.0 / 8.0, 0.50, 67.5, -6.0},
                          {19, 1.0 / 4.0, 1.41, 45.0, 3.0}};
    auto fade = [] (auto& signal, int fadeLength)
    {
        for (int i = 0; i < fadeLength; ++i)
        {
            const double gain = static_cast<double> (i) / fadeLength;
            using Sample = std::decay_t<decltype (signal[0])>;
            signal[static_cast<std::size_t> (i)] *= static_cast<Sample> (gain);
            signal[signal.size() - 1 - static_cast<std::size_t> (i)] *= static_cast<Sample> (gain);
        }
    };
    for (const auto& t : tones)
    {
        auto x = testsupport::sine (t.frequencyRatio * rate, rate, t.amplitude, static_cast<int> (rate),
                                    t.phaseDegrees * pi / 180.0);
        fade (x, static_cast<int> (rate / 100.0));
        cases.push_back ({t.number, x, t.expectedDb});
    }

    // Cases 20-23, made at four times the rate.
    constexpr int upFactor = 4;
    constexpr int upLength = upFactor * 24000;
    constexpr int burstStart = upLength / 2 / 24 * 24; // where the fs/6 tone starts a period
    constexpr int burstLength = 16;                    // one period of fs/4 at 4 fs
    std::vector<double> made (upLength);
    double phase = 0.0;
    for (int n = 0; n < upLength; ++n)
    {
        const bool inBurst = n >= burstStart && n < burstStart + burstLength;
        made[static_cast<std::size_t> (n)] = (inBurst ? 1.0 : 0.5) * std::sin (phase);
        phase += 2.0 * pi * (inBurst ? 1.0 / 16.0 : 1.0 / 24.0);
    }
    fade (made, static_cast<int> (upFactor * rate / 100.0));
    // Band limit: Kaiser-windowed sinc low-pass at 21.6 kHz (0.1125 of 4 fs), 256 taps either side.
    constexpr int lowPassHalf = 256;
    constexpr double cutoff = 0.1125;
    std::vector<double> lowPass (2 * lowPassHalf + 1);
    for (int k = -lowPassHalf; k <= lowPassHalf; ++k)
    {
        lowPass[static_cast<std::size_t> (k + lowPassHalf)] =
            (k == 0 ? 2.0 * cutoff : std::sin (2.0 * pi * cutoff * k) / (pi * k)) *
            kaiserWindow (static_cast<double> (k) / lowPassHalf);
    }
    for (int offset = 0; offset < upFactor; ++offset)
    {
        std::vector<float> x;
        for (int n = lowPassHalf + offset; n + lowPassHalf < upLength; n += upFactor)
        {
            double sum = 0.0;
            for (int k = -lowPassHalf; k <= lowPassHalf; ++k)
                sum += lowPass[static_cast<std::size_t> (k + lowPassHalf)] * made[static_cast<std::size_t> (n - k)];
            x.push_back (static_cast<float> (sum));
        }
        cases.push_back ({20 + offset, x, 0.0});
    }

    double largestErrorDb = 0.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "case " << c.number);
        CTruePeakDetector detector;
        ASSERT_EQ (detector.init (2, 4096, static_cast<float> (rate), static_cast<float> (rate * 4.131313131313)),
                   resultOk);
        float peak = 0.0f;
        const int length = static_cast<int> (c.signal.size());
        for (int pos = 0; pos < length; pos += 4096)
        {
            const float* in[2] = {c.signal.data() + pos, c.signal.data() + pos};
            detector.process (in, std::min (4096, length - pos), nullptr);
            peak = std::max ({peak, detector.getPeak (0), detector.getPeak (1)});
        }
        const double readingDb = toDb (peak);
        EXPECT_LE (readingDb, c.expectedDb + 0.2);
        EXPECT_GE (readingDb, c.expectedDb - 0.4);
        largestErrorDb = std::max (largestErrorDb, std::fabs (readingDb - c.expectedDb));

        // The true peak of the signal, around its largest sample in the middle half (away from
        // the fades). The bound of cases 20-23 is that of their highest frequency.
        const auto largest = std::max_element (c.signal.begin() + length / 4, c.signal.begin() + 3 * length / 4,
                                               [] (float a, float b) { return std::fabs (a) < std::fabs (b); });
        const int centre = static_cast<int> (largest - c.signal.begin());
        const int from = std::max (centre - 512, SincReference::halfWidth);
        const int to = std::min (centre + 512, length - SincReference::halfWidth);
        const double referenceDb = toDb (SincReference (c.signal).peak (from, to));
        const double boundDb =
            gridBoundDb (c.number < 20 ? rate * tones[c.number - 15].frequencyRatio : 21600.0, rate, 4);
        EXPECT_LE (readingDb - referenceDb, 0.02);
        EXPECT_GE (readingDb - referenceDb, boundDb - 0.002);
    }
    RecordProperty ("largest_error_db", std::to_string (largestErrorDb));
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

        // The oversampled values and the input samples they belong to (value s follows sample s / factor).
        float referencePeak = 0.0f;
        for (std::size_t s = 0; s < reference.size(); ++s)
            referencePeak = std::max (
                {referencePeak, std::fabs (reference[s]), std::fabs (x[s / static_cast<std::size_t> (factor)])});
        EXPECT_NEAR (peak, referencePeak, 2e-6f);
        EXPECT_EQ (peakWithoutOutput, peak);

        // Per-sample output: the peak of the sample and its own oversampled neighbourhood, a
        // constant delay behind, 0 while the interpolator starts up.
        for (int i = 0; i < delay; ++i)
            ASSERT_EQ (perSample[static_cast<std::size_t> (i)], 0.0f);
        for (std::size_t i = static_cast<std::size_t> (delay); i < x.size(); ++i)
        {
            float expected = std::fabs (x[i - static_cast<std::size_t> (delay)]);
            for (int p = 0; p < factor; ++p)
                expected = std::max (
                    expected,
                    std::fabs (
                        reference[(i - static_cast<std::size_t> (delay)) * factor + static_cast<std::size_t> (p)]));
            ASSERT_NEAR (perSample[i], expected, 2e-6f) << "sample " << i;
        }
    }
}

TEST (TruePeakDetector, ComputesExactlyTheFloatSumInTapOrderWhateverTheInstructionSet)
{
    // Readings are the same on every machine: whichever kernel the processor gets (the baseline,
    // AVX2 or AVX-512 build), every oversampled value is the float sum of its sub-filter's products
    // taken in tap order, bit for bit. The reference here is that scalar loop.
    auto x = testsupport::sine (5100.0, 48000.0, 0.7, 6000, 0.2);
    const auto burst = testsupport::sine (15500.0, 48000.0, 0.25, 6000, 0.9);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] += burst[i] * static_cast<float> ((i / 331) % 2);
    testsupport::forEachKernelLevel (
        [&]
        {
            for (const float rate : {48000.0f, 32000.0f})
            {
                for (const int blockSize : {37, 512, 4096})
                {
                    SCOPED_TRACE (testing::Message() << rate << " Hz, blocks of " << blockSize);
                    CTruePeakDetector detector;
                    ASSERT_EQ (detector.init (1, 4096, rate, rate * 4.131313131313f), resultOk);
                    const auto& upsampler = *detector.getUpsampler();
                    const int factor = upsampler.getFactor();
                    const int taps = upsampler.getTapsPerPhase();
                    const int delay = upsampler.getDelay();
                    std::vector<float> perSample;
                    runDetector (detector, x, blockSize, &perSample);

                    // The interpolator's view of the stream: its zeroed history, then the samples.
                    std::vector<float> z (static_cast<std::size_t> (taps - 1 - delay), 0.0f);
                    z.insert (z.end(), x.begin(), x.end());
                    for (std::size_t i = static_cast<std::size_t> (delay); i < x.size(); ++i)
                    {
                        const std::size_t j = i - static_cast<std::size_t> (delay);
                        float expected = std::fabs (x[j]);
                        for (int p = 0; p < factor; ++p)
                        {
                            const float* sub = upsampler.getPhase (factor - 1 - p);
                            float sum = 0.0f;
                            for (int t = 0; t < taps; ++t)
                                sum += sub[t] * z[j + static_cast<std::size_t> (t)];
                            expected = std::max (expected, std::fabs (sum));
                        }
                        ASSERT_EQ (perSample[i], expected) << "sample " << i;
                    }
                }
            }
        });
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

    // The impulse comes out with the next block: the sample itself is the peak (the oversampled
    // values around it, the prototype's centre taps, are smaller).
    std::vector<float> second (16, 0.0f);
    in[0] = second.data();
    detector.process (in, 16, nullptr);
    EXPECT_EQ (detector.getPeak (0), 1.0f);
    EXPECT_LT (*std::max_element (interpolationFilter4x, interpolationFilter4x + interpolationFilterLength), 1.0);

    // An empty block reads 0 as well.
    detector.process (in, 0, nullptr);
    EXPECT_EQ (detector.getPeak (0), 0.0f);
    EXPECT_EQ (detector.getPeak (1), 0.0f); // no such channel
    EXPECT_EQ (detector.getPeak (-1), 0.0f);
}

TEST (TruePeakDetector, TheEndOfAStreamBringsItsLastSamplesOutOfTheFilter)
{
    // A stream's last samples wait in the interpolation filter for the samples that follow them;
    // finishStream lets silence follow, as the plain loop over the stream padded with zeros does.
    // A loud sample at the very end, or a stream shorter than the filter's delay, is then read
    // like any other: never below its own magnitude (the sample peak, ITU-R BS.1770-4 Annex 2).
    struct Row
    {
        float rate;
        int length;
        int loudAt; // the one sample at -6 dBFS over a -30 dBFS tone
        int blockSize;
    };
    const Row rows[] = {
        {48000.0f, 4801, 4800, 480}, {48000.0f, 4801, 4795, 1009}, {48000.0f, 4801, 0, 480},
        {44100.0f, 4410, 4409, 441}, {32000.0f, 3200, 3199, 320},  {48000.0f, 5, 4, 5},
        {32000.0f, 3, 2, 1},         {48000.0f, 4801, 4800, 1},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << row.rate << " Hz, " << row.length << " samples, loud at " << row.loudAt
                                         << ", blocks of " << row.blockSize);
        auto x = testsupport::sine (1000.0, row.rate, testsupport::dbToGain (-30.0), row.length);
        x[static_cast<std::size_t> (row.loudAt)] = 0.5f;

        CTruePeakDetector detector;
        ASSERT_EQ (detector.init (1, 8192, row.rate, row.rate * 4.131313131313f), resultOk);
        const int factor = detector.getOversamplingFactor();
        const int delay = detector.getDelaySamples();
        ASSERT_EQ (delay, factor == 4 ? 12 : 8);

        std::vector<float> perSample;
        const float streamPeak = runDetector (detector, x, row.blockSize, &perSample);
        std::vector<float> tail (static_cast<std::size_t> (delay), -1.0f);
        float* out[1] = {tail.data()};
        {
            testsupport::AllocationGuard guard;
            detector.finishStream (out);
            EXPECT_EQ (guard.count(), 0u);
        }
        const float peak = std::max (streamPeak, detector.getPeak (0));

        // The reference: the stream and a delay of zeros through the plain loop; every sample of the
        // stream then owns its `factor` oversampled values.
        auto padded = x;
        padded.resize (x.size() + static_cast<std::size_t> (delay), 0.0f);
        const auto reference = referenceOversample (padded, prototypeInUse (*detector.getUpsampler()), factor);
        std::vector<float> expected (x.size());
        for (std::size_t j = 0; j < x.size(); ++j)
        {
            expected[j] = std::fabs (x[j]);
            for (int p = 0; p < factor; ++p)
                expected[j] = std::max (
                    expected[j],
                    std::fabs (reference[j * static_cast<std::size_t> (factor) + static_cast<std::size_t> (p)]));
        }
        EXPECT_NEAR (peak, *std::max_element (expected.begin(), expected.end()), 2e-6f);
        EXPECT_GE (peak, 0.5f);

        // Per sample: the stream's output and the tail together are every sample's reading, the
        // filter's delay behind (0 for the start-up, also where the stream was shorter than it).
        perSample.insert (perSample.end(), tail.begin(), tail.end());
        const auto shift = static_cast<std::size_t> (delay);
        for (std::size_t i = 0; i < shift; ++i)
            ASSERT_EQ (perSample[i], 0.0f) << "start-up " << i;
        for (std::size_t j = 0; j < x.size(); ++j)
            ASSERT_NEAR (perSample[j + shift], expected[j], 2e-6f) << "sample " << j;

        // Then the detector starts afresh: the same stream reads as on a new detector.
        std::vector<float> again;
        const float peakAgain = runDetector (detector, x, row.blockSize, &again);
        CTruePeakDetector fresh;
        ASSERT_EQ (fresh.init (1, 8192, row.rate, row.rate * 4.131313131313f), resultOk);
        std::vector<float> first;
        const float peakFresh = runDetector (fresh, x, row.blockSize, &first);
        EXPECT_EQ (peakAgain, peakFresh);
        EXPECT_EQ (again, first);
    }

    // Every channel's held samples come out; an unprepared detector and an empty stream read 0.
    CTruePeakDetector multi;
    ASSERT_EQ (multi.init (3, 480, 96000.0f, 204606.0f), resultOk);
    const auto quiet = testsupport::sine (1000.0, 96000.0, 0.03, 960);
    auto loudEnd = quiet;
    loudEnd.back() = -0.5f;
    const float* in[3] = {quiet.data(), loudEnd.data(), quiet.data()};
    multi.process (in, 960, nullptr);
    EXPECT_LT (multi.getPeak (1), 0.1f);
    multi.finishStream (nullptr);
    EXPECT_LT (multi.getPeak (0), 0.1f);
    EXPECT_GE (multi.getPeak (1), 0.5f);
    EXPECT_LT (multi.getPeak (2), 0.1f);
    multi.finishStream (nullptr);
    EXPECT_EQ (multi.getPeak (1), 0.0f);

    CTruePeakDetector unprepared;
    unprepared.finishStream (nullptr);
    EXPECT_EQ (unprepared.getPeak (0), 0.0f);
    EXPECT_EQ (unprepared.getDelaySamples(), 0);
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
    auto x = testsupport::sine (11025.0, 44100.0, 1.0, 2000, pi / 4.0);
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
    const auto b = testsupport::sine (12000.0, 48000.0, 1.0, 3000, pi / 4.0);
    const std::vector<float> silent (3000, 0.0f);
    const float* in[3] = {a.data(), b.data(), silent.data()};
    detector.process (in, 3000, nullptr); // longer than the prepared 1024: split internally
    EXPECT_NEAR (toDb (detector.getPeak (0)), toDb (0.25), 0.1);
    EXPECT_NEAR (toDb (detector.getPeak (1)), 0.0, 0.3);
    EXPECT_EQ (detector.getPeak (2), 0.0f);
}
} // namespace truepeakdetectortest
