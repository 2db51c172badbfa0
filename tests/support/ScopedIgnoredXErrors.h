#pragma once

#include <X11/Xlib.h>

/** Windows of other programs on the same X server come and go between two requests: a request on a
    window that has just gone fails, and that window is simply not one of ours (or ours has closed).
    Set around each use, since the framework in the test's process installs and removes its own
    handler. */
class ScopedIgnoredXErrors
{
public:
    explicit ScopedIgnoredXErrors (Display* d) : display (d), previous (XSetErrorHandler (ignore)) {}

    ~ScopedIgnoredXErrors()
    {
        XSync (display, False);
        XSetErrorHandler (previous);
    }

    ScopedIgnoredXErrors (const ScopedIgnoredXErrors&) = delete;
    ScopedIgnoredXErrors& operator= (const ScopedIgnoredXErrors&) = delete;

private:
    static int ignore (Display*, XErrorEvent*) { return 0; }

    Display* display;
    XErrorHandler previous;
};
