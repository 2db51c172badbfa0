#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The size hints a window manager reads from a top-level window (WM_NORMAL_HINTS): the window's
    position and size, and the constrainer's minimum and maximum size and fixed aspect ratio, in
    the screen's pixels. With them a window manager that maximises, tiles or resizes the window
    keeps to the sizes the window would take itself. The framework writes only the position and
    size there (and replaces the whole property each time it moves the window), so the window
    writes them again after each of its own moves and resizes. Message thread. */
struct X11SizeHints
{
    /** The hints as written, in the screen's pixels; an aspect ratio of 0 is none. */
    struct Values
    {
        juce::Rectangle<int> bounds;
        int minimumWidth = 0, minimumHeight = 0, maximumWidth = 0, maximumHeight = 0;
        int aspectNumerator = 0, aspectDenominator = 0;
    };

    /** What apply writes for a window of these bounds (the screen's pixels) and this size in the
        window's own coordinates: the constrainer's sizes scaled as the window is. */
    static Values compute (juce::Rectangle<int> physicalBounds, juce::Point<int> logicalSize,
                           const juce::ComponentBoundsConstrainer& constrainer);

    /** Writes the hints of a window on the desktop; does nothing for a window without a native
        peer or without an X display. */
    static void apply (juce::Component& window, const juce::ComponentBoundsConstrainer& constrainer);

    /** The denominator of the aspect ratio's fraction: fine enough for a ratio of two sides of
        a few thousand pixels. */
    static constexpr int aspectDenominator = 10000;
};
