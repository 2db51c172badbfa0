#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** What the X server shows of a top-level window on its screen: the screen's pixels over the
    window's area, and the part of them that is the window's own (on the screen, and covered by no
    window stacked above it, another test's or the window's own pop-ups). In physical pixels, with
    the window's top left at 0, 0. */
struct ScreenPicture
{
    juce::Image pixels;
    juce::RectangleList<int> ownArea;
};

/** The window's picture as the server holds it now; an empty picture without an X display or for
    a component that is not on the desktop. */
ScreenPicture pictureOnScreen (juce::Component& topLevelWindow);
