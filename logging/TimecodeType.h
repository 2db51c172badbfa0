#pragma once

#include "logging/TimeLine.h"

#include <array>

/** One time format of the peak log, as the setting "peakLoggingTimecodeTypeId" stores it and the
    peak-log page offers it: id 1 prints milliseconds, ids 10 to 15 a video time code (the host's
    time-code modes 0 to 5, each increased by 10). */
struct TimecodeType
{
    int id;
    const char* label;
    double fps;     ///< 0 for the millisecond clock
    bool dropFrame; ///< drop-frame numbering
};

namespace TimecodeTypes
{
constexpr int millisecondsId = 1;

/** The seven formats in the order the page lists them: "Milliseconds", "24 fps", "25 fps",
    "29.97 fps", "30 fps", "29.97 fps drop-frame", "30 fps drop-frame". */
const std::array<TimecodeType, 7>& getAll() noexcept;

/** True for every id below 10: those print the millisecond clock. */
constexpr bool isMilliseconds (int timecodeTypeId) noexcept
{
    return timecodeTypeId < 10;
}

/** The video line of an id from 10 on; id 10 and every id above 15 give 24 fps without
    drop-frame. */
VideoTimeLine makeVideoTimeLine (int timecodeTypeId);

/** The text of a log time (seconds) in the format of the id: the millisecond clock snapped to
    whole milliseconds ("00:00:01:250"), or the time code of the id's frame rate ("00:00:01:06").
    Any thread; a pure function of its arguments. */
juce::String getLogTimeText (double seconds, int timecodeTypeId);
} // namespace TimecodeTypes
