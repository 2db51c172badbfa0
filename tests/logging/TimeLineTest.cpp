#include "logging/TimeLine.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace
{
struct MillisecondRow
{
    double seconds;
    int detail;
    bool snaps; ///< the position names its time line
    const char* text;
};

struct VideoRow
{
    double seconds;
    double fps;
    bool dropFrame;
    const char* text;
};
} // namespace

TEST (MillisecondTimeLine, PrintsClockAndWordFormsBySnappedDetail)
{
    const MillisecondRow rows[] = {
        // Snapped to the tick step of the detail, then printed.
        {0.0004, 0, true, "00:00:00:000"},
        {0.0005, 0, true, "00:00:00:001"},
        {1.25, 0, true, "00:00:01:250"},
        {-1.25, 0, true, "-00:00:01:250"},
        {3661.5, 0, true, "01:01:01:500"},
        {360000.0, 0, true, "100:00:00:000"}, // hours do not wrap
        {90000.0, 0, true, "25:00:00:000"},
        {0.0, 0, true, "00:00:00:000"},
        {-0.001, 0, true, "-00:00:00:001"},
        {1.2345, 1, true, "00:00:01:230"},
        {3725.0, 3, true, "1 hr 2 min 5 sec"},
        {3605.0, 3, true, "1 hr 0 min 5 sec"},
        {3600.0, 3, true, "1 hr"},
        {3720.0, 3, true, "1 hr 2 min"},
        {125.0, 3, true, "2 min 5 sec"},
        {120.0, 3, true, "2 min"},
        {59.5, 3, true, "1 min"}, // snapped to 60 s
        {59.0, 3, true, "59 sec"},
        {0.4, 3, true, "0 sec"},
        {3725.0, 8, true, "1 hr 2 min"},
        {3600.0, 8, true, "1 hr"},
        {1799.0, 8, true, "30 min"},       // snapped to 1800 s
        {-125.0, 4, true, "-2 min 4 sec"}, // snapped up to -124 s
        {90000.0, 13, true, "25 hrs"},     // no tick step: not snapped
        // Without a time line the value is not snapped; milliseconds round half to even.
        {0.0005, 0, false, "00:00:00:000"},
        {0.0025, 0, false, "00:00:00:002"},
        {0.0015, 0, false, "00:00:00:002"},
        {59.5, 3, false, "59 sec"},
    };

    const MillisecondTimeLine line;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.seconds) + " s, detail " + juce::String (row.detail));
        const TimeLinePosition position{row.seconds, row.snaps ? &line : nullptr};
        EXPECT_EQ (line.getText (position, row.detail), juce::String (row.text));
    }
}

TEST (VideoTimeLine, PrintsTimeCodeAtEveryRate)
{
    const VideoRow rows[] = {
        {1.0, 25.0, false, "00:00:01:00"},
        {-1.0, 25.0, false, "-00:00:01:00"},
        {1.5, 24.0, false, "00:00:01:12"},
        {0.5, 25.0, false, "00:00:00:12"}, // 12.5 frames: whole frames only
        {60.0, 29.97, true, "00:00:59:28"},
        {600.0, 29.97, true, "00:10:00:00"},
        {3600.0, 29.97, true, "01:00:00:00"},
        {3600.0, 29.97, false, "00:59:56:12"},
        {3600.0, 30.0, true, "01:00:03:18"}, // runs ahead of the clock by 3.6 s an hour
        {3600.0, 30.0, false, "01:00:00:00"},
        {3600.0, 23.976, false, "00:59:56:09"},
        {3600.0, 24.0, false, "01:00:00:00"},
        {3600.0, 25.0, false, "01:00:00:00"},
        {1.5, 50.0, false, "00:00:01:25"},
        {3600.0, 50.0, false, "01:00:00:00"},
        {3600.0, 59.94, false, "00:59:56:24"},
        {3600.0, 59.94, true, "01:00:00:00"},
        {60.0, 59.94, true, "00:00:59:56"},
        {1.5, 60.0, false, "00:00:01:30"},
        {3600.0, 60.0, false, "01:00:00:00"},
        {90000.0, 25.0, false, "25:00:00:00"},
        {90000.0, 29.97, true, "25:00:00:00"},
        {356400.0, 25.0, false, "00:00:00:00"}, // 99 hours wrap to 0
        {0.0, 25.0, false, "00:00:00:00"},
        {-0.001, 25.0, false, "-00:00:00:00"}, // less than a frame, still before zero
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.seconds) + " s at " + juce::String (row.fps) + (row.dropFrame ? " DF" : ""));
        const VideoTimeLine line (row.fps, row.dropFrame);
        EXPECT_EQ (line.getText (line.fromSeconds (row.seconds), 0), juce::String (row.text));
    }
}

TEST (VideoTimeLine, DropFrameSkipsTheFirstNumbersOfEachMinuteButEveryTenth)
{
    const VideoTimeLine line (29.97, true);
    EXPECT_EQ (line.getText ({1799.0, &line}, 0), "00:00:59:29");
    EXPECT_EQ (line.getText ({1800.0, &line}, 0), "00:01:00:02"); // 00 and 01 of that minute are skipped
    EXPECT_EQ (line.getText ({17981.0, &line}, 0), "00:09:59:29");
    EXPECT_EQ (line.getText ({17982.0, &line}, 0), "00:10:00:00"); // every tenth minute keeps them

    const VideoTimeLine fast (59.94, true);
    EXPECT_EQ (fast.getText ({3600.0, &fast}, 0), "00:01:00:04"); // four skipped at 59.94
}

TEST (VideoTimeLine, DropFrameMatchesALabelByLabelCount)
{
    struct Rate
    {
        double fps;
        int framesPerSecond, dropped;
    };
    for (const auto& rate : {Rate{29.97, 30, 2}, Rate{59.94, 60, 4}})
    {
        const VideoTimeLine line (rate.fps, true);
        const int frameCount = static_cast<int> (rate.fps * 60.0 * 11.0); // past the tenth minute

        // Count the labels as SMPTE ST 12-1 numbers them, independently of the arithmetic under
        // test: at the start of every minute except every tenth, the first `dropped` frame
        // numbers are not used.
        int hours = 0, minutes = 0, seconds = 0, frames = 0;
        for (int frame = 0; frame < frameCount; ++frame)
        {
            char expected[32];
            std::snprintf (expected, sizeof (expected), "%02d:%02d:%02d:%02d", hours, minutes, seconds, frames);
            const auto actual = line.getText ({static_cast<double> (frame), &line}, 0);
            if (actual != juce::String (expected))
            {
                ADD_FAILURE() << rate.fps << " fps, frame " << frame << ": " << actual << " instead of " << expected;
                break;
            }

            if (++frames < rate.framesPerSecond)
                continue;
            frames = 0;
            if (++seconds < 60)
                continue;
            seconds = 0;
            ++minutes;
            if (minutes % 10 != 0)
                frames = rate.dropped;
        }
    }
}

TEST (TimeLine, TickStepsAreSharedAndEmptyOutsideTheTable)
{
    const MillisecondTimeLine milliseconds;
    const VideoTimeLine video;

    for (const TimeLine* line : {static_cast<const TimeLine*> (&milliseconds), static_cast<const TimeLine*> (&video)})
    {
        EXPECT_EQ (line->getNumTickSteps(), 13);
        EXPECT_EQ (line->getTickStep (0), 0.001);
        EXPECT_EQ (line->getTickStepName (0), "1 millisecond");
        EXPECT_EQ (line->getTickStep (8), 60.0);
        EXPECT_EQ (line->getTickStepName (8), "1 minute");
        EXPECT_EQ (line->getTickStep (12), 3600.0);
        EXPECT_EQ (line->getTickStepName (12), "1 hour");
        EXPECT_EQ (line->getTickStep (13), 0.0);
        EXPECT_EQ (line->getTickStep (-1), 0.0);
        EXPECT_EQ (line->getTickStepName (13), juce::String());
        EXPECT_EQ (line->getTickStepName (-1), juce::String());
    }
}

TEST (TimeLine, TextFormsCarryTheirPrefix)
{
    const MillisecondTimeLine milliseconds;
    const VideoTimeLine video (25.0, false);

    EXPECT_TRUE (video.isValidString ("TC:5"));
    EXPECT_FALSE (milliseconds.isValidString ("TC:5"));
    EXPECT_TRUE (milliseconds.isValidString ("Ms:5"));
    EXPECT_FALSE (milliseconds.isValidString ("m"));

    EXPECT_EQ (milliseconds.fromString ("ms:1.5").value, 1.5);
    EXPECT_EQ (milliseconds.fromString ("ms:1.5").timeLine, &milliseconds);
    EXPECT_EQ (milliseconds.fromString ("ms:abc").value, 0.0);
    EXPECT_EQ (video.fromString ("tc:250").value, 250.0);

    EXPECT_EQ (milliseconds.toString ({1.5, nullptr}), "ms:1.5");
    EXPECT_EQ (video.toString ({250.0, nullptr}), "tc:250");
    EXPECT_EQ (milliseconds.fromString (milliseconds.toString ({-0.125, nullptr})).value, -0.125);
}

TEST (TimeLine, SecondsConvertToTheLinesUnit)
{
    const MillisecondTimeLine milliseconds;
    const VideoTimeLine video (25.0, false);

    const auto inFrames = video.fromSeconds (2.0);
    EXPECT_EQ (inFrames.value, 50.0);
    EXPECT_EQ (inFrames.timeLine, &video);
    EXPECT_EQ (video.toSeconds (inFrames), 2.0);

    const auto inSeconds = milliseconds.fromSeconds (2.0);
    EXPECT_EQ (inSeconds.value, 2.0);
    EXPECT_EQ (inSeconds.timeLine, &milliseconds);
    EXPECT_EQ (milliseconds.toSeconds (inSeconds), 2.0);

    const VideoTimeLine defaults;
    EXPECT_EQ (defaults.fps, 24.0);
    EXPECT_FALSE (defaults.dropFrame);
}
