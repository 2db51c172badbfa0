#pragma once

#include "display/TextualValueDisplay.h"

#include <memory>

/** The true-peak scale after ITU-R BS.1770 (meter type 5). Its measurers detect inter-sample peaks
    with the oversampling detector; levels in dBTP relative to the reference map onto one of three
    ranges, the scale's view state: 1 (-24 .. +3 dBTP, a linear amplitude scale), 3 (-48 .. +3) and
    4 (-60 .. +3). With a display it owns a read-out of the highest held true peak of all the meter's
    measurers.

    Threads: isTruePeakScale and getOverThreshold on the audio thread (they read only the
    parameters); everything else on the message thread. */
class LevelMeasurerScale_TruePeak_ITU : public LevelMeasurerScale
{
public:
    /** The read-out of the highest held true peak among the meter's measurers that have a true-peak
        scale (refreshed every 200 ms), relative to the first measurer's reference. The measurers
        outlive it. Message thread. */
    class TextualTruePeakDisplay : public TextualValueDisplay
    {
    public:
        TextualTruePeakDisplay (LevelMeasurerScale_TruePeak_ITU& scale, const juce::Array<LevelMeasurer*>& measurers);

        static constexpr int refreshIntervalMs = 200;

        /** A square of the smaller side of the area, centred in it; returns its side. */
        int updateBounds (juce::Component& owner, juce::Rectangle<int>& area) override;
        float getValue (bool& belowRange, bool& invalid) override;
        bool isNameSwitchable() const override { return false; }
        juce::String getUnitText() const override { return "dBTP"; }
        bool isUnitSwitchable() const override { return false; }
        juce::String getShortNameText() const override { return "TP"; }
        /** The long name "True Peak" with "True Peak" shortened to "TP". */
        juce::String getNameText() const override;
        juce::Colour getValueColour (float, bool, bool) const override;

    private:
        LevelMeasurerScale_TruePeak_ITU& scale;
        juce::Array<LevelMeasurer*> measurers;
    };

    /** Range item 1; with a display listing the measurers (made visible) when withDisplay. */
    LevelMeasurerScale_TruePeak_ITU (const juce::Array<LevelMeasurer*>& measurers, bool withDisplay);
    ~LevelMeasurerScale_TruePeak_ITU() override;

    /** The position of a level L (dB relative to the reference) in a range item: item 1
        10^((L - 3) / 20) (0 when L - 3 <= -100); items 3 and 4 interpolate their tables. */
    static float positionForLevel (int item, float levelDb);

    /** A new true-peak scale without display, range item 1. */
    std::unique_ptr<LevelMeasurerScale> clone() const override;
    bool isTruePeakScale() const noexcept override { return true; }
    float getOverThreshold (const LevelMeasurerParameters& parameters) const noexcept override;
    /** Item 1 shows up to 1.2 (about 1.6 dB above +3 dBTP). */
    float levelToPosition (const LevelMeasurerParameters& parameters, float level) const override;
    ValueTextFunction getValueTextFunction() const noexcept override { return &formatValueText; }
    static juce::String formatValueText (const LevelMeasurerParameters& parameters, float level);
    int getNumMarks (bool barView) const override;
    float getMark (int index, bool barView, juce::String& label, float& size, bool& emphasised) const override;
    bool getNeedleFactors (float&, float&, float&) const override { return false; }
    void getPositionRange (bool barView, float range[2]) const override;
    juce::Colour getBarColour (const LevelMeasurer&) const override { return green(); }
    float getMidZoneStart() const override;
    juce::Colour getMidZoneColour (const LevelMeasurer&) const override { return yellow(); }
    float getPeakZoneStart() const override;
    juce::Colour getPeakZoneColour (const LevelMeasurer&) const override { return red(); }
    juce::String getUnitName() const override { return "dBTP"; }
    /** The display (a null element without one). */
    juce::Array<Overlay*> getOverlays() const override;
    /** The range item: 1, 3 or 4. */
    int getViewState() const override;
    /** 3 and 4 select those items, anything else item 1. */
    void setViewState (int state) override;
    /** "TruePeak (ITU)". */
    juce::String getScaleName() const override;
    juce::String getTitle() const { return getScaleName(); }

    int getScaleItem() const noexcept { return scaleItem; }
    TextualTruePeakDisplay* getDisplay() const noexcept { return display.get(); }

    /** The mark levels of an item (dB relative to the reference, top first); empty for others. */
    static const juce::Array<int>& getMarkLevels (int item);

private:
    int scaleItem = 1;
    std::unique_ptr<TextualTruePeakDisplay> display;
};
