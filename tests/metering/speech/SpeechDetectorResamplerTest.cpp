#include "framework/vector/MathConstants.h"
#include "metering/speech/SpeechDetector.h"
#include "metering/speech/SpeechDetectorState.h"
#include "metering/speech/SpeechDetectorTables.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

using tenvar::MathConstants;

namespace
{
struct FilterRow
{
    const char* name;
    const float* taps;
    std::uint32_t length;
    double rateHz;     // the rate the filter runs at
    double gain;       // sum of the taps
    double minus6DbHz; // where the response is 6 dB below DC
    float centre, neighbour;
    float firstTaps[3];
};

const FilterRow kFilters[] = {
    {"32 kHz",
     kSpeechDetectorLowpass32k,
     129,
     32000.0,
     0.99,
     7170.0,
     0.44375825f,
     0.31066313f,
     {5.456502e-06f, 7.556787e-06f, -1.0359759e-05f}},
    {"48 kHz",
     kSpeechDetectorLowpass48k,
     193,
     48000.0,
     0.99,
     7445.0,
     0.30722588f,
     0.26070392f,
     {-2.6634957e-06f, -6.272381e-06f, -4.38922e-06f}},
    {"44.1 kHz prototype",
     kSpeechDetectorLowpass44k1,
     28225,
     160.0 * 44100.0,
     0.99 * 160.0,
     7400.0,
     0.33220336f,
     0.33220097f,
     {-4.544679e-06f, -4.5661905e-06f, -4.587569e-06f}},
};

/** Gain of a symmetric filter at f, relative to the nominal gain, in dB (double precision;
    cosines by the Chebyshev recurrence so that long filters stay cheap). */
double responseDb (const FilterRow& row, double frequencyHz)
{
    const std::uint32_t centre = (row.length - 1) / 2;
    const double w = 2.0 * MathConstants<double>::pi * frequencyHz / row.rateHz;
    const double twoCos = 2.0 * std::cos (w);
    double cPrev = 1.0;         // cos (0 w)
    double cCur = std::cos (w); // cos (1 w)
    double sum = static_cast<double> (row.taps[centre]);
    for (std::uint32_t k = 1; k <= centre; ++k)
    {
        sum += 2.0 * static_cast<double> (row.taps[centre + k]) * cCur;
        const double next = twoCos * cCur - cPrev;
        cPrev = cCur;
        cCur = next;
    }
    return 20.0 * std::log10 (std::fabs (sum) / (row.gain / 0.99));
}

std::vector<double> frequencyGrid (double from, double to, double step)
{
    std::vector<double> f;
    for (double v = from; v <= to; v += step)
        f.push_back (v);
    return f;
}
} // namespace

TEST (SpeechDetectorLowpass, TablesAreSymmetricAndHitTheReferenceTaps)
{
    for (const auto& row : kFilters)
    {
        SCOPED_TRACE (row.name);
        const std::uint32_t c = (row.length - 1) / 2;
        for (std::uint32_t i = 0; i < row.length; ++i)
            ASSERT_EQ (row.taps[i], row.taps[row.length - 1 - i]) << "tap " << i;
        EXPECT_NEAR (row.taps[c], row.centre, 1e-7f);
        EXPECT_NEAR (row.taps[c + 1], row.neighbour, 1e-7f);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR (row.taps[i], row.firstTaps[i], 2e-5f * std::fabs (row.firstTaps[i])) << "tap " << i;
        double sum = 0.0;
        for (std::uint32_t i = 0; i < row.length; ++i)
            sum += static_cast<double> (row.taps[i]);
        EXPECT_NEAR (sum / row.gain, 1.0, 2e-5);
    }
}

TEST (SpeechDetectorLowpass, MeetsTheDesignProperties)
{
    const double nominalDb = 20.0 * std::log10 (0.99);
    for (const auto& row : kFilters)
    {
        SCOPED_TRACE (row.name);
        EXPECT_NEAR (responseDb (row, 0.0), nominalDb, 0.001);

        double lo = 1e9, hi = -1e9;
        for (double f : frequencyGrid (0.0, 6500.0, 10.0))
        {
            const double db = responseDb (row, f);
            lo = std::min (lo, db);
            hi = std::max (hi, db);
        }
        EXPECT_LT (hi - lo, 0.01) << "passband ripple to 6.5 kHz";

        double crossing = 0.0;
        for (double f : frequencyGrid (6500.0, 8500.0, 1.0))
            if (responseDb (row, f) < nominalDb - 6.0)
            {
                crossing = f;
                break;
            }
        EXPECT_NEAR (crossing, row.minus6DbHz, 10.0);

        // Side lobes are largest next to the transition band: fine steps there, coarser above.
        std::vector<double> stop = frequencyGrid (8500.0, std::min (40000.0, row.rateHz / 2.0), 5.0);
        for (double f : frequencyGrid (40000.0, row.rateHz / 2.0, 997.0))
            stop.push_back (f);
        double worst = -1e9;
        for (double f : stop)
            worst = std::max (worst, responseDb (row, f));
        EXPECT_LT (worst, -90.0) << "stopband from 8.5 kHz to Nyquist";
    }
}

namespace
{
struct Converter
{
    SpeechDetectorResampler r{};
    explicit Converter (std::uint32_t rate) { EXPECT_EQ (speechDetectorResamplerInit (&r, rate, 16000, 1024), 0); }

    /** Runs the converter over x the way the engine does (input need per run, pending sample);
        returns the 16 kHz output and, per run, the input the run asked for. */
    std::vector<float> run (const std::vector<float>& x, std::vector<std::uint32_t>* needs = nullptr)
    {
        std::vector<float> y;
        std::size_t pos = 0;
        for (;;)
        {
            const std::uint32_t need = speechDetectorResamplerInputNeeded (&r);
            if (pos + need > x.size())
                break;
            if (needs != nullptr)
                needs->push_back (need);
            float out[1024];
            speechDetectorResamplerProcess (&r, x.data() + pos, need, out);
            y.insert (y.end(), out, out + 1024);
            pos += need;
        }
        return y;
    }
};

/** Least-squares amplitude of a sine of known frequency (cycles per sample) in y. */
double fittedAmplitude (const std::vector<float>& y, double cyclesPerSample)
{
    double cc = 0, cs = 0, ss = 0, yc = 0, ys = 0;
    for (std::size_t n = 0; n < y.size(); ++n)
    {
        const double a = 2.0 * MathConstants<double>::pi * cyclesPerSample * static_cast<double> (n);
        const double c = std::cos (a);
        const double s = std::sin (a);
        cc += c * c;
        cs += c * s;
        ss += s * s;
        yc += static_cast<double> (y[n]) * c;
        ys += static_cast<double> (y[n]) * s;
    }
    const double det = cc * ss - cs * cs;
    const double a = (yc * ss - ys * cs) / det;
    const double b = (ys * cc - yc * cs) / det;
    return std::sqrt (a * a + b * b);
}

struct RateRow
{
    std::uint32_t rate;
    std::uint32_t L, M;
    const float* taps;
    std::uint32_t K;
};
const RateRow kRates[] = {
    {32000, 1, 2, kSpeechDetectorLowpass32k, 129},
    {44100, 160, 441, kSpeechDetectorLowpass44k1, 28225},
    {48000, 1, 3, kSpeechDetectorLowpass48k, 193},
};
} // namespace

TEST (SpeechDetectorResampler, SetsUpTheRateTableAndRefusesOtherRates)
{
    struct Row
    {
        std::uint32_t rate;
        std::uint32_t blockIn, historyLength;
    };
    const Row rows[] = {{16000, 1024, 1}, {32000, 2048, 256}, {44100, 2823, 256}, {48000, 3072, 256}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.rate);
        SpeechDetectorResampler r{};
        EXPECT_GE (speechDetectorResamplerSize (row.rate, 16000, 1024), sizeof (SpeechDetectorResampler));
        ASSERT_EQ (speechDetectorResamplerInit (&r, row.rate, 16000, 1024), 0);
        EXPECT_EQ (r.blockIn, row.blockIn);
        EXPECT_EQ (r.H, row.historyLength);
        EXPECT_EQ (speechDetectorResamplerInputNeeded (&r), row.blockIn);
    }
    const std::uint32_t unsupported[][2] = {{22050, 16000}, {96000, 16000}, {0, 16000}, {48000, 8000}};
    for (const auto& pair : unsupported)
    {
        SCOPED_TRACE (pair[0]);
        SpeechDetectorResampler r{};
        r.L = 12345;
        EXPECT_EQ (speechDetectorResamplerSize (pair[0], pair[1], 1024), 0u);
        EXPECT_EQ (speechDetectorResamplerInit (&r, pair[0], pair[1], 1024), -1);
        EXPECT_EQ (r.L, 12345u) << "nothing written";
    }
}

TEST (SpeechDetectorResampler, At44100AsksFor2823Or2822AndKeepsPace)
{
    Converter c (44100);
    std::vector<std::uint32_t> needs;
    const auto y = c.run (testsupport::sine (440.0, 44100.0, 0.5, 44100 * 4), &needs);
    ASSERT_GE (needs.size(), 60u);
    std::uint64_t consumed = 0;
    for (std::size_t i = 0; i < needs.size(); ++i)
    {
        EXPECT_TRUE (needs[i] == 2823 || needs[i] == 2822) << "run " << i;
        consumed += needs[i];
        // A run gives 1024 outputs = 2822.4 inputs; at most one input stays pending.
        const double exact = 1024.0 * 441.0 / 160.0 * static_cast<double> (i + 1);
        EXPECT_LE (static_cast<double> (consumed), exact + 2.0);
        EXPECT_GE (static_cast<double> (consumed), exact - 1.0);
    }
}

TEST (SpeechDetectorResampler, EqualsTheDirectUpsampleFilterDecimateForm)
{
    // y_j = sum_i h[j M - i L] x[i]: the polyphase structure must compute exactly the long-hand
    // conversion (zero-stuff by L, filter, keep every M-th sample). After the very first output the
    // phase lies in 1 .. L, so the converter never uses tap 0 again; the reference does the same.
    for (const auto& rr : kRates)
    {
        SCOPED_TRACE (rr.rate);
        std::vector<float> x = testsupport::sine (1234.5, rr.rate, 0.6, static_cast<int> (rr.rate));
        const auto noise = testsupport::sine (5111.0, rr.rate, 0.3, static_cast<int> (rr.rate), 0.3);
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] += noise[i];
        Converter c (rr.rate);
        const auto y = c.run (x);
        ASSERT_GE (y.size(), 10000u);
        double worst = 0.0;
        for (std::size_t j = 0; j < y.size(); j += 7)
        {
            const std::int64_t t = static_cast<std::int64_t> (j) * rr.M;
            double ref = 0.0;
            for (std::int64_t i = t / rr.L; i >= 0; --i)
            {
                const std::int64_t c2 = t - i * rr.L;
                if (c2 >= rr.K)
                    break;
                if (c2 == 0 && j != 0)
                    continue;
                ref += static_cast<double> (rr.taps[c2]) * static_cast<double> (x[static_cast<std::size_t> (i)]);
            }
            worst = std::max (worst, std::fabs (ref - static_cast<double> (y[j])));
        }
        EXPECT_LT (worst, 2e-6);
    }
}

TEST (SpeechDetectorResampler, PassesSpeechBandAndRejectsAliases)
{
    // Passband: a sine comes out at 0.99 of its amplitude (-0.087 dB) within 0.01 dB.
    // Stopband: a sine from 8.5 kHz to the input's Nyquist frequency folds below 8 kHz at 16 kHz;
    // it must come out at least 90 dB down.
    struct Row
    {
        std::uint32_t rate;
        double frequencyHz;
        bool pass;
    };
    const Row rows[] = {
        {32000, 100.0, true},    {32000, 1000.0, true},   {32000, 6400.0, true},   {32000, 8600.0, false},
        {32000, 12000.0, false}, {32000, 15900.0, false}, {44100, 100.0, true},    {44100, 3000.0, true},
        {44100, 6400.0, true},   {44100, 8600.0, false},  {44100, 15000.0, false}, {44100, 21900.0, false},
        {48000, 500.0, true},    {48000, 6400.0, true},   {48000, 8600.0, false},  {48000, 16000.0, false},
        {48000, 23900.0, false},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (std::to_string (row.rate) + " Hz in, " + std::to_string (row.frequencyHz) + " Hz");
        Converter c (row.rate);
        const auto y = c.run (testsupport::sine (row.frequencyHz, row.rate, 1.0, static_cast<int> (row.rate)));
        // Skip the first run (history filling from zeros).
        std::vector<float> settled (y.begin() + 1024, y.end());
        if (row.pass)
            EXPECT_NEAR (20.0 * std::log10 (fittedAmplitude (settled, row.frequencyHz / 16000.0)),
                         20.0 * std::log10 (0.99), 0.01);
        else
            EXPECT_LT (10.0 * std::log10 (testsupport::meanSquare (settled) / 0.5), -90.0);
    }
}
