#pragma once

#include "engine/LevelMeasurerScale.h"
#include "engine/ScaleDescription.h"

/** The digital peak scale after IEC 60268-18 (meter type 0): -70 to 0 dB relative to the
    reference, expanded towards the top (-20 dB at mid-scale); every measurer's initial scale. */
class LevelMeasurerScale_dBFS : public LevelMeasurerScale
{
public:
    LevelMeasurerScale_dBFS();

    std::unique_ptr<LevelMeasurerScale> clone() const override;
    float getOverThreshold (const LevelMeasurerParameters& parameters) const noexcept override;
    float levelToPosition (const LevelMeasurerParameters& parameters, float level) const override;
    ValueTextFunction getValueTextFunction() const noexcept override { return &formatValueText; }
    static juce::String formatValueText (const LevelMeasurerParameters& parameters, float level);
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

    const tenvar::ScaleDescription& getDescription() const noexcept { return description; }

private:
    tenvar::ScaleDescription description;
};
