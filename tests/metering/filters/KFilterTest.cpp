#include "metering/filters/KFilter.h"
#include "metering/classic/LeqMeters.h"
#include "support/AllocationGuard.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using tenvar::Metering::KFilter;

namespace
{
tenvar::ParameterMap filterParameters (float sampleRate, unsigned int maxBlock)
{
    tenvar::ParameterMap parameters;
    tenvar::setParameterValue (parameters, KFilter::sampleRateKey(), sampleRate);
    tenvar::setParameterValue (parameters, KFilter::maxInputBlockSizeKey(), maxBlock);
    return parameters;
}

/** Runs the filter over the signal in blocks of blockSize (the last one shorter). */
std::vector<float> run (KFilter& filter, const std::vector<float>& in, int blockSize)
{
    std::vector<float> input (in), out (in.size());
    for (std::size_t start = 0; start < in.size(); start += static_cast<std::size_t> (blockSize))
    {
        const int n =
            static_cast<int> (std::min<std::size_t> (static_cast<std::size_t> (blockSize), in.size() - start));
        Vector<float>::Section x (input.data() + start, n);
        Vector<float>::Section y (out.data() + start, n);
        filter.process (x, y);
    }
    return out;
}

std::vector<float> classicKWeighting (int rate, const std::vector<float>& in)
{
    tnvMetering::CLeq1770 meter (rate, 1);
    meter.setAddNoise (false);
    std::vector<float> out (in.size());
    const float* inPtr[1] = {in.data()};
    float* outPtr[1] = {out.data()};
    meter.prefilterNonInterleaved (inPtr, outPtr, static_cast<int> (in.size()));
    return out;
}

/** Equal but for the anti-denormal noise (about 1e-20), which differs from filter to filter and
    restarts with every block. */
void expectSameSignal (const std::vector<float>& actual, const std::vector<float>& expected)
{
    ASSERT_EQ (actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i)
        ASSERT_NEAR (actual[i], expected[i], 1e-12f) << "sample " << i;
}

/** The same two stages, same float coefficients, run in double precision. */
std::vector<double> doublePrecisionKWeighting (float rate, const std::vector<float>& in)
{
    tenvar::Filter::Coefficients stages[2];
    KFilter::designStage (rate, 0, stages[0]);
    KFilter::designStage (rate, 1, stages[1]);
    std::vector<double> out (in.begin(), in.end());
    for (const auto& stage : stages)
    {
        const float* b = stage.feedforward.data;
        const float* a = stage.feedback.data;
        double s1 = 0.0, s2 = 0.0;
        for (double& x : out)
        {
            const double y = s1 + double (b[0]) * x;
            s1 = double (b[1]) * x + s2 - double (a[1]) * y;
            s2 = double (b[2]) * x - double (a[2]) * y;
            x = y;
        }
    }
    return out;
}

double meanSquare (const std::vector<double>& x, std::size_t from)
{
    double sum = 0.0;
    for (std::size_t i = from; i < x.size(); ++i)
        sum += x[i] * x[i];
    return sum / static_cast<double> (x.size() - from);
}

/** Two seconds of uniform white noise of peak 0.5 (a fixed linear congruential sequence). */
std::vector<float> whiteNoise (int rate)
{
    std::vector<float> out (static_cast<std::size_t> (2 * rate));
    std::uint32_t state = 12345u;
    for (float& x : out)
    {
        state = state * 1664525u + 1013904223u;
        x = static_cast<float> (static_cast<double> (state) / 4294967296.0 - 0.5);
    }
    return out;
}

/** Two seconds of tones across the band, from the high-pass corner to the shelf. */
std::vector<float> multiTone (int rate)
{
    std::vector<float> signal (static_cast<std::size_t> (2 * rate), 0.0f);
    const double tones[][2] = {{40.0, 0.2}, {150.0, 0.2}, {997.0, 0.2}, {4000.0, 0.15}, {12000.0, 0.1}};
    for (const auto& tone : tones)
    {
        const auto s = testsupport::sine (tone[0], rate, tone[1], static_cast<int> (signal.size()));
        for (std::size_t i = 0; i < signal.size(); ++i)
            signal[i] += s[i];
    }
    return signal;
}

/** Gain in dB of the filter on a sine after the settling second. */
double sineGainDb (float rate, double frequencyHz)
{
    KFilter filter ("gain");
    filter.prepare (filterParameters (rate, 4096), true);
    const int total = static_cast<int> (rate) * 3;
    const auto in = testsupport::sine (frequencyHz, rate, 0.5, total);
    const auto out = run (filter, in, 4096);
    const auto settled = static_cast<std::size_t> (rate) * 2;
    return 10.0 * std::log10 (testsupport::meanSquare (out, settled) / testsupport::meanSquare (in, settled));
}
} // namespace

TEST (KFilter, AgreesWithTheClassicKWeighting)
{
    // Same design, two float filter structures (transposed here, direct form II in the classic
    // meter): the K-weighted energy of the settled second must agree. In the mid and high band the
    // two agree to 1e-6 (white noise, with its share of low frequencies, to 2e-6 at 96 kHz). Near
    // the high-pass corner both structures' rounding (poles within 0.01 of z = 1) moves the energy
    // by up to a few 1e-4 (a few thousandths of a dB); there each is held against a
    // double-precision run of the same coefficients instead.
    struct Row
    {
        const char* name;
        std::function<std::vector<float> (int rate)> signal;
        double agreement; // framework against classic, relative energy
        double accuracy;  // each against the double-precision run
    };
    const auto tone = [] (double frequencyHz)
    { return [frequencyHz] (int rate) { return testsupport::sine (frequencyHz, rate, 0.5, 2 * rate); }; };
    const Row rows[] = {
        {"997 Hz", tone (997.0), 1e-6, 1e-6},    {"2500 Hz", tone (2500.0), 1e-6, 1e-6},
        {"4000 Hz", tone (4000.0), 2e-6, 2e-6},  {"12 kHz", tone (12000.0), 1e-6, 1e-6},
        {"white noise", whiteNoise, 2e-6, 2e-6}, {"40 Hz", tone (40.0), 6e-4, 5e-4},
        {"150 Hz", tone (150.0), 1e-4, 6e-5},
    };
    for (int rate : {44100, 48000, 96000})
    {
        for (const auto& row : rows)
        {
            SCOPED_TRACE (std::to_string (rate) + " Hz rate, " + row.name);
            const auto in = row.signal (rate);
            KFilter filter ("k");
            filter.prepare (filterParameters (static_cast<float> (rate), 512), true);
            const auto framework = run (filter, in, 512);
            const auto classic = classicKWeighting (rate, in);
            const auto exact = doublePrecisionKWeighting (static_cast<float> (rate), in);

            const auto settled = static_cast<std::size_t> (rate);
            const double frameworkEnergy = testsupport::meanSquare (framework, settled);
            const double classicEnergy = testsupport::meanSquare (classic, settled);
            const double exactEnergy = meanSquare (exact, settled);
            EXPECT_NEAR (frameworkEnergy / classicEnergy, 1.0, row.agreement);
            EXPECT_NEAR (frameworkEnergy / exactEnergy, 1.0, row.accuracy);
        }
    }
}

TEST (KFilter, CoefficientsFollowBs1770)
{
    struct Row
    {
        float rate;
        float shelfB[3];
        float shelfA[3];
        float highPassA[3];
        float tolerance;
    };
    const Row rows[] = {
        // ITU-R BS.1770-4 Tables 1 and 2, exactly, at 48 kHz.
        {48000.0f,
         {1.53512485958697f, -2.69169618940638f, 1.19839281085285f},
         {1.0f, -1.69065929318241f, 0.73248077421585f},
         {1.0f, -1.99004745483398f, 0.99007225036621f},
         0.0f},
        {44100.0f,
         {1.5308412f, -2.6509800f, 1.1690791f},
         {1.0f, -1.6636552f, 0.71259540f},
         {1.0f, -1.9891697f, 0.98919904f},
         2e-7f},
        {96000.0f,
         {1.5597142f, -2.9267416f, 1.3782612f},
         {1.0f, -1.8446095f, 0.85584331f},
         {1.0f, -1.9950175f, 0.99502379f},
         2e-7f},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.rate);
        tenvar::Filter::Coefficients shelf, highPass;
        KFilter::designStage (row.rate, 0, shelf);
        KFilter::designStage (row.rate, 1, highPass);
        for (int i = 0; i < 3; ++i)
        {
            SCOPED_TRACE (i);
            EXPECT_NEAR (shelf.feedforward.data[i], row.shelfB[i], row.tolerance);
            EXPECT_NEAR (shelf.feedback.data[i], row.shelfA[i], row.tolerance);
            EXPECT_NEAR (highPass.feedback.data[i], row.highPassA[i], row.tolerance);
            EXPECT_EQ (highPass.feedforward.data[i], (i == 1 ? -2.0f : 1.0f));
        }
    }
}

TEST (KFilter, FrequencyResponseIsTheBs1770Curve)
{
    // BS.1770-4 Figures 1 and 2 combined: the gain of the whole K-weighting at 48 kHz.
    struct Row
    {
        double frequencyHz;
        double gainDb;
        double toleranceDb;
    };
    const Row rows[] = {{20.0, -13.3, 0.1}, {100.0, -1.1, 0.1}, {997.0, 0.69, 0.02}, {10000.0, 4.0, 0.05}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.frequencyHz);
        EXPECT_NEAR (sineGainDb (48000.0f, row.frequencyHz), row.gainDb, row.toleranceDb);
    }
    // The other rates follow the same curve in the pass band.
    for (float rate : {44100.0f, 96000.0f})
    {
        SCOPED_TRACE (rate);
        EXPECT_NEAR (sineGainDb (rate, 997.0), 0.69, 0.03);
        EXPECT_NEAR (sineGainDb (rate, 10000.0), 4.0, 0.06);
    }
}

TEST (KFilter, OutputDoesNotDependOnBlockSizeOrInPlaceProcessing)
{
    // Block sizes 1, a prime and the largest.
    const auto in = multiTone (48000);
    KFilter whole ("whole");
    whole.prepare (filterParameters (48000.0f, 4096), true);
    const auto reference = run (whole, in, 4096);
    for (int blockSize : {1, 509, 4096})
    {
        SCOPED_TRACE (blockSize);
        KFilter filter ("split");
        filter.prepare (filterParameters (48000.0f, 4096), true);
        expectSameSignal (run (filter, in, blockSize), reference);
    }

    KFilter inPlace ("inPlace");
    inPlace.prepare (filterParameters (48000.0f, 4096), true);
    std::vector<float> samples (in);
    for (std::size_t start = 0; start < samples.size(); start += 4096)
    {
        const int n = static_cast<int> (std::min<std::size_t> (4096, samples.size() - start));
        Vector<float>::Section block (samples.data() + start, n);
        inPlace.process (block, block);
    }
    expectSameSignal (samples, reference);
}

TEST (KFilter, RefusesBlocksItCannotTake)
{
    KFilter filter ("limits");
    filter.prepare (filterParameters (48000.0f, 64), true);
    std::vector<float> a (70), b (70);
    struct Row
    {
        int inputSize, outputSize;
        std::vector<std::string> messages;
    };
    const Row rows[] = {
        {64, 64, {}},
        {1, 1, {}},
        {65, 65, {"input and output length must not be greater than maxInputBlockSize"}},
        {10, 12, {"input and output must have the same length"}},
        {66,
         65,
         {"input and output must have the same length",
          "input and output length must not be greater than maxInputBlockSize"}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.inputSize);
        Vector<float>::Section x (a.data(), row.inputSize), y (b.data(), row.outputSize);
        const auto result = filter.canProcess (x, y);
        EXPECT_EQ (result.isOk(), row.messages.empty());
        EXPECT_EQ (result.getMessages(), row.messages);
    }
    Vector<float>::Section x (a.data(), 65), y (b.data(), 65);
    EXPECT_THROW (filter.process (x, y), tenvar::AlgorithmExceptions::CannotProcess);

    EXPECT_EQ (filter.getInputSpecification().getMinimum().value(), 1);
    EXPECT_EQ (filter.getInputSpecification().getMaximum().value(), 64);
    EXPECT_EQ (filter.getMaxInputSpecification().getFixedNumElements(), 64);
}

TEST (KFilter, PrepareChecksItsParameters)
{
    struct Row
    {
        const char* name;
        tenvar::ParameterMap parameters;
        bool ok;
    };
    tenvar::ParameterMap missingRate;
    tenvar::setParameterValue (missingRate, KFilter::maxInputBlockSizeKey(), 64u);
    const Row rows[] = {
        {"valid", filterParameters (44100.0f, 64), true},
        {"zero rate", filterParameters (0.0f, 64), false},
        {"negative rate", filterParameters (-48000.0f, 64), false},
        {"zero block", filterParameters (48000.0f, 0), false},
        {"missing rate", missingRate, false},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        KFilter filter ("check");
        EXPECT_EQ (filter.canPrepare (row.parameters).isOk(), row.ok);
        if (row.ok)
            EXPECT_NO_THROW (filter.prepare (row.parameters, true));
        else
            EXPECT_THROW (filter.prepare (row.parameters, true), tenvar::AlgorithmExceptions::CannotPrepare);
    }
}

TEST (KFilter, ResetRestartsFromRestWithoutAllocating)
{
    const auto in = multiTone (48000);
    const std::vector<float> head (in.begin(), in.begin() + 2048);
    KFilter fresh ("fresh");
    fresh.prepare (filterParameters (48000.0f, 512), true);
    const auto fromRest = run (fresh, head, 512);

    KFilter filter ("reset");
    filter.prepare (filterParameters (48000.0f, 512), true);
    run (filter, std::vector<float> (in.begin() + 5000, in.end()), 512);
    std::vector<float> samples (512, 0.25f), out (512);
    Vector<float>::Section x (samples.data(), 512), y (out.data(), 512);
    {
        testsupport::AllocationGuard guard;
        filter.process (x, y);
        filter.reset();
        EXPECT_EQ (guard.count(), 0u);
    }
    expectSameSignal (run (filter, head, 512), fromRest);
}
