#include "engine/DbfsScale.h"

#include "engine/LevelMeasurer.h"
#include "engine/LevelText.h"

namespace
{
constexpr int numDbfsMarks = 61; // one per dB from 0 to -60
constexpr float textFloorDb = -96.0f;
} // namespace

LevelMeasurerScale_dBFS::LevelMeasurerScale_dBFS()
{
    // The end points first, so that the inner points fall inside the range addPoint accepts.
    description.addPoint (-70.0f, 0.0f);
    description.addPoint (0.0f, 1.0f);
    description.addPoint (-20.0f, 0.5f);
    description.addPoint (-30.0f, 0.3f);
    description.addPoint (-40.0f, 0.14999998f); // just below 0.15, as the scale has always drawn it
    description.addPoint (-50.0f, 0.075f);
    description.addPoint (-60.0f, 0.025f);
}

std::unique_ptr<LevelMeasurerScale> LevelMeasurerScale_dBFS::clone() const
{
    return std::make_unique<LevelMeasurerScale_dBFS>();
}

float LevelMeasurerScale_dBFS::getOverThreshold (const LevelMeasurerParameters& parameters) const noexcept
{
    return defaultOverThreshold (parameters);
}

float LevelMeasurerScale_dBFS::levelToPosition (const LevelMeasurerParameters& parameters, float level) const
{
    const auto relativeDb = static_cast<float> (levelToDecibels (level)) - parameters.referenceLevel;
    return description.positionForLevel (relativeDb);
}

juce::String LevelMeasurerScale_dBFS::formatValueText (const LevelMeasurerParameters& parameters, float level)
{
    // +0.005 dB so that the two-decimal text of a level just below a step reads the step.
    const double dB = level > 0.0f ? levelToDecibels (level) + 0.005 : -99.995;
    return formatLevelText (static_cast<float> (dB - static_cast<double> (parameters.referenceLevel)), textFloorDb);
}

int LevelMeasurerScale_dBFS::getNumMarks (bool) const
{
    return numDbfsMarks;
}

float LevelMeasurerScale_dBFS::getMark (int index, bool, juce::String& label, float& size, bool&) const
{
    if (index < 0 || index >= numDbfsMarks)
    {
        label = {};
        size = 0.0f;
        return 0.0f;
    }

    const bool isLabelled = (index % 5 == 0 && index <= 40) || index == 50 || index == 60;
    const bool isMinorTick = index <= 20 || index == 45;

    if (isLabelled)
    {
        label = index == 0 ? juce::String ("0") : "-" + juce::String (index);
        size = 0.75f;
    }
    else if (isMinorTick)
    {
        label = {};
        size = 0.5f;
    }
    else
    {
        label = {};
        size = 0.0f;
        return 0.0f;
    }

    return description.positionForLevel (static_cast<float> (-index));
}

bool LevelMeasurerScale_dBFS::getNeedleFactors (float& start, float& end, float& width) const
{
    start = 1.0f;
    end = 1.0f;
    width = 1.0f;
    return true;
}

void LevelMeasurerScale_dBFS::getPositionRange (bool, float range[2]) const
{
    range[0] = 0.0f;
    range[1] = 1.0f;
}

juce::Colour LevelMeasurerScale_dBFS::getBarColour (const LevelMeasurer& measurer) const
{
    return measurer.getKind() == 0 ? red() : green();
}

float LevelMeasurerScale_dBFS::getMidZoneStart() const
{
    return description.positionForLevel (-9.0f);
}

juce::Colour LevelMeasurerScale_dBFS::getMidZoneColour (const LevelMeasurer& measurer) const
{
    return getBarColour (measurer);
}

float LevelMeasurerScale_dBFS::getPeakZoneStart() const
{
    return 1.0f;
}

juce::Colour LevelMeasurerScale_dBFS::getPeakZoneColour (const LevelMeasurer& measurer) const
{
    return getBarColour (measurer);
}

juce::String LevelMeasurerScale_dBFS::getUnitName() const
{
    return "dBFS";
}
