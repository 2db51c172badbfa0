#pragma once

#include "engine/LevelMeasurerScale.h"

/** The correlation scale of every phase measurer: -1 (opposite phase) at 0, +1 (in phase) at 1;
    negative correlation is drawn red, positive green. Its "level" is the correlation itself. */
class LevelMeasurerScale_Phase : public LevelMeasurerScale
{
public:
    std::unique_ptr<LevelMeasurerScale> clone() const override;
    float getOverThreshold (const LevelMeasurerParameters& parameters) const noexcept override;
    float levelToPosition (const LevelMeasurerParameters& parameters, float correlation) const override;
    ValueTextFunction getValueTextFunction() const noexcept override { return &formatValueText; }
    static juce::String formatValueText (const LevelMeasurerParameters& parameters, float correlation);
    int getNumMarks (bool barView) const override;
    float getMark (int index, bool barView, juce::String& label, float& size, bool& emphasised) const override;
    bool getNeedleFactors (float& start, float& end, float& width) const override;
    void getPositionRange (bool barView, float range[2]) const override;
    juce::Colour getBarColour (const LevelMeasurer& measurer) const override;
    float getMidZoneStart() const override;
    juce::Colour getMidZoneColour (const LevelMeasurer& measurer) const override;
    float getPeakZoneStart() const override;
    juce::Colour getPeakZoneColour (const LevelMeasurer& measurer) const override;
    juce::String getUnitName() const override;
};
