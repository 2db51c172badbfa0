/*
 * Places and fills the overlays of the configurable loudness view: the clipping lamp, the switch
 * box and the hidden results panel. Each updateBounds receives the owner and the remaining area,
 * places its component, and returns how much of the area it took. The switch box shows only its
 * name and unit, fits their fonts to the texts, and writes each integration switch into the
 * current meter type's record through confScale. The results cells differ from big-text cells only
 * in showing "0.0" for a loudness range that has no value.
 */
#include "display/ConfigurableLoudnessOverlays.h"

#include "display/ConfigurableLoudnessScale.h"
#include "display/OverlayOwnerMeter.h"
#include "engine/LoudnessLevelMeasurer.h"
#include "settings/MeterTypeSettings.h"

#include <cmath>

namespace
{
/** Nearest integer, halves to even. */
int roundOverlayHalfEven (double x)
{
    // In the default rounding mode nearbyint rounds halves to even: 2.5 gives 2 and 3.5 gives 4.
    return static_cast<int> (std::nearbyint (x));
}

float clampedFontHeight (float height)
{
    return juce::jlimit (0.1f, 10000.0f, height);
}
} // namespace

//==============================================================================
int OverloadAreaConf::updateBounds (juce::Component& owner, juce::Rectangle<int>& area)
{
    // When prepareLayout fails the lamp takes no room.
    if (! prepareLayout (owner))
        return 0;

    if (OverlayOwnerMeter::isVertical (owner))
    {
        // An upright meter gets a strip across the top, a quarter of its width tall: a width of 40
        // gives 10 pixels.
        const int length = juce::jmax (0, area.getWidth() / 4);
        setBounds (area.getX(), area.getY(), area.getWidth(), length);
        return length;
    }

    const int length = area.getHeight() / 3;
    // Lying: a height of 30 gives a 10-pixel-wide lamp whose left edge is round(16) = 16 pixels
    // left of the area's right end.
    setBounds (area.getRight() - roundOverlayHalfEven (1.6 * length), area.getY(), length, area.getHeight());
    return length;
}

juce::Rectangle<int> OverloadAreaConf::pictureAreaConf (int width, int height, bool)
{
    // The lamp's own strip is a quarter of the meter's width (a third of its height when lying):
    // the picture fills it, less a small border, so the lamp reads as a lamp and not a sliver.
    constexpr int border = 2;
    // A 6-pixel-wide lamp keeps a border of only min(2, 1) = 1 on each side.
    return juce::Rectangle<int> (width, height)
        .reduced (juce::jmin (border, width / 4), juce::jmin (border, height / 4));
}

//==============================================================================
MomentaryShortTermDisplayConf::MomentaryShortTermDisplayConf (LevelMeasurerScale_Loudness_ConfEBU& s,
                                                              LoudnessLevelMeasurer* m)
    : MomentaryShortTermDisplay (s, m), confScale (s)
{
    // Only the name and unit are shown. The value label stays hidden.
    valueLabel.setVisible (false);
    for (auto* label : {&nameLabel, &unitLabel})
        label->setBorderSize (juce::Label().getBorderSize());
}

int MomentaryShortTermDisplayConf::updateBounds (juce::Component& owner, juce::Rectangle<int>& area)
{
    // A hidden box takes no room.
    if (! isVisible())
        return 0;

    // Never lower than the height that sets the quantity in a readable font (see resized).
    const int h = juce::jmax (minimumHeight, roundOverlayHalfEven (0.3 * area.getHeight()));
    if (OverlayOwnerMeter::isVertical (owner))
    {
        const int w = roundOverlayHalfEven (0.6 * area.getWidth());
        // Upright: centred on the owner's width and sitting at the bottom of the area.
        setBounds (owner.getWidth() / 2 - w / 2, area.getHeight() - h, w, h);
        return h;
    }

    const int w = roundOverlayHalfEven (0.5 * area.getWidth());
    // Owner width 400 and area width 200 give w = 100 and x = 200 − round(74.07) = 126. The width
    // is what is taken here.
    setBounds (owner.getWidth() / 2 - roundOverlayHalfEven (w / 1.35), owner.getHeight() - area.getY() - h, w, h);
    return w;
}

void MomentaryShortTermDisplayConf::refresh()
{
    nameLabel.setInterceptsMouseClicks (isNameSwitchable(), false);
    unitLabel.setInterceptsMouseClicks (isUnitSwitchable(), false);
    setLabelJustifications();
    const auto nameText = getNameText(), unitText = getUnitText();
    // Compared before the texts are set, so a change can still be seen.
    const bool textsChanged = nameLabel.getText() != nameText || unitLabel.getText() != unitText;
    nameLabel.setText (nameText, juce::dontSendNotification);
    unitLabel.setText (unitText, juce::dontSendNotification);
    // The fonts fit the texts: another name or unit lays the read-out out again.
    if (textsChanged)
        resized();
}

void MomentaryShortTermDisplayConf::setLabelJustifications()
{
    nameLabel.setJustificationType (juce::Justification::centred);
    unitLabel.setJustificationType (juce::Justification::centred);
}

void MomentaryShortTermDisplayConf::resized()
{
    const auto h = (float)getHeight();
    nameLabel.setBoundsRelative (0.0f, 0.5f, 1.0f, 0.4f);
    unitLabel.setBoundsRelative (0.1f, 0.1f, 0.8f, 0.4f);
    // In a narrow meter a font shrinks until its text fits the row at the least horizontal
    // squeeze, rather than being cut short.
    const auto fit = [] (juce::Label& label, const juce::String& text, float height)
    {
        label.setMinimumHorizontalScale (0.8f);
        juce::Font font (clampedFontHeight (height));
        // The room is the label's width less its border.
        const auto room = (float)label.getBorderSize().subtractedFrom (label.getLocalBounds()).getWidth();
        const float squeezed = font.getStringWidthFloat (text) * label.getMinimumHorizontalScale();
        // With room 80 and a text 125 wide, squeezed is 100, so the height is scaled by 0.8. The
        // test against 0 keeps an empty text from being divided by.
        if (squeezed > room && squeezed > 0.0f)
            font.setHeight (clampedFontHeight (font.getHeight() * juce::jmax (0.0f, room) / squeezed));
        label.setFont (font);
    };
    fit (nameLabel, getNameText(), 0.3f * h);
    fit (unitLabel, getUnitText(), 0.4f * h);
    refresh();
}

void MomentaryShortTermDisplayConf::nameSwitched()
{
    // The base switches the bar first, and the record then follows the resulting alternateView:
    // set means the momentary bar.
    MomentaryShortTermDisplay::nameSwitched();
    // With no measurer or settings only the display switches.
    if (auto* record = confScale.getCurrentRecord())
    {
        record->LoudnessBargraphDisplayItemNo = alternateView ? LoudnessItem::momentaryBar : LoudnessItem::shortTermBar;
        ConfigurableLoudnessViewFlags::write (record->additionalViewFlags, ConfigurableLoudnessViewFlags::momentaryBar,
                                              alternateView);
    }
}

//==============================================================================
juce::String BigTextSubdisplayConf::formatValue (bool belowRange, bool invalid, float value) const
{
    if (! belowRange && ! invalid)
        return juce::String (value, 1);
    // Only a loudness range without a value reads "0.0"; every other kind shows "-∞".
    return getShownKind() == rangeKind ? juce::String ("0.0") : juce::String (juce::CharPointer_UTF8 ("-\xe2\x88\x9e"));
}

BigTextOverlay_EBUConf::BigTextOverlay_EBUConf (LevelMeasurerScale_Loudness_Base& scale,
                                                LoudnessLevelMeasurer* measurer)
{
    // The panel itself ignores clicks, so unlike the base panel it opens no context menu.
    setInterceptsMouseClicks (false, true);
    // Each cell's first and second kinds are equal, so none of them is name-switchable.
    for (int kind :
         {BigTextSubdisplay::integratedKind, BigTextSubdisplay::rangeKind, BigTextSubdisplay::maxTruePeakKind})
        addCell (std::make_unique<BigTextSubdisplayConf> (kind, scale, measurer));
}
