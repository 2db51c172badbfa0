#pragma once

#include "engine/LevelMeasurerScale.h"

#include <memory>

class LoudnessLevelMeasurer;
class TextualValueDisplay;
class ProgrammeLoudnessAndRangeDisplay;
class StartResetControls;
class RoundBorderOverlay;
class OverloadArea;
class MomentaryShortTermDisplay;
class BigTextOverlay_Base;

/** The base of the loudness scales: a bar in loudness units (LU relative to the target, or
    absolute), read-outs and controls owned as overlays, and their switch states as the view state.

    The level handed to levelToPosition is a loudness in LUFS; getValueText and getOverThreshold
    deal with the measurer's true peak as a linear amplitude. The over threshold is the over level
    alone (an absolute true-peak level, such as -1 dBTP), not relative to the reference.

    The measurer may be absent (the meter's first measurer is no loudness measurer): the scale then
    reads and writes no measurer field; its reference counts as 0.

    Threads: getOverThreshold, applyFallback and isTruePeakScale on the audio thread (they read only
    the parameters); getScaleName and getValuesSummary on any non-audio thread (they only read the
    measurer and the unit mode); everything else on the message thread. */
class LevelMeasurerScale_Loudness_Base : public LevelMeasurerScale
{
public:
    LevelMeasurerScale_Loudness_Base (LoudnessLevelMeasurer* measurer, float rangeLow, float rangeHigh);
    ~LevelMeasurerScale_Loudness_Base() override;

    /** Texts in absolute units (LUFS or LKFS) rather than LU. */
    virtual bool isAbsoluteUnit() const = 0;

    /** The big-text cells' values as "name: value unit", joined with ", ". */
    virtual juce::String getValuesSummary() const;

    /** The same line with the cells' short names ("IL: -23.0 LUFS, LRA: ..."), for the logs of
        file metering. */
    juce::String getScaleName() const override;

    float getOverThreshold (const LevelMeasurerParameters& parameters) const noexcept override;
    /** ((L - reference) - rangeLow) / (rangeHigh - rangeLow), unclamped. */
    float levelToPosition (const LevelMeasurerParameters& parameters, float loudness) const override;
    /** The true peak: 20·log10(level) with one decimal and " dBTP" (-100 for level <= 0). */
    ValueTextFunction getValueTextFunction() const noexcept override { return &formatValueText; }
    static juce::String formatValueText (const LevelMeasurerParameters& parameters, float level);
    int getNumMarks (bool barView) const override;
    float getMark (int index, bool barView, juce::String& label, float& size, bool& emphasised) const override;
    bool getNeedleFactors (float&, float&, float&) const override { return false; }
    void getPositionRange (bool barView, float range[2]) const override;
    juce::String getDisplayName (const LevelMeasurer&) const override { return getUnitName(); }
    /** S, B, P, R, O, M. */
    juce::Array<Overlay*> getOverlays() const override;

    LoudnessLevelMeasurer* getMeasurer() const noexcept { return measurer; }
    float getRangeLow() const noexcept { return rangeLow; }
    float getRangeHigh() const noexcept { return rangeHigh; }

    /** The overlays (null in a scale built without them). */
    ProgrammeLoudnessAndRangeDisplay* getProgrammeDisplay() const noexcept { return programme.get(); }
    StartResetControls* getStartResetControls() const noexcept { return startReset.get(); }
    RoundBorderOverlay* getRoundBorder() const noexcept { return border.get(); }
    OverloadArea* getOverloadArea() const noexcept { return overload.get(); }
    MomentaryShortTermDisplay* getMomentaryShortTermDisplay() const noexcept { return momentary.get(); }
    BigTextOverlay_Base* getBigText() const noexcept { return bigText.get(); }

    /** The summary text of a list of read-outs: "name: value unit" each, joined with ", ". */
    static juce::String joinValueDisplayTexts (TextualValueDisplay* const* displays, int count);

protected:
    /** The relative level of mark i (LU); marks run from the bottom up. */
    virtual float markLevel (int index) const = 0;

    /** Builds P, S, R, O and M (visible) and B (hidden), in this order. */
    void createOverlays (std::unique_ptr<BigTextOverlay_Base> (*makeBigText) (LevelMeasurerScale_Loudness_Base&,
                                                                              LoudnessLevelMeasurer*));

    /** B visible only in a lying bar meter and when asked; R exactly when B is hidden. */
    void showBigText (bool shouldShow);

    /** Sets the switch flags of B's cells 0, 1 and 2 from flags 128, 64 and 32. */
    void setBigTextCellFlags (int flags);
    int getBigTextCellFlags() const;

    float referenceLevel() const;

    /** The switch box's switch flag (its name-switch handling follows) and the measurer's bar
        quantity: momentary when shown, else short-term. */
    void showMomentary (bool momentaryShown);

    LoudnessLevelMeasurer* const measurer;
    float rangeLow, rangeHigh;
    float midZoneStart = 0.0f;

    // Deleted in the reverse of this order: B, M, O, R, S, P.
    std::unique_ptr<ProgrammeLoudnessAndRangeDisplay> programme;
    std::unique_ptr<StartResetControls> startReset;
    std::unique_ptr<RoundBorderOverlay> border;
    std::unique_ptr<OverloadArea> overload;
    std::unique_ptr<MomentaryShortTermDisplay> momentary;
    std::unique_ptr<BigTextOverlay_Base> bigText;

private:
    juce::String joinCells (bool shortNames) const;
};

/** The EBU R 128 loudness scale (meter type 6): a narrow range (-18.5 .. +9.5 LU) and a wide one
    (-37 .. +19 LU), relative or absolute units, the bar in FF8ECACA up to the middle zone and
    yellow above. View-state flags: 1 absolute units, 2 the bar and the read-out show momentary
    loudness, 4 the programme read-out's switch flag, 8 big text shown, 16 wide range, 128/64/32 the
    switch flags of the big-text cells 0/1/2, 256 the programme read-out shows a dialogue value. */
class LevelMeasurerScale_Loudness_EBU : public LevelMeasurerScale_Loudness_Base
{
public:
    /** The scale with its overlays (the factory's build). */
    static std::unique_ptr<LevelMeasurerScale_Loudness_EBU> create (LoudnessLevelMeasurer* measurer);

    /** Narrow range, relative units, no overlays. */
    explicit LevelMeasurerScale_Loudness_EBU (LoudnessLevelMeasurer* measurer);

    std::unique_ptr<LevelMeasurerScale> clone() const override;
    bool isLoudnessScale() const override { return true; }
    void toggleScaleRange() override;
    juce::Colour getBarColour (const LevelMeasurer&) const override { return baseColour; }
    void setMidZoneLevel (float levelLu) override;
    float getMidZoneStart() const override { return midZoneStart; }
    juce::Colour getMidZoneColour (const LevelMeasurer&) const override { return midColour; }
    void setAbsoluteUnit (bool shouldBeAbsolute) override { absoluteUnit = shouldBeAbsolute; }
    void setPeakZoneLevel (float levelLu) override;
    float getPeakZoneStart() const override { return peakZoneStart; }
    juce::Colour getPeakZoneColour (const LevelMeasurer&) const override { return peakColour; }
    /** "LUFS" in absolute units, else "LU". */
    juce::String getUnitName() const override;
    int getViewState() const override;
    void setViewState (int flags) override;
    bool isAbsoluteUnit() const override { return absoluteUnit; }

    bool isWideRange() const noexcept { return wideRange; }

    static constexpr float narrowLow = -18.5f, narrowHigh = 9.5f, wideLow = -37.0f, wideHigh = 19.0f;

protected:
    float markLevel (int index) const override;

private:
    void setRange (bool wide);

    juce::Colour baseColour{0xff8ecacau}, midColour{yellow()}, peakColour{yellow()};
    float peakZoneStart = 0.0f;
    bool absoluteUnit = false, wideRange = false;
};

/** The loudness scale of ITU-R BS.1770-3, ARIB TR-B32 and FreeTV OP-59 (meter types 10 to 12):
    the EBU scale with the standard's name as second caption. */
class LevelMeasurerScale_Loudness_Extended : public LevelMeasurerScale_Loudness_EBU
{
public:
    static std::unique_ptr<LevelMeasurerScale_Loudness_Extended> create (LoudnessLevelMeasurer* measurer);
    explicit LevelMeasurerScale_Loudness_Extended (LoudnessLevelMeasurer* measurer);

    std::unique_ptr<LevelMeasurerScale> clone() const override;
    /** "ITU-R BS. 1770-3", "ARIB TR-B 32" or "FreeTV OP-59" by the settings' current type. */
    juce::String getSecondaryValueText() const override;
};

/** The ATSC A/85 loudness scale (meter types 8 and 9): a fixed range of -25 .. +29 LU in LKFS,
    always absolute; the bar shows short-term loudness; the programme read-out never shows a range
    and switches only with speech gating; the big-text cells are integrated (or dialogue), maximum
    short-term loudness and maximum true peak. View-state flags: 8, 256 and 128/64/32 as on the EBU
    scale. */
class LevelMeasurerScale_Loudness_A85 : public LevelMeasurerScale_Loudness_Base
{
public:
    /** The scale with its overlays. */
    explicit LevelMeasurerScale_Loudness_A85 (LoudnessLevelMeasurer* measurer);

    /** An EBU scale for the same measurer, without overlays (what the self-calibration needs). */
    std::unique_ptr<LevelMeasurerScale> clone() const override;
    /** "A/85:2009" or "A/85:2013" by the settings' current type. */
    juce::String getSecondaryValueText() const override;
    juce::Colour getBarColour (const LevelMeasurer&) const override { return juce::Colour (0xff8ecacau); }
    void setMidZoneLevel (float levelLu) override;
    float getMidZoneStart() const override { return midZoneStart; }
    juce::Colour getMidZoneColour (const LevelMeasurer&) const override { return yellow(); }
    float getPeakZoneStart() const override { return 9.0f; }
    juce::Colour getPeakZoneColour (const LevelMeasurer&) const override { return juce::Colour (0xff8ecacau); }
    juce::String getUnitName() const override { return "LKFS"; }
    int getViewState() const override;
    void setViewState (int flags) override;
    bool isAbsoluteUnit() const override { return true; }

    static constexpr float rangeLowLu = -25.0f, rangeHighLu = 29.0f;

protected:
    float markLevel (int index) const override;
};
