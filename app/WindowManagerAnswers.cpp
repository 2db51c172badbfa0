// The framework's X11 declarations (its XWindowSystem with the display connection, and the Xlib
// functions it has loaded) come with its GUI header only when asked for before the first include.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "app/WindowManagerAnswers.h"

#include "display/FrameworkXDisplay.h"

#include <algorithm>
#include <cstdlib>

namespace
{
/** The window's native window on the framework's X display, or 0. */
::Window nativeWindowOf (juce::Component& window)
{
    auto* peer = window.getPeer();
    if (peer == nullptr || frameworkXDisplay() == nullptr)
        return 0;
    return reinterpret_cast<::Window> (peer->getNativeHandle());
}
} // namespace

WindowManagerAnswers::WindowManagerAnswers (juce::Component& w) : window (w) {}

WindowManagerAnswers::~WindowManagerAnswers()
{
    if (connection >= 0)
        juce::LinuxEventLoop::unregisterFdCallback (connection);
    if (display != nullptr)
        juce::X11Symbols::getInstance()->xCloseDisplay (static_cast<::Display*> (display));
}

void WindowManagerAnswers::watch()
{
    const auto windowHandle = nativeWindowOf (window);
    if (windowHandle == 0 || windowHandle == watchedWindow)
        return;

    auto* x11 = juce::X11Symbols::getInstance();
    if (display == nullptr)
    {
        // The server the framework uses, named as it names it.
        juce::String displayName (::getenv ("DISPLAY"));
        if (displayName.isEmpty())
            displayName = ":0.0";
        display = x11->xOpenDisplay (displayName.toUTF8());
        if (display == nullptr)
            return;
        connection = x11->xConnectionNumber (static_cast<::Display*> (display));
        juce::LinuxEventLoop::registerFdCallback (connection, [this] (int) { readEvents(); });
    }

    {
        // The framework may not have sent the window's creation yet: the window must exist on the
        // server before another connection can ask for its events.
        const juce::XWindowSystemUtilities::ScopedXLock xLock;
        x11->xSync (frameworkXDisplay(), False);
    }

    auto* ownDisplay = static_cast<::Display*> (display);
    // The window's configure events: the server's, and those a window manager sends for a move of
    // the frame around it.
    x11->xSelectInput (ownDisplay, windowHandle, StructureNotifyMask);
    x11->xFlush (ownDisplay);
    watchedWindow = windowHandle;
    // Requests made to another native window are no longer answered on this one.
    requests.clear();
}

bool WindowManagerAnswers::isWatching() const
{
    return display != nullptr && watchedWindow != 0 && nativeWindowOf (window) == watchedWindow;
}

void WindowManagerAnswers::programAsks (juce::Rectangle<int> bounds)
{
    unsigned long mark = 0;
    if (isWatching())
    {
        // Every event made before the mark is taken first, for the requests before this one; the
        // window manager can answer this one only after the server has read the mark, since the
        // framework sends the request after it.
        auto* ownDisplay = static_cast<::Display*> (display);
        readEvents();
        juce::X11Symbols::getInstance()->xSync (ownDisplay, False);
        readEvents();
        mark = LastKnownRequestProcessed (ownDisplay);
    }
    requests.push_back ({bounds, mark, false});
    if (requests.size() > requestsKept)
        requests.erase (requests.begin(), requests.end() - static_cast<std::ptrdiff_t> (requestsKept));
}

bool WindowManagerAnswers::isAnswer (juce::Point<int> place)
{
    // The earliest request at that place: the window manager answers in turn.
    for (auto request = requests.begin(); request != requests.end(); ++request)
    {
        if (request->bounds.getPosition() == place)
        {
            requests.erase (requests.begin(), request + 1);
            return true;
        }
    }
    // The framework read the window's place after the answers seen so far: none is reported later.
    while (! requests.empty() && requests.front().answered)
        requests.erase (requests.begin());
    return false;
}

void WindowManagerAnswers::readEvents()
{
    if (display == nullptr)
        return;
    auto* x11 = juce::X11Symbols::getInstance();
    auto* ownDisplay = static_cast<::Display*> (display);
    // Reading the window's place waits for the server, which can read later events into Xlib's
    // queue with the socket left empty: the queue is taken until it is empty.
    while (x11->xPending (ownDisplay) > 0)
    {
        XEvent event{};
        x11->xNextEvent (ownDisplay, &event);
        if (event.type == ConfigureNotify && event.xconfigure.window == watchedWindow && isWatching())
            takeConfigureEvent (event.xany.serial);
    }
}

void WindowManagerAnswers::takeConfigureEvent (unsigned long serial)
{
    if (std::none_of (requests.begin(), requests.end(), [] (const Request& r) { return ! r.answered; }))
        return;

    // The window's place on the server now, as the framework reads it.
    auto* x11 = juce::X11Symbols::getInstance();
    auto* ownDisplay = static_cast<::Display*> (display);
    ::Window root = 0, child = 0;
    int x = 0, y = 0, rootX = 0, rootY = 0;
    unsigned int width = 0, height = 0, borderWidth = 0, depth = 0;
    if (! x11->xGetGeometry (ownDisplay, watchedWindow, &root, &x, &y, &width, &height, &borderWidth, &depth) ||
        ! x11->xTranslateCoordinates (ownDisplay, watchedWindow, root, 0, 0, &rootX, &rootY, &child))
        return;
    const auto place = juce::Desktop::getInstance()
                           .getDisplays()
                           .physicalToLogical (
                               juce::Rectangle<int> (rootX, rootY, static_cast<int> (width), static_cast<int> (height)))
                           .getPosition();

    // The earliest open request made before the event at that place has been carried out, and so
    // has every request before it.
    for (size_t i = 0; i < requests.size(); ++i)
    {
        const auto& request = requests[i];
        if (request.mark > serial)
            break;
        if (! request.answered && request.bounds.getPosition() == place)
        {
            for (size_t j = 0; j <= i; ++j)
                requests[j].answered = true;
            break;
        }
    }
}
