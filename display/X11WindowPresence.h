#pragma once

#include <cstdint>
#include <memory>
#include <string>

/** How an X window stands with the user's desktops. */
enum class WindowPresence
{
    /** Viewable: the window and every window it lies in are mapped. */
    shown,
    /** Its top-level window is unmapped by the window manager without being minimised: the window
        lies on a desktop that is not shown now. Also a top-level window the window manager has
        just unmapped and not yet said why (openbox unmaps a window before it marks it iconic on a
        desktop switch): until it has, the window counts as on another desktop. */
    onAnotherDesktop,
    /** Its top-level window is minimised: the window manager marks it _NET_WM_STATE_HIDDEN (or
        iconic, when it does not publish that state). */
    minimised,
    /** It, or a window it lies in, is unmapped by the program that owns it (a host that hides the
        window holding a plug-in's editor, a program that withdraws its window; without a window
        manager, any top-level window that is unmapped), or it is gone. */
    hidden
};

/** Asks the X server how a window stands with the user's desktops, through an X connection of its
    own (XCB), opened at the first question and kept while the object lives.

    The window may lie in windows of other programs (a plug-in's editor in its host's windows, any
    top-level window in its window manager's frame), which can be destroyed at any moment. On this
    connection a request about a window that is gone comes back as an error reply to the caller
    (and the window counts as hidden); it never reaches Xlib's error handler of the process, which
    in a GTK host ends the host.

    What decides, from the window up through the windows it lies in: the first one viewable makes
    it shown; the first one that carries the ICCCM WM_STATE property (the top-level window a window
    manager manages) is judged by the window manager's states (EWMH _NET_WM_STATE_HIDDEN for a
    minimised window; ICCCM IconicState for one the window manager unmapped, which openbox also sets
    for a window on another desktop); any other window that is unmapped makes it hidden.

    One thread at a time (the message thread in the program and the plug-ins). */
class X11WindowPresence
{
public:
    /** For the X display of that name (as Xlib and XCB name displays: ":1", or empty for the
        DISPLAY variable's). */
    explicit X11WindowPresence (std::string displayName);
    ~X11WindowPresence();

    X11WindowPresence (const X11WindowPresence&) = delete;
    X11WindowPresence& operator= (const X11WindowPresence&) = delete;

    /** How the window stands now; hidden when the server cannot be reached. Each call makes a few
        round trips to the server (two or three per window it goes through). */
    WindowPresence of (std::uint32_t window);

private:
    struct Connection;

    Connection* connect();

    std::string displayName;
    std::unique_ptr<Connection> connection;
};
