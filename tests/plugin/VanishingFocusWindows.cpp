#include "VanishingFocusWindows.h"

#include "support/OwnXConnections.h"

#include <X11/Xlib.h>

#include <chrono>

namespace
{
Display* asDisplay (void* d)
{
    return static_cast<Display*> (d);
}

/** How long each window holds the focus before it goes: about the time a window manager takes to
    destroy a frame once its window has gone. */
constexpr auto lifetime = std::chrono::microseconds (300);

/** The pause before the next window: some 200 focus changes a second. Every change sends focus
    events to the plug-in's windows, which the plug-in reads only when the test host lets it; when
    it closes a window, the framework's copy drains that window's events by searching the whole
    queue once per event, and at thousands of changes a second on two busy cores one close took
    longer than ten minutes. */
constexpr auto pause = std::chrono::milliseconds (5);
} // namespace

VanishingFocusWindows::VanishingFocusWindows() : display (OwnXConnections::open())
{
    if (display != nullptr)
        thread = std::thread ([this] { run(); });
}

VanishingFocusWindows::~VanishingFocusWindows()
{
    stopped = true;
    if (thread.joinable())
        thread.join();
    OwnXConnections::close (asDisplay (display));
}

void VanishingFocusWindows::run()
{
    auto* d = asDisplay (display);
    const int screen = DefaultScreen (d);
    const ::Window root = RootWindow (d, screen);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;

    while (! stopped.load())
    {
        // Override-redirect and mapped on a root window that shows: viewable at once, so that the
        // focus request is valid without waiting for a window manager.
        const ::Window window =
            XCreateWindow (d, root, DisplayWidth (d, screen) - 1, DisplayHeight (d, screen) - 1, 1, 1, 0,
                           CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
        XMapWindow (d, window);
        XSetInputFocus (d, window, RevertToParent, CurrentTime);
        XFlush (d);
        std::this_thread::sleep_for (lifetime);

        XDestroyWindow (d, window);
        XFlush (d);
        ++count;
        std::this_thread::sleep_for (pause);
    }
    XSync (d, False);
}
