#pragma once

#include "display/TextualValueDisplay.h"

/** The momentary or short-term loudness of a loudness meter (refreshed every 100 ms). Shows the
    short-term loudness until its name is clicked, then the momentary loudness, and makes the bar
    follow the quantity shown. Relative units subtract the target loudness. Message thread. */
class MomentaryShortTermDisplay : public TextualLoudnessDisplay
{
public:
    MomentaryShortTermDisplay (LevelMeasurerScale_Loudness_Base& scale, LoudnessLevelMeasurer* measurer);

    static constexpr int refreshIntervalMs = 100;

    float getValue (bool& belowRange, bool& invalid) override;
    /** The measurer's level follows the quantity now shown. */
    void nameSwitched() override;
    juce::String getUnitText() const override;
    /** The name of the value driving the bar, without "Loudness" ("Momentary ", "Short-Term "). */
    juce::String getNameText() const override;
    juce::String getShortNameText() const override;
    juce::Colour getValueColour (float, bool, bool) const override;

protected:
    void popupClicked() override;

private:
    int getShownIndex() const noexcept;
    int getDrivingIndex() const noexcept;
};

/** The programme loudness read-out (refreshed every 250 ms): integrated loudness and loudness
    range, and with speech gating the dialogue-gated twins, one at a time; a click on the name steps
    to the next (two steps under ATSC A/85, which so never shows a range). A dialogue value shows
    the speech share in the unit row, left of the unit. Values are rounded to 0.1 (halves to even). Message thread. */
class ProgrammeLoudnessAndRangeDisplay : public TextualLoudnessDisplay
{
public:
    ProgrammeLoudnessAndRangeDisplay (LevelMeasurerScale_Loudness_Base& scale, LoudnessLevelMeasurer* measurer);

    static constexpr int refreshIntervalMs = 250;

    float getValue (bool& belowRange, bool& invalid) override;
    void nameSwitched() override;
    bool isUnitSwitchable() const override;
    juce::String getUnitText() const override;
    juce::String getNameText() const override;
    juce::String getShortNameText() const override;
    juce::Colour getValueColour (float value, bool belowRange, bool invalid) const override;
    /** A dialogue value of a dialogue measurement that lost audio. */
    bool isValueIncomplete() const override;
    void resized() override;

    /** The loudness value indexes cycled through: 2, 5, and 6, 7 with speech gating. */
    const juce::Array<int>& getEntries() const noexcept { return entries; }
    int getCurrentEntry() const noexcept { return cursor; }
    /** Selects an entry (kept inside the list) and updates the speech share. */
    void setCurrentEntry (int entry);
    /** The loudness value index now shown (2 when the cursor is outside the list). */
    int getCurrentIndex() const noexcept;

    juce::Label& getSpeechShareLabel() noexcept { return speechShareLabel; }

private:
    static bool isRangeKind (int index) noexcept;
    void updateSpeechShare();
    /** Splits the unit row: the unit flush right, the speech share (while shown) left of it. */
    void placeUnitAndSpeechShare();

    juce::Array<int> entries;
    int cursor = 0;
    juce::Label speechShareLabel;
};
