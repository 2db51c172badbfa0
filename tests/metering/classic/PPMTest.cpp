#include "metering/classic/PPM.h"
#include "support/AllocationGuard.h"
#include "support/Signals.h"

#include "ClassicMeterRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace ppmtest
{

using namespace tnvMetering;
using testsupport::ClassicMeter;
using testsupport::samples;

namespace
{
/** The highest reading (dB) of a meter fed `signal`, on a fresh meter of the factory. */
float highestReadingDb (int rate, int type, const std::vector<float>& signal)
{
    ClassicMeter meter (rate, 1, type);
    const auto out = testsupport::runMono (*meter.meter, signal, 4096);
    return testsupport::maxOf (out);
}
} // namespace

TEST (PeakProgrammeMeter, CalibratedTypesReadAFullScale1kHzSineAsZeroDb)
{
    // The reading of a steady 1 kHz sine of amplitude A is A (20 log10 A in dB) at every rate,
    // in both buffer forms and for any block length.
    struct Row
    {
        int type, rate, blockSize;
        double levelDb;
        bool isInterleaved;
    };
    const Row rows[] = {
        {1, 48000, 4096, 0.0, false},  {1, 44100, 509, 0.0, true},    {1, 96000, 1, 0.0, false},
        {2, 48000, 4096, 0.0, true},   {2, 44100, 1, 0.0, false},     {2, 96000, 509, 0.0, false},
        {1, 48000, 509, -20.0, false}, {2, 48000, 4096, -40.0, true}, {1, 32000, 4096, -6.0, false},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << "type " << row.type << " rate " << row.rate << " block " << row.blockSize
                                         << " level " << row.levelDb);
        ClassicMeter meter (row.rate, row.isInterleaved ? 2 : 1, row.type);
        ASSERT_EQ (meter.result, 0);
        const auto sine = testsupport::sine (1000.0, row.rate, testsupport::dbToGain (row.levelDb), row.rate);
        const auto out = row.isInterleaved ? testsupport::runInterleaved (*meter.meter, 2, sine, row.blockSize, 1)
                                           : testsupport::runMono (*meter.meter, sine, row.blockSize);
        const float steady = testsupport::maxOf (out, static_cast<std::size_t> (row.rate / 2));
        EXPECT_NEAR (steady, row.levelDb, 0.01);
    }
}

TEST (PeakProgrammeMeter, ToneBurstsReadAsIec60268_10Requires)
{
    // IEC 60268-10: the integration time is the duration of a 5 kHz burst that reads 2 dB below
    // the steady tone (5 ms for Type I, 10 ms for the 10 ms meter); Type I reads a 10 ms burst
    // 1 dB low. Tolerances +-0.5 dB.
    struct Row
    {
        int type;
        double burstMs, expectedDb, toleranceDb;
    };
    const Row rows[] = {
        {1, 5.0, -2.0, 0.5},
        {1, 10.0, -1.0, 0.5},
        {2, 10.0, -2.0, 0.5},
        {1, 200.0, 0.0, 0.1},
    };
    for (int rate : {44100, 48000, 96000})
    {
        for (const auto& row : rows)
        {
            SCOPED_TRACE (testing::Message() << "type " << row.type << " rate " << rate << " burst " << row.burstMs);
            const auto steady = testsupport::sine (5000.0, rate, 1.0, samples (0.5, rate));
            auto burst = testsupport::sine (5000.0, rate, 1.0, samples (row.burstMs / 1000.0, rate));
            burst.resize (burst.size() + static_cast<std::size_t> (samples (0.1, rate)), 0.0f);
            const float reference = highestReadingDb (rate, row.type, steady);
            EXPECT_NEAR (highestReadingDb (rate, row.type, burst) - reference, row.expectedDb, row.toleranceDb);
        }
    }
}

TEST (PeakProgrammeMeter, CalibratedTypesFallAtTheirReturnRate)
{
    // Type 1: 24 dB in 2.4 s, i.e. 20 dB in 2.0 s (IEC 60268-10 Type I). Type 2: 24 dB in 2.8 s
    // (IEC 60268-10 Type II). Measured from the end of a steady full-scale tone.
    struct Row
    {
        int type, rate;
        double fallDb, expectedSeconds;
    };
    const Row rows[] = {
        {1, 48000, 20.0, 2.0},
        {1, 44100, 24.0, 2.4},
        {2, 48000, 24.0, 2.8},
        {2, 96000, 24.0, 2.8},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << "type " << row.type << " rate " << row.rate);
        ClassicMeter meter (row.rate, 1, row.type);
        auto signal = testsupport::sine (1000.0, row.rate, 1.0, samples (0.5, row.rate));
        const std::size_t toneEnd = signal.size();
        signal.resize (toneEnd + static_cast<std::size_t> (samples (3.5, row.rate)), 0.0f);
        const auto out = testsupport::runMono (*meter.meter, signal, 4096);
        const float start = out[toneEnd - 1];
        const auto fallen = testsupport::firstAtOrBelow (out, start - static_cast<float> (row.fallDb), toneEnd);
        EXPECT_NEAR (static_cast<double> (fallen - toneEnd) / row.rate, row.expectedSeconds, 0.01);
    }
}

TEST (PeakProgrammeMeter, PlainPeakFollowerRisesIn10msAndFallsIn1500ms)
{
    // Type 0: 10 ms attack and 1500 ms release, both as 10 % to 90 % times of the exponential law.
    for (int rate : {44100, 48000, 96000})
    {
        SCOPED_TRACE (rate);
        ClassicMeter meter (rate, 1, CMeteringIf::typePeak);
        meter->setOutputInDb (false);
        meter->setAddNoise (false);
        std::vector<float> signal (static_cast<std::size_t> (samples (0.2, rate)), 1.0f);
        const std::size_t stepEnd = signal.size();
        signal.resize (stepEnd + static_cast<std::size_t> (samples (3.0, rate)), 0.0f);
        const auto out = testsupport::runMono (*meter.meter, signal, 509);

        const float settled = out[stepEnd - 1];
        EXPECT_GT (settled, 0.99f);
        const auto rise10 = testsupport::firstAtOrAbove (out, 0.1f * settled);
        const auto rise90 = testsupport::firstAtOrAbove (out, 0.9f * settled);
        EXPECT_NEAR (static_cast<double> (rise90 - rise10) / rate, 0.010, 0.0002);

        const auto fall90 = testsupport::firstAtOrBelow (out, 0.9f * settled, stepEnd);
        const auto fall10 = testsupport::firstAtOrBelow (out, 0.1f * settled, stepEnd);
        // The release coefficient (about 3e-5 per sample) is held in float: up to 1 % off at 96 kHz.
        EXPECT_NEAR (static_cast<double> (fall10 - fall90) / rate, 1.5, 0.015);
        // In silence the state decays by a constant factor per sample.
        const double ratio = static_cast<double> (out[fall10 + 1]) / static_cast<double> (out[fall10]);
        EXPECT_NEAR (ratio, std::exp (-2.2 / (rate * 1.5)), 1e-7);
    }
}

TEST (PeakProgrammeMeter, FactorySetsTheDocumentedTimeConstants)
{
    struct Row
    {
        int type;
        float attackMs, releaseMs;
    };
    const Row rows[] = {{0, 10.0f, 1500.0f}, {1, 5.0f, 2400.0f}, {2, 10.0f, 2800.0f}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.type);
        ClassicMeter meter (48000, 2, row.type);
        ASSERT_EQ (meter.result, 0);
        EXPECT_EQ (meter->getParam (0), row.attackMs);
        EXPECT_EQ (meter->getParam (1), row.releaseMs);
    }
    ClassicMeter nordic (48000, 1, 1);
    const auto* ppm = dynamic_cast<const CPPM*> (nordic.meter);
    ASSERT_NE (ppm, nullptr);
    EXPECT_NEAR (ppm->getAttackCoefficient(), 1.0 - std::exp (-3951.0 / (48000.0 * 5.0)), 1e-7);
    EXPECT_NEAR (ppm->getReleaseCoefficient(), std::pow (0.063095726, 1.0 / 115200.0), 1e-7);
}

TEST (PeakProgrammeMeter, ResetKeepsTheCalibrationAndRefusedTimesChangeNothing)
{
    ClassicMeter meter (48000, 1, CMeteringIf::typePpmNordic);
    const auto sine = testsupport::sine (1000.0, 48000, 1.0, 24000);
    testsupport::runMono (*meter.meter, sine, 4096);

    // A refused time keeps the coefficients, the running state and the calibration.
    const auto* ppm = dynamic_cast<const CPPM*> (meter.meter);
    const float gainBefore = ppm->getGain();
    EXPECT_EQ (meter->setParam (0, -1.0f), 5000003);
    EXPECT_EQ (meter->setParam (2, 10.0f), 5000003);
    EXPECT_EQ (meter->getParam (0), 5.0f);
    EXPECT_EQ (ppm->getGain(), gainBefore);
    const auto continued = testsupport::runMono (*meter.meter, {0.0f}, 1);
    EXPECT_NEAR (continued[0], 0.0f, 0.01f) << "the state must survive a refused setParam";

    // A full reset clears the state and the maximum hold, but the scale stays calibrated.
    EXPECT_EQ (meter->reset (false), 0);
    float hold = 0.0f;
    meter->getLevels (1, &hold);
    EXPECT_EQ (hold, -1e20f);
    const auto out = testsupport::runMono (*meter.meter, sine, 4096);
    EXPECT_NEAR (testsupport::maxOf (out, 12000), 0.0f, 0.01f);
    EXPECT_LT (out[0], -20.0f) << "the state restarts from rest";
}

TEST (PeakProgrammeMeter, ProcessingNeverAllocatesAndAnySplitGivesTheSameReading)
{
    const int rate = 48000;
    auto signal = testsupport::sine (5000.0, rate, 0.5, samples (0.05, rate));
    signal.resize (static_cast<std::size_t> (samples (0.3, rate)), 0.0f);
    for (int type : {0, 1, 2})
    {
        SCOPED_TRACE (type);
        std::vector<float> holds;
        for (int blockSize : {1, 509, 16384})
        {
            ClassicMeter meter (rate, 2, type);
            meter->setAddNoise (false);
            std::vector<float> in (signal.size() * 2), out (signal.size() * 2);
            for (std::size_t f = 0; f < signal.size(); ++f)
                in[2 * f] = in[2 * f + 1] = signal[f];
            {
                testsupport::AllocationGuard guard;
                for (std::size_t start = 0; start < signal.size(); start += static_cast<std::size_t> (blockSize))
                {
                    const auto count = std::min (signal.size() - start, static_cast<std::size_t> (blockSize));
                    meter->processInterleaved (in.data() + 2 * start, out.data() + 2 * start, static_cast<int> (count));
                }
                EXPECT_EQ (guard.count(), 0u);
            }
            float hold[2] = {};
            meter->getLevels (1, hold);
            EXPECT_EQ (hold[0], hold[1]);
            holds.push_back (hold[0]);
        }
        EXPECT_NEAR (holds[0], holds[1], 1e-5);
        EXPECT_NEAR (holds[0], holds[2], 1e-5);
    }
}
} // namespace ppmtest
