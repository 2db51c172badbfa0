#pragma once

#include "resources/PictureStyle.h"

/** The overload lamps of the meters: rectangular bar-meter lamps with the word OVER or PHASE on
    the lens, and round needle-meter lamps. Red lamps serve the level meters, amber ones the side
    and phase-correlation meters. */
namespace LampPictures
{
enum class Colour
{
    red,
    amber
};

enum class State
{
    off,  // unlit: a dark lens, the word engraved in it
    held, // lit, dark lettering: an over that has passed and is still held
    now   // lit and glowing, bright lettering: an over in progress
};

/** A bar-meter lamp filling the area (made for 132 × 51). The red lamp reads OVER, the amber one
    PHASE. */
void drawBarLamp (juce::Graphics& g, const PictureStyle::Fonts& fonts, juce::Rectangle<float> area, Colour colour,
                  State state);

/** A round needle-meter lamp filling the area (made for 38 × 38); a lit lamp glows past its bezel. */
void drawNeedleLamp (juce::Graphics& g, juce::Rectangle<float> area, Colour colour, bool isLit);
} // namespace LampPictures
