#include "metering/classic/VU.h"
#include "support/AllocationGuard.h"
#include "support/Signals.h"

#include "ClassicMeterRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace vutest
{

using namespace tnvMetering;
using testsupport::ClassicMeter;
using testsupport::samples;

TEST (VolumeUnitMeter, StepResponseMeetsIec60268_17)
{
    // IEC 60268-17: a 1 kHz tone switched on at the reference level brings the needle to 99 % of
    // its steady deflection in 300 ms +-10 %, with an overshoot of at least 1 % and at most 1.5 %.
    struct Row
    {
        int rate, blockSize;
        bool isInterleaved;
    };
    const Row rows[] = {{48000, 4096, false}, {44100, 1, false}, {96000, 509, true}, {32000, 4096, true}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << "rate " << row.rate << " block " << row.blockSize);
        ClassicMeter meter (row.rate, row.isInterleaved ? 2 : 1, CMeteringIf::typeVu);
        ASSERT_EQ (meter.result, 0);
        meter->setOutputInDb (false);
        const auto tone = testsupport::sine (1000.0, row.rate, 1.0, samples (3.0, row.rate));
        const auto out = row.isInterleaved ? testsupport::runInterleaved (*meter.meter, 2, tone, row.blockSize, 1)
                                           : testsupport::runMono (*meter.meter, tone, row.blockSize);
        const double steady = static_cast<double> (out.back());
        double meanAbs = 0.0;
        for (int i = 0; i < row.rate; ++i)
            meanAbs += std::abs (static_cast<double> (tone[static_cast<std::size_t> (i)])) / row.rate;
        EXPECT_NEAR (steady, meanAbs, 1e-4) << "the needle settles on the rectified mean";
        const auto reach99 = testsupport::firstAtOrAbove (out, static_cast<float> (0.99 * steady));
        const double seconds = static_cast<double> (reach99) / row.rate;
        EXPECT_GE (seconds, 0.270);
        EXPECT_LE (seconds, 0.330);
        EXPECT_NEAR (seconds, 0.302, 0.005);
        const double overshoot = static_cast<double> (testsupport::maxOf (out)) / steady - 1.0;
        EXPECT_GE (overshoot, 0.010);
        EXPECT_LE (overshoot, 0.015);
    }
}

TEST (VolumeUnitMeter, NeverReadsBelowZeroWhenTheToneStops)
{
    // After a tone the second-order needle would swing below rest; the reading stops at 0.
    const int rate = 48000;
    ClassicMeter meter (rate, 1, CMeteringIf::typeVu);
    meter->setOutputInDb (false);
    meter->setAddNoise (false);
    auto signal = testsupport::sine (1000.0, rate, 1.0, samples (1.0, rate));
    const std::size_t toneEnd = signal.size();
    signal.resize (toneEnd + static_cast<std::size_t> (samples (2.0, rate)), 0.0f);
    const auto out = testsupport::runMono (*meter.meter, signal, 4096);
    float lowest = 1.0f;
    for (std::size_t i = toneEnd; i < out.size(); ++i)
        lowest = std::min (lowest, out[i]);
    EXPECT_EQ (lowest, 0.0f) << "the swing below rest is cut at 0";
}

TEST (VolumeUnitMeter, OtherIntegrationTimesUseTheOnePoleLaw)
{
    // With 299 ms the reading is the base one-pole: a DC step rises from 10 % to 90 % in 299 ms.
    const int rate = 48000;
    ClassicMeter meter (rate, 1, CMeteringIf::typeVu);
    meter->setOutputInDb (false);
    meter->setAddNoise (false);
    ASSERT_EQ (meter->setParam (0, 299.0f), 0);
    const std::vector<float> step (static_cast<std::size_t> (samples (2.0, rate)), 1.0f);
    const auto out = testsupport::runMono (*meter.meter, step, 509);
    const auto rise10 = testsupport::firstAtOrAbove (out, 0.1f);
    const auto rise90 = testsupport::firstAtOrAbove (out, 0.9f);
    EXPECT_NEAR (static_cast<double> (rise90 - rise10) / rate, 0.299, 0.002);
    EXPECT_GT (out.back(), 0.999f);
}

TEST (VolumeUnitMeter, LowPassHasUnitDcGainAndResetClearsItsMemory)
{
    for (int rate : {44100, 48000, 192000})
    {
        SCOPED_TRACE (rate);
        CVU vu (rate, 2);
        float b[3];
        double f[2];
        vu.getCoefficients (b, f);
        const double dcGain = (static_cast<double> (b[0]) + static_cast<double> (b[1]) + static_cast<double> (b[2])) /
                              (1.0 - f[0] - f[1]);
        EXPECT_NEAR (dcGain, 1.0, 1e-3);
    }

    const int rate = 48000;
    ClassicMeter meter (rate, 1, CMeteringIf::typeVu);
    meter->setOutputInDb (false);
    meter->setAddNoise (false);
    const auto tone = testsupport::sine (1000.0, rate, 1.0, rate);
    testsupport::runMono (*meter.meter, tone, 4096);
    meter->reset (true);
    EXPECT_GT (testsupport::runMono (*meter.meter, {0.0f}, 1)[0], 0.5f) << "reset (true) keeps the needle";
    meter->reset (false);
    EXPECT_EQ (testsupport::runMono (*meter.meter, {0.0f}, 1)[0], 0.0f) << "reset (false) returns it to rest";

    std::vector<float> out (tone.size());
    const float* in = tone.data();
    float* o = out.data();
    testsupport::AllocationGuard guard;
    meter->processNonInterleaved (&in, &o, static_cast<int> (tone.size()));
    meter->reset (false);
    EXPECT_EQ (guard.count(), 0u);
}
} // namespace vutest
