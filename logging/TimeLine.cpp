#include "logging/TimeLine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace
{
struct TickStep
{
    double seconds;
    const char* name;
};

constexpr TickStep tickSteps[TimeLine::numTickSteps] = {
    {0.001, "1 millisecond"}, {0.01, "10 milliseconds"}, {0.1, "100 milliseconds"}, {1.0, "1 second"},
    {2.0, "2 seconds"},       {5.0, "5 seconds"},        {10.0, "10 seconds"},      {30.0, "30 seconds"},
    {60.0, "1 minute"},       {300.0, "5 minutes"},      {900.0, "15 minutes"},     {1800.0, "30 minutes"},
    {3600.0, "1 hour"},
};

bool isTickIndex (int index) noexcept
{
    return index >= 0 && index < TimeLine::numTickSteps;
}

/** Nearest integer, an exact half to the even neighbour (independent of the FPU rounding mode). */
double roundHalfEven (double x) noexcept
{
    if (std::abs (x - std::trunc (x)) == 0.5)
        return 2.0 * std::round (x / 2.0);
    return std::round (x);
}

/** printf into a small buffer; every format used here prints only numbers. */
template <typename... Args> juce::String print (const char* format, Args... args)
{
    char buffer[128];
    std::snprintf (buffer, sizeof (buffer), format, args...);
    return juce::String (buffer);
}

// Larger frame counts than this lose whole frames in a double anyway; the limit keeps the integer
// arithmetic of the time code far from overflow.
constexpr double maxFrameCount = 9007199254740992.0; // 2^53

const juce::String millisecondPrefix ("ms:");
const juce::String videoPrefix ("tc:");
} // namespace

double TimeLine::getTickStep (int index) const
{
    return isTickIndex (index) ? tickSteps[index].seconds : 0.0;
}

juce::String TimeLine::getTickStepName (int index) const
{
    return isTickIndex (index) ? juce::String (tickSteps[index].name) : juce::String();
}

//==============================================================================
double MillisecondTimeLine::toSeconds (const TimeLinePosition& position) const
{
    return position.value;
}

TimeLinePosition MillisecondTimeLine::fromSeconds (double seconds) const
{
    return {seconds, this};
}

juce::String MillisecondTimeLine::toString (const TimeLinePosition& position) const
{
    return millisecondPrefix + juce::String (position.value);
}

bool MillisecondTimeLine::isValidString (const juce::String& text) const
{
    return text.startsWithIgnoreCase (millisecondPrefix);
}

TimeLinePosition MillisecondTimeLine::fromString (const juce::String& text) const
{
    return {text.substring (3).getDoubleValue(), this};
}

juce::String MillisecondTimeLine::getText (const TimeLinePosition& position, int detail) const
{
    double v = std::isfinite (position.value) ? position.value : 0.0;

    if (position.timeLine != nullptr)
    {
        const double step = position.timeLine->getTickStep (detail);
        if (step > 0.0)
            v = step * std::floor (v / step + 0.5);
    }

    const juce::String sign (v < 0.0 ? "-" : "");
    const double a = std::abs (v);

    // Hours do not wrap and may exceed any int: they stay a double and print without decimals.
    const double hours = std::trunc (a / 3600.0);
    const int minutes = static_cast<int> (std::fmod (std::trunc (a / 60.0), 60.0));
    const int seconds = static_cast<int> (std::fmod (std::trunc (a), 60.0));
    const int milliseconds = static_cast<int> (std::fmod (roundHalfEven (a * 1000.0), 1000.0));

    if (detail <= 2)
        return sign + print ("%02.0f:%02d:%02d:%03d", hours, minutes, seconds, milliseconds);

    if (detail <= 7)
    {
        if (hours >= 1.0)
        {
            if (seconds >= 1)
                return sign + print ("%.0f hr %d min %d sec", hours, minutes, seconds);
            if (minutes >= 1)
                return sign + print ("%.0f hr %d min", hours, minutes);
            return sign + print ("%.0f hr", hours);
        }
        if (minutes == 0)
            return sign + print ("%d sec", seconds);
        if (seconds == 0)
            return sign + print ("%d min", minutes);
        return sign + print ("%d min %d sec", minutes, seconds);
    }

    if (detail <= 12)
    {
        if (hours >= 1.0)
            return minutes >= 1 ? sign + print ("%.0f hr %d min", hours, minutes) : sign + print ("%.0f hr", hours);
        return sign + print ("%d min", minutes);
    }

    return sign + print ("%.0f hrs", hours);
}

//==============================================================================
double VideoTimeLine::toSeconds (const TimeLinePosition& position) const
{
    return position.value / fps;
}

TimeLinePosition VideoTimeLine::fromSeconds (double seconds) const
{
    return {fps * seconds, this};
}

juce::String VideoTimeLine::toString (const TimeLinePosition& position) const
{
    return videoPrefix + juce::String (position.value);
}

bool VideoTimeLine::isValidString (const juce::String& text) const
{
    return text.startsWithIgnoreCase (videoPrefix);
}

TimeLinePosition VideoTimeLine::fromString (const juce::String& text) const
{
    return {text.substring (3).getDoubleValue(), this};
}

juce::String VideoTimeLine::getText (const TimeLinePosition& position, int) const
{
    // The frames of one second in the text: 24, 25, 30 (29.97), 50 or 60 (59.94).
    const double clampedFps = std::isfinite (fps) ? std::clamp (fps, 1.0, 1000.0) : 24.0;
    const auto framesPerSecond = static_cast<std::int64_t> (roundHalfEven (clampedFps));

    const double magnitude = std::isfinite (position.value) ? std::abs (position.value) : 0.0;
    std::int64_t frame = static_cast<std::int64_t> (std::min (magnitude, maxFrameCount));

    if (dropFrame)
    {
        // Renumber so that the first frame numbers of every minute except every tenth are skipped:
        // two per minute at 29.97 fps, four at 59.94 (SMPTE ST 12-1). Integer division truncates,
        // so the first `dropped` frames of a ten-minute block add nothing.
        const std::int64_t framesPerTenMinutes = static_cast<std::int64_t> (roundHalfEven (clampedFps * 600.0));
        const std::int64_t framesPerMinute = framesPerTenMinutes / 10;
        const std::int64_t dropped = 2 * std::max<std::int64_t> (1, framesPerSecond / 30);

        if (framesPerMinute > 0)
        {
            const std::int64_t tens = frame / framesPerTenMinutes;
            const std::int64_t rest = frame - tens * framesPerTenMinutes;
            frame += 9 * dropped * tens + dropped * ((rest - dropped) / framesPerMinute);
        }
    }

    const auto frames = static_cast<int> (frame % framesPerSecond);
    const auto seconds = static_cast<int> ((frame / framesPerSecond) % 60);
    const auto minutes = static_cast<int> ((frame / (framesPerSecond * 60)) % 60);
    const auto hours = static_cast<int> ((frame / (framesPerSecond * 3600)) % 99);

    return juce::String (position.value < 0.0 ? "-" : "") +
           print ("%02d:%02d:%02d:%02d", hours, minutes, seconds, frames);
}
