#include "metering/classic/FastTruePeakDetector.h"
#include "framework/vector/MathConstants.h"
#include "support/AllocationGuard.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using tenvar::MathConstants;

namespace
{
constexpr float hint = 4.13f;
} // namespace

TEST (FastTruePeakDetector, RefusesBadSettingsAndThenReadsNothing)
{
    struct Row
    {
        const char* name;
        int channels, maxBlock;
        float rate, oversampledRate;
        int expected;
    };
    const Row rows[] = {
        {"rate 0", 1, 64, 0.0f, 100.0f, 5000004},
        {"oversampled rate 0", 1, 64, 48000.0f, 0.0f, 5000004},
        {"no channels", 0, 64, 48000.0f, 198240.0f, 5000005},
        {"block 0", 1, 0, 48000.0f, 198240.0f, 5000003},
        {"fine", 2, 64, 48000.0f, 198240.0f, 0},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        CFastTruePeakDetector detector;
        EXPECT_EQ (detector.init (row.channels, row.maxBlock, row.rate, row.oversampledRate), row.expected);
        EXPECT_EQ (detector.isReady(), row.expected == 0);
        std::vector<float> left (32, 0.9f), right (32, 0.9f);
        const float* in[2] = {left.data(), right.data()};
        detector.process (in, 32, nullptr);
        if (row.expected == 0)
            EXPECT_GE (detector.getPeak (0), 0.9f);
        else
            EXPECT_EQ (detector.getPeak (0), 0.0f);
        EXPECT_EQ (detector.getPeak (5), 0.0f);
    }
}

TEST (FastTruePeakDetector, FindsPeaksBetweenSamples)
{
    // Rows: frequency as a fraction of the rate, phase, and what Catmull-Rom interpolation at
    // 4.13 points per sample must read for a unit sine. Well-sampled tones read their true peak;
    // at a quarter of the rate with samples at +-45 degrees (sample peak 0.7071) the cubic
    // through 0.7071, 0.7071 with tangents +-0.7071 peaks at 1.25 * 0.7071 = 0.884 midway.
    struct Row
    {
        double cyclesPerSample, phase;
        float expected, tolerance;
    };
    const Row rows[] = {
        {1000.0 / 48000.0, 0.3, 1.0f, 0.002f},
        {997.0 / 44100.0, 1.1, 1.0f, 0.002f},
        {0.25, MathConstants<double>::pi / 4.0, 0.884f, 0.01f},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.cyclesPerSample);
        CFastTruePeakDetector detector;
        ASSERT_EQ (detector.init (1, 4800, 48000.0f, 48000.0f * hint), 0);
        std::vector<float> x (4800);
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] = static_cast<float> (
                std::sin (2.0 * MathConstants<double>::pi * row.cyclesPerSample * static_cast<double> (i) + row.phase));
        const float* in = x.data();
        detector.process (&in, 4800, nullptr);
        const float samplePeak = *std::max_element (x.begin(), x.end());
        EXPECT_NEAR (detector.getPeak (0), row.expected, row.tolerance);
        EXPECT_GE (detector.getPeak (0), samplePeak - 1e-6f);
    }
}

TEST (FastTruePeakDetector, PerSampleOutputInPlaceAndSplitBlocks)
{
    // The onset from silence overshoots (the cubic through 0, 0, c, c rises above c); once the
    // interpolator holds the level, a DC of 0.5 reads exactly 0.5, sample by sample, with the
    // output written over the input and a block ten times the prepared maximum.
    CFastTruePeakDetector detector;
    ASSERT_EQ (detector.init (2, 100, 48000.0f, 48000.0f * hint), 0);
    std::vector<float> left (1000, 0.5f), right (1000, -0.25f);
    float* channels[2] = {left.data(), right.data()};
    detector.process (channels, 10, nullptr);
    EXPECT_GT (detector.getPeak (0), 0.5f);
    testsupport::AllocationGuard guard;
    detector.process (channels, 1000, channels);
    EXPECT_EQ (guard.count(), 0u);
    EXPECT_EQ (detector.getPeak (0), 0.5f);
    EXPECT_EQ (detector.getPeak (1), 0.25f);
    for (std::size_t i = 0; i < left.size(); ++i)
    {
        ASSERT_EQ (left[i], 0.5f) << i;
        ASSERT_EQ (right[i], 0.25f) << i;
    }
}
