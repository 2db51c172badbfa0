// The framework's X11 declarations (its XWindowSystem with the display connection, and the Xlib
// functions it has loaded) come with its GUI header only when asked for before the first include.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "FrameworkWakeUp.h"
#include "LaggingWindowManager.h"

#include "support/MessageLoop.h"

#include <X11/Xlib.h>
#include <poll.h>

namespace
{
Display* asDisplay (void* d)
{
    return static_cast<Display*> (d);
}

/** Set while the window manager asks for its role: the server refuses it (BadAccess) when
    another client already redirects the root window's children. */
bool roleRefused = false;

int noteRefusal (Display*, XErrorEvent* error)
{
    roleRefused = roleRefused || error->error_code == BadAccess;
    return 0;
}

/** Brings the framework to read the events waiting in Xlib's queue, through its first window.
    Under its X lock. */
void wakeUpForQueuedEvents (Display* display)
{
    if (auto* peer = juce::ComponentPeer::getNumPeers() > 0 ? juce::ComponentPeer::getPeer (0) : nullptr)
        sendFrameworkWakeUp (display, reinterpret_cast<::Window> (peer->getNativeHandle()));
}
} // namespace

struct LaggingWindowManager::Request
{
    XEvent event;
    /** A framed window's second step: its frame placed where the window was, and both shown. */
    bool placesFrame = false;
    int placeX = 0, placeY = 0;
};

LaggingWindowManager::LaggingWindowManager (Frames framesWindows)
    : display (XOpenDisplay (nullptr)), framing (framesWindows)
{
    if (display == nullptr)
        return;
    auto* d = asDisplay (display);
    roleRefused = false;
    XSync (d, False);
    const auto previous = XSetErrorHandler (noteRefusal);
    XSelectInput (d, DefaultRootWindow (d), SubstructureRedirectMask);
    XSync (d, False);
    XSetErrorHandler (previous);
    running = ! roleRefused;
}

LaggingWindowManager::~LaggingWindowManager()
{
    if (display == nullptr)
        return;
    while (running && carryOutOne())
    {
    }
    // A frame's window goes back to the root where it is, as a window manager leaves it.
    auto* d = asDisplay (display);
    for (const auto& [window, frame] : frames)
    {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes (d, frame, &attributes) != 0)
            XReparentWindow (d, window, DefaultRootWindow (d), attributes.x, attributes.y);
        XDestroyWindow (d, frame);
    }
    XSync (d, False);
    XCloseDisplay (d); // the server ends the redirection with the connection
}

void LaggingWindowManager::bringInFrameworksRequests()
{
    // The framework sends what it asks of the server only when its connection reads or waits for
    // an answer: a window shown may wait in its buffer until its message loop hears of something.
    // A round trip sends it, and the server has handled it (and sent this connection the request
    // it redirects) when the answer is back.
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    if (windowSystem == nullptr || windowSystem->getDisplay() == nullptr)
        return;
    auto* display = windowSystem->getDisplay();
    const juce::XWindowSystemUtilities::ScopedXLock xLock;
    juce::X11Symbols::getInstance()->xSync (display, False);
    if (juce::X11Symbols::getInstance()->xEventsQueued (display, QueuedAlready) > 0)
        wakeUpForQueuedEvents (display);
}

void LaggingWindowManager::takeInRequests()
{
    if (! running)
        return;
    bringInFrameworksRequests();
    auto* d = asDisplay (display);
    XSync (d, False);
    while (XPending (d) > 0)
    {
        auto request = std::make_shared<Request>();
        XNextEvent (d, &request->event);
        if (request->event.type == ConfigureRequest || request->event.type == MapRequest ||
            request->event.type == CirculateRequest)
            waiting.push_back (request);
    }
}

bool LaggingWindowManager::hasWaitingRequest()
{
    takeInRequests();
    for (const auto& request : waiting)
        if (! request->placesFrame)
            return true;
    return false;
}

unsigned long LaggingWindowManager::frameOf (unsigned long window) const
{
    for (const auto& [framed, frame] : frames)
        if (framed == window)
            return frame;
    return 0;
}

void LaggingWindowManager::carryOut (const Request& request)
{
    auto* d = asDisplay (display);
    const auto& event = request.event;
    if (request.placesFrame)
    {
        const auto window = event.xmaprequest.window;
        const auto frame = frameOf (window);
        XWindowAttributes attributes{};
        if (frame != 0 && XGetWindowAttributes (d, window, &attributes) != 0)
        {
            XMoveResizeWindow (d, frame, request.placeX, request.placeY, static_cast<unsigned int> (attributes.width),
                               static_cast<unsigned int> (attributes.height));
            XMapWindow (d, window);
            XMapWindow (d, frame);
        }
    }
    else if (event.type == MapRequest && framing == Frames::asOpenboxDoes && frameOf (event.xmaprequest.window) == 0)
    {
        const auto window = event.xmaprequest.window;
        XWindowAttributes attributes{};
        if (XGetWindowAttributes (d, window, &attributes) != 0)
        {
            const auto frame = XCreateSimpleWindow (d, DefaultRootWindow (d), 0, 0, 1, 1, 0, 0, 0);
            // The window's own requests, now to its frame, come here too.
            XSelectInput (d, frame, SubstructureRedirectMask);
            frames.emplace_back (window, frame);
            XReparentWindow (d, window, frame, 0, 0);
            // The next step places the frame where the window was before it was taken in.
            auto next = std::make_shared<Request> (request);
            next->placesFrame = true;
            next->placeX = attributes.x;
            next->placeY = attributes.y;
            waiting.push_front (next);
        }
    }
    else if (event.type == MapRequest && frameOf (event.xmaprequest.window) != 0)
    {
        XMapWindow (d, event.xmaprequest.window);
    }
    else if (event.type == ConfigureRequest && frameOf (event.xconfigurerequest.window) != 0)
    {
        // A framed window's place is its frame's; its size both.
        const auto& asked = event.xconfigurerequest;
        const auto frame = frameOf (asked.window);
        XWindowAttributes attributes{};
        XGetWindowAttributes (d, frame, &attributes);
        const int x = (asked.value_mask & CWX) != 0 ? asked.x : attributes.x;
        const int y = (asked.value_mask & CWY) != 0 ? asked.y : attributes.y;
        const int width = (asked.value_mask & CWWidth) != 0 ? asked.width : attributes.width;
        const int height = (asked.value_mask & CWHeight) != 0 ? asked.height : attributes.height;
        XMoveResizeWindow (d, frame, x, y, static_cast<unsigned int> (width), static_cast<unsigned int> (height));
        XResizeWindow (d, asked.window, static_cast<unsigned int> (width), static_cast<unsigned int> (height));
    }
    else if (event.type == ConfigureRequest)
    {
        const auto& asked = event.xconfigurerequest;
        XWindowChanges changes{};
        changes.x = asked.x;
        changes.y = asked.y;
        changes.width = asked.width;
        changes.height = asked.height;
        changes.border_width = asked.border_width;
        changes.sibling = asked.above;
        changes.stack_mode = asked.detail;
        XConfigureWindow (d, asked.window, static_cast<unsigned int> (asked.value_mask), &changes);
    }
    else if (event.type == MapRequest)
    {
        XMapWindow (d, event.xmaprequest.window);
    }
    else if (event.type == CirculateRequest)
    {
        XCirculateSubwindows (d, event.xcirculaterequest.parent,
                              event.xcirculaterequest.place == PlaceOnTop ? RaiseLowest : LowerHighest);
    }
    XSync (d, False);
}

bool LaggingWindowManager::carryOutOne()
{
    takeInRequests();
    if (waiting.empty())
        return false;
    const auto request = waiting.front();
    waiting.pop_front();
    // A window that is gone in the meantime answers with an error, which the process's handler
    // takes (the framework's, or the tests' that ignores them).
    carryOut (*request);
    return true;
}

bool LaggingWindowManager::carryOutUntil (const std::function<bool()>& done, int timeoutMilliseconds)
{
    return pumpUntil (
        [&]
        {
            // Looked at first: what it reads of the server comes after every step carried out.
            const bool reached = done();
            if (! frameworkHasHeardEverything())
                return false;
            return ! carryOutOne() && reached;
        },
        timeoutMilliseconds);
}

bool LaggingWindowManager::isShowingWaitedFor (unsigned long window)
{
    takeInRequests();
    for (const auto& request : waiting)
        if (request->event.type == MapRequest && request->event.xmaprequest.window == window)
            return true;
    return false;
}

void LaggingWindowManager::carryOutAllButShowing()
{
    takeInRequests();
    std::deque<std::shared_ptr<Request>> showing;
    while (! waiting.empty())
    {
        const auto request = waiting.front();
        waiting.pop_front();
        if (request->event.type == MapRequest)
            showing.push_back (request);
        else
            carryOut (*request);
        if (waiting.empty())
            takeInRequests();
    }
    waiting = std::move (showing);
}

bool LaggingWindowManager::frameworkHasHeardEverything()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    if (windowSystem == nullptr || windowSystem->getDisplay() == nullptr)
        return true;
    auto* display = windowSystem->getDisplay();
    auto* x11 = juce::X11Symbols::getInstance();
    const juce::XWindowSystemUtilities::ScopedXLock xLock;
    // Only looked at, not read: what the framework reads itself when its message loop runs.
    pollfd connection{ConnectionNumber (display), POLLIN, 0};
    if (::poll (&connection, 1, 0) != 0)
        return false;
    if (x11->xEventsQueued (display, QueuedAlready) == 0)
        return true;

    wakeUpForQueuedEvents (display);
    return false;
}

juce::Rectangle<int> LaggingWindowManager::boundsOnServer (unsigned long window) const
{
    if (display == nullptr)
        return {};
    auto* d = asDisplay (display);
    XWindowAttributes attributes{};
    if (XGetWindowAttributes (d, window, &attributes) == 0)
        return {};
    int x = 0, y = 0;
    ::Window child = 0;
    XTranslateCoordinates (d, window, DefaultRootWindow (d), 0, 0, &x, &y, &child);
    return {x, y, attributes.width, attributes.height};
}
