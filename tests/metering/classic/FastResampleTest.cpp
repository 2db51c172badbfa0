#include "metering/classic/FastResample.h"
#include "support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
/** Streams one channel through the interpolator in blocks of blockSize. */
std::vector<float> oversample (CFastResample& resampler, const std::vector<float>& in, int blockSize, float step)
{
    std::vector<float> out;
    std::vector<float> block (static_cast<std::size_t> (static_cast<float> (blockSize) / step) + 2);
    for (std::size_t start = 0; start < in.size(); start += static_cast<std::size_t> (blockSize))
    {
        const int count = static_cast<int> (std::min (in.size() - start, static_cast<std::size_t> (blockSize)));
        const float* channel = in.data() + start;
        float* o = block.data();
        const int produced = resampler.process (&channel, count, &o, step);
        EXPECT_LE (produced, static_cast<int> (static_cast<float> (count) / step) + 1);
        out.insert (out.end(), block.begin(), block.begin() + produced);
    }
    return out;
}
} // namespace

TEST (FastResample, CatmullRomReproducesARampDelayedByTwoSamples)
{
    std::vector<float> ramp (64);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float> (i);
    for (int blockSize : {1, 7, 64})
    {
        SCOPED_TRACE (blockSize);
        CFastResample resampler (1, 64, 1);
        ASSERT_EQ (resampler.init(), 0);
        const auto out = oversample (resampler, ramp, blockSize, 0.25f);
        ASSERT_EQ (out.size(), 4 * ramp.size());
        // Output j lies at input position j / 4 - 2; from there on the ramp is exact.
        for (std::size_t j = 12; j < out.size(); ++j)
            ASSERT_EQ (out[j], static_cast<float> (j) / 4.0f - 2.0f) << j;
    }
}

TEST (FastResample, PlainCubicPassesThroughTheSamples)
{
    // At whole positions both forms return the input itself, two samples late. Between them
    // Catmull-Rom follows a smooth signal to third order; the plain cubic form is not exact even on
    // a straight line (it bends by up to a tenth of a step), so it only stays close.
    std::vector<float> signal (200);
    for (std::size_t i = 0; i < signal.size(); ++i)
        signal[i] = static_cast<float> (std::sin (0.05 * static_cast<double> (i)));
    for (int mode : {0, 1})
    {
        SCOPED_TRACE (mode);
        const double tolerance = mode == 1 ? 1e-4 : 0.006;
        CFastResample resampler (1, 50, mode);
        ASSERT_EQ (resampler.init(), 0);
        const auto out = oversample (resampler, signal, 50, 0.25f);
        for (std::size_t j = 12; j < out.size(); ++j)
        {
            const double position = static_cast<double> (j) / 4.0 - 2.0;
            if (j % 4 == 0)
                ASSERT_EQ (out[j], signal[static_cast<std::size_t> (position)]) << j;
            else
                ASSERT_NEAR (out[j], std::sin (0.05 * position), tolerance) << j;
        }
    }
}

TEST (FastResample, NonIntegerStepsKeepTheirPositionAcrossBlocks)
{
    // 4.13 outputs per input sample, as the fast true-peak meter uses: the stream does not depend
    // on the block length, and every channel gets the same count.
    const float step = 1.0f / 4.13f;
    std::vector<float> signal (997);
    for (std::size_t i = 0; i < signal.size(); ++i)
        signal[i] = static_cast<float> (std::sin (0.3 * static_cast<double> (i)));
    CFastResample whole (1, 997, 1);
    ASSERT_EQ (whole.init(), 0);
    const auto reference = oversample (whole, signal, 997, step);
    EXPECT_NEAR (static_cast<double> (reference.size()), 997 * 4.13, 1.0);
    CFastResample chunked (1, 61, 1);
    ASSERT_EQ (chunked.init(), 0);
    const auto split = oversample (chunked, signal, 61, step);
    ASSERT_EQ (split.size(), reference.size());
    for (std::size_t j = 0; j < split.size(); ++j)
        ASSERT_NEAR (split[j], reference[j], 1e-5f) << j;

    // Two channels, no allocation while processing.
    CFastResample stereo (2, 64, 1);
    ASSERT_EQ (stereo.init(), 0);
    std::vector<float> left (64, 0.5f), right (64, -0.25f), outLeft (300), outRight (300);
    const float* in[2] = {left.data(), right.data()};
    float* out[2] = {outLeft.data(), outRight.data()};
    testsupport::AllocationGuard guard;
    const int produced = stereo.process (in, 64, out, step);
    EXPECT_EQ (guard.count(), 0u);
    EXPECT_GT (produced, 260);
    EXPECT_EQ (outLeft[static_cast<std::size_t> (produced - 1)], 0.5f);
    EXPECT_EQ (outRight[static_cast<std::size_t> (produced - 1)], -0.25f);
}

TEST (FastResample, RefusesCallsThatCouldNotEnd)
{
    CFastResample resampler (1, 16, 1);
    std::vector<float> in (32, 1.0f), out (200);
    const float* channel = in.data();
    float* o = out.data();
    EXPECT_EQ (resampler.process (&channel, 16, &o, 0.25f), 0) << "before init";
    ASSERT_EQ (resampler.init(), 0);
    EXPECT_EQ (resampler.process (&channel, 17, &o, 0.25f), 0) << "block above the maximum";
    EXPECT_EQ (resampler.process (&channel, 16, &o, 0.0f), 0) << "a zero step never advances";
    EXPECT_EQ (resampler.process (&channel, 16, &o, -1.0f), 0);
    EXPECT_EQ (resampler.process (&channel, 16, &o, std::nanf ("")), 0);
    EXPECT_EQ (resampler.process (&channel, 16, &o, 0.25f), 64);
}
