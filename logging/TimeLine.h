#pragma once

#include <juce_core/juce_core.h>

class TimeLine;

/** A position on a time line, in the line's own unit (seconds on a MillisecondTimeLine, frames on
    a VideoTimeLine). `timeLine` names the line the value belongs to; when it is set, the
    millisecond line snaps the value to its tick step before it prints it. */
struct TimeLinePosition
{
    double value = 0.0;
    const TimeLine* timeLine = nullptr; ///< not owned; may be null
};

/** A time axis: conversion between seconds and the line's own unit, a table of tick steps with
    names, and text forms of a position. The peak log uses only getText.

    Both lines share one table of 13 tick steps, from 1 millisecond (index 0) to 1 hour (index 12).
    Every operation is a pure function of its arguments and of the line's construction values: any
    thread, no lock. */
class TimeLine
{
public:
    static constexpr int numTickSteps = 13;

    virtual ~TimeLine() = default;

    virtual double toSeconds (const TimeLinePosition& position) const = 0;
    virtual TimeLinePosition fromSeconds (double seconds) const = 0;

    /** The line's prefix ("ms:" or "tc:") followed by the value in JUCE's default number form. */
    virtual juce::String toString (const TimeLinePosition& position) const = 0;

    /** True when the text begins with the line's prefix, compared without regard to case. */
    virtual bool isValidString (const juce::String& text) const = 0;

    /** Drops the first three characters and reads the rest with JUCE's lenient parser (a text
        that is no number gives 0). */
    virtual TimeLinePosition fromString (const juce::String& text) const = 0;

    virtual int getNumTickSteps() const { return numTickSteps; }

    /** The step in seconds; 0.0 for an index outside 0..12. */
    virtual double getTickStep (int index) const;

    /** "1 millisecond" ... "1 hour"; an empty text for an index outside 0..12. */
    virtual juce::String getTickStepName (int index) const;

    /** The position as text; `detail` is a tick-step index where the line uses it. */
    virtual juce::String getText (const TimeLinePosition& position, int detail) const = 0;
};

/** Seconds, printed as a clock with milliseconds ("01:01:01:500", detail 0 to 2) or in words of
    growing coarseness ("1 hr 2 min 5 sec", "1 hr 2 min", "1 hrs") for the larger tick steps.

    getText first snaps a position whose `timeLine` is set to the nearest multiple of the tick step
    of `detail` (an exact half goes up); a tick step of 0 (detail outside 0..12) leaves the value as
    it is. Hours do not wrap; a negative time gets a leading "-"; a value that is not a finite
    number prints as 0. */
class MillisecondTimeLine final : public TimeLine
{
public:
    double toSeconds (const TimeLinePosition& position) const override;
    TimeLinePosition fromSeconds (double seconds) const override;
    juce::String toString (const TimeLinePosition& position) const override;
    bool isValidString (const juce::String& text) const override;
    TimeLinePosition fromString (const juce::String& text) const override;
    juce::String getText (const TimeLinePosition& position, int detail) const override;
};

/** Frames at `fps`, printed as the time code hh:mm:ss:ff (detail is not used).

    The frame count is the whole part of the value; the frames per second of the text are `fps`
    rounded (29.97 counts as 30, 23.976 as 24, 59.94 as 60). With `dropFrame`, frame numbers are
    skipped at the start of every minute except every tenth (SMPTE ST 12-1 drop-frame numbering):
    two at the 30-frame rates, four at the 60-frame rates, so that 29.97 and 59.94 fps drop-frame
    time code follows the clock; at 30 and 60 fps it runs ahead of the clock by 3.6 s an hour.
    Hours wrap from 98 to 0; a negative value gets a leading "-"; a value that is not a finite
    number prints as frame 0. */
class VideoTimeLine final : public TimeLine
{
public:
    VideoTimeLine() = default;
    VideoTimeLine (double framesPerSecond, bool isDropFrame) : fps (framesPerSecond), dropFrame (isDropFrame) {}

    double toSeconds (const TimeLinePosition& position) const override;
    TimeLinePosition fromSeconds (double seconds) const override;
    juce::String toString (const TimeLinePosition& position) const override;
    bool isValidString (const juce::String& text) const override;
    TimeLinePosition fromString (const juce::String& text) const override;
    juce::String getText (const TimeLinePosition& position, int detail) const override;

    double fps = 24.0;
    bool dropFrame = false;
};
