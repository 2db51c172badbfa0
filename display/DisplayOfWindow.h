#pragma once

#include <juce_graphics/juce_graphics.h>

/** The display a window is on, as its user sees it: the one that holds most of the window; when
    none holds any of it (a window off every display, or one without a size yet), the one nearest
    to it, by the distance from the window's centre to the display's area. Of equals, the first.

    Takes the displays' areas (usable areas, or whole ones) in the coordinates the window's bounds
    are in, and gives the chosen one; an empty rectangle when there is none (no areas, or only
    empty ones). Every choice of a display for a window goes through this, so that the windows of
    the program agree on where a window is. Pure; any thread. */
juce::Rectangle<int> displayAreaHolding (juce::Rectangle<int> window, const juce::Array<juce::Rectangle<int>>& areas);
