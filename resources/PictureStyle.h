#pragma once

#include <juce_graphics/juce_graphics.h>

/** Shared means of the built-in pictures: their fonts, colours and the few drawing habits that
    make them read as one set (metal bezels, glass lenses, glowing lettering). Every drawing
    function works in the picture's own units; the caller scales the context for 2x pictures. */
namespace PictureStyle
{
/** The embedded faces the pictures letter with, so that a picture looks the same on every machine.
    A missing face falls back to the framework's default font. */
struct Fonts
{
    juce::Typeface::Ptr sans, sansBold;

    juce::Font plain (float height) const;
    juce::Font bold (float height) const;
};

// The meter colours the pictures share with the meters themselves.
const juce::Colour meterGreen{0xff35c94a};
const juce::Colour meterAmber{0xfff2b21b};
const juce::Colour meterRed{0xffe8362a};
const juce::Colour panelDark{0xff1b1c1e};
const juce::Colour panelLight{0xff3c3e42};

/** A rounded frame of dark brushed metal: a vertical gradient, a light upper edge and a dark
    outline. */
void fillBezel (juce::Graphics& g, juce::Rectangle<float> area, float cornerSize);

/** The reflection of a glass cover over a lens: a soft light band over the upper part. */
void drawGlassReflection (juce::Graphics& g, juce::Rectangle<float> lens, float cornerSize, float strength);

/** The outline of a text fitted (one line, centred) into an area. */
juce::Path textOutline (const juce::Font& font, const juce::String& text, juce::Rectangle<float> area);

/** Fills a text outline with a glow round it: strokes of falling width and rising alpha first. */
void fillWithGlow (juce::Graphics& g, const juce::Path& outline, juce::Colour fill, juce::Colour glow, float glowWidth);

/** Fills a text outline as if engraved: a light edge below, a dark edge above, then the fill. */
void fillEngraved (juce::Graphics& g, const juce::Path& outline, juce::Colour fill);
} // namespace PictureStyle
