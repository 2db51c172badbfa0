#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

/** The main window's stored position: the attribute "windowPos" of the stored meter settings,
    holding the window's bounds as "x y width height" (decimal integers, single spaces). Pure
    functions; any thread. */
namespace WindowPosition
{
/** Reads a position text: leading white space is skipped, then the text is split at every ",",
    ";", space, tab, carriage return and line feed, each separator ending a field (two in a row
    give an empty field). Fields 1 to 4 are x, y, width and height; each is read as a decimal
    integer after its leading white space (optional sign, then digits up to the first other
    character); a missing field or one without digits reads as 0, and a number beyond the range
    of int stops at its limit. */
juce::Rectangle<int> parse (const juce::String& text);

/** The text stored for `bounds`. */
juce::String format (juce::Rectangle<int> bounds);

/** Where a window goes for a stored rectangle, given the usable areas of the displays: the
    stored x and y when width and height are positive and the rectangle, shrunk by a quarter of
    its width on the left and on the right and a quarter of its height at the top and at the
    bottom (each quarter rounded toward zero), overlaps the bounding rectangle of all the usable
    areas with a positive area; no position (centre the window) otherwise. */
std::optional<juce::Point<int>> chooseStoredPosition (juce::Rectangle<int> stored,
                                                      const juce::Array<juce::Rectangle<int>>& usableAreas);
} // namespace WindowPosition
