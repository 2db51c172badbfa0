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
    the usable display area shrinks the meters to fit. */
void computePreferredSize (MeterSettings& settings, juce::Component& target,
                           juce::ComponentBoundsConstrainer& constrainer, const LevelMeasurerGroup& group);

/** Sets the constrainer's fixed aspect ratio (preferredWidth / preferredHeight) and its limits:
    at most the display area right of and below the target; at least 80 pixels on the short side,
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

/** Where the meters go when the window has a size the constrainer would not give it (a window
    manager maximised or tiled it): the largest rectangle with the constrainer's fixed aspect ratio,
    within its maximum size, that fits in the area, centred in it. An area whose shape is within a
    pixel of the aspect ratio, or a constrainer without one, gives the whole area. Message thread. */
juce::Rectangle<int> fitToConstrainer (juce::Rectangle<int> area, const juce::ComponentBoundsConstrainer& constrainer);
