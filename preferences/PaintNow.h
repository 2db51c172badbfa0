#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Draws what waits to be drawn in the component's window and returns once the server holds the
    new picture, so that a window opened next (a modal note) never opens over the picture before.

    The framework puts a paint off while an earlier paint of the window is still on its way to the
    server (with the shared-memory extension, until the server's completion of it has been read),
    and its own "paint now" then does nothing; on a busy machine that is often the case right after
    a click. Here the completion is waited for first (a round trip to the server), then the window
    is painted, then the server is waited for again. Without a native window nothing happens.
    Message thread. */
void paintWindowNow (juce::Component& component);
