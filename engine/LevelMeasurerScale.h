#pragma once

#include "engine/LevelMeasurerParameters.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class LevelMeasurer;

/** How a meter type behaves and draws: level to position, marks and labels, bar colours, unit,
    value text, over threshold and the fall-back law.

    Levels handed in are linear amplitudes (1.0 = full scale) unless a scale says otherwise; dB is
    20·log10(level), -100 for level <= 0.

    Threads: isTruePeakScale, applyFallback and getOverThreshold are called on the audio thread for
    every block or sample and must not allocate or lock; everything else runs on the message
    thread. The scales of the engine are immutable after construction. */
class LevelMeasurerScale
{
public:
    /** A component a scale adds to the bar meter (read-outs, buttons). Owned by its scale; views
        show it without owning it. */
    class Overlay : public juce::Component
    {
    public:
        /** Message thread. Places itself inside area (the part of the owner's meter area still
            free) and returns the length it takes along the meter's axis. */
        virtual int updateBounds (juce::Component& owner, juce::Rectangle<int>& area) = 0;
    };

    virtual ~LevelMeasurerScale() = default;

    /** A new scale of the same kind, without overlays; the caller owns it. */
    virtual std::unique_ptr<LevelMeasurerScale> clone() const = 0;

    /** Audio thread. True makes the channel measurers detect oversampled (true) peaks. */
    virtual bool isTruePeakScale() const noexcept { return false; }
    virtual bool isLoudnessScale() const { return false; }
    virtual void toggleScaleRange() {}

    /** Audio thread, once per sample while the reading falls. Default: level × coefficient. */
    virtual double applyFallback (const LevelMeasurerParameters&, double level, double coefficient) const noexcept
    {
        return level * coefficient;
    }

    /** Audio thread. Linear level at or above which the measurer reports an over. */
    virtual float getOverThreshold (const LevelMeasurerParameters& parameters) const noexcept = 0;

    virtual float levelToPosition (const LevelMeasurerParameters& parameters, float level) const = 0;

    /** A scale's value text made from the parameters and the level alone. It depends on nothing
        else of the scale, so that the text can be made later from kept numbers, when the scale may
        be gone (the peak log records numbers on the audio thread and makes texts where it is read). */
    using ValueTextFunction = juce::String (*) (const LevelMeasurerParameters& parameters, float level);

    /** Any thread; never allocates. The function behind getValueText. */
    virtual ValueTextFunction getValueTextFunction() const noexcept = 0;

    /** Not on the audio thread. The level as the scale writes it. */
    juce::String getValueText (const LevelMeasurerParameters& parameters, float level) const
    {
        return getValueTextFunction() (parameters, level);
    }
    virtual juce::String getSecondaryValueText() const { return {}; }

    /** Marks of the scale; barView is true for bar meters, false for needle meters. Callers set
        label empty, size 0 and emphasised false before each getMark; the result is the position. */
    virtual int getNumMarks (bool barView) const = 0;
    virtual float getMark (int index, bool barView, juce::String& label, float& size, bool& emphasised) const = 0;

    /** True when the scale highlights the band start..end, drawn with the relative width. */
    virtual bool getNeedleFactors (float& start, float& end, float& width) const = 0;
    virtual void getPositionRange (bool barView, float range[2]) const = 0;

    virtual juce::Colour getBarColour (const LevelMeasurer& measurer) const = 0;
    virtual void setUnitSwitchEnabled (bool) {}
    virtual void setIntegrationSwitchEnabled (bool) {}
    virtual void setMidZoneLevel (float) {}
    virtual float getMidZoneStart() const = 0;
    virtual juce::Colour getMidZoneColour (const LevelMeasurer& measurer) const = 0;
    virtual void setAbsoluteUnit (bool) {}
    virtual void setPeakZoneLevel (float) {}
    /** A value above 1 means the bar never takes the peak colour. */
    virtual float getPeakZoneStart() const = 0;
    virtual juce::Colour getPeakZoneColour (const LevelMeasurer& measurer) const = 0;
    virtual juce::String getUnitName() const = 0;
    virtual juce::Array<Overlay*> getOverlays() const { return {}; }
    virtual int getViewState() const { return 0; }
    virtual void setViewState (int) {}
    virtual juce::String getDisplayName (const LevelMeasurer& measurer) const;

    /** The scale's text for logs: the loudness scales give a line of their current results, the
        true-peak scale its name; the level scales have none (empty). The loudness scales answer on
        any non-audio thread (the file-metering worker asks), the others on any thread. */
    virtual juce::String getScaleName() const { return {}; }

    /** The over threshold of the dBFS, peak-programme and true-peak scales:
        10^((referenceLevel + overLevel) / 20), or 0 when that sum is -100 dB or less. */
    static float defaultOverThreshold (const LevelMeasurerParameters& parameters) noexcept;

    // Fixed colours of the scales.
    static juce::Colour green() noexcept { return juce::Colour (0xff33ff33u); }
    static juce::Colour red() noexcept { return juce::Colour (0xffff0000u); }
    static juce::Colour yellow() noexcept { return juce::Colour (0xffffff00u); }
    static juce::Colour white() noexcept { return juce::Colour (0xffffffffu); }
};
