#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Gets X events that wait in Xlib's queue of the framework's display connection dispatched. The
    framework dispatches X events only when the connection's socket becomes readable, and then takes
    every event queued; but its own calls that wait for the server (a sync, or the check for
    finished shared-memory paints after each repaint) read every event that has arrived into Xlib's
    queue without dispatching it. An event read that way (a resize or move by the window manager,
    an expose) then waits until the server sends another one while the framework looks at the
    socket: a window given a new size would keep its old layout, or stay unpainted, for as long as
    nothing else happens on the desktop; and while a view repaints many times a second (meters
    reading a signal), the checks for its finished paints keep taking the arriving events off the
    socket, so that an expose can wait for seconds (a plug-in's meters kept the pixels of the
    preferences that had covered them). This checks the queue a few times a second (Xlib's own
    count, no call to the server), and when events wait there it sends the first window of this
    framework (the program's, or in a plug-in the plug-in's own) an event of no meaning, whose
    arrival makes the socket readable, so that the framework's reader takes the queue as usual.

    A process has one such check however many of these live (the application's window, each
    plug-in editor): the first one made starts it, the last one to go stops it. Does nothing
    without an X display. Message thread. */
class X11QueuedEvents
{
public:
    X11QueuedEvents();
    ~X11QueuedEvents();

    /** Sends the wake-up event when events wait in Xlib's queue and a window is on the desktop;
        true when it sent one. */
    static bool wakeReaderIfEventsWait();

    /** How often the queue is checked. */
    static constexpr int checkIntervalMs = 40;

private:
    class Check;

    juce::SharedResourcePointer<Check> check;

    JUCE_DECLARE_NON_COPYABLE (X11QueuedEvents)
};
