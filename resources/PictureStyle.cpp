#include "resources/PictureStyle.h"

namespace PictureStyle
{
namespace
{
juce::Font fontFrom (const juce::Typeface::Ptr& face, float height, bool isBold)
{
    if (face != nullptr)
        return juce::Font (face).withHeight (height);

    return juce::Font (height, isBold ? juce::Font::bold : juce::Font::plain);
}
} // namespace

juce::Font Fonts::plain (float height) const
{
    return fontFrom (sans, height, false);
}

juce::Font Fonts::bold (float height) const
{
    return fontFrom (sansBold, height, true);
}

void fillBezel (juce::Graphics& g, juce::Rectangle<float> area, float cornerSize)
{
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff5b5d61), area.getY(),
                                                       juce::Colour (0xff1f2022), area.getBottom()));
    g.fillRoundedRectangle (area, cornerSize);

    // Light catches the upper edge; the lower edge falls into shadow.
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colours::white.withAlpha (0.35f), area.getY(),
                                                       juce::Colours::white.withAlpha (0.0f), area.getCentreY()));
    g.drawRoundedRectangle (area.reduced (0.75f), cornerSize, 0.75f);

    g.setColour (juce::Colours::black.withAlpha (0.85f));
    g.drawRoundedRectangle (area.reduced (0.25f), cornerSize, 0.5f);
}

void drawGlassReflection (juce::Graphics& g, juce::Rectangle<float> lens, float cornerSize, float strength)
{
    auto band =
        lens.reduced (lens.getWidth() * 0.04f, lens.getHeight() * 0.06f).removeFromTop (lens.getHeight() * 0.45f);
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colours::white.withAlpha (strength), band.getY(),
                                                       juce::Colours::white.withAlpha (0.0f), band.getBottom()));
    g.fillRoundedRectangle (band, juce::jmax (0.0f, cornerSize - 1.0f));
}

juce::Path textOutline (const juce::Font& font, const juce::String& text, juce::Rectangle<float> area)
{
    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (font, text, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                          juce::Justification::centred, 1, 1.0f);
    juce::Path outline;
    glyphs.createPath (outline);
    return outline;
}

void fillWithGlow (juce::Graphics& g, const juce::Path& outline, juce::Colour fill, juce::Colour glow, float glowWidth)
{
    constexpr int steps = 4;

    for (int i = steps; i >= 1; --i)
    {
        const auto fraction = (float)i / (float)steps;
        g.setColour (glow.withMultipliedAlpha (0.22f * (1.0f - fraction) + 0.06f));
        g.strokePath (outline, juce::PathStrokeType (glowWidth * fraction, juce::PathStrokeType::curved,
                                                     juce::PathStrokeType::rounded));
    }

    g.setColour (fill);
    g.fillPath (outline);
}

void fillEngraved (juce::Graphics& g, const juce::Path& outline, juce::Colour fill)
{
    g.setColour (juce::Colours::white.withAlpha (0.12f));
    g.fillPath (outline, juce::AffineTransform::translation (0.0f, 0.8f));
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.fillPath (outline, juce::AffineTransform::translation (0.0f, -0.8f));
    g.setColour (fill);
    g.fillPath (outline);
}
} // namespace PictureStyle
