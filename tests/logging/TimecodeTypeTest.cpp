#include "logging/TimecodeType.h"

#include <gtest/gtest.h>

TEST (TimecodeTypes, IdsSelectTheirTimeLine)
{
    struct Row
    {
        int id;
        const char* text;
    };
    // 0.9 s: 21.6 frames at 24 fps, 22.5 at 25, 26.97 at 29.97, 27 at 30.
    const Row rows[] = {
        {1, "00:00:00:900"}, {0, "00:00:00:900"}, {9, "00:00:00:900"}, {10, "00:00:00:21"},
        {11, "00:00:00:22"}, {12, "00:00:00:26"}, {13, "00:00:00:27"}, {14, "00:00:00:26"},
        {15, "00:00:00:27"}, {16, "00:00:00:21"}, {99, "00:00:00:21"}, {-5, "00:00:00:900"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE ("id " + juce::String (row.id));
        EXPECT_EQ (TimecodeTypes::getLogTimeText (0.9, row.id), juce::String (row.text));
    }

    // Drop-frame only where the id says so.
    EXPECT_EQ (TimecodeTypes::getLogTimeText (3600.0, 12), "00:59:56:12");
    EXPECT_EQ (TimecodeTypes::getLogTimeText (3600.0, 14), "01:00:00:00");
    EXPECT_EQ (TimecodeTypes::getLogTimeText (3600.0, 15), "01:00:03:18");
}

TEST (TimecodeTypes, MillisecondTextIsSnappedToWholeMilliseconds)
{
    EXPECT_EQ (TimecodeTypes::getLogTimeText (0.0005, 1), "00:00:00:001");
    EXPECT_EQ (TimecodeTypes::getLogTimeText (0.0004, 1), "00:00:00:000");
    EXPECT_EQ (TimecodeTypes::getLogTimeText (-0.001, 1), "-00:00:00:001");
    EXPECT_EQ (TimecodeTypes::getLogTimeText (90000.0, 1), "25:00:00:000");
}

TEST (TimecodeTypes, TableHoldsThePagesLabelsInOrder)
{
    const char* const labels[] = {"Milliseconds",         "24 fps",           "25 fps", "29.97 fps", "30 fps",
                                  "29.97 fps drop-frame", "30 fps drop-frame"};
    const int ids[] = {1, 10, 11, 12, 13, 14, 15};

    const auto& types = TimecodeTypes::getAll();
    for (size_t i = 0; i < types.size(); ++i)
    {
        EXPECT_STREQ (types[i].label, labels[i]);
        EXPECT_EQ (types[i].id, ids[i]);
    }

    const auto line = TimecodeTypes::makeVideoTimeLine (14);
    EXPECT_EQ (line.fps, 29.97);
    EXPECT_TRUE (line.dropFrame);
}
