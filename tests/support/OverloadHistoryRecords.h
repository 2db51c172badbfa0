#pragma once

#include "engine/OverloadHistory.h"

/** Fills the maximum of one channel of a history directly, as the process core records it.
    Header-only: for the test programs that link the engine. */
inline void setMaximum (OverloadHistory& history, int channel, const juce::String& name, const juce::String& text,
                        double time)
{
    auto& maximum = history.channelMaxima[static_cast<size_t> (channel)];
    maximum.hasMax = true;
    maximum.channelName = name;
    maximum.maxLevelText = text;
    maximum.maxTime = time;
    maximum.maxLevel = 0.5f;
}
