#include "framework/vector/VectorOperations.h"
#include "metering/classic/LeqMeters.h"
#include "support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <vector>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace meteringtest
{

using namespace tnvMetering;

namespace
{
struct MeterHandle
{
    MeterHandle (int rate, int channels, int type)
    {
        result = CMeteringIf::CreateInstance (&meter, rate, channels, type);
    }
    ~MeterHandle() { CMeteringIf::DestroyInstance (&meter); }
    CMeteringIf* meter = nullptr;
    int result = -1;
};
} // namespace

TEST (ClassicMeterFactory, RefusesUnknownTypesAndLeavesTheOutputNull)
{
    for (int type : {9, 100, -1})
    {
        SCOPED_TRACE (type);
        CMeteringIf* meter = reinterpret_cast<CMeteringIf*> (0x1);
        EXPECT_EQ (CMeteringIf::CreateInstance (&meter, 48000, 2, type), 5000003);
        EXPECT_EQ (meter, nullptr);
    }
}

TEST (ClassicMeterFactory, BuildsTheWeightingMetersAndDestroysThemOnce)
{
    for (int type : {CMeteringIf::typeLeqA, CMeteringIf::typeLeq1770})
    {
        SCOPED_TRACE (type);
        CMeteringIf* meter = nullptr;
        ASSERT_EQ (CMeteringIf::CreateInstance (&meter, 48000, 2, type), 0);
        ASSERT_NE (meter, nullptr);
        EXPECT_EQ (meter->getParam (0), 300.0f);
        EXPECT_EQ (meter->getParam (1), 0.0f);
        EXPECT_EQ (CMeteringIf::DestroyInstance (&meter), 0);
        EXPECT_EQ (meter, nullptr);
        EXPECT_EQ (CMeteringIf::DestroyInstance (&meter), 5000003);
    }
}

TEST (ClassicMeterFactory, ReportsAnExhaustedHeapAs1000001)
{
    const auto previous = tenvar::allocHook;
    tenvar::allocHook = [] (std::size_t, std::size_t) -> void* { return nullptr; };
    CMeteringIf* meter = nullptr;
    const int result = CMeteringIf::CreateInstance (&meter, 48000, 2, CMeteringIf::typeLeq1770);
    tenvar::allocHook = previous;
    EXPECT_EQ (result, 1000001);
    EXPECT_EQ (meter, nullptr);
}

namespace
{
/** The base meter with a chosen type, to reach the setParam laws of every type. */
class PlainMeter : public CMetering
{
public:
    PlainMeter (int rate, int channels, int meterType) : CMetering (rate, channels, meterType) {}
    float attack() const { return attackCoefficient; }
    float release() const { return releaseCoefficient; }
};
} // namespace

TEST (ClassicMeterSetParam, TimeConstantLaws)
{
    const double fs = 48000.0;
    struct Row
    {
        int type;
        int index;
        float valueMs;
        int result;
        double expectedAttack;  // NaN: not checked
        double expectedRelease; // NaN: not checked
    };
    const double unchecked = std::nan ("");
    const Row rows[] = {
        {6, 0, 0.005f, 0, 1.0, unchecked},                                  // below 0.01 ms: no smoothing
        {6, 0, 300.0f, 0, 1.0 - std::exp (-2.2 / (fs * 0.3)), unchecked},   // 10-90 % rise law
        {1, 0, 5.0f, 0, 1.0 - std::exp (-3.951 / (fs * 0.005)), unchecked}, // PPM integration law
        {2, 0, 10.0f, 0, 1.0 - std::exp (-3.951 / (fs * 0.010)), unchecked},
        {1, 1, 2400.0f, 0, unchecked, std::pow (0.063095726, 1.0 / 115200.0)}, // 24 dB in 2.4 s
        {0, 1, 20.0f, 0, unchecked, 1.0 - std::exp (-2.2 / (fs * 0.020))},     // peak: attack law
        {8, 1, 0.0f, 0, unchecked, 1.0},
        {3, 1, 300.0f, 0, unchecked, 0.0}, // RMS stores 0
        {6, 0, -1.0f, 5000003, unchecked, unchecked},
        {6, 2, 10.0f, 5000003, unchecked, unchecked},
        {6, -1, 10.0f, 5000003, unchecked, unchecked},
    };
    for (std::size_t r = 0; r < std::size (rows); ++r)
    {
        SCOPED_TRACE (r);
        const auto& row = rows[r];
        PlainMeter meter (48000, 1, row.type);
        EXPECT_EQ (meter.setParam (row.index, row.valueMs), row.result);
        if (! std::isnan (row.expectedAttack))
        {
            EXPECT_NEAR (meter.attack(), row.expectedAttack, 1e-6 * std::max (1.0, row.expectedAttack));
        }
        if (! std::isnan (row.expectedRelease))
        {
            EXPECT_NEAR (meter.release(), row.expectedRelease, 1e-7);
        }
    }
}

TEST (ClassicMeterSetParam, RefusedValueKeepsThePreviousTime)
{
    PlainMeter meter (48000, 1, 6);
    ASSERT_EQ (meter.setParam (0, 300.0f), 0);
    const float coefficient = meter.attack();
    EXPECT_EQ (meter.setParam (0, -1.0f), 5000003);
    EXPECT_EQ (meter.getParam (0), 300.0f);
    EXPECT_EQ (meter.attack(), coefficient);
}

TEST (ClassicMeterLevels, MaximumHoldStartsBelowEveryLevelAndResetKeepsState)
{
    PlainMeter meter (48000, 2, 0);
    meter.setAddNoise (false);
    float levels[2];
    for (bool inDb : {true, false})
    {
        meter.setOutputInDb (inDb);
        meter.getLevels (1, levels);
        EXPECT_EQ (levels[0], -1e20f);
        EXPECT_EQ (levels[1], -1e20f);
    }

    // Peak meter without smoothing: the rectified block maximum, in dB.
    meter.setOutputInDb (true);
    meter.setParam (0, 0.0f);
    const float interleaved[6] = {0.5f, -0.25f, -1.0f, 0.125f, 0.0f, 0.0f};
    float out[6];
    ASSERT_EQ (meter.processInterleaved (interleaved, out, 3), 0);
    meter.getLevels (0, levels);
    EXPECT_NEAR (levels[0], 0.0f, 1e-5f);
    EXPECT_NEAR (levels[1], -12.0412f, 1e-3f);

    meter.reset (true);
    meter.getLevels (1, levels);
    EXPECT_EQ (levels[0], -1e20f);
    meter.getLevels (0, levels);
    EXPECT_NEAR (levels[0], 0.0f, 1e-5f); // the last block's levels stay
}

TEST (ClassicMeterLevels, ProcessingNeverAllocates)
{
    MeterHandle handle (48000, 2, CMeteringIf::typeLeq1770);
    ASSERT_EQ (handle.result, 0);
    std::vector<float> left (512, 0.5f), right (512, -0.5f), outLeft (512), outRight (512);
    const float* in[2] = {left.data(), right.data()};
    float* out[2] = {outLeft.data(), outRight.data()};

    testsupport::AllocationGuard guard;
    handle.meter->processNonInterleaved (in, out, 512);
    handle.meter->prefilterNonInterleaved (in, out, 512);
    handle.meter->reset (false);
    EXPECT_EQ (guard.count(), 0u);
}
} // namespace meteringtest
