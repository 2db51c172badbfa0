/*
 * Shows one measured value as a square read-out of three stacked labels: name, value and unit.
 * Their texts, colours and switchable flags come from hooks the subclasses give. Ticks reach
 * refresh through groupTicked at the display's own interval; refresh sets the texts and colours
 * and lays the labels out again when the name or unit text changes. A click on a switchable unit
 * label switches the unit, one on a switchable name label flips alternateView, and a popup click
 * opens the meter's context menu. TextualLoudnessDisplay fills the hooks from a loudness scale and
 * its measurer.
 */
#include "display/TextualValueDisplay.h"

#include "display/LoudnessScales.h"
#include "display/MeterContextMenuHost.h"
#include "display/OverlayOwnerMeter.h"
#include "engine/LoudnessLevelMeasurer.h"

namespace
{
// Clamped so that an empty row still gives a font: a 0 px label gets 0.1.
float fontHeightFor (float height)
{
    return juce::jlimit (0.1f, 10000.0f, height);
}

void setTextIfChanged (juce::Label& label, const juce::String& text)
{
    if (label.getText() != text)
        label.setText (text, juce::dontSendNotification);
}
} // namespace

TextualValueDisplay::TextualValueDisplay (int refreshIntervalMs) : refreshSchedule (refreshIntervalMs)
{
    setOpaque (true);
    // The texts change a few times a second at most, the window is painted far more often: the
    // read-out is kept as a picture that its labels' repaints invalidate.
    setBufferedToImage (true);
    setInterceptsMouseClicks (false, true);

    for (auto* label : {&nameLabel, &valueLabel, &unitLabel})
    {
        label->setBorderSize ({});
        label->setColour (juce::Label::textColourId, juce::Colour (labelTextColour));
        addAndMakeVisible (label);
    }
    valueLabel.setColour (juce::Label::textColourId, juce::Colour (valueTextColour));
    // Clicks on the value fall through to what lies beneath. The name and unit labels report their
    // mouse events here, where eventComponent tells them apart.
    valueLabel.setInterceptsMouseClicks (false, false);
    nameLabel.addMouseListener (this, false);
    unitLabel.addMouseListener (this, false);
}

TextualValueDisplay::~TextualValueDisplay()
{
    nameLabel.removeMouseListener (this);
    unitLabel.removeMouseListener (this);
}

int TextualValueDisplay::updateBounds (juce::Component& owner, juce::Rectangle<int>& area)
{
    // While hidden, the read-out takes no room and keeps its bounds.
    if (! isVisible())
        return 0;

    // A square of the area's width at its top when upright, or of its height at its right end when
    // lying: a 500 by 80 area gives 80 by 80 over its last 80 pixels and returns 80.
    if (OverlayOwnerMeter::isVertical (owner))
    {
        setBounds (area.getX(), area.getY(), area.getWidth(), area.getWidth());
        return area.getWidth();
    }

    setBounds (area.getRight() - area.getHeight(), area.getY(), area.getHeight(), area.getHeight());
    return area.getHeight();
}

juce::String TextualValueDisplay::formatValue (bool belowRange, bool invalid, float value) const
{
    // A valid 12.34 shows as 12.3. A value below range or invalid shows 0.0 only when it is
    // exactly zero.
    if (! belowRange && ! invalid)
        return juce::String (value, 1);
    return value != 0.0f ? juce::String (juce::CharPointer_UTF8 ("-\xe2\x88\x9e")) : juce::String ("0.0");
}

juce::String TextualValueDisplay::formatShownValue (bool belowRange, bool invalid, float value) const
{
    const auto text = formatValue (belowRange, invalid, value);
    return isValueIncomplete() ? text + incompleteMark : text;
}

juce::Colour TextualValueDisplay::getStatusColour (float, bool, bool) const
{
    // Fully transparent by default; refresh repaints only when the colour changes.
    return juce::Colour (0x00000000u);
}

void TextualValueDisplay::refresh()
{
    // Asked again on every refresh, so a label starts or stops taking clicks as the subclass's
    // state changes.
    nameLabel.setInterceptsMouseClicks (isNameSwitchable(), false);
    unitLabel.setInterceptsMouseClicks (isUnitSwitchable(), false);
    valueLabel.setInterceptsMouseClicks (false, false);

    setLabelJustifications();

    bool belowRange = false, invalid = false;
    const float value = getValue (belowRange, invalid);

    const auto nameText = getNameText();
    // A new text changes the fonts layOutLabels derives, so resized runs again. The refresh that
    // layOutLabels then makes finds the text already set, so the recursion ends there.
    if (nameLabel.getText() != nameText)
    {
        nameLabel.setText (nameText, juce::dontSendNotification);
        resized();
    }

    const bool incomplete = isValueIncomplete();
    // While the value is incomplete, its colour overrides the subclass's.
    valueLabel.setColour (juce::Label::textColourId,
                          incomplete ? juce::Colour (incompleteColour) : getValueColour (value, belowRange, invalid));
    setTextIfChanged (valueLabel, formatShownValue (belowRange, invalid, value));

    const auto unitText = getUnitText();
    if (unitLabel.getText() != unitText)
    {
        unitLabel.setText (unitText, juce::dontSendNotification);
        resized();
    }

    const auto newStatusColour = getStatusColour (value, belowRange, invalid);
    if (newStatusColour != statusColour)
    {
        statusColour = newStatusColour;
        repaint();
    }
}

void TextualValueDisplay::groupTicked (juce::uint32 nowMs)
{
    if (refreshSchedule.isDue (nowMs))
        refresh();
}

void TextualValueDisplay::setLabelJustifications()
{
    nameLabel.setJustificationType (juce::Justification::centred);
    valueLabel.setJustificationType (juce::Justification::centred);
    unitLabel.setJustificationType (juce::Justification::centredRight);
}

void TextualValueDisplay::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void TextualValueDisplay::resized()
{
    layOutLabels();
}

void TextualValueDisplay::layOutLabels()
{
    juce::FlexBox box;
    box.flexDirection = juce::FlexBox::Direction::column;
    for (auto* label : {&nameLabel, &valueLabel, &unitLabel})
        box.items.add (juce::FlexItem (*label).withFlex (1.0f));
    box.performLayout (getLocalBounds()
                           .withTrimmedTop (marginTop)
                           .withTrimmedLeft (marginLeft)
                           .withTrimmedBottom (marginBottom)
                           .withTrimmedRight (marginRight)
                           .toFloat());

    const auto nameHeight = (float)nameLabel.getHeight();
    juce::Font nameFont (fontHeightFor (nameHeight));
    const auto nameTextWidth = nameFont.getStringWidthFloat (nameLabel.getText());
    // The name font shrinks when its text is wider than the label. At a 30 px row, a text 150 wide
    // in a 100 wide label gives fit 2/3 and a height of 0.9 × 2/3 × 30 = 18.
    const auto fit = nameTextWidth > 0.0f ? juce::jmin (1.0f, (float)nameLabel.getWidth() / nameTextWidth) : 1.0f;
    nameFont.setHeight (fontHeightFor (0.9f * fit * nameHeight));
    nameLabel.setFont (nameFont);
    nameLabel.setMinimumHorizontalScale (0.85f);

    valueLabel.setFont (juce::Font (fontHeightFor ((float)valueLabel.getHeight())));
    valueLabel.setMinimumHorizontalScale (0.6f);

    unitLabel.setFont (juce::Font (fontHeightFor (0.5f * (float)unitLabel.getHeight())));
    unitLabel.setMinimumHorizontalScale (0.8f);

    refresh();
}

bool TextualValueDisplay::isHoverLabel (const juce::Component* c) const
{
    return (c == &nameLabel && isNameSwitchable()) || (c == &unitLabel && isUnitSwitchable());
}

void TextualValueDisplay::mouseEnter (const juce::MouseEvent& e)
{
    // Only switchable labels light up on hover. mouseExit clears both labels, so one that stopped
    // being switchable while hovered still loses its highlight.
    if (isHoverLabel (e.eventComponent))
    {
        e.eventComponent->setColour (juce::Label::backgroundColourId, juce::Colour (hoverBackgroundColour));
        e.eventComponent->setColour (juce::Label::outlineColourId, juce::Colour (hoverOutlineColour));
    }
}

void TextualValueDisplay::mouseExit (const juce::MouseEvent& e)
{
    if (e.eventComponent == &nameLabel || e.eventComponent == &unitLabel)
    {
        e.eventComponent->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
        e.eventComponent->setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    }
}

void TextualValueDisplay::popupClicked()
{
    MeterContextMenuHost::showFor (*this);
}

void TextualValueDisplay::mouseUp (const juce::MouseEvent& e)
{
    if (MeterContextMenuHost::isPopupClick (e))
    {
        popupClicked();
        return;
    }

    // After the popup check, only an undragged left click switches anything.
    if (! e.mods.isLeftButtonDown() || e.mouseWasDraggedSinceMouseDown())
        return;

    if (e.eventComponent == &unitLabel && isUnitSwitchable())
    {
        switchUnit();
        refresh();
        if (auto* parent = getParentComponent())
            parent->repaint(); // the meter's scale labels change with the unit
    }
    else if (e.eventComponent == &nameLabel && isNameSwitchable())
    {
        // The labels are laid out again, the subclass is told, and a refresh shows the new name
        // and value at once.
        alternateView = ! alternateView;
        resized();
        nameSwitched();
        refresh();
    }
}

//==============================================================================
TextualLoudnessDisplay::TextualLoudnessDisplay (int refreshIntervalMs, LevelMeasurerScale_Loudness_Base& owningScale,
                                                LoudnessLevelMeasurer* loudnessMeasurer)
    : TextualValueDisplay (refreshIntervalMs), scale (owningScale), measurer (loudnessMeasurer)
{
}

void TextualLoudnessDisplay::switchUnit()
{
    // The unit is kept by the scale, not by this display.
    scale.setAbsoluteUnit (! scale.isAbsoluteUnit());
}

float TextualLoudnessDisplay::getReferenceLevel() const
{
    return measurer != nullptr ? measurer->getParameters().referenceLevel : 0.0f;
}
