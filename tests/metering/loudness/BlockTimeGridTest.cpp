#include "metering/loudness/BlockTimeGrid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

using tenvar::BlockTimeGrid;

TEST (BlockTimeGrid, MapsTimesToBlocksAndRemainders)
{
    BlockTimeGrid grid;
    grid.set (48000.0f, 4800.0, 1000.0);
    struct Row
    {
        double time;
        int block;
        double remainder;
    };
    const Row rows[] = {
        {1000.0, 0, 0.0},     {999.0, -1, 4799.0}, {5799.0, 0, 4799.0},   {5800.0, 1, 0.0},
        {13000.0, 2, 2400.0}, {-3800.0, -1, 0.0},  {-3801.0, -2, 4799.0}, {1000.5, 0, 0.5},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.time);
        double remainder = -1.0;
        EXPECT_EQ (grid.blockIndexOf (row.time, remainder), row.block);
        EXPECT_DOUBLE_EQ (remainder, row.remainder);
        EXPECT_EQ (grid.blockIndexOf (row.time), row.block);
        EXPECT_DOUBLE_EQ (grid.timeOfBlock (row.block) + row.remainder, row.time);
    }
}

TEST (BlockTimeGrid, BlockTimesInSeconds)
{
    BlockTimeGrid grid;
    grid.set (48000.0f, 4800.0, 0.0);
    EXPECT_DOUBLE_EQ (grid.timeOfBlockInSeconds (10), 1.0);
    grid.setOffset (1000.0);
    EXPECT_DOUBLE_EQ (grid.timeOfBlockInSeconds (3), (1000.0 + 4800.0 * 3) / 48000.0);
    EXPECT_DOUBLE_EQ (grid.timeOfBlock (-2), 1000.0 - 9600.0);
    EXPECT_EQ (grid.getHop(), 4800.0);
}

TEST (BlockTimeGrid, RefusesIndicesOutsideTheIntRange)
{
    BlockTimeGrid grid;
    grid.set (48000.0f, 1.0, 0.0);
    const double times[] = {2147483648.0, -2147483649.0, 1e300, INFINITY, -INFINITY, NAN};
    for (double t : times)
    {
        SCOPED_TRACE (t);
        try
        {
            (void)grid.blockIndexOf (t);
            ADD_FAILURE() << "no exception";
        }
        catch (const std::invalid_argument& e)
        {
            EXPECT_EQ (std::string (e.what()), "timeInSamples causes block index overflow");
        }
    }
    EXPECT_EQ (grid.blockIndexOf (2147483647.0), 2147483647);
    EXPECT_EQ (grid.blockIndexOf (-2147483648.0), -2147483647 - 1);
}

TEST (BlockTimeGrid, RefusesAZeroHop)
{
    BlockTimeGrid grid;
    EXPECT_THROW (grid.blockIndexOf (100.0), std::invalid_argument); // cleared: no hop yet
    EXPECT_THROW (grid.set (48000.0f, 0.0, 0.0), std::invalid_argument);
    EXPECT_THROW (grid.set (48000.0f, -480.0, 0.0), std::invalid_argument);
    EXPECT_THROW (grid.set (48000.0f, NAN, 0.0), std::invalid_argument);

    grid.set (48000.0f, 480.0, 0.0);
    EXPECT_THROW (grid.set (44100.0f, 0.0, 5.0), std::invalid_argument);
    EXPECT_EQ (grid.blockIndexOf (960.0), 2); // the refused set left the grid as it was
    grid.clear();
    EXPECT_THROW (grid.blockIndexOf (960.0), std::invalid_argument);
}
