/*
 * Two overlays that cover the meters, each sizing itself to its parent's whole area when it is
 * added or the parent is resized. InternalErrorOverlay paints a notice whose font shrinks to fit
 * the width. In the standalone application it also shows a button that stops the message loop.
 * ProcessingOverlay turns its words into a path on each resize, rotates it for a vertical meter
 * and scales it into a box centred in the overlay. It paints that path over translucent black.
 */
#include "display/MainViewOverlays.h"

InternalErrorOverlay::InternalErrorOverlay (bool isStandaloneApplication) : isStandalone (isStandaloneApplication)
{
    addChildComponent (closeButton);
    closeButton.addListener (this);
    // The button is always a child but is shown only in the standalone application.
    closeButton.setVisible (isStandalone);
}

juce::String InternalErrorOverlay::getNoticeText (bool isStandaloneApplication)
{
    return juce::String ("An internal error has occurred, please reload the ") +
           (isStandaloneApplication ? "application" : "plugin") + "!";
}

float InternalErrorOverlay::getNoticeFontHeight() const
{
    const juce::Font font (static_cast<float> (textHeight));
    const int textWidth = font.getStringWidth (getNoticeText (isStandalone));
    if (textWidth > getWidth() && textWidth > 0)
        return static_cast<float> (textHeight) * static_cast<float> (getWidth()) / static_cast<float> (textWidth);
    return static_cast<float> (textHeight);
}

void InternalErrorOverlay::parentHierarchyChanged()
{
    parentSizeChanged();
    // Brought to the front so it covers meters added earlier, without taking keyboard focus.
    toFront (false);
}

void InternalErrorOverlay::parentSizeChanged()
{
    if (auto* parent = getParentComponent())
        setBounds (parent->getLocalBounds());
}

void InternalErrorOverlay::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (getNoticeFontHeight()));
    // In the standalone application the notice keeps the upper half, leaving the lower half for
    // the button.
    const int textAreaHeight = isStandalone ? getHeight() / 2 : getHeight();
    g.drawText (getNoticeText (isStandalone), 0, 0, getWidth(), textAreaHeight, juce::Justification::centred, true);
}

void InternalErrorOverlay::resized()
{
    const int w = getWidth(), h = getHeight();
    // The lower half starts at h - h/2, so for h = 101 it starts at 51 and is 50 high.
    const juce::Rectangle<float> lowerHalf (0.0f, static_cast<float> (h - h / 2), static_cast<float> (w),
                                            static_cast<float> (h / 2));
    const juce::Rectangle<float> button (0.0f, 0.0f, 4.0f * textHeight, 2.0f * textHeight);
    const juce::RectanglePlacement placement (juce::RectanglePlacement::centred |
                                              juce::RectanglePlacement::onlyReduceInSize);
    // The 64 × 32 button is centred in the lower half and only shrinks if that half is smaller.
    closeButton.setBounds (placement.appliedTo (button, lowerHalf).toNearestIntEdges());
}

void InternalErrorOverlay::buttonClicked (juce::Button*)
{
    juce::MessageManager::getInstance()->stopDispatchLoop();
}

//==============================================================================
ProcessingOverlay::ProcessingOverlay (bool isVerticalMeter) : vertical (isVerticalMeter) {}

void ProcessingOverlay::parentHierarchyChanged()
{
    fillParent();
}

void ProcessingOverlay::parentSizeChanged()
{
    fillParent();
}

void ProcessingOverlay::fillParent()
{
    if (auto* parent = getParentComponent())
        setBounds (parent->getLocalBounds());
}

void ProcessingOverlay::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xcc000000));
    g.setColour (juce::Colours::white);
    g.fillPath (textPath);
}

void ProcessingOverlay::resized()
{
    const int w = getWidth(), h = getHeight();
    textPath.clear();
    // The path is cleared first, so a zero-sized overlay paints no words.
    if (w <= 0 || h <= 0)
        return;

    // The box the words fill: the overlay scaled to 80 % about its centre.
    const auto cx = static_cast<float> (juce::roundToInt (w / 2.0));
    const auto cy = static_cast<float> (juce::roundToInt (h / 2.0));
    const auto box = getLocalBounds().transformedBy (juce::AffineTransform::scale (0.8f, 0.8f, cx, cy));
    const auto boxCentreX = static_cast<float> (box.getX() + box.getWidth() / 2);
    const auto boxCentreY = static_cast<float> (box.getY() + box.getHeight() / 2);

    // Laid out across the meter: along the longer side of a vertical one.
    const int across = vertical ? h : w;
    const int along = vertical ? w : h;
    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (juce::Font(), "Disabled during file processing", 0.0f, 0.0f, static_cast<float> (across),
                          static_cast<float> (along), juce::Justification::centred, 2, 0.0f);
    glyphs.createPath (textPath);

    if (vertical)
    {
        const float halfAcross = static_cast<float> (across) / 2.0f;
        const float halfAlong = static_cast<float> (along) / 2.0f;
        // Rotating by minus a quarter turn about the frame's centre makes the text read upward.
        // The translation then moves that centre onto the box's centre.
        textPath.applyTransform (
            juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, halfAcross, halfAlong)
                .translated (boxCentreX - halfAcross, boxCentreY - halfAlong));
    }

    const auto bounds = textPath.getBounds();
    // An empty path returns here, before the scale divides by its size.
    if (bounds.getWidth() <= 0.0f || bounds.getHeight() <= 0.0f)
        return;

    // A uniform scale lets the tighter side fill the box: a box of 160 × 80 and words of 200 × 40
    // give min(0.8, 2.0) = 0.8.
    const float scale = juce::jmin (static_cast<float> (box.getWidth()) / bounds.getWidth(),
                                    static_cast<float> (box.getHeight()) / bounds.getHeight());
    textPath.applyTransform (juce::AffineTransform::scale (scale, scale, boxCentreX, boxCentreY));
}
