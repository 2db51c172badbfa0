/*
 * Paints the needle meter's parts: a gradient background, each cell's face with a graded frame
 * outside it, and the overload lamps drawn from built-in pictures. The lamp images load at scale 1
 * on construction. A lamp paint reloads them when it needs a different pixel scale. lampImageFor
 * picks an index into those images.
 */
#include "display/OvnNeedleMeter.h"

#include "resources/BuiltInPictures.h"

#include <cmath>

namespace
{
/** The size the lamp pictures are made for. */
constexpr float lampPictureSize = 38.0f;

/** A held over is shown slightly dimmer than one in progress. */
constexpr float heldOverOpacity = 0.9f;

// The order must match the LampImage enum, since loadLampImages fills lampImages[i] from entry i.
constexpr BuiltInPicture needleLampPictures[] = {BuiltInPicture::redLampOff, BuiltInPicture::redLampOn,
                                                 BuiltInPicture::amberLampOff, BuiltInPicture::amberLampOn};

/** The two stops of one side of a cell's frame. */
struct FrameSide
{
    juce::Colour from, to;
};

// Each side's gradient runs from the first colour at the line's start to the second at its full
// length.
const FrameSide frameTop{juce::Colour (0xff1f1c1cu), juce::Colour (0xff262422u)};
const FrameSide frameLeft{juce::Colour (0xff23211fu), juce::Colour (0xff403d3au)};
const FrameSide frameBottom{juce::Colour (0xff34312eu), juce::Colour (0xff777472u)};
const FrameSide frameRight{juce::Colour (0xff332f2cu), juce::Colour (0xff4b4947u)};
} // namespace

OvnNeedleMeter::OvnNeedleMeter (OvnComponent& o) : owner (o)
{
    loadLampImages (1.0f);
}

OvnNeedleMeter::~OvnNeedleMeter()
{
    // The children go first: the lamps paint with the images.
    setMeasurerGroup (nullptr);
    for (auto& image : lampImages)
        image = {};
}

void OvnNeedleMeter::loadLampImages (float pixelScale)
{
    // Kept so that paintOverloadLight can compare the scale it needs against the one loaded.
    lampImageScale = pixelScale;
    for (int i = 0; i < numLampImages; ++i)
        lampImages[i] = BuiltInPictures::get (needleLampPictures[i], pixelScale);
}

OvnNeedleMeter::LampImage OvnNeedleMeter::lampImageFor (int measurerKind, bool isLit) noexcept
{
    // Side and phase measurers get amber lamps; every other kind gets red.
    const bool isAmber = measurerKind == LevelMeasurer::side || measurerKind == LevelMeasurer::phase;
    if (isAmber)
        return isLit ? amberOn : amberOff;
    return isLit ? redOn : redOff;
}

void OvnNeedleMeter::paintBackground (juce::Graphics& g, int width, int height)
{
    const auto w = (float)width;
    const auto h = (float)height;
    // The stops lie above the top and below the bottom, so the visible part shows only the middle
    // of the colour range.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff5a5a5au), 0.2f * w, -0.5f * h,
                                             juce::Colour (0xff252525u), 0.8f * w, 1.5f * h, false));
    g.fillAll();
}

void OvnNeedleMeter::paintNeedleFrame (juce::Graphics& g, int, int width, int height)
{
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff707070u), 0.0f, 0.0f, juce::Colour (0xff121212u),
                                             (float)width, 0.0f, false));
    g.fillRect (0, 0, width, height);

    // A frame of b lines round the face, outside it, fading in towards the face.
    const int b = juce::jmin (width, height) / 16;
    if (b <= 0)
        return;

    g.setOrigin (-b, -b);
    const int outerW = width + 2 * b;
    const int outerH = height + 2 * b;

    const auto fill = [&g, b] (const FrameSide& side, bool isHorizontal, float length, int i, juce::Rectangle<int> line)
    {
        const auto alpha = (juce::uint8)juce::jmin (255, (int)std::lround (255.0 * i / b));
        g.setGradientFill (juce::ColourGradient (side.from.withAlpha (alpha), 0.0f, 0.0f, side.to.withAlpha (alpha),
                                                 isHorizontal ? length : 0.0f, isHorizontal ? 0.0f : length, false));
        g.fillRect (line);
    };

    for (int i = 0; i < b; ++i)
        fill (frameTop, true, (float)outerW, i, {i, i, outerW - 2 * i, 1});
    for (int i = 0; i < b; ++i)
        fill (frameLeft, false, (float)outerH, i, {i, i + 1, 1, outerH - 2 * i - 2});
    for (int i = 0; i < b; ++i)
        fill (frameBottom, true, (float)outerW, i, {i, outerH - 1 - i, outerW - 2 * i, 1});
    for (int i = 0; i < b; ++i)
        fill (frameRight, false, (float)outerH, i, {outerW - 1 - i, i + 1, 1, outerH - 2 * i - 2});
}

void OvnNeedleMeter::paintOverloadLight (bool overNow, bool overHeld, juce::Graphics& g, int width, int height,
                                         LevelMeasurer& measurer)
{
    if (width <= 0 || height <= 0)
        return;

    // Pictures drawn for the pixels they cover: a lamp larger than the pictures' size, or on a
    // denser display, gets them drawn again at that scale.
    const float pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor() *
                             juce::jmax (1.0f, (float)juce::jmin (width, height) / lampPictureSize);
    // The tolerance keeps float noise from reloading the pictures on every paint.
    if (std::abs (pixelScale - lampImageScale) > 0.01f)
        loadLampImages (pixelScale);

    if (overHeld && ! overNow)
        g.setOpacity (heldOverOpacity);

    // The lamp shows lit whenever there is an over now or a held over.
    const auto& image = lampImages[lampImageFor (measurer.getKind(), overNow || overHeld)];
    if (image.isValid())
        g.drawImage (image, juce::Rectangle<float> (0.0f, 0.0f, (float)width, (float)height),
                     juce::RectanglePlacement::centred);
}
