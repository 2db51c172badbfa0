/*
 * Two read-outs built on TextualLoudnessDisplay, each handing its refresh interval, the scale and
 * the measurer to the base class. MomentaryShortTermDisplay shows short-term or momentary loudness
 * according to the base class's alternateView flag and tells the measurer which of the two drives
 * the bar. ProgrammeLoudnessAndRangeDisplay keeps a list of loudness value indexes and a cursor
 * into it, and steps the cursor on a name click. It shows a speech-share label in the unit row
 * while a dialogue entry is selected. Both read through readLoudness. In relative units they
 * subtract the scale's reference from loudness values, but never from ranges.
 */
#include "display/LoudnessValueDisplays.h"

#include "display/LoudnessScales.h"
#include "engine/LoudnessLevelMeasurer.h"
#include "settings/MeterSettings.h"

#include <cmath>

namespace
{
/** The value of a loudness index; "no value" without a measurer. */
float readLoudness (LoudnessLevelMeasurer* measurer, int index, bool& belowRange, bool& invalid)
{
    // Without a measurer, both flags are set, so the display treats the value as missing rather
    // than as a level.
    if (measurer == nullptr)
    {
        belowRange = invalid = true;
        return LoudnessLevelMeasurer::noValue();
    }
    return measurer->getLoudnessValue (index, &belowRange, &invalid);
}

juce::String withoutLoudness (const juce::String& name)
{
    return name.replace ("Loudness", "");
}
} // namespace

//==============================================================================
MomentaryShortTermDisplay::MomentaryShortTermDisplay (LevelMeasurerScale_Loudness_Base& s, LoudnessLevelMeasurer* m)
    : TextualLoudnessDisplay (refreshIntervalMs, s, m)
{
    nameLabel.setTooltip ("Switch Integration Time");
    unitLabel.setTooltip ("Switch Unit");
}

int MomentaryShortTermDisplay::getShownIndex() const noexcept
{
    // alternateView is flipped by the base class's name switch; it starts on short-term.
    return alternateView ? LoudnessLevelMeasurer::momentary : LoudnessLevelMeasurer::shortTerm;
}

int MomentaryShortTermDisplay::getDrivingIndex() const noexcept
{
    // The name follows the index the measurer actually drives the bar with, which nameSwitched
    // keeps equal to the shown one; without a measurer it falls back to the shown index.
    return measurer != nullptr ? measurer->getDisplayValueIndex() : getShownIndex();
}

float MomentaryShortTermDisplay::getValue (bool& belowRange, bool& invalid)
{
    auto value = readLoudness (measurer, getShownIndex(), belowRange, invalid);
    // In relative units the target is subtracted: for example, -20 LUFS against a -23 reference
    // shows +3 LU.
    if (! scale.isAbsoluteUnit())
        value -= getReferenceLevel();
    return value;
}

void MomentaryShortTermDisplay::nameSwitched()
{
    // This keeps the bar on the same quantity as the read-out after each click.
    if (measurer != nullptr)
        measurer->setDisplayValueIndex (getShownIndex());
}

juce::String MomentaryShortTermDisplay::getUnitText() const
{
    return scale.getUnitName();
}

juce::String MomentaryShortTermDisplay::getNameText() const
{
    return withoutLoudness (LoudnessLevelMeasurer::getLoudnessValueName (getDrivingIndex()));
}

juce::String MomentaryShortTermDisplay::getShortNameText() const
{
    return LoudnessLevelMeasurer::getLoudnessValueShortName (getDrivingIndex());
}

juce::Colour MomentaryShortTermDisplay::getValueColour (float, bool, bool) const
{
    return juce::Colour (valueTextColour);
}

void MomentaryShortTermDisplay::popupClicked()
{
    TextualLoudnessDisplay::popupClicked();
    // The parent lays out its children again once the base class's popup handling is done.
    if (auto* parent = getParentComponent())
        parent->resized();
}

//==============================================================================
ProgrammeLoudnessAndRangeDisplay::ProgrammeLoudnessAndRangeDisplay (LevelMeasurerScale_Loudness_Base& s,
                                                                    LoudnessLevelMeasurer* m)
    : TextualLoudnessDisplay (refreshIntervalMs, s, m)
{
    // Entries come in pairs, loudness then range, so list positions 2 and 3 are the dialogue pair.
    // The list is built once, from the gating state at construction.
    entries.add (LoudnessLevelMeasurer::integrated, LoudnessLevelMeasurer::loudnessRange);
    if (m != nullptr && m->isSpeechGatingEnabled())
        entries.add (LoudnessLevelMeasurer::dialogueIntegrated, LoudnessLevelMeasurer::dialogueRange);
    nameSwitchEnabled = ! entries.isEmpty();

    marginTop = marginLeft = marginBottom = marginRight = 3;

    speechShareLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    speechShareLabel.setEditable (false);
    speechShareLabel.setBorderSize ({});
    speechShareLabel.setInterceptsMouseClicks (false, false);
    // Added hidden; updateSpeechShare shows it only for dialogue entries, and it lets clicks
    // through to the display.
    addChildComponent (speechShareLabel);

    nameLabel.setTooltip ("Switch Loudness/Range Display");
    unitLabel.setTooltip ("Switch Unit");
}

bool ProgrammeLoudnessAndRangeDisplay::isRangeKind (int index) noexcept
{
    return index == LoudnessLevelMeasurer::loudnessRange || index == LoudnessLevelMeasurer::dialogueRange;
}

int ProgrammeLoudnessAndRangeDisplay::getCurrentIndex() const noexcept
{
    // A cursor outside the list falls back to integrated loudness.
    return juce::isPositiveAndBelow (cursor, entries.size()) ? entries.getUnchecked (cursor)
                                                             : (int)LoudnessLevelMeasurer::integrated;
}

void ProgrammeLoudnessAndRangeDisplay::setCurrentEntry (int entry)
{
    // The double modulo also wraps negative entries: with 4 entries, -1 becomes 3 and 5 becomes 1.
    cursor = entries.isEmpty() ? 0 : ((entry % entries.size()) + entries.size()) % entries.size();
    updateSpeechShare();
}

void ProgrammeLoudnessAndRangeDisplay::updateSpeechShare()
{
    // Positions 2 and above exist only with speech gating and hold the dialogue values.
    const bool showsDialogue = cursor >= 2;
    if (showsDialogue && measurer != nullptr)
    {
        const auto share = measurer->getSpeechPercentageText();
        // The text is set only when it changes, because this runs on every value read.
        if (speechShareLabel.getText() != share)
            speechShareLabel.setText (share, juce::dontSendNotification);
    }
    // The row is split again only when the visibility flips.
    if (speechShareLabel.isVisible() != showsDialogue)
    {
        speechShareLabel.setVisible (showsDialogue);
        placeUnitAndSpeechShare();
    }
}

void ProgrammeLoudnessAndRangeDisplay::placeUnitAndSpeechShare()
{
    // The unit row runs across the whole box. The unit label fills it and sets its text flush
    // right, so the speech share cannot sit beside the label: while it shows, the unit label
    // keeps only the width of its text and the share takes the rest of the row, left of it.
    const juce::Rectangle<int> row (marginLeft, unitLabel.getY(), getWidth() - marginLeft - marginRight,
                                    unitLabel.getHeight());
    if (! speechShareLabel.isVisible() || row.isEmpty())
    {
        unitLabel.setBounds (row);
        return;
    }

    constexpr int gap = 2;
    const auto unitFont = unitLabel.getFont();
    const int unitWidth =
        juce::jmin (row.getWidth() / 2, (int)std::ceil (unitFont.getStringWidthFloat (unitLabel.getText())) + 1);
    auto shareArea = row;
    unitLabel.setBounds (shareArea.removeFromRight (unitWidth));
    shareArea.removeFromRight (gap);
    // The share gets what is left of the row after a 2 px gap, left of the unit.
    speechShareLabel.setBounds (shareArea);
}

float ProgrammeLoudnessAndRangeDisplay::getValue (bool& belowRange, bool& invalid)
{
    const int index = getCurrentIndex();
    auto value = readLoudness (measurer, index, belowRange, invalid);
    // Ranges are differences of loudness, so the reference is not subtracted from them.
    if (! scale.isAbsoluteUnit() && ! isRangeKind (index))
        value -= getReferenceLevel();
    // Refreshes the speech-share text at the read-out's rate.
    updateSpeechShare();
    // std::nearbyint in the default rounding mode sends halves to even: 1.25 becomes 12.5, then
    // 12, then 1.2.
    return static_cast<float> (std::nearbyint (static_cast<double> (value) * 10.0) / 10.0);
}

bool ProgrammeLoudnessAndRangeDisplay::isValueIncomplete() const
{
    const int index = getCurrentIndex();
    const bool isDialogue =
        index == LoudnessLevelMeasurer::dialogueIntegrated || index == LoudnessLevelMeasurer::dialogueRange;
    return isDialogue && measurer != nullptr && measurer->isDialogueMeasurementIncomplete();
}

void ProgrammeLoudnessAndRangeDisplay::nameSwitched()
{
    const auto* settings = measurer != nullptr ? measurer->getSettings() : nullptr;
    const bool isAtsc = settings != nullptr && ! settings->isCurrentTypeNotAtsc();
    if (! entries.isEmpty())
        cursor = (cursor + (isAtsc ? 2 : 1)) % entries.size();
    updateSpeechShare();
}

bool ProgrammeLoudnessAndRangeDisplay::isUnitSwitchable() const
{
    // Range values are always in LU, so their unit cannot be switched.
    return unitSwitchEnabled && ! isRangeKind (getCurrentIndex());
}

juce::String ProgrammeLoudnessAndRangeDisplay::getUnitText() const
{
    return isRangeKind (getCurrentIndex()) ? juce::String ("LU") : scale.getUnitName();
}

juce::String ProgrammeLoudnessAndRangeDisplay::getNameText() const
{
    return withoutLoudness (LoudnessLevelMeasurer::getLoudnessValueName (getCurrentIndex()));
}

juce::String ProgrammeLoudnessAndRangeDisplay::getShortNameText() const
{
    return LoudnessLevelMeasurer::getLoudnessValueShortName (getCurrentIndex());
}

juce::Colour ProgrammeLoudnessAndRangeDisplay::getValueColour (float, bool, bool invalid) const
{
    // A missing value is drawn in the dimmer label colour.
    return juce::Colour (invalid ? labelTextColour : valueTextColour);
}

void ProgrammeLoudnessAndRangeDisplay::resized()
{
    layOutLabels();
    speechShareLabel.setFont (unitLabel.getFont());
    speechShareLabel.setMinimumHorizontalScale (0.6f);
    speechShareLabel.setColour (juce::Label::textColourId, unitLabel.findColour (juce::Label::textColourId));
    speechShareLabel.setJustificationType (juce::Justification::centredLeft);
    // The speech share copies the unit label's font and colour after the base layout, and only
    // then is the row split.
    placeUnitAndSpeechShare();
}
