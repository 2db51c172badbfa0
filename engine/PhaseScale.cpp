/*
 * Scale for a correlation reading: maps a value from -1 to +1 linearly onto positions 0 to 1, with
 * nine marks a quarter apart and a two-decimal read-out. The bar is red, with a green mid zone
 * from correlation 0 upwards.
 */
#include "engine/PhaseScale.h"

#include "engine/LevelText.h"

namespace
{
constexpr int numPhaseMarks = 9; // -1 to +1 in steps of 0.25
}

std::unique_ptr<LevelMeasurerScale> LevelMeasurerScale_Phase::clone() const
{
    return std::make_unique<LevelMeasurerScale_Phase>();
}

float LevelMeasurerScale_Phase::getOverThreshold (const LevelMeasurerParameters&) const noexcept
{
    // Fixed, whatever the parameters, where the level scales use defaultOverThreshold.
    return -0.5f;
}

float LevelMeasurerScale_Phase::levelToPosition (const LevelMeasurerParameters&, float correlation) const
{
    // -1 maps to 0, 0 to 0.5 and +1 to 1.
    return correlation * 0.5f + 0.5f;
}

juce::String LevelMeasurerScale_Phase::formatValueText (const LevelMeasurerParameters&, float correlation)
{
    return formatTwoDecimals (correlation);
}

int LevelMeasurerScale_Phase::getNumMarks (bool) const
{
    return numPhaseMarks;
}

float LevelMeasurerScale_Phase::getMark (int index, bool, juce::String& label, float& size, bool&) const
{
    if (index < 0)
        return 0.0f;
    if (index >= numPhaseMarks)
        return 1.0f; // label and size stay as the caller set them

    // Index 2 gives -0.5 at position 0.25; only -1, 0 and +1 are labelled at full size.
    const float correlation = -1.0f + 0.25f * static_cast<float> (index);

    if (index == 0 || index == 4 || index == 8)
    {
        label = index == 0 ? "-1" : (index == 4 ? "0" : "+1");
        size = 1.0f;
    }
    else
    {
        label = {};
        size = 0.5f;
    }

    return (correlation + 1.0f) * 0.5f;
}

bool LevelMeasurerScale_Phase::getNeedleFactors (float&, float&, float&) const
{
    return false;
}

void LevelMeasurerScale_Phase::getPositionRange (bool, float range[2]) const
{
    range[0] = 0.0f;
    range[1] = 1.0f;
}

juce::Colour LevelMeasurerScale_Phase::getBarColour (const LevelMeasurer&) const
{
    return red();
}

float LevelMeasurerScale_Phase::getMidZoneStart() const
{
    // Position 0.5 is correlation 0, so the green mid zone covers the positive half.
    return 0.5f;
}

juce::Colour LevelMeasurerScale_Phase::getMidZoneColour (const LevelMeasurer&) const
{
    return green();
}

float LevelMeasurerScale_Phase::getPeakZoneStart() const
{
    // Lies beyond the 0..1 range, so no peak zone shows.
    return 10.0f;
}

juce::Colour LevelMeasurerScale_Phase::getPeakZoneColour (const LevelMeasurer&) const
{
    return green();
}

juce::String LevelMeasurerScale_Phase::getUnitName() const
{
    return {};
}
