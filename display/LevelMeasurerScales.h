#pragma once

#include "engine/LevelMeasurerGroup.h"

#include <memory>

/** The scale of a meter type for one measurer of a new set: dBFS, the four peak programme meters,
    true peak (with its read-out listing the whole set), and the EBU, A/85 and extended loudness
    scales with their overlays (the configurable EBU view's too), all built for the set's loudness
    measurer (its first entry when that is one, else none). Null for values outside 0..12. Message
    thread. */
std::unique_ptr<LevelMeasurerScale> createLevelMeasurerScale (int meterType,
                                                              const juce::Array<LevelMeasurer*>& measurers);

/** The last step of every rebuild of the meters: gives each new measurer (last first, null entries
    skipped) the scale of the group's meter type, resets it and brings it to the group's sample rate
    (parameters applied again, reset, prepare), then hands the set to the group, which deletes the
    old measurers with their scales and overlays only after the audio thread has left its block.
    The measurers pass into the group's ownership; the caller's array is left as it was. A type
    without a scale here leaves each measurer's scale as it is.

    Message thread (or the file-metering worker holding the message-thread lock). An exception while
    building a scale leaves the group untouched; measurers already given their scale keep it. */
void createLevelMeasurerScales (LevelMeasurerGroup& group, juce::Array<LevelMeasurer*>& measurers);
