#pragma once

#include "display/GroupTickRelay.h"
#include "engine/LevelMeasurerScale.h"

class LevelMeasurerScale_Loudness_Base;
class LoudnessLevelMeasurer;

/** A small square read-out beside a bar meter: a name above, the value in the middle and the unit
    below, refreshed on the ticks of the meter's measurer group at its own interval (the meter
    passes the ticks on; a read-out makes no wake-ups of its own). A click on the name switches the quantity shown
   (where the read-out allows it), a click on the unit switches the unit; a pop-up click opens the meter context menu.

    Refresh sets a label's text only when it changed, and lays the read-out out again only when the
    name or the unit text changed; a frame colour change alone repaints the read-out. So a read-out
    whose texts did not change repaints nothing.

    Message thread only. */
class TextualValueDisplay : public LevelMeasurerScale::Overlay, public GroupTickFollower
{
public:
    /** Refreshes on the first tick and then every refreshIntervalMs (TickedRefresh). */
    explicit TextualValueDisplay (int refreshIntervalMs);
    ~TextualValueDisplay() override;

    /** Hidden: 0, nothing placed. Upright meter: a square of the area's width at its top left;
        lying meter: a square of the area's height at its right end. Returns the side. */
    int updateBounds (juce::Component& owner, juce::Rectangle<int>& area) override;

    /** One decimal ("-23.0") when neither flag is set; otherwise "-∞", or "0.0" for a value of 0. */
    virtual juce::String formatValue (bool belowRange, bool invalid, float value) const;

    /** A tick's work when a refresh is due: click permissions, justifications, the three texts,
        the frame colour. */
    virtual void refresh();
    virtual void setLabelJustifications();

    /** The value shown and its flags: belowRange at or below -100, invalid without a value. */
    virtual float getValue (bool& belowRange, bool& invalid) = 0;
    virtual bool isNameSwitchable() const = 0;
    /** After a click on the name has toggled the switch flag. */
    virtual void nameSwitched() {}
    virtual juce::String getUnitText() const = 0;
    virtual bool isUnitSwitchable() const = 0;
    virtual void switchUnit() {}
    virtual juce::String getShortNameText() const = 0;
    virtual juce::String getNameText() const = 0;
    virtual juce::Colour getValueColour (float value, bool belowRange, bool invalid) const = 0;
    /** The frame colour; transparent (no frame) by default. */
    virtual juce::Colour getStatusColour (float value, bool belowRange, bool invalid) const;

    /** True when the value shown leaves out part of the audio it measures (the measurement lost
        audio): the read-out then shows the value followed by incompleteMark in incompleteColour,
        and a joined text (summaries, logs) follows the unit with incompleteSuffix. False by
        default. */
    virtual bool isValueIncomplete() const { return false; }

    /** The value text as shown: formatValue, followed by incompleteMark while the value is incomplete. */
    juce::String formatShownValue (bool belowRange, bool invalid, float value) const;

    static constexpr const char* incompleteMark = "*";
    static constexpr const char* incompleteSuffix = " (incomplete)";
    static constexpr juce::uint32 incompleteColour = 0xffffb000; // amber: a warning, not an over

    /** The switch flag a click on the name toggles (the alternate quantity is shown while set). */
    bool getSwitchFlag() const noexcept { return alternateView; }
    void setSwitchFlag (bool shouldBeSet) noexcept { alternateView = shouldBeSet; }

    juce::Label& getNameLabel() noexcept { return nameLabel; }
    juce::Label& getValueLabel() noexcept { return valueLabel; }
    juce::Label& getUnitLabel() noexcept { return unitLabel; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    /** Refreshes when due. */
    void groupTicked (juce::uint32 nowMs) override;

    int getRefreshIntervalMs() const noexcept { return refreshSchedule.getIntervalMs(); }

    static constexpr juce::uint32 labelTextColour = 0xff969696;
    static constexpr juce::uint32 valueTextColour = 0xffdddddd;
    static constexpr juce::uint32 hoverBackgroundColour = 0xff2d2d2d;
    static constexpr juce::uint32 hoverOutlineColour = 0xff555555;

protected:
    /** The three labels stacked in thirds inside the margins, with their fonts; then a refresh. */
    void layOutLabels();

    /** A pop-up click reached the read-out; the base opens the context menu. */
    virtual void popupClicked();

    juce::Label nameLabel, valueLabel, unitLabel;
    bool alternateView = false;
    int marginTop = 1, marginLeft = 1, marginBottom = 1, marginRight = 1;
    juce::Colour statusColour{labelTextColour};

private:
    bool isHoverLabel (const juce::Component* c) const;

    TickedRefresh refreshSchedule;

    JUCE_DECLARE_NON_COPYABLE (TextualValueDisplay)
};

/** A read-out of a loudness scale's measurer. The measurer may be absent: every value then reads
    "no value". The unit switch turns the scale's absolute mode over. */
class TextualLoudnessDisplay : public TextualValueDisplay
{
public:
    TextualLoudnessDisplay (int refreshIntervalMs, LevelMeasurerScale_Loudness_Base& scale,
                            LoudnessLevelMeasurer* measurer);

    bool isNameSwitchable() const override { return nameSwitchEnabled; }
    bool isUnitSwitchable() const override { return unitSwitchEnabled; }
    void switchUnit() override;

    void setNameSwitchEnabled (bool enabled) noexcept { nameSwitchEnabled = enabled; }
    void setUnitSwitchEnabled (bool enabled) noexcept { unitSwitchEnabled = enabled; }

    /** The measurer's target loudness (its reference level); 0 without a measurer. */
    float getReferenceLevel() const;

protected:
    LevelMeasurerScale_Loudness_Base& scale;
    LoudnessLevelMeasurer* const measurer;
    bool unitSwitchEnabled = true;
    bool nameSwitchEnabled = true;
};
