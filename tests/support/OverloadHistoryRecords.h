#pragma once

#include "engine/LevelText.h"
#include "engine/OverloadHistory.h"

#include <cmath>

/** The value text of a record made by hand: its level in dB in the log's one form ("+6.02 dB"
    for a level of 2). */
inline juce::String decibelText (const LevelMeasurerParameters&, float level)
{
    return formatLevelText (static_cast<float> (levelToDecibels (level)), OverloadHistory::textFloorDb);
}

/** The linear level of dB. */
inline float levelOfDecibels (double dB)
{
    return static_cast<float> (std::pow (10.0, dB / 20.0));
}

/** Fills the maximum of one channel of a history directly, as the process core records it: the
    level, its value text and the time. Header-only: for the test programs that link the engine. */
inline void setMaximum (OverloadHistory& history, int channel, const juce::String& name, float level, double time,
                        LevelMeasurerScale::ValueTextFunction text = decibelText)
{
    auto& maximum = history.channelMaxima[static_cast<size_t> (channel)];
    maximum.hasMax = true;
    maximum.channelName = name;
    maximum.maxLevel = level;
    maximum.valueText = text;
    maximum.maxTime = time;
}
