/*
 * Paints the bar-graph meter for the BarMeterComponent base: a bevelled panel, the OVER or PHASE
 * lamp for each measurer, and each bar at full level in its zone colours. The six lamp pictures
 * load at construction and again whenever paintOverloadLight finds that the orientation no longer
 * matches the one recorded. In an upright meter they are turned a quarter pixel by pixel. A bar's
 * colours come from its measurer when that sets its own, and from the measurer's scale otherwise.
 */
#include "display/OvnBarMeter.h"

#include "display/OvnComponent.h"
#include "engine/LevelMeasurer.h"
#include "resources/BuiltInPictures.h"

#include <cmath>

namespace
{
// The corner colours of the panel gradient and of the bevel's light and dark sides.
const juce::Colour panelTopLeft (0xff5a5a5a);
const juce::Colour panelBottomRight (0xff262626);
const juce::Colour bevelTopLeft (0xff888888);
const juce::Colour bevelBottomRight (0xff555555);
constexpr int panelInset = 8;
constexpr int barBevelThickness = 4;
constexpr int barMargin = 10;

/** The lamp pictures in load order: OVER off, held, now; PHASE off, held, now. */
constexpr BuiltInPicture barLampPictures[] = {BuiltInPicture::overLampOff,   BuiltInPicture::overLampHeld,
                                              BuiltInPicture::overLampNow,   BuiltInPicture::phaseLampOff,
                                              BuiltInPicture::phaseLampHeld, BuiltInPicture::phaseLampNow};

/** The measurer's own colour when it has one (alpha above 0), else the scale's. */
juce::Colour chosenColour (juce::uint32 own, juce::Colour fromScale)
{
    // An own colour with alpha 0 means "unset". This includes the 0 that the main view stores as
    // the mid colour under A/85.
    return juce::Colour (own).getAlpha() != 0 ? juce::Colour (own) : fromScale;
}
} // namespace

OvnBarMeter::OvnBarMeter (OvnComponent& o) : owner (o)
{
    loadMeterLampImages();
}

OvnBarMeter::~OvnBarMeter()
{
    for (auto& image : lampImages)
        image = {};
}

void OvnBarMeter::loadMeterLampImages()
{
    // Slot i follows barLampPictures: slots 0–2 are OVER and 3–5 are PHASE, each in the order off,
    // held, now.
    for (size_t i = 0; i < lampImages.size(); ++i)
        lampImages[i] = BuiltInPictures::get (barLampPictures[i], lampPictureScale);
    // Recorded so that paintOverloadLight can tell when the meter has changed orientation since
    // the pictures were prepared.
    lampImagesVertical = isVertical();
    if (lampImagesVertical)
        for (auto& image : lampImages)
            image = rotateImageForVerticalMeter (image);
}

juce::Image OvnBarMeter::rotateImageForVerticalMeter (const juce::Image& image)
{
    if (image.isNull())
        return {};
    // An RGB source gets an ARGB copy; any other source keeps its own format.
    const bool isRgb = image.getFormat() == juce::Image::RGB;
    const auto format = isRgb ? juce::Image::ARGB : image.getFormat();
    juce::Image rotated (format, image.getHeight(), image.getWidth(), ! isRgb);
    // x' = y, y' = w - x: a quarter turn counter-clockwise. Whole pixels move, so they are copied
    // one by one (a resampling renderer would smear them by half a pixel).
    const int w = image.getWidth();
    const juce::Image::BitmapData from (image, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData to (rotated, juce::Image::BitmapData::writeOnly);
    // For example, in a 30 × 10 source the pixel (0, 0) lands at (0, 29) and (29, 9) lands at (9,
    // 0), in a result 10 wide and 30 tall.
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < w; ++x)
            to.setPixelColour (y, w - 1 - x, from.getPixelColour (x, y));
    return rotated;
}

void OvnBarMeter::paintBackground (juce::Graphics& g, int width, int height)
{
    g.setGradientFill (
        juce::ColourGradient (panelTopLeft, 0.0f, 0.0f, panelBottomRight, (float)width, (float)height, false));
    g.fillAll();
    g.setColour (juce::Colours::black);
    // Black fills everything but an 8-pixel rim, so the gradient shows as a frame. The bevel is
    // then drawn over the outer 4 pixels of that rim.
    g.fillRect (panelInset, panelInset, width - 2 * panelInset, height - 2 * panelInset);
    juce::LookAndFeel_V2::drawBevel (g, 0, 0, width, height, barBevelThickness, bevelTopLeft, bevelBottomRight, true);
}

void OvnBarMeter::paintOverloadLight (bool overNow, bool overHeld, juce::Graphics& g, int width, int height,
                                      const LevelMeasurer& measurer)
{
    // The orientation can be switched after the pictures were loaded, so it is checked on every
    // paint.
    if (lampImagesVertical != isVertical())
        loadMeterLampImages();

    const int kind = measurer.getKind();
    // For example, a phase measurer that is held but not over now takes slot 3 + 1 = 4, the held
    // PHASE picture. Every other kind of measurer uses the OVER slots from 0.
    const size_t first = (kind == LevelMeasurer::side || kind == LevelMeasurer::phase) ? 3 : 0;
    const size_t index = first + (overNow ? 2 : (overHeld ? 1 : 0));
    const auto& image = lampImages[index];
    // A missing picture or an area without width or height draws nothing.
    if (image.isNull() || width < 1 || height < 1)
        return;
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImageWithin (image, 0, 0, width, height, juce::RectanglePlacement::centred);
}

void OvnBarMeter::paintLevelMeterBar (juce::Graphics& g, bool isUpright, int width, int height,
                                      const LevelMeasurer& measurer)
{
    const auto& scale = measurer.getScale();
    const auto barColour = chosenColour (measurer.barColour, scale.getBarColour (measurer));
    const auto midColour = chosenColour (measurer.midColour, scale.getMidZoneColour (measurer));
    const auto peakColour = chosenColour (measurer.peakColour, scale.getPeakZoneColour (measurer));
    const float midStart = scale.getMidZoneStart();
    const float peakStart = scale.getPeakZoneStart();
    const int length = isUpright ? height : width;
    const int thickness = isUpright ? width : height;
    if (length < 1 || thickness < 1)
        return;

    // For example, an upright bar 100 long with the mid zone starting at 0.7 and the peak zone at
    // 0.9: row 5 has position 0.95 and takes the peak colour, row 25 (0.75) takes the mid colour,
    // and row 50 (0.5) takes the bar colour.
    for (int i = length - 1; i >= 0; --i)
    {
        const float along = (float)i / (float)length;
        const float position = isUpright ? 1.0f - along : along;
        const auto colour = position >= peakStart ? peakColour : (position >= midStart ? midColour : barColour);
        // A four-line ripple, 0.85, 1, 0.85, 0.7, gives the bar its ribbed look.
        const float alpha =
            juce::jlimit (0.0f, 1.0f, 0.85f + 0.15f * std::sin ((float)i * juce::MathConstants<float>::halfPi));
        g.setColour (colour.withAlpha (alpha));
        if (isUpright)
            g.fillRect (0, i, thickness, 1);
        else
            g.fillRect (i, 0, 1, thickness);
    }
}

void OvnBarMeter::getMargins (int& top, int& left, int& bottom, int& right) const
{
    top = left = bottom = right = barMargin;
}
