#pragma once

#include "resources/PictureStyle.h"

/** The product's pictures: the banner of the meter-type page, the picture of the about page and
    the logo banner drawn over it. */
namespace BrandPictures
{
/** The product name with a strip of meter segments, filling the area (made for 760 × 90). */
void drawTypePageBanner (juce::Graphics& g, const PictureStyle::Fonts& fonts, juce::Rectangle<float> area);

/** A dark panel with a needle-meter face and a row of bar graphs, filling the area (made for
    495 × 443). Its upper band stays calm for the logo drawn over it, and the whole picture stays
    dark enough for the white and light grey labels the about page lays over it. */
void drawAboutPicture (juce::Graphics& g, const PictureStyle::Fonts& fonts, juce::Rectangle<float> area);

/** The logo on a transparent ground: a segment emblem and the word mark, filling the area (made
    for 420 × 90). */
void drawLogo (juce::Graphics& g, const PictureStyle::Fonts& fonts, juce::Rectangle<float> area);
} // namespace BrandPictures
