#include "metering/classic/MovingWindowIntegrator.h"

#include <gtest/gtest.h>

#include <vector>

using tnvMetering::CMovingWindowIntegrator;

namespace
{
void push (CMovingWindowIntegrator& integrator, const std::vector<float>& values)
{
    const float* channels[1] = {values.data()};
    integrator.process (channels, static_cast<int> (values.size()));
}
} // namespace

TEST (MovingWindowIntegrator, MeansOverTheHeldValuesByMode)
{
    struct Row
    {
        int mode;
        int window;
        std::vector<std::vector<float>> pushes;
        float expected;
        int held;
    };
    const Row rows[] = {
        {1, 4, {{1.0f, 1.0f, 1.0f}}, 1.0f, 3},                // partial window: mean over 3
        {1, 4, {{1.0f, 1.0f}, {2.0f, 2.0f, 2.0f}}, 3.25f, 4}, // (1 + 4 + 4 + 4) / 4
        {0, 3, {{1.0f, 2.0f, 3.0f, 4.0f}}, 3.0f, 3},          // pushed in one go beyond the window
        {0, 3, {{1.0f}, {2.0f}, {3.0f}, {4.0f}, {5.0f}}, 4.0f, 3},
        {2, 3, {{1.0f, 2.0f}, {3.0f, 4.0f}}, 9.0f, 3}, // mode 2: plain sum
        {1, 5, {}, 0.0f, 0},                           // nothing held: 0
        {1, 2, {{1e-20f, 1e-20f}}, 0.0f, 2},           // below the smallest normal: 0
    };
    for (std::size_t r = 0; r < std::size (rows); ++r)
    {
        SCOPED_TRACE (r);
        CMovingWindowIntegrator integrator (rows[r].mode, rows[r].window, 1);
        for (const auto& values : rows[r].pushes)
            push (integrator, values);
        EXPECT_FLOAT_EQ (integrator.getMean (0), rows[r].expected);
        EXPECT_EQ (integrator.getNumSamples(), rows[r].held);
    }
}

TEST (MovingWindowIntegrator, MeanSquareOfAConstantStaysExactOverManyWindows)
{
    // 4,000 windows of a constant: the running sum must neither drift nor go negative, and the
    // ring indices wrap without trouble.
    CMovingWindowIntegrator integrator (1, 19200, 2);
    std::vector<float> left (4800, 0.1f), right (4800, 0.0f);
    const float* channels[2] = {left.data(), right.data()};
    for (int i = 0; i < 16000; ++i)
        integrator.process (channels, 4800);
    EXPECT_NEAR (integrator.getMean (0), 0.01f, 1e-9f);
    EXPECT_EQ (integrator.getMean (1), 0.0f);
}

TEST (MovingWindowIntegrator, ResetForgetsEverything)
{
    CMovingWindowIntegrator integrator (1, 4, 1);
    push (integrator, {3.0f, 3.0f});
    integrator.reset();
    EXPECT_EQ (integrator.getNumSamples(), 0);
    EXPECT_EQ (integrator.getMean (0), 0.0f);
    push (integrator, {1.0f});
    EXPECT_FLOAT_EQ (integrator.getMean (0), 1.0f);
}

TEST (MovingWindowIntegrator, QuietAfterLoudCarriesNoResidueOfTheLoudPart)
{
    // A window that has moved past a loud passage must read the quiet passage's own mean square,
    // not the rounding left over from adding and removing the loud values; pushed in pieces that
    // straddle the ring's wrap.
    struct Row
    {
        int window, piece;
    };
    const Row rows[] = {{1000, 1000}, {1000, 7}, {19200, 4800}, {144000, 8192}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << "window " << row.window << ", pieces of " << row.piece);
        CMovingWindowIntegrator integrator (1, row.window, 1);
        std::vector<float> loud (static_cast<std::size_t> (row.piece)),
            quiet (static_cast<std::size_t> (row.piece), 1e-6f);
        for (std::size_t i = 0; i < loud.size(); ++i)
            loud[i] = 0.7f + 0.2f * static_cast<float> (i % 13) / 13.0f;
        for (int pushed = 0; pushed < 3 * row.window; pushed += row.piece)
            push (integrator, loud);
        for (int pushed = 0; pushed < 2 * row.window; pushed += row.piece)
            push (integrator, quiet);
        const double expected = 1e-6 * 1e-6;
        EXPECT_NEAR (integrator.getMean (0), expected, expected * 1e-6);
    }
}
