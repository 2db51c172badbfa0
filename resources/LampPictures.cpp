#include "resources/LampPictures.h"

namespace LampPictures
{
namespace
{
struct LensColours
{
    juce::Colour darkCentre, darkEdge, engraving; // unlit
    juce::Colour hotCore, litCentre, litEdge;     // lit
    juce::Colour darkLettering, brightLettering, glow;
};

LensColours lensColours (Colour colour)
{
    if (colour == Colour::red)
        return {juce::Colour (0xff4d1511), juce::Colour (0xff1e0605), juce::Colour (0xff6a2a24),
                juce::Colour (0xffff9a7a), juce::Colour (0xffff3b2b), juce::Colour (0xffa3130b),
                juce::Colour (0xff3a0603), juce::Colour (0xfffff6ee), juce::Colour (0xffffd2c0)};

    return {juce::Colour (0xff4a3a0a), juce::Colour (0xff1d1604), juce::Colour (0xff6d5a20),
            juce::Colour (0xffffeaa0), juce::Colour (0xffffc21f), juce::Colour (0xffb07800),
            juce::Colour (0xff3a2800), juce::Colour (0xfffffbee), juce::Colour (0xfffff0c0)};
}
} // namespace

void drawBarLamp (juce::Graphics& g, const PictureStyle::Fonts& fonts, juce::Rectangle<float> area, Colour colour,
                  State state)
{
    const auto colours = lensColours (colour);
    const auto unit = area.getHeight() / 51.0f;

    PictureStyle::fillBezel (g, area.reduced (0.5f * unit), 6.0f * unit);

    auto lens = area.reduced (5.0f * unit);
    const auto lensCorner = 3.0f * unit;

    // The lens sits in a recess: a dark rim under the bezel.
    g.setColour (juce::Colours::black.withAlpha (0.9f));
    g.fillRoundedRectangle (lens.expanded (1.0f * unit), lensCorner + 1.0f * unit);

    if (state == State::off)
    {
        g.setGradientFill (juce::ColourGradient (colours.darkCentre, lens.getCentreX(), lens.getY(), colours.darkEdge,
                                                 lens.getCentreX(), lens.getBottom(), false));
        g.fillRoundedRectangle (lens, lensCorner);
    }
    else
    {
        const auto isNow = state == State::now;
        auto gradient = juce::ColourGradient (isNow ? colours.hotCore : colours.litCentre, lens.getCentreX(),
                                              lens.getCentreY(), colours.litEdge, lens.getX(), lens.getY(), true);
        gradient.addColour (0.45, colours.litCentre);
        g.setGradientFill (gradient);
        g.fillRoundedRectangle (lens, lensCorner);

        if (! isNow)
        {
            // A held over is lit but calmer than one in progress.
            g.setColour (juce::Colours::black.withAlpha (0.18f));
            g.fillRoundedRectangle (lens, lensCorner);
        }
    }

    // Fine horizontal ribs of the diffuser behind the lens.
    g.setColour (juce::Colours::black.withAlpha (state == State::off ? 0.10f : 0.06f));
    for (auto y = lens.getY() + 2.0f * unit; y < lens.getBottom() - 1.0f * unit; y += 3.0f * unit)
        g.fillRect (lens.getX() + 1.0f * unit, y, lens.getWidth() - 2.0f * unit, 1.0f * unit);

    const auto word = colour == Colour::red ? juce::String ("OVER") : juce::String ("PHASE");
    const auto letters = PictureStyle::textOutline (fonts.bold (25.0f * unit).withExtraKerningFactor (0.08f), word,
                                                    lens.reduced (6.0f * unit, 3.0f * unit));

    switch (state)
    {
    case State::off:
        PictureStyle::fillEngraved (g, letters, colours.engraving);
        break;
    case State::held:
        PictureStyle::fillEngraved (g, letters, colours.darkLettering);
        break;
    case State::now:
        PictureStyle::fillWithGlow (g, letters, colours.brightLettering, colours.glow, 7.0f * unit);
        break;
    }

    PictureStyle::drawGlassReflection (g, lens, lensCorner, state == State::off ? 0.10f : 0.28f);

    g.setColour (juce::Colours::black.withAlpha (0.6f));
    g.drawRoundedRectangle (lens, lensCorner, 0.8f * unit);
}

void drawNeedleLamp (juce::Graphics& g, juce::Rectangle<float> area, Colour colour, bool isLit)
{
    const auto colours = lensColours (colour);
    const auto unit = area.getWidth() / 38.0f;
    const auto centre = area.getCentre();

    if (isLit)
    {
        // A halo that fades out at the picture's edge.
        auto halo = juce::ColourGradient (colours.litCentre.withAlpha (0.55f), centre.x, centre.y,
                                          colours.litCentre.withAlpha (0.0f), centre.x, area.getY(), true);
        halo.addColour (0.7, colours.litCentre.withAlpha (0.35f));
        g.setGradientFill (halo);
        g.fillEllipse (area);
    }

    // A turned metal ring round the lens.
    const auto ring = area.reduced (3.0f * unit);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff8a8c90), ring.getX(), ring.getY(),
                                             juce::Colour (0xff16171a), ring.getRight(), ring.getBottom(), false));
    g.fillEllipse (ring);
    g.setColour (juce::Colours::black.withAlpha (0.8f));
    g.drawEllipse (ring.reduced (0.25f * unit), 0.5f * unit);

    const auto lens = ring.reduced (3.0f * unit);
    g.setColour (juce::Colours::black);
    g.fillEllipse (lens.expanded (0.8f * unit));

    if (isLit)
    {
        auto dome = juce::ColourGradient (colours.hotCore, lens.getCentreX() - 0.12f * lens.getWidth(),
                                          lens.getCentreY() - 0.12f * lens.getHeight(), colours.litEdge, lens.getX(),
                                          lens.getCentreY(), true);
        dome.addColour (0.5, colours.litCentre);
        g.setGradientFill (dome);
    }
    else
    {
        g.setGradientFill (juce::ColourGradient (colours.darkCentre, lens.getCentreX() - 0.15f * lens.getWidth(),
                                                 lens.getCentreY() - 0.15f * lens.getHeight(), colours.darkEdge,
                                                 lens.getX(), lens.getCentreY(), true));
    }
    g.fillEllipse (lens);

    // The specular spot of the dome.
    auto spot = lens.withSizeKeepingCentre (lens.getWidth() * 0.45f, lens.getHeight() * 0.3f)
                    .translated (-lens.getWidth() * 0.12f, -lens.getHeight() * 0.22f);
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (isLit ? 0.75f : 0.35f), spot.getCentreX(),
                                             spot.getY(), juce::Colours::white.withAlpha (0.0f), spot.getCentreX(),
                                             spot.getBottom(), false));
    g.fillEllipse (spot);
}
} // namespace LampPictures
