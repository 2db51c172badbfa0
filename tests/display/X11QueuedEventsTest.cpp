// An X event that the framework's own wait for the server read into Xlib's queue must still reach
// its window, even when the server sends nothing after it. A second client resizes a window as a
// window manager does; a sync on the framework's connection (the wait it does after each paint)
// then leaves the window's configure event in Xlib's queue with the socket drained.

// GoogleTest before Xlib's macros (None, Bool, ...); the framework's GUI header with its X
// declarations before anything else that includes Xlib's.
#include <gtest/gtest.h>

#include "support/MessageLoop.h"

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "display/X11QueuedEvents.h"

#include "support/ScopedIgnoredXErrors.h"

namespace
{
struct OtherClient
{
    OtherClient() : display (XOpenDisplay (nullptr)) {}
    ~OtherClient()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    Display* display;
};

TEST (X11QueuedEvents, AnEventAWaitForTheServerQueuedReachesItsWindow)
{
    const OtherClient other;
    auto* windowSystem = juce::XWindowSystem::getInstance();
    ASSERT_TRUE (other.display != nullptr && windowSystem->isX11Available())
        << "needs an X display (run under xvfb-run)";

    const X11QueuedEvents waker;

    juce::Component window;
    window.setOpaque (true);
    window.setBounds (100, 100, 200, 150);
    window.addToDesktop (0);
    window.setVisible (true);
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    // The framework's first paint of a window sends the window's bounds to the server again; done
    // now, it cannot undo the other client's resize below however late the repaint timer runs.
    window.repaint();
    peer->performAnyPendingRepaintsNow();
    ASSERT_TRUE (deliverPendingMessages (3));

    const auto handle = reinterpret_cast<::Window> (peer->getNativeHandle());
    {
        const ScopedIgnoredXErrors ignoredErrors (other.display);
        XMoveResizeWindow (other.display, handle, 100, 100, 320, 240);
        XSync (other.display, False);
    }

    // The server has sent the configure event before it answers the sync: Xlib reads it into its
    // queue, and the socket is left with nothing to read.
    auto* x11 = juce::X11Symbols::getInstance();
    auto* display = windowSystem->getDisplay();
    {
        const juce::XWindowSystemUtilities::ScopedXLock xLock;
        x11->xSync (display, False);
        ASSERT_GT (x11->xEventsQueued (display, QueuedAlready), 0);
    }

    EXPECT_TRUE (pumpUntil ([&] { return window.getWidth() == 320 && window.getHeight() == 240; }))
        << window.getBounds().toString();
    window.removeFromDesktop();
}
} // namespace
