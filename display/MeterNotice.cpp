#include "display/MeterNotice.h"

namespace
{
const juce::Colour dimming{0xd8000000};
const juce::Colour headingColour{0xffffc040};
const juce::Colour bodyColour{0xffdddddd};
constexpr int margin = 8;
constexpr float heightStep = 0.5f;
} // namespace

MeterNotice::MeterNotice()
{
    setInterceptsMouseClicks (false, false);
}

void MeterNotice::setText (const juce::String& newText)
{
    if (newText == text)
        return;
    text = newText;
    updateLayout();
    repaint();
}

float MeterNotice::getTextHeight() const
{
    return textHeight;
}

juce::TextLayout MeterNotice::layOut (float height, float width) const
{
    const auto heading = text.upToFirstOccurrenceOf ("\n", false, false);
    const auto body = text.fromFirstOccurrenceOf ("\n", false, false);

    juce::AttributedString attributed;
    attributed.setJustification (juce::Justification::centred);
    attributed.setWordWrap (juce::AttributedString::byWord);
    attributed.append (heading, juce::Font (height, juce::Font::bold), headingColour);
    if (body.isNotEmpty())
        attributed.append ("\n" + body, juce::Font (height), bodyColour);

    juce::TextLayout result;
    result.createLayout (attributed, width);
    return result;
}

void MeterNotice::updateLayout()
{
    const auto area = getLocalBounds().reduced (margin).toFloat();
    if (area.isEmpty() || text.isEmpty())
    {
        layout = {};
        return;
    }

    // The largest size whose lines fit the height (and whose words fit the width).
    for (textHeight = largestTextHeight; textHeight > smallestTextHeight; textHeight -= heightStep)
    {
        layout = layOut (textHeight, area.getWidth());
        if (layout.getHeight() <= area.getHeight() && layout.getWidth() <= area.getWidth())
            return;
    }
    textHeight = smallestTextHeight;
    layout = layOut (textHeight, area.getWidth());
}

void MeterNotice::resized()
{
    updateLayout();
}

void MeterNotice::paint (juce::Graphics& g)
{
    g.fillAll (dimming);

    const auto area = getLocalBounds().reduced (margin).toFloat();
    const float height = juce::jmin (layout.getHeight(), area.getHeight());
    g.saveState();
    g.reduceClipRegion (getLocalBounds().reduced (margin));
    layout.draw (g, area.withSizeKeepingCentre (area.getWidth(), height).withY (area.getCentreY() - height / 2.0f));
    g.restoreState();
}
