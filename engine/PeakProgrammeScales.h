#pragma once

#include "engine/LevelMeasurerScale.h"

// The scales of the four peak programme meters of IEC 60268-10. Their integration and fall-back
// times are measurer parameters; the scales add the position law, marks, value text, colours and,
// for Type II, the faster fall-back below mark 1. All are stateless.

/** Type I, Nordic N9 (meter type 1): linear in dB, "TEST" (the reference level) at 45/57,
    -42 to +12 dB relative, one mark every 3 dB. */
class LevelMeasurerScale_TypeI_Nordic : public LevelMeasurerScale
{
public:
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
};

/** Type I, DIN 45406 (meter type 2): the scale's 0 dB lies 9 dB above the reference level, at
    0.85; -50 to +5 dB, piecewise linear (wider towards the top). */
class LevelMeasurerScale_TypeI_DIN : public LevelMeasurerScale
{
public:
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

    /** Position of a level on the DIN scale's own dB (0 = reference + 9 dB). */
    static float positionForDinDb (float dinDb) noexcept;
};

/** Type IIa, BBC (meter type 3): marks 1 to 7 four dB apart, mark 4 at the reference level;
    below mark 1 the scale is compressed six-fold and reaches 0 at 36 dB below the reference. */
class LevelMeasurerScale_TypeIIa_BBC : public LevelMeasurerScale
{
public:
    std::unique_ptr<LevelMeasurerScale> clone() const override;

    /** With adjustBelowPPM1, a level at or below mark 1 falls six times as fast (in dB per
        second), so that a meter returns from quiet passages quickly. */
    double applyFallback (const LevelMeasurerParameters& parameters, double level,
                          double coefficient) const noexcept override;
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

    /** The mark value (1 to 7, compressed below 1) of a level in dB relative to the reference. */
    static float markForRelativeDb (float relativeDb) noexcept;
};

/** Type IIb, EBU (meter type 4): the BBC scale's laws with the EBU marks "-12" to "+12" and
    "TEST" at the reference level, and read-outs in dB relative to the reference. */
class LevelMeasurerScale_TypeIIb_EBU : public LevelMeasurerScale_TypeIIa_BBC
{
public:
    std::unique_ptr<LevelMeasurerScale> clone() const override;
    ValueTextFunction getValueTextFunction() const noexcept override { return &formatValueText; }
    static juce::String formatValueText (const LevelMeasurerParameters& parameters, float level);
    int getNumMarks (bool barView) const override;
    float getMark (int index, bool barView, juce::String& label, float& size, bool& emphasised) const override;
    bool getNeedleFactors (float& start, float& end, float& width) const override;
};
