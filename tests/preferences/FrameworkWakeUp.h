#pragma once

// Needs the framework's X11 declarations: JUCE_GUI_BASICS_INCLUDE_XHEADERS defined before the first
// include of its GUI header.
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

/** Brings the framework to read what waits in Xlib's queue: events that round trips on its
    connection read into the queue stay there until more data arrives (the framework reads when
    its connection has data), and an event of a type it ignores, sent to one of its windows through
    its connection, brings more. Under its X lock. */
inline void sendFrameworkWakeUp (Display* display, ::Window window)
{
    auto* x11 = juce::X11Symbols::getInstance();
    XEvent wakeUp{};
    wakeUp.xclient.type = ClientMessage;
    wakeUp.xclient.display = display;
    wakeUp.xclient.window = window;
    wakeUp.xclient.message_type = x11->xInternAtom (display, "_QV_WAKE_UP", False);
    wakeUp.xclient.format = 32;
    x11->xSendEvent (display, window, False, NoEventMask, &wakeUp);
    x11->xFlush (display);
}
