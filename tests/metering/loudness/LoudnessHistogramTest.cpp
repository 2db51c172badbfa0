#include "metering/loudness/LoudnessHistogram.h"
#include "support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

using tenvar::LoudnessHistogram;

namespace
{
/** BS.1770-4 eq. (2) over block loudness values: 10 log10(mean of 10^((L + 0.691)/10)) - 0.691. */
double energyMeanLoudness (const std::vector<double>& blocks)
{
    double sum = 0.0;
    for (double l : blocks)
        sum += std::pow (10.0, (l + 0.691) / 10.0);
    return 10.0 * std::log10 (sum / static_cast<double> (blocks.size())) - 0.691;
}

template <typename Exception, typename Call> void expectThrowWithText (Call&& call, const std::string& text)
{
    try
    {
        call();
        ADD_FAILURE() << "no exception, expected: " << text;
    }
    catch (const Exception& e)
    {
        EXPECT_EQ (std::string (e.what()), text);
    }
}

/** The histogram the time-aligned meter makes for -70 LUFS / -20 LU at 0.1 LU. */
void setUpEbuRange (LoudnessHistogram& h)
{
    h.setup (1, -91.0f, 90.0f);
}
} // namespace

TEST (LoudnessHistogram, SetupSizesBinsFromResolutionAndSpan)
{
    struct Row
    {
        int decimals;
        float low, high;
        int bins;
        float width;
    };
    const Row rows[] = {
        {1, -81.0f, 80.0f, 1610, 0.1f},
        {2, -81.0f, 80.0f, 16100, 0.01f},
        {1, -91.0f, 90.0f, 1810, 0.1f},
        {0, -70.0f, 70.0f, 140, 1.0f},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.bins);
        LoudnessHistogram h;
        h.setup (row.decimals, row.low, row.high);
        EXPECT_EQ (h.getNumberOfBins(), row.bins);
        EXPECT_FLOAT_EQ (h.getBinWidth(), row.width);
        EXPECT_FLOAT_EQ (h.getBinValue (0), row.low);
        EXPECT_EQ (h.getTotalCount(), 0);
    }

    LoudnessHistogram h;
    setUpEbuRange (h);
    EXPECT_NEAR (h.getBinValue (1809), 89.9f, 1e-4f);
}

TEST (LoudnessHistogram, SetupRefusesBadArgumentsAndKeepsTheBins)
{
    tenvar::Histogram<int> h;
    h.setup (10, 0.0f, 1.0f);
    expectThrowWithText<std::invalid_argument> ([&] { h.setup (0, 0.0f, 0.0f); }, "binWidth must be greater than 0.");
    expectThrowWithText<std::invalid_argument> ([&] { h.setup (5, 0.0f, -1.0f); }, "binWidth must be greater than 0.");
    expectThrowWithText<std::invalid_argument> ([&] { h.setup (0, 0.0f, 1.0f); },
                                                "numberOfBins must be greater than 0.");
    EXPECT_EQ (h.getNumberOfBins(), 10);

    // Gates of minus infinity (a caller's "no gate") would ask for billions of bins.
    LoudnessHistogram loudness;
    expectThrowWithText<std::invalid_argument> ([&] { loudness.setup (1, -INFINITY, INFINITY); },
                                                "loudness span must be finite.");
    EXPECT_EQ (loudness.getNumberOfBins(), 0);

    h.release();
    EXPECT_EQ (h.getNumberOfBins(), 0);
    EXPECT_EQ (h.getBinWidth(), 0.0f);
}

TEST (LoudnessHistogram, BinRuleRoundsHalfAwayFromZeroAndClamps)
{
    LoudnessHistogram h;
    setUpEbuRange (h); // bin 0 = -91.0, width 0.1
    struct Row
    {
        float loudness;
        int bin;
    };
    const Row rows[] = {
        {-91.0f, 0},   {-90.95f, 1},   {-91.05f, 0},     {-91.04f, 0},   {-90.96f, 0}, {-90.94f, 1},
        {-23.0f, 680}, {-23.04f, 680}, {-22.96f, 680},   {-22.94f, 681}, {-200.0f, 0}, {200.0f, 1809},
        {89.9f, 1809}, {NAN, 0},       {INFINITY, 1809}, {-INFINITY, 0},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.loudness);
        EXPECT_EQ (h.getBinIndex (row.loudness), row.bin);
        h.clear();
        h.addLoudness (row.loudness);
        EXPECT_EQ (h.getCount (row.bin), 1);
        EXPECT_EQ (h.getTotalCount(), 1);
    }
}

TEST (LoudnessHistogram, RemoveNeverGoesBelowZeroAndClearKeepsSize)
{
    LoudnessHistogram h;
    setUpEbuRange (h);
    h.removeLoudness (-23.0f);
    EXPECT_EQ (h.getCount (680), 0);
    h.addLoudness (-23.0f);
    h.addLoudness (-23.0f);
    h.removeLoudness (-23.02f); // same bin
    EXPECT_EQ (h.getCount (680), 1);
    h.clear();
    EXPECT_EQ (h.getTotalCount(), 0);
    EXPECT_EQ (h.getNumberOfBins(), 1810);
}

TEST (LoudnessHistogram, OperationsWithoutBinsThrow)
{
    LoudnessHistogram h;
    const std::string text = "histogram does not contain any bins";
    expectThrowWithText<std::runtime_error> ([&] { h.addLoudness (-23.0f); }, text);
    expectThrowWithText<std::runtime_error> ([&] { h.removeLoudness (-23.0f); }, text);
    expectThrowWithText<std::runtime_error> ([&] { h.getGatedLoudness (-70.0f); }, text);
    expectThrowWithText<std::runtime_error> ([&] { h.getRelativeGatingThreshold (-70.0f, -10.0f); }, text);
    expectThrowWithText<std::runtime_error> ([&] { h.getLoudnessRange (-70.0f, -20.0f, 10.0f, 95.0f); }, text);
    expectThrowWithText<std::runtime_error> ([&] { h.getPercentile (50.0f); }, text);

    setUpEbuRange (h);
    h.release();
    expectThrowWithText<std::runtime_error> ([&] { h.addLoudness (-23.0f); }, text);
}

TEST (LoudnessHistogram, PercentileTable)
{
    // Counts over a histogram of 10 bins with values 0..9.
    tenvar::Histogram<int> h;
    h.setup (10, 0.0f, 1.0f);
    LoudnessHistogram filler; // the generic histogram has no add; fill through a 1-LU loudness one
    filler.setup (0, 0.0f, 10.0f);
    for (float v : {2.0f, 5.0f, 7.0f})
        filler.addLoudness (v);

    struct Row
    {
        float percentage;
        float value;
    };
    const Row rows[] = {
        {0.0f, 0.0f},   // the first bin's value even though it is empty
        {10.0f, 2.0f},  // target 0.3: the lowest block
        {33.0f, 2.0f},  // target 0.99
        {34.0f, 5.0f},  // target 1.02
        {66.7f, 7.0f},  // target 2.001
        {100.0f, 7.0f}, // the highest non-empty bin
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.percentage);
        EXPECT_FLOAT_EQ (filler.getPercentile (row.percentage), row.value);
    }

    expectThrowWithText<std::runtime_error> ([&] { h.getPercentile (50.0f); },
                                             "Cannot compute a percentile of an empty histogram.");
    expectThrowWithText<std::invalid_argument> ([&] { filler.getPercentile (-0.5f); },
                                                "Percentage must be between 0.f and 100.f");
    expectThrowWithText<std::invalid_argument> ([&] { filler.getPercentile (100.5f); },
                                                "Percentage must be between 0.f and 100.f");
    expectThrowWithText<std::invalid_argument> ([&] { filler.getPercentile (NAN); }, "binIndex out of range");
}

TEST (LoudnessHistogram, GatedLoudnessIsTheBs1770EnergyMean)
{
    struct Row
    {
        const char* name;
        std::vector<double> blocks;
        float threshold;
        std::vector<double> expectedBlocks; // the blocks at or above the threshold
    };
    const Row rows[] = {
        {"one block", {-23.0}, -70.0f, {-23.0}},
        {"two levels", {-20.0, -30.0}, -70.0f, {-20.0, -30.0}},
        {"gate drops quiet blocks", {-20.0, -30.0, -75.0, -75.0}, -70.0f, {-20.0, -30.0}},
        {"threshold bin counts", {-40.0, -39.9, -10.0}, -39.94f, {-39.9, -10.0}},
        {"many equal", std::vector<double> (1000, -36.0), -70.0f, std::vector<double> (1000, -36.0)},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        LoudnessHistogram h;
        setUpEbuRange (h);
        for (double l : row.blocks)
            h.addLoudness (static_cast<float> (l));
        EXPECT_NEAR (h.getGatedLoudness (row.threshold), energyMeanLoudness (row.expectedBlocks), 1e-4);
    }

    LoudnessHistogram h;
    setUpEbuRange (h);
    h.addLoudness (-80.0f);
    EXPECT_TRUE (std::isnan (h.getGatedLoudness (-70.0f)));
}

TEST (LoudnessHistogram, GatedLoudnessOverALongProgramme)
{
    // Twelve hours of 100 ms hops split between two levels, and one quiet block.
    LoudnessHistogram h;
    h.setup (2, -91.0f, 90.0f);
    const int blocksPerLevel = 12 * 3600 * 10 / 2;
    for (int i = 0; i < blocksPerLevel; ++i)
    {
        h.addLoudness (-23.0f);
        h.addLoudness (-33.0f);
    }
    h.addLoudness (-60.0f);
    const double expected = 10.0 * std::log10 ((blocksPerLevel * std::pow (10.0, (-23.0 + 0.691) / 10.0) +
                                                blocksPerLevel * std::pow (10.0, (-33.0 + 0.691) / 10.0) +
                                                std::pow (10.0, (-60.0 + 0.691) / 10.0)) /
                                               (2.0 * blocksPerLevel + 1.0)) -
                            0.691;
    EXPECT_NEAR (h.getGatedLoudness (-70.0f), expected, 2e-5);
}

TEST (LoudnessHistogram, RelativeThresholdNeverOpensBelowTheAbsoluteGate)
{
    struct Row
    {
        const char* name;
        std::vector<float> blocks;
        float absolute, relative;
        float expected;
    };
    const Row rows[] = {
        // BS.1770: gated mean of the blocks above -70 minus 10 LU.
        {"bs1770 programme", {-23.0f, -23.0f}, -70.0f, -10.0f, -33.0f},
        // A quiet programme at -60 LUFS with the EBU range gate: -80 would let blocks through
        // that failed the absolute gate.
        {"quiet programme", {-60.0f, -60.0f, -75.0f}, -70.0f, -20.0f, -70.0f},
        {"positive relative gate", {-30.0f}, -70.0f, 5.0f, -25.0f},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        LoudnessHistogram h;
        setUpEbuRange (h);
        for (float l : row.blocks)
            h.addLoudness (l);
        EXPECT_NEAR (h.getRelativeGatingThreshold (row.absolute, row.relative), row.expected, 1e-4f);
    }

    LoudnessHistogram empty;
    setUpEbuRange (empty);
    empty.addLoudness (-80.0f);
    EXPECT_TRUE (std::isnan (empty.getRelativeGatingThreshold (-70.0f, -20.0f)));
}

TEST (LoudnessHistogram, LoudnessRangeFollowsEbuTech3342)
{
    // Tech 3342 computes LRA = L95 - L10 of the short-term (3 s) blocks that pass -70 LUFS and
    // (energy mean of those) - 20 LU.
    struct Row
    {
        const char* name;
        std::vector<std::pair<float, int>> blocks; // loudness, count
        float low, high;
    };
    const Row rows[] = {
        {"one level", {{-23.0f, 50}}, -23.0f, -23.0f},
        {"two equal halves", {{-20.0f, 100}, {-30.0f, 100}}, -30.0f, -20.0f},
        // 10 % of 100 blocks is reached on the 10th block; the 95 % point on the 95th.
        {"ramp", {}, 0.0f, 0.0f},
        // Blocks below the relative gate do not count: mean of -20 blocks is about -20, gate -40.
        {"quiet tail gated out", {{-20.0f, 90}, {-45.0f, 10}}, -20.0f, -20.0f},
        // A quiet programme: the relative gate (-80) would fall below -70; the -75 blocks must
        // stay out.
        {"absolute gate holds", {{-60.0f, 50}, {-65.0f, 50}, {-75.0f, 100}}, -65.0f, -60.0f},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        LoudnessHistogram h;
        setUpEbuRange (h);
        float low = row.low, high = row.high;
        if (std::string (row.name) == "ramp")
        {
            for (int i = 0; i < 100; ++i)
                h.addLoudness (-40.0f + 0.2f * static_cast<float> (i)); // -40.0 .. -20.2
            low = -40.0f + 0.2f * 9.0f;
            high = -40.0f + 0.2f * 94.0f;
        }
        for (const auto& [loudness, count] : row.blocks)
            for (int i = 0; i < count; ++i)
                h.addLoudness (loudness);
        const auto range = h.getLoudnessRange (-70.0f, -20.0f, 10.0f, 95.0f);
        ASSERT_TRUE (range.minimum.has_value());
        ASSERT_TRUE (range.maximum.has_value());
        EXPECT_NEAR (range.minimum.value(), low, 1e-4f);
        EXPECT_NEAR (range.maximum.value(), high, 1e-4f);
    }

    LoudnessHistogram h;
    setUpEbuRange (h);
    h.addLoudness (-80.0f);
    expectThrowWithText<std::runtime_error> ([&] { h.getLoudnessRange (-70.0f, -20.0f, 10.0f, 95.0f); },
                                             "Cannot compute a percentile of an empty histogram.");
}

TEST (LoudnessHistogram, CountingAndQueriesDoNotAllocate)
{
    LoudnessHistogram h;
    setUpEbuRange (h);
    testsupport::AllocationGuard guard;
    for (int i = 0; i < 100; ++i)
        h.addLoudness (-30.0f + 0.1f * static_cast<float> (i));
    h.removeLoudness (-30.0f);
    (void)h.getGatedLoudness (-70.0f);
    (void)h.getLoudnessRange (-70.0f, -20.0f, 10.0f, 95.0f);
    h.clear();
    EXPECT_EQ (guard.count(), 0u);
}
