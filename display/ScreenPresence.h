#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class X11WindowPresence;

/** True when the component is on the screen now: visible itself and in every parent, and, with an
    X display, in a native window that the server shows (viewable); without one, showing. Asks the
    server about the component's own window only, on the framework's connection: meant for the
    program's own top-level windows (the preferences), which live on the server as long as their
    peers. A window that is gone on the server counts as not on the screen, and the error about it
    goes to the process's Xlib error handler. Message thread. */
bool isOnScreen (const juce::Component& component);

/** Tells whether a component is still on one of the user's desktops: visible, in a window on the
    desktop, and that window either shown on the screen or kept by the window manager on a desktop
    that is not shown now. A component whose window is minimised, hidden or closed is not; nor is
    one in a window embedded in another program's window that the program hides (a plug-in's
    editor whose host hides the window around it, as Ardour hides a VST3's window when the user
    closes it and keeps the editor).

    The framework's own isShowing() cannot tell these apart: it takes a window that the window
    manager marks iconic for minimised, and openbox marks every window of a desktop that is not
    shown so; and it still says true for an embedded window whose host hid the window around it.

    With an X display, the component's own native window is asked about first on the framework's
    connection. That window lives on the server as long as its peer, except where it is embedded
    in another program's window: a host that destroys its windows before it closes the editor
    destroys the editor's window with them. The request then fails; its error goes to the
    process's Xlib error handler (in a plug-in, the host's), as the errors of the framework's own
    requests about that window do (its next paint, the peer's end), and the window counts as not
    viewable. Only when that window is not viewable are the windows around it asked about, on an X
    connection of this object's own (X11WindowPresence), opened then and kept: those windows may
    belong to other programs and vanish at any moment, and an error about them must never reach
    the Xlib error handler of a host, which may end the host. A window that is gone is hidden
    there, so the component is then not on a desktop.

    Message thread. */
class ScreenPresence
{
public:
    ScreenPresence();
    ~ScreenPresence();

    ScreenPresence (const ScreenPresence&) = delete;
    ScreenPresence& operator= (const ScreenPresence&) = delete;

    /** True while the component is on a desktop as described above. */
    bool isOnADesktop (const juce::Component& component);

private:
    std::unique_ptr<X11WindowPresence> windowsAround;
};
