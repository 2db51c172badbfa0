#pragma once

// Xlib's display type (Xlib names it Display), declared here without Xlib's header and its macros.
struct _XDisplay;

/** The framework's connection to the X server, on which its windows live; null without one (no X
    server, Xlib not loaded, or the framework has not connected yet). Never connects: it does not
    make the framework's window system. Calls on the connection are made under the framework's
    lock (juce::XWindowSystemUtilities::ScopedXLock), with the Xlib functions the framework loaded
    (juce::X11Symbols). Message thread. */
_XDisplay* frameworkXDisplay();
