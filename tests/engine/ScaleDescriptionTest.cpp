#include "engine/ScaleDescription.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
tenvar::ScaleDescription threePointTable()
{
    tenvar::ScaleDescription table;
    table.addPoint (-70.0f, 0.0f);
    table.addPoint (0.0f, 1.0f);
    table.addPoint (-20.0f, 0.5f);
    return table;
}
} // namespace

TEST (ScaleDescription, InterpolatesAndClampsToTheEnds)
{
    const auto table = threePointTable();
    struct Row
    {
        float level, position;
    };
    const Row rows[] = {{-80.0f, 0.0f},  {-70.0f, 0.0f}, {-45.0f, 0.25f}, {-20.0f, 0.5f},
                        {-10.0f, 0.75f}, {0.0f, 1.0f},   {6.0f, 1.0f}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.level);
        EXPECT_FLOAT_EQ (table.positionForLevel (row.level), row.position);
    }
}

TEST (ScaleDescription, FirstPointGivesZeroNotItsOwnPosition)
{
    tenvar::ScaleDescription table;
    table.addPoint (-40.0f, 0.2f);
    table.addPoint (0.0f, 0.8f);
    EXPECT_EQ (table.positionForLevel (-40.0f), 0.0f);
    EXPECT_EQ (table.positionForLevel (0.0f), 1.0f);
    EXPECT_FLOAT_EQ (table.positionForLevel (-20.0f), 0.5f);
}

TEST (ScaleDescription, IgnoresPositionsOutsideTheUnitRangeAndLevelsOutsideAFullTable)
{
    auto table = threePointTable();
    table.addPoint (-10.0f, 1.2f);
    table.addPoint (-10.0f, -0.1f);
    EXPECT_EQ (table.getPoints().size(), 3u);

    table.addPoint (-80.0f, 0.1f); // below the first level of a table of three
    table.addPoint (5.0f, 0.9f);   // above the last
    EXPECT_EQ (table.getPoints().size(), 3u);

    tenvar::ScaleDescription small;
    small.addPoint (-70.0f, 0.0f);
    small.addPoint (0.0f, 1.0f);
    small.addPoint (-80.0f, 0.5f); // accepted: fewer than three points so far
    EXPECT_EQ (small.getPoints().size(), 3u);
}

TEST (ScaleDescription, EqualPositionsGiveThatPositionAndFallingTablesGiveMinusOne)
{
    tenvar::ScaleDescription flat;
    flat.addPoint (-60.0f, 0.0f);
    flat.addPoint (-30.0f, 0.4f);
    flat.addPoint (-20.0f, 0.4f);
    flat.addPoint (0.0f, 1.0f);
    EXPECT_FLOAT_EQ (flat.positionForLevel (-25.0f), 0.4f);

    // A level that no neighbouring pair holds (only a value that is not a number can be such).
    EXPECT_EQ (flat.positionForLevel (std::numeric_limits<float>::quiet_NaN()), -1.0f);

    EXPECT_EQ (tenvar::ScaleDescription().positionForLevel (-5.0f), 0.0f);
}
