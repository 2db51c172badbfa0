#include "metering/classic/RMS.h"
#include "support/AllocationGuard.h"
#include "support/Signals.h"

#include "ClassicMeterRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace rmstest
{

using namespace tnvMetering;
using testsupport::ClassicMeter;
using testsupport::samples;

TEST (RmsMeter, ReadsTheRmsOfASineOnceSettled)
{
    // A sine of amplitude A has an RMS of A / sqrt 2: 0.7071 (-3.01 dB) for a unit sine.
    struct Row
    {
        int rate, blockSize;
        double amplitude;
        bool isInterleaved, isInDb;
    };
    const Row rows[] = {
        {48000, 4096, 1.0, false, false}, {44100, 1, 1.0, true, false},   {96000, 509, 1.0, false, false},
        {48000, 509, 1.0, false, true},   {48000, 4096, 0.1, true, true}, {44100, 4096, 0.1, false, false},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << "rate " << row.rate << " block " << row.blockSize << " amplitude "
                                         << row.amplitude << " dB " << row.isInDb);
        ClassicMeter meter (row.rate, row.isInterleaved ? 2 : 1, CMeteringIf::typeRms);
        ASSERT_EQ (meter.result, 0);
        meter->setOutputInDb (row.isInDb);
        const auto tone = testsupport::sine (997.0, row.rate, row.amplitude, samples (2.5, row.rate));
        const auto out = row.isInterleaved ? testsupport::runInterleaved (*meter.meter, 2, tone, row.blockSize, 1)
                                           : testsupport::runMono (*meter.meter, tone, row.blockSize);
        const double rms = row.amplitude / std::sqrt (2.0);
        const double expected = row.isInDb ? 20.0 * std::log10 (rms) : rms;
        const double tolerance = row.isInDb ? 0.01 : 0.001 * rms;
        for (std::size_t i = static_cast<std::size_t> (samples (2.0, row.rate)); i < out.size(); i += 97)
            ASSERT_NEAR (out[i], expected, tolerance) << i;
    }
}

TEST (RmsMeter, MeanSquareRisesFrom10To90PercentIn300ms)
{
    for (int rate : {44100, 48000, 96000})
    {
        SCOPED_TRACE (rate);
        ClassicMeter meter (rate, 1, CMeteringIf::typeRms);
        meter->setOutputInDb (false);
        meter->setAddNoise (false);
        const std::vector<float> step (static_cast<std::size_t> (samples (2.0, rate)), 1.0f);
        const auto out = testsupport::runMono (*meter.meter, step, 509);
        // The reading is the RMS; its square is the averaged mean square.
        const auto rise10 = testsupport::firstAtOrAbove (out, std::sqrt (0.1f));
        const auto rise90 = testsupport::firstAtOrAbove (out, std::sqrt (0.9f));
        EXPECT_NEAR (static_cast<double> (rise90 - rise10) / rate, 0.300, 0.002);
    }
}

TEST (RmsMeter, IgnoresTheGainAndKeepsSilenceFinite)
{
    ClassicMeter meter (48000, 1, CMeteringIf::typeRms);
    auto* rms = dynamic_cast<CRMS*> (meter.meter);
    ASSERT_NE (rms, nullptr);
    rms->setGain (4.0f);
    meter->setAddNoise (false);
    const auto tone = testsupport::sine (1000.0, 48000, 1.0, 96000);
    const auto out = testsupport::runMono (*meter.meter, tone, 4096);
    EXPECT_NEAR (out.back(), -3.0103f, 0.01f);

    meter->reset (false);
    const std::vector<float> silence (4800, 0.0f);
    std::vector<float> quiet (silence.size());
    const float* in = silence.data();
    float* o = quiet.data();
    testsupport::AllocationGuard guard;
    meter->processNonInterleaved (&in, &o, static_cast<int> (silence.size()));
    EXPECT_EQ (guard.count(), 0u);
    EXPECT_NEAR (quiet.back(), -340.0f, 0.1f) << "10 log10 (0 + 1e-34)";
}
} // namespace rmstest
