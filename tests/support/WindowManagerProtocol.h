#pragma once

#include <X11/Xlib.h>

/** Sends the window a message of the window manager's protocols (WM_PROTOCOLS: WM_DELETE_WINDOW,
    WM_TAKE_FOCUS), as a window manager does, and waits until the server has carried it out. */
inline void sendWindowManagerProtocol (Display* d, ::Window window, const char* protocol)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom (d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long> (XInternAtom (d, protocol, False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent (d, window, False, NoEventMask, &event);
    XSync (d, False);
}
