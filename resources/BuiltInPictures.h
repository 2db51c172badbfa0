#pragma once

#include <juce_graphics/juce_graphics.h>

/** The pictures built into the program, in the order the views load them. */
enum class BuiltInPicture
{
    // Bar-meter lamps, 132 × 51: OVER for the level meters, PHASE for side and phase meters.
    overLampOff,
    overLampHeld, // lit, dark lettering
    overLampNow,  // lit, bright lettering
    phaseLampOff,
    phaseLampHeld,
    phaseLampNow,

    // Needle-meter lamps, 38 × 38: red for the level meters, amber for side and phase meters.
    redLampOff,
    redLampOn,
    amberLampOff,
    amberLampOn,

    // Preference tabs, 60 × 60, each with its highlighted form (mouse over, selected tab).
    typeTab,
    typeTabHighlighted,
    displayTab,
    displayTabHighlighted,
    calibrationTab,
    calibrationTabHighlighted,
    peakLogTab,
    peakLogTabHighlighted,
    audioTab,
    audioTabHighlighted,
    aboutTab,
    aboutTabHighlighted,
    helpTab,
    helpTabHighlighted,

    typePageBanner, // 760 × 90
    aboutPicture,   // 495 × 443
    aboutLogo       // 420 × 90, transparent ground
};

/** Draws the built-in pictures and keeps what it drew.

    Every picture is drawn by code at its first use, at the scale asked for, into an ARGB image of
    its size times the scale (rounded): a view on a 2x display asks for scale 2 and draws the image
    into the picture's size in its own units, so the picture stays sharp. The same picture at the
    same scale is drawn once and shared (images are counted references to their pixels; a view
    that wants to change one works on a copy). The pictures letter with the embedded fonts, so
    they are the same on every machine.

    Any thread (a lock guards the store); the views call it on the message thread. The store is
    emptied at the framework's shutdown. */
class BuiltInPictures
{
public:
    static constexpr int numPictures = (int)BuiltInPicture::aboutLogo + 1;

    /** The picture at a scale (kept within 0.25 to 8): an image of getSize times the scale. */
    static juce::Image get (BuiltInPicture picture, float scale = 1.0f);

    /** The picture's size at scale 1. */
    static juce::Point<int> getSize (BuiltInPicture picture);

    /** A short name for listings and file names, such as "overLampNow". */
    static juce::String getName (BuiltInPicture picture);

    /** The tab picture of a preference page by its tab index (0 "Type" to 6 "Help" in the panel's
        order), normal or highlighted. */
    static BuiltInPicture tabPicture (int tabIndex, bool isHighlighted);

    /** Draws the picture into a context at any size, without the store: what get draws into its
        images. */
    static void draw (juce::Graphics& g, BuiltInPicture picture, juce::Rectangle<float> area);

private:
    BuiltInPictures() = delete;
};
