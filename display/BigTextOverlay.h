#pragma once

#include "display/TextualValueDisplay.h"
#include "settings/MeterType.h"

/** One large read-out of a big-text overlay (refreshed every 250 ms): a summary value of the
    loudness measurement with a frame that, once the measurement is stopped, tells whether the
    value meets its limit. It shows its second kind while its switch flag is set, else its first.

    Kinds: 0 integrated loudness, 1 loudness range, 2 maximum true peak, 3 maximum momentary
    loudness, 4 maximum short-term loudness, 5 dialogue integrated loudness, 6 dialogue range.

    Message thread, except readValue, getNameText, getShortNameText and getUnitText, which only read
    the measurer and the scale's unit mode and may be called by the file-metering worker. */
class BigTextSubdisplay : public TextualLoudnessDisplay
{
public:
    enum Kind : int
    {
        integratedKind = 0,
        rangeKind = 1,
        maxTruePeakKind = 2,
        maxMomentaryKind = 3,
        maxShortTermKind = 4,
        dialogueIntegratedKind = 5,
        dialogueRangeKind = 6,
    };

    BigTextSubdisplay (int firstKind, int secondKind, LevelMeasurerScale_Loudness_Base& scale,
                       LoudnessLevelMeasurer* measurer);

    static constexpr int refreshIntervalMs = 250;

    static constexpr juce::uint32 greyFrame = 0xff969696;
    static constexpr juce::uint32 greenFrame = 0xff17980a;
    static constexpr juce::uint32 redFrame = 0xffcc0000;

    /** What a frame is tested against. */
    struct Limits
    {
        float referenceLevel = -23.0f;                 ///< target loudness (LUFS)
        float overLevel = -1.0f;                       ///< highest true peak allowed (dBTP)
        MeterType meterType = MeterType::Loudness_EBU; ///< EBU R 128 allows ±1 LU, the other types ±2 LU
        double loudnessRangeLimit = 15.0;              ///< LU
        float momentaryLoudnessLimit = 8.0f, shortTermLoudnessLimit = 0.0f; ///< LU above the target
    };

    /** The frame colour of a kind: grey with a flag set, while measuring, and for kinds 5 and 6;
        otherwise green when the value meets its limit (inclusive), red when not. value is as
        shown: relative to the target unless absoluteUnit. */
    static juce::Colour frameColourFor (int kind, float value, bool belowRange, bool invalid, bool isMeasuring,
                                        bool absoluteUnit, const Limits& limits);

    /** A dialogue name followed by the speech share right-aligned in four characters. */
    static juce::String withSpeechShare (const juce::String& name, const juce::String& share);

    int getShownKind() const noexcept { return alternateView ? secondKind : firstKind; }
    int getFirstKind() const noexcept { return firstKind; }
    int getSecondKind() const noexcept { return secondKind; }

    /** The value of the shown kind; no component is touched. */
    float readValue (bool& belowRange, bool& invalid) const;
    /** The limits from the measurer's parameters and settings (defaults without them). */
    Limits getLimits() const;

    float getValue (bool& belowRange, bool& invalid) override { return readValue (belowRange, invalid); }
    /** One decimal; "-∞" when either flag is set. */
    juce::String formatValue (bool belowRange, bool invalid, float value) const override;
    juce::String getNameText() const override;
    juce::String getShortNameText() const override;
    juce::String getUnitText() const override;
    bool isNameSwitchable() const override { return firstKind != secondKind; }
    bool isUnitSwitchable() const override;
    void setLabelJustifications() override;
    juce::Colour getValueColour (float value, bool belowRange, bool invalid) const override;
    juce::Colour getStatusColour (float value, bool belowRange, bool invalid) const override;
    /** A dialogue value of a dialogue measurement that lost audio. */
    bool isValueIncomplete() const override;

    /** Lays the cell out again first when the value's incomplete mark came or went. */
    void refresh() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    juce::String nameOfKind (bool shortName) const;

    const int firstKind, secondKind;
    bool laidOutIncomplete = false; ///< the value font leaves room for the incomplete mark
};

/** The black panel of big read-outs that replaces a loudness bar; owns its cells, which it lays
    out side by side, leaving 28 pixels free on the left, and passes the group's ticks on to them.
    It covers the meter's remaining area without taking any of it. A pop-up click opens the meter
    context menu. Message thread. */
class BigTextOverlay_Base : public LevelMeasurerScale::Overlay, public GroupTickFollower
{
public:
    BigTextOverlay_Base();
    ~BigTextOverlay_Base() override;

    int updateBounds (juce::Component& owner, juce::Rectangle<int>& area) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseUp (const juce::MouseEvent&) override;
    void groupTicked (juce::uint32 nowMs) override;

    int getNumCells() const noexcept { return cells.size(); }
    BigTextSubdisplay* getCell (int index) const noexcept { return cells[index]; }

    static constexpr int freeLeftPixels = 28;

protected:
    /** Takes the cell, makes it visible and adds it. */
    void addCell (std::unique_ptr<BigTextSubdisplay> cell);

private:
    juce::OwnedArray<BigTextSubdisplay> cells;
};

/** EBU R 128 and the extended types: integrated loudness (or dialogue), loudness range (or
    dialogue range), maximum true peak (or maximum momentary loudness). */
class BigTextOverlay_EBU : public BigTextOverlay_Base
{
public:
    BigTextOverlay_EBU (LevelMeasurerScale_Loudness_Base& scale, LoudnessLevelMeasurer* measurer);
};

/** ATSC A/85: integrated loudness (or dialogue), maximum short-term loudness, maximum true peak. */
class BigTextOverlay_A85 : public BigTextOverlay_Base
{
public:
    BigTextOverlay_A85 (LevelMeasurerScale_Loudness_Base& scale, LoudnessLevelMeasurer* measurer);
};
