#pragma once

#include "settings/MeterSettings.h"

#include <juce_gui_basics/juce_gui_basics.h>

class LevelMeasurerGroup;

// The window follows the settings of the current meter type: bars get their remembered length
// and grow across with the meter count; needle displays their remembered height at an aspect of
// 1.7 per display; the goniometer adds a square beside or below. Message thread; reads the
// displays, so it needs a display connection.

/** Computes the preferred size for the group's meter count from the current record, stores it
    (at least 16 × 16) in settings.preferredWidth and preferredHeight, sets the size limits
    (limitSizeToDisplay) and sets the target's bounds through the constrainer: at the target's
    position in the standalone application, at 0, 0 when hosted. A goniometer that would run past
    the usable display area shrinks the meters to fit. The size the user gave last
    (settings.userWidth and userHeight) is taken instead, and gives the aspect ratio and the
    limits, while it shows the meters as the settings hold them: in the shape within the pixel
    that rounding leaves (fitToConstrainer keeps it whole), within the limits, and a size that
    would remember what the settings remember. So a change of display type and back, or a rebuild
    for a new device, leaves a window sized by hand as it was; the size of another meter type or
    of other remembered sizes gives way. The size taken, and the remembered sizes it comes from,
    go to settings.appliedSize (rememberHostSize). */
void computePreferredSize (MeterSettings& settings, juce::Component& target,
                           juce::ComponentBoundsConstrainer& constrainer, const LevelMeasurerGroup& group);

/** Sets the constrainer's fixed aspect ratio (preferredWidth / preferredHeight) and its limits:
    at most the display area right of and below the target (availableSizeAt), in the meters' shape
    (greatestSizeOf); at least 80 pixels on the short side,
    or with the goniometer a width that keeps the meters' own side at 80 pixels, and the other
    side as the aspect ratio makes it (leastSizeOf): a lying loudness bar at least 433 × 80, not
    80 × 80. A window manager that takes the minimum and applies the aspect ratio after it so
    keeps the short side at 80 as well. Nothing before the first preferred size. A goniometer view
    whose sides leave the meters no room (nothing routed) gets the plain minimum rather than a
    division by zero. */
void limitSizeToDisplay (MeterSettings& settings, juce::Component& target,
                         juce::ComponentBoundsConstrainer& constrainer);

/** The least size the constrainer gives a component: its minimum width and height, the one grown
    that the fixed aspect ratio (when it has one) asks for, rounded up. */
juce::Point<int> leastSizeOf (const juce::ComponentBoundsConstrainer& constrainer);

/** The greatest size the constrainer gives a component: its maximum width and height, the one
    shrunk that the fixed aspect ratio (when it has one) asks for, rounded down, so that a window
    manager that fits the height to the width after the maximum size (openbox does) stays within
    the maximum height. A maximum already in the shape stays as it is. */
juce::Point<int> greatestSizeOf (const juce::ComponentBoundsConstrainer& constrainer);

/** The room right of and below the target's top left corner within the bounding rectangle of all
    displays (their full areas), each side at least 0: the most the window may take there. */
juce::Point<int> availableSizeAt (const juce::Component& target);

/** Remembers the size a host was given: the height of one needle display (the host's height less
    the goniometer below, over the rows) in lastNeedleMeterHeight, or the bars' length (the longer
    side of the host less the goniometer's square) in lastBarLength, and the size itself as the
    user's size (userWidth, userHeight); a needle view without rows changes nothing. Not a size
    within a pixel of the one computePreferredSize gave the host last (settings.appliedSize): that
    size, rounded by a window manager or held in by the screen, brings back the remembered sizes
    it came from, undoing what the sizes a window manager passed through on its way left. So only
    a size the user (or another program, or the host) gives changes them. */
void rememberHostSize (MeterSettings& settings, juce::Point<int> hostSize, int numMeasurers);

/** Where the meters go when the window has a size the constrainer would not give it (a window
    manager maximised or tiled it): the largest rectangle with the constrainer's fixed aspect ratio,
    within its maximum size, that fits in the area, centred in it. An area whose shape is within a
    pixel of the aspect ratio, or a constrainer without one, gives the whole area. Message thread. */
juce::Rectangle<int> fitToConstrainer (juce::Rectangle<int> area, const juce::ComponentBoundsConstrainer& constrainer);
