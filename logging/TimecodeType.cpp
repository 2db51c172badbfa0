#include "logging/TimecodeType.h"

namespace TimecodeTypes
{

const std::array<TimecodeType, 7>& getAll() noexcept
{
    static constexpr std::array<TimecodeType, 7> types{{
        {millisecondsId, "Milliseconds", 0.0, false},
        {10, "24 fps", 24.0, false},
        {11, "25 fps", 25.0, false},
        {12, "29.97 fps", 29.97, false},
        {13, "30 fps", 30.0, false},
        {14, "29.97 fps drop-frame", 29.97, true},
        {15, "30 fps drop-frame", 30.0, true},
    }};
    return types;
}

VideoTimeLine makeVideoTimeLine (int timecodeTypeId)
{
    for (const auto& type : getAll())
        if (type.id == timecodeTypeId && type.fps > 0.0)
            return VideoTimeLine (type.fps, type.dropFrame);

    return VideoTimeLine (24.0, false);
}

juce::String getLogTimeText (double seconds, int timecodeTypeId)
{
    if (isMilliseconds (timecodeTypeId))
    {
        const MillisecondTimeLine line;
        return line.getText (line.fromSeconds (seconds), 0);
    }

    const auto line = makeVideoTimeLine (timecodeTypeId);
    return line.getText (line.fromSeconds (seconds), 0);
}

} // namespace TimecodeTypes
