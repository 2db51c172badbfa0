#include "display/OverloadArea.h"

#include "display/LoudnessValueDisplays.h"
#include "display/MeterContextMenuHost.h"
#include "display/OverlayOwnerMeter.h"
#include "display/StartResetControls.h"
#include "engine/LoudnessLevelMeasurer.h"
#include "resources/BuiltInPictures.h"

#include <cmath>

namespace
{
/** Nearest integer, halves to even. */
int roundHalfEven (double x)
{
    return static_cast<int> (std::nearbyint (x));
}
} // namespace

OverloadArea::OverloadArea (LevelMeasurerScale&, LoudnessLevelMeasurer* m) : measurer (m)
{
    setInterceptsMouseClicks (true, false);
    // Black all over with the lamp picture scaled into it: kept as a picture, drawn again only
    // when the over state changes.
    setOpaque (true);
    setBufferedToImage (true);
    if (measurer != nullptr)
        measurer->addListener (this);
}

OverloadArea::~OverloadArea()
{
    if (measurer != nullptr)
        measurer->removeListener (this);
}

juce::String OverloadArea::formatClippingTooltip (int count)
{
    return "True Peak Clipping (clipped " + juce::String (count) + " times): Click to Reset";
}

juce::String OverloadArea::getTooltip()
{
    return formatClippingTooltip (measurer != nullptr ? measurer->overCount.get() : 0);
}

void OverloadArea::loadPictures (float scale)
{
    offPicture = BuiltInPictures::get (BuiltInPicture::overLampOff, scale);
    heldPicture = BuiltInPictures::get (BuiltInPicture::overLampHeld, scale);
    nowPicture = BuiltInPictures::get (BuiltInPicture::overLampNow, scale);
    picturesScale = scale;
}

bool OverloadArea::prepareLayout (juce::Component& owner)
{
    if (! isVisible())
        return false;
    if (! hasPictures())
        loadPictures (juce::jmax (1.0f, juce::Component::getApproximateScaleFactorForComponent (&owner)));
    return true;
}

int OverloadArea::updateBounds (juce::Component& owner, juce::Rectangle<int>& area)
{
    if (! prepareLayout (owner))
        return 0;

    if (OverlayOwnerMeter::isVertical (owner))
    {
        const int length = area.getWidth() / 4;
        setBounds (area.getX(), area.getY(), area.getWidth(), length);
        return length;
    }

    const int length = area.getHeight() / 4;
    setBounds (area.getRight() - length, area.getY(), length, area.getHeight());
    return length;
}

void OverloadArea::levelMeasurerChanged (LevelMeasurer* m)
{
    if (m == nullptr)
        return;
    const int overState = m->overState.get();
    if (overState != shownOverState)
    {
        shownOverState = overState;
        if (juce::MessageManager::existsAndIsCurrentThread())
            repaint();
    }
}

void OverloadArea::levelMeasurerDeleted (LevelMeasurer* m)
{
    if (m == measurer)
        measurer = nullptr;
}

juce::Rectangle<int> OverloadArea::pictureArea (int width, int height, bool vertical)
{
    if (vertical)
    {
        const int strip = juce::jmin (height, roundHalfEven (0.2 * height));
        return {0, strip, width, height - strip};
    }
    const int strip = juce::jmin (width, roundHalfEven (0.2 * width));
    return {0, 0, width - strip, height};
}

void OverloadArea::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);

    // Pictures follow the display: drawn again when the meter moved to another scale.
    const float displayScale = juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    if (picturesScale != displayScale)
        loadPictures (displayScale);

    const auto& picture = shownOverState == LevelMeasurer::overNow    ? nowPicture
                          : shownOverState == LevelMeasurer::overHeld ? heldPicture
                                                                      : offPicture;
    if (! picture.isValid())
        return;

    const bool vertical = OverlayOwnerMeter::isInsideVerticalMeter (*this);
    const auto target = getPictureArea (vertical).toFloat();
    const auto w = (float)picture.getWidth();
    const auto h = (float)picture.getHeight();

    if (vertical)
    {
        g.drawImage (picture, target, juce::RectanglePlacement::centred);
        return;
    }

    // A quarter turn clockwise: (x, y) of the picture goes to (h - y, x).
    const auto fitted = juce::RectanglePlacement (juce::RectanglePlacement::centred)
                            .appliedTo (juce::Rectangle<float> (0.0f, 0.0f, h, w), target);
    const auto k = fitted.getWidth() / h;
    g.drawImageTransformed (
        picture,
        juce::AffineTransform (0.0f, -1.0f, h, 1.0f, 0.0f, 0.0f).scaled (k).translated (fitted.getX(), fitted.getY()));
}

void OverloadArea::mouseUp (const juce::MouseEvent& e)
{
    if (MeterContextMenuHost::isPopupClick (e))
    {
        MeterContextMenuHost::showFor (*this);
        return;
    }

    shownOverState = 0;
    if (measurer != nullptr)
        measurer->resetOverloads();
    repaint();
}

//==============================================================================
RoundBorderOverlay::RoundBorderOverlay()
{
    setInterceptsMouseClicks (false, false);
}

int RoundBorderOverlay::updateBounds (juce::Component& owner, juce::Rectangle<int>&)
{
    juce::Component* controls = nullptr;
    juce::Component* programme = nullptr;
    for (auto* child : owner.getChildren())
    {
        if (controls == nullptr && dynamic_cast<StartResetControls*> (child) != nullptr)
            controls = child;
        if (programme == nullptr && dynamic_cast<ProgrammeLoudnessAndRangeDisplay*> (child) != nullptr)
            programme = child;
    }

    const auto sized = [] (juce::Component* c) { return c != nullptr && ! c->getBounds().isEmpty(); };
    juce::Rectangle<int> frame;
    if (sized (controls) && sized (programme))
        frame = controls->getBounds().getUnion (programme->getBounds());
    else if (sized (controls))
        frame = controls->getBounds();
    else if (sized (programme))
        frame = programme->getBounds();

    if (! OverlayOwnerMeter::isVertical (owner))
    {
        const int e = roundHalfEven (owner.getHeight() / 40.0);
        frame = frame.withTrimmedTop (e).withHeight (juce::jmax (frame.getHeight() - 2 * e, 0));
    }

    setBounds (frame);
    return 0;
}

void RoundBorderOverlay::paint (juce::Graphics& g)
{
    const auto m = (float)juce::jmin (getWidth(), getHeight());
    g.setColour (juce::Colour (frameColour));
    g.drawRoundedRectangle (m / 80.0f, m / 80.0f, juce::jmax ((float)getWidth() - m / 40.0f, 0.0f),
                            juce::jmax ((float)getHeight() - m / 40.0f, 0.0f), m / 15.0f, m / 40.0f);
}
