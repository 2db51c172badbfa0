#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** True when the component is on the screen: showing (juce::Component::isShowing: visible, in a
    window on the desktop that is not minimised) and, with an X display, in a native window that
    the server shows (viewable). A window embedded in a host's window, as a plug-in's editor is,
    stays mapped when the host hides its own window (Ardour hides a VST3's window when the user
    closes it, and keeps the editor): the framework then still takes the component for showing,
    the server shows nothing of it. Asks the server about the component's own window only.
    Message thread. */
bool isOnScreen (const juce::Component& component);
