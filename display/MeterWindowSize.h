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
    (limitSizeToDisplay) and gives the target its bounds (boundsOfSettings): in the standalone
    application at the target's place, moved where needed to lie whole on the display it is on
    (placeOnDisplay) from the place the user gave it last (settings.userX, userY); at 0, 0 when
    hosted. A goniometer that would run past the room on that display
    shrinks the meters to fit. The size the user gave last (settings.userWidth and userHeight) is
    taken instead, and gives the aspect ratio and the limits, while it shows the meters as the
    settings hold them: in the shape within the pixel that rounding leaves (fitToConstrainer keeps
    it whole), within the limits, and a size that would remember what the settings remember. So a
    change of display type and back, or a rebuild for a new device, leaves a window sized by hand as
    it was; the size of another meter type or of other remembered sizes gives way. The size taken,
    and the remembered sizes it comes from, go to settings.appliedSize before the target takes it
    (applyBounds), so that neither the resize nor a window manager's answer to it is taken for the
    user's: a size the room on the display holds the window to is not remembered. In the standalone
    application the target is then brought to the front. */
void computePreferredSize (MeterSettings& settings, juce::Component& target,
                           juce::ComponentBoundsConstrainer& constrainer, const LevelMeasurerGroup& group);

/** The bounds computePreferredSize gives the target, without giving them: the preferred size, the
    limits and the user's size as it computes them (it writes settings.preferredWidth and
    preferredHeight and the constrainer's limits), in the standalone application at the place
    placeOnDisplay gives. The window asks for them again once a move has ended, so that a size the
    room held it to comes back where there is room. */
juce::Rectangle<int> boundsOfSettings (MeterSettings& settings, juce::Component& target,
                                       juce::ComponentBoundsConstrainer& constrainer, const LevelMeasurerGroup& group);

/** The window's size as the settings keep it (the stored window position carries it over a
    restart): the size the user gave it last (settings.userWidth, userHeight) where the window
    takes it for the meters as they are now (isUserSizeOfSettings), otherwise the size the settings
    give the meters where there is room for them. Never a size the room on a display held the
    window to, which is not the user's: after a restart the window takes this size wherever there
    is room. */
juce::Point<int> keptSizeOf (const MeterSettings& settings, const juce::ComponentBoundsConstrainer& constrainer,
                             const LevelMeasurerGroup& group);

/** Whether the size the user gave last (settings.userWidth, userHeight) shows the meters as the
    settings hold them under the constrainer's shape and least size, so that the window takes it
    (computePreferredSize): not a size of another meter type or of other remembered sizes. */
bool isUserSizeOfSettings (const MeterSettings& settings, const juce::ComponentBoundsConstrainer& constrainer,
                           const LevelMeasurerGroup& group);

/** Gives the target these bounds as the program's own, not the user's: settings.appliedSize holds
    them and the remembered sizes as they are now before the target takes them, so that the resize
    and a window manager's answer within a pixel of them change nothing the settings remember
    (rememberHostSize). A target that takes the program's bounds itself (ProgramBoundsTarget) is
    given them that way. */
void applyBounds (MeterSettings& settings, juce::Component& target, juce::Rectangle<int> bounds);

/** Gives the target these bounds without the settings remembering them: a size the target is held
    at for a while, off the one the settings asked for (an LV2 host's window that keeps a size of
    its own, the plug-in's window held to it), is neither the user's nor the settings'. The
    remembered sizes and settings.appliedSize stay as they were (applyBounds, rememberHostSize). */
void showWithoutRemembering (MeterSettings& settings, juce::Component& target, juce::Rectangle<int> bounds);

/** Where a standalone window of these bounds (the screen's coordinates of the framework) goes to lie
    whole on the display it is on (displayAreaFor): its top left corner moved onto that display,
    and further left or up where the room right of or below it is less than the least size; its
    size the one given, held to the room right of and below that corner in the meters' shape
    (greatestSizeOf), and at least the least size. Sets the constrainer's aspect ratio and limits
    for that place from settings.preferredWidth and preferredHeight (limitSizeToDisplay). A size
    already in the shape and within the limits stays to the pixel where a window manager fitting the
    height to the width keeps it at the display's scale with the window's hints (any size of the
    exact shape; above 1x also the screen's rounding of one, within a pixel of the short side);
    otherwise it becomes the largest such size within it, so that the window manager answers the
    request with the size asked for. Bounds without a display stay. */
juce::Rectangle<int> placeOnDisplay (MeterSettings& settings, juce::Rectangle<int> bounds,
                                     juce::ComponentBoundsConstrainer& constrainer);

/** The area of the display that screen bounds lie on (its user area), as displayAreaHolding
    chooses it from the framework's displays; empty without displays. */
juce::Rectangle<int> displayAreaFor (juce::Rectangle<int> screenBounds);

/** The scale of the display that screen bounds lie on (as displayAreaFor finds it): the screen's
    pixels per pixel of the program's, as the framework scales a window there; 1 without displays. */
double displayScaleFor (juce::Rectangle<int> screenBounds);

/** Sets the constrainer's fixed aspect ratio (preferredWidth / preferredHeight) and its limits:
    at most the room on the display the target is on (availableSizeAt), in the meters' shape
    (greatestSizeOf, at the display's scale for the standalone window, whose size hints are these
    limits in the screen's pixels; at 1 for a host's view); at least 80 pixels on the short side,
    or with the goniometer a width that keeps the meters' own side at 80 pixels, and the other
    side as the aspect ratio makes it (leastSizeOf): a lying loudness bar at least 433 × 80, not
    80 × 80. A window manager that takes the minimum and applies the aspect ratio after it so
    keeps the short side at 80 as well; for the standalone window the least size is one such a
    window manager keeps at the screen's pixels (leastSizeOf: 80 x 362 for 117 x 530 bars, where a
    host's view, which its host sizes, keeps 80 x 363). Where the room is less than the least size, the greatest
    size is the least: the minimum never exceeds the maximum. Nothing before the first preferred
    size. A goniometer view
    whose sides leave the meters no room (nothing routed) gets the plain minimum rather than a
    division by zero. */
void limitSizeToDisplay (MeterSettings& settings, juce::Component& target,
                         juce::ComponentBoundsConstrainer& constrainer);

/** The least size the constrainer gives a component at this display scale (the screen's pixels
    per pixel of the program's): the narrowest size, at least its minimum width, whose height is at
    least its minimum height and which a window manager fitting the height to the width (openbox
    does, truncating) leaves as it is at the screen's pixels (see greatestSizeOf). Without a fixed
    aspect ratio its minimum width and height. A minimum already so stays as it is, at any scale
    whose size it is. */
juce::Point<int> leastSizeOf (const juce::ComponentBoundsConstrainer& constrainer, double scale = 1.0);

/** The greatest size the constrainer gives a component at this display scale: its maximum width
    and height in the shape of the fixed aspect ratio (when it has one), as a window manager that
    fits the height to the width after the maximum size (openbox does) keeps it at the screen's
    pixels: the width the maximum height allows where the height binds, rounded down, and the
    height that width gives in the screen's pixels, rounded down; at a scale of 1 or less a width
    less where that height is no whole number of the program's pixels, so that the size is one the
    program can ask for. Above a scale of 1, where many such heights are none (at 2x an odd number
    of the screen's), the widest width that has a height of the program's within a pixel of its
    short side of the shape (aspectToleranceFor lets the window manager keep it), and the greatest
    such height within the maximum: the size reaches the maximum height to within a step of the
    screen's heights the program can ask for. The window manager then leaves the size as it is,
    and it never runs past the maximum. A maximum already so at that scale stays as it is. */
juce::Point<int> greatestSizeOf (const juce::ComponentBoundsConstrainer& constrainer, double scale = 1.0);

/** The share of the aspect ratio by which a standalone window's size hints let its shape differ each
    way at this display scale, for a window whose short side is `shortSide` of the screen's pixels:
    a twentieth of a pixel on a side of 2048 at a scale of 1 or less, where the program asks for the
    height a window manager fitting the height to the width (openbox, truncating) gives the width
    itself. Above, a pixel and a quarter of that short side more (a pixel and three quarters at 3x):
    there the program's sizes are whole numbers of its own pixels, so only some of the screen's
    heights can be asked for (even ones at 2x), and greatestSizeOf takes a height within a pixel
    of the short side of the shape where the window manager's own would be none of them. Every
    size of the program's from the least to the greatest, at its own short side or a smaller one,
    then lies within the range. */
double aspectToleranceFor (double scale, int shortSide);

/** The room on the display the target is on (displayAreaFor its screen bounds) right of and below
    its top left corner, that corner taken onto the display where it lies off it: the most the
    window may take there. Each side at least 0. */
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
