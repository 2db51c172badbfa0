#include "engine/LevelMeasurerScale.h"

#include "engine/LevelMeasurer.h"

#include <cmath>

juce::String LevelMeasurerScale::getDisplayName (const LevelMeasurer& measurer) const
{
    return measurer.getName();
}

float LevelMeasurerScale::defaultOverThreshold (const LevelMeasurerParameters& parameters) noexcept
{
    const float thresholdDb = parameters.referenceLevel + parameters.overLevel;
    return thresholdDb > -100.0f ? std::pow (10.0f, thresholdDb * 0.05f) : 0.0f;
}
