#pragma once

#include "resources/PictureStyle.h"

/** The icons of the preference tabs: a dark tile with a light glyph, and a highlighted form (mouse
    over, selected tab) with a brighter tile, a white glyph and the meter colours. */
namespace TabIconPictures
{
enum class Icon
{
    type,        // a needle-meter face
    display,     // three segmented bar graphs
    calibration, // a sine wave on a reference line
    peakLog,     // a log sheet with a peak marker
    audio,       // the face of an XLR connector
    about,       // "i" in a circle
    help         // "?" in a circle
};

/** The icon filling the area (made for 60 × 60). */
void drawTabIcon (juce::Graphics& g, const PictureStyle::Fonts& fonts, juce::Rectangle<float> area, Icon icon,
                  bool isHighlighted);
} // namespace TabIconPictures
