#pragma once

// Xlib's display type (Xlib names it Display), declared here without Xlib's header and its macros.
struct _XDisplay;

/** The X connections a test program opened for itself: its robots that look at and act on the
    desktop, its own windows that come and go. Their requests meet other programs' windows that
    close between two requests, and the errors that follow are nothing to stop for; a host's X
    error handler that ends the process on the plug-in's errors (FatalXErrors) leaves them alone.

    The errors are told apart here, by connection, and never by changing the process's X error
    handler around a request: that handler is one for the whole process, and a thread that puts
    back the handler it found can put back one that the message thread had set for a moment (a
    plug-in's own, around a request of its own), which stays in place after the plug-in's module
    is unloaded and is called at the next X error.

    Opened and closed through here. Any thread; an error handler reads the list on the thread that
    got the error. */
namespace OwnXConnections
{
/** Opens a connection to the display named (DISPLAY's when null), on the list while it is open;
    null when no server answered. */
_XDisplay* open (const char* name = nullptr);

/** Closes a connection that open() gave (nothing for null), once the server has answered its
    requests: their errors come while it is still on the list. */
void close (_XDisplay* display);

/** True for a connection that open() gave and close() has not closed. */
bool contains (const _XDisplay* display);
} // namespace OwnXConnections
