#include "DesktopRobot.h"

#include "support/OwnXConnections.h"
#include "support/WindowManagerProtocol.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <atomic>
#include <climits>
#include <thread>
#include <vector>

namespace
{
Display* asDisplay (void* d)
{
    return static_cast<Display*> (d);
}
} // namespace

DesktopRobot::DesktopRobot() : display (OwnXConnections::open()) {}

DesktopRobot::~DesktopRobot()
{
    OwnXConnections::close (asDisplay (display));
}

bool DesktopRobot::isReady() const
{
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    return display != nullptr && XTestQueryExtension (asDisplay (display), &eventBase, &errorBase, &major, &minor) != 0;
}

namespace
{
juce::String titleOf (Display* d, ::Window w)
{
    XTextProperty name{};
    juce::String title;
    if (XGetWMName (d, w, &name) != 0 && name.value != nullptr)
    {
        title = juce::String (juce::CharPointer_UTF8 (reinterpret_cast<const char*> (name.value)),
                              static_cast<size_t> (name.nitems));
        XFree (name.value);
    }
    return title;
}

std::vector<::Window> childrenOf (Display* d, ::Window parent)
{
    std::vector<::Window> list;
    ::Window root = 0, parentReturn = 0, *children = nullptr;
    unsigned int numChildren = 0;
    if (XQueryTree (d, parent, &root, &parentReturn, &children, &numChildren) != 0)
        list.assign (children, children + numChildren);
    if (children != nullptr)
        XFree (children);
    return list;
}

/** The top-level window with that title, the topmost first: a child of the root window, or under
    a window manager the window inside one of its frames; only a viewable one when `shownOnly`. */
std::optional<::Window> topLevelWindowTitled (Display* d, const juce::String& title, bool shownOnly)
{
    const auto isCandidate = [&] (::Window w)
    {
        XWindowAttributes attributes{};
        return XGetWindowAttributes (d, w, &attributes) != 0 && (! shownOnly || attributes.map_state == IsViewable);
    };
    const auto topLevels = childrenOf (d, DefaultRootWindow (d));
    // Top of the stacking order first: the last child is the one shown above the others.
    for (auto it = topLevels.rbegin(); it != topLevels.rend(); ++it)
    {
        if (! isCandidate (*it))
            continue;
        if (titleOf (d, *it) == title)
            return *it;
        for (const auto inFrame : childrenOf (d, *it))
            if (isCandidate (inFrame) && titleOf (d, inFrame) == title)
                return inFrame;
    }
    return std::nullopt;
}
} // namespace

std::optional<juce::Rectangle<int>> DesktopRobot::findWindow (const juce::String& title) const
{
    auto* d = asDisplay (display);
    XSync (d, False);

    const auto window = topLevelWindowTitled (d, title, true);
    XWindowAttributes attributes{};
    if (! window.has_value() || XGetWindowAttributes (d, *window, &attributes) == 0)
        return std::nullopt;
    int x = 0, y = 0;
    ::Window child = 0;
    XTranslateCoordinates (d, *window, DefaultRootWindow (d), 0, 0, &x, &y, &child);
    return juce::Rectangle<int> (x, y, attributes.width, attributes.height);
}

std::optional<unsigned long> DesktopRobot::findWindowId (const juce::String& title) const
{
    auto* d = asDisplay (display);
    XSync (d, False);
    const auto window = topLevelWindowTitled (d, title, true);
    return window.has_value() ? std::optional<unsigned long> (*window) : std::nullopt;
}

void DesktopRobot::tellToTakeTheFocus (unsigned long window) const
{
    sendWindowManagerProtocol (asDisplay (display), window, "WM_TAKE_FOCUS");
}

int DesktopRobot::blinkWhile (unsigned long window, const std::function<void()>& action) const
{
    std::atomic<bool> done{false};
    std::atomic<int> count{0};
    std::thread blinker (
        [&]
        {
            // One of the test's own connections: the process's X error handler stays as it is (the
            // plug-in's errors must reach the one the test installed), and leaves its errors alone.
            auto* d = OwnXConnections::open (DisplayString (asDisplay (display)));
            if (d == nullptr)
                return;
            while (! done)
            {
                XUnmapWindow (d, window);
                XSync (d, False);
                XMapWindow (d, window);
                XSync (d, False);
                ++count;
            }
            OwnXConnections::close (d);
        });
    action();
    done = true;
    blinker.join();
    return count;
}

bool DesktopRobot::hasWindow (const juce::String& title) const
{
    auto* d = asDisplay (display);
    XSync (d, False);
    return topLevelWindowTitled (d, title, false).has_value();
}

namespace
{
std::optional<::Window> deepestShownWindowAt (Display* d, ::Window window, juce::Point<int> origin,
                                              juce::Point<int> point);
} // namespace

juce::String DesktopRobot::describeWindows (std::optional<juce::Point<int>> point) const
{
    auto* d = asDisplay (display);
    XSync (d, False);
    const auto describe = [d] (::Window w, const juce::String& indent)
    {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes (d, w, &attributes) == 0)
            return juce::String();
        int x = 0, y = 0;
        ::Window child = 0;
        XTranslateCoordinates (d, w, DefaultRootWindow (d), 0, 0, &x, &y, &child);
        return indent + "0x" + juce::String::toHexString (static_cast<juce::int64> (w)) + " " +
               juce::Rectangle<int> (x, y, attributes.width, attributes.height).toString() + " " +
               (attributes.map_state == IsViewable   ? "shown"
                : attributes.map_state == IsUnmapped ? "unmapped"
                                                     : "unviewable") +
               (attributes.override_redirect ? " override-redirect" : "") + " \"" + titleOf (d, w) + "\"\n";
    };
    juce::String text;
    const auto topLevels = childrenOf (d, DefaultRootWindow (d));
    for (auto it = topLevels.rbegin(); it != topLevels.rend(); ++it)
    {
        text << describe (*it, "");
        if (! point.has_value())
        {
            for (const auto inFrame : childrenOf (d, *it))
                if (titleOf (d, inFrame).isNotEmpty())
                    text << describe (inFrame, "  in it: ");
            continue;
        }
        // With a place asked about: every window in a top-level one, five levels down (a window
        // manager's frame, the host's window, its wrappers, the plug-in's window and the plug-in's
        // own children), mapped or not.
        const std::function<void (::Window, int)> describeBelow = [&] (::Window parent, int level)
        {
            if (level > 5)
                return;
            const auto children = childrenOf (d, parent);
            for (auto child = children.rbegin(); child != children.rend(); ++child)
            {
                text << describe (*child, juce::String::repeatedString ("  ", level) + "in it: ");
                describeBelow (*child, level + 1);
            }
        };
        describeBelow (*it, 1);
    }
    if (point.has_value())
    {
        const auto under = deepestShownWindowAt (d, DefaultRootWindow (d), {}, *point);
        text << "the shown window under " << point->toString() << ": "
             << (under.has_value() ? "0x" + juce::String::toHexString (static_cast<juce::int64> (*under)) : "none")
             << "\n";
        // Whether another client holds the pointer (a grab would take the clicks).
        const auto grab = XGrabPointer (d, DefaultRootWindow (d), False, ButtonPressMask, GrabModeAsync, GrabModeAsync,
                                        None, None, CurrentTime);
        if (grab == GrabSuccess)
            XUngrabPointer (d, CurrentTime);
        XSync (d, False);
        text << "the pointer: "
             << (grab == GrabSuccess      ? "free"
                 : grab == AlreadyGrabbed ? "grabbed by another client"
                 : grab == GrabFrozen     ? "frozen by another client's grab"
                                          : "not grabbable (" + juce::String (grab) + ")")
             << "\n";
    }
    return text;
}

namespace
{
/** The deepest shown window below `window` (itself included) whose own rectangle, at `origin` for
    `window`'s top left on the screen, holds the point, with the topmost sibling first; none when
    not even `window` holds it. A parent's size is not looked at for its children: a host's
    wrapper window that has not yet taken its size does not hide the plug-in's window in it. */
std::optional<::Window> deepestShownWindowAt (Display* d, ::Window window, juce::Point<int> origin,
                                              juce::Point<int> point)
{
    XWindowAttributes attributes{};
    if (XGetWindowAttributes (d, window, &attributes) == 0 || attributes.map_state != IsViewable)
        return std::nullopt;

    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int numChildren = 0;
    std::optional<::Window> found;
    if (XQueryTree (d, window, &root, &parent, &children, &numChildren) != 0)
    {
        for (unsigned int i = numChildren; i-- > 0 && ! found.has_value();)
        {
            XWindowAttributes child{};
            if (XGetWindowAttributes (d, children[i], &child) != 0)
                found = deepestShownWindowAt (
                    d, children[i],
                    origin + juce::Point<int> (child.x + child.border_width, child.y + child.border_width), point);
        }
        if (children != nullptr)
            XFree (children);
    }
    if (found.has_value())
        return found;
    if (juce::Rectangle<int> (origin.x, origin.y, attributes.width, attributes.height).contains (point))
        return window;
    return std::nullopt;
}
} // namespace

int DesktopRobot::sizeWindowsLeftAtOnePixel (unsigned long topLevel, juce::Rectangle<int> screenArea) const
{
    auto* d = asDisplay (display);
    XSync (d, False);
    int sized = 0;
    // A window's keyboard-focus helpers lie at -1, -1 in their parents, outside the area.
    const std::function<void (::Window, int)> sizeBelow = [&] (::Window parent, int level)
    {
        if (level > 5)
            return;
        for (const auto child : childrenOf (d, parent))
        {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes (d, child, &attributes) == 0 || attributes.map_state == IsUnmapped)
                continue;
            int x = 0, y = 0;
            ::Window unused = 0;
            XTranslateCoordinates (d, child, DefaultRootWindow (d), 0, 0, &x, &y, &unused);
            if (attributes.width == 1 && attributes.height == 1 && screenArea.contains (x, y))
            {
                XResizeWindow (d, child, static_cast<unsigned int> (screenArea.getWidth()),
                               static_cast<unsigned int> (screenArea.getHeight()));
                ++sized;
            }
            sizeBelow (child, level + 1);
        }
    };
    sizeBelow (static_cast<::Window> (topLevel), 0);
    XSync (d, False);
    return sized;
}

std::optional<DesktopRobot::SizeHints> DesktopRobot::innermostSizeHintsAt (juce::Point<int> screenPosition) const
{
    auto* d = asDisplay (display);
    XSync (d, False);

    const ::Window root = DefaultRootWindow (d);
    const auto window = deepestShownWindowAt (d, root, {}, screenPosition);
    if (! window.has_value() || *window == root)
        return std::nullopt;

    XWindowAttributes attributes{};
    if (XGetWindowAttributes (d, *window, &attributes) == 0)
        return std::nullopt;
    SizeHints result;
    result.windowSize = {attributes.width, attributes.height};

    XSizeHints hints{};
    long supplied = 0;
    if (XGetWMNormalHints (d, *window, &hints, &supplied) != 0)
    {
        if ((hints.flags & PMinSize) != 0)
            result.minimum = juce::Point<int> (hints.min_width, hints.min_height);
        if ((hints.flags & PMaxSize) != 0)
            result.maximum = juce::Point<int> (hints.max_width, hints.max_height);
        if ((hints.flags & PBaseSize) != 0)
            result.base = juce::Point<int> (hints.base_width, hints.base_height);
    }
    return result;
}

void DesktopRobot::click (juce::Point<int> screenPosition) const
{
    auto* d = asDisplay (display);
    XTestFakeMotionEvent (d, DefaultScreen (d), screenPosition.x, screenPosition.y, CurrentTime);
    XTestFakeButtonEvent (d, 1, True, CurrentTime);
    XTestFakeButtonEvent (d, 1, False, CurrentTime);
    XSync (d, False);
}

void DesktopRobot::pressKey (const char* keySymbolName) const
{
    auto* d = asDisplay (display);
    const auto code = XKeysymToKeycode (d, XStringToKeysym (keySymbolName));
    if (code == 0)
        return;
    XTestFakeKeyEvent (d, code, True, CurrentTime);
    XTestFakeKeyEvent (d, code, False, CurrentTime);
    XSync (d, False);
}

void DesktopRobot::doubleClick (juce::Point<int> screenPosition) const
{
    click (screenPosition);
    click (screenPosition);
}

void DesktopRobot::drag (juce::Point<int> from, juce::Point<int> to, const std::function<void()>& pump) const
{
    auto* d = asDisplay (display);
    XTestFakeMotionEvent (d, DefaultScreen (d), from.x, from.y, CurrentTime);
    XTestFakeButtonEvent (d, 1, True, CurrentTime);
    XSync (d, False);
    pump();

    constexpr int steps = 8;
    for (int step = 1; step <= steps; ++step)
    {
        const auto at = from + (to - from) * step / steps;
        XTestFakeMotionEvent (d, DefaultScreen (d), at.x, at.y, CurrentTime);
        XSync (d, False);
        pump();
    }

    XTestFakeButtonEvent (d, 1, False, CurrentTime);
    XSync (d, False);
    pump();
}

juce::Image DesktopRobot::grab (juce::Rectangle<int> screenArea) const
{
    auto* d = asDisplay (display);
    juce::Image image (juce::Image::RGB, juce::jmax (1, screenArea.getWidth()), juce::jmax (1, screenArea.getHeight()),
                       true);
    XImage* shown = XGetImage (d, DefaultRootWindow (d), screenArea.getX(), screenArea.getY(),
                               static_cast<unsigned int> (image.getWidth()),
                               static_cast<unsigned int> (image.getHeight()), AllPlanes, ZPixmap);
    if (shown == nullptr)
        return image;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto pixel = XGetPixel (shown, x, y);
            image.setPixelAt (x, y,
                              juce::Colour (static_cast<juce::uint8> ((pixel >> 16) & 0xff),
                                            static_cast<juce::uint8> ((pixel >> 8) & 0xff),
                                            static_cast<juce::uint8> (pixel & 0xff)));
        }
    XDestroyImage (shown);
    return image;
}

juce::String DesktopRobot::readClipboard (const std::function<void()>& pump, int timeoutMs) const
{
    auto* d = asDisplay (display);
    const ::Window requestor = XCreateSimpleWindow (d, DefaultRootWindow (d), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom (d, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom (d, "UTF8_STRING", False);
    const Atom property = XInternAtom (d, "QV_PASTED_TEXT", False);
    XConvertSelection (d, clipboard, utf8, property, requestor, CurrentTime);
    XFlush (d);

    juce::String text;
    bool answered = false;
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    while (! answered && juce::Time::getMillisecondCounter() < end)
    {
        while (! answered && XPending (d) > 0)
        {
            XEvent event{};
            XNextEvent (d, &event);
            if (event.type != SelectionNotify || event.xselection.requestor != requestor)
                continue;
            answered = true;
            if (event.xselection.property == None)
                break;

            Atom type = None;
            int format = 0;
            unsigned long numItems = 0, remaining = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty (d, requestor, property, 0, LONG_MAX / 4, True, AnyPropertyType, &type, &format,
                                    &numItems, &remaining, &data) == Success &&
                data != nullptr && format == 8)
                text = juce::String (juce::CharPointer_UTF8 (reinterpret_cast<const char*> (data)),
                                     static_cast<size_t> (numItems));
            if (data != nullptr)
                XFree (data);
        }
        if (! answered)
            pump();
    }

    XDestroyWindow (d, requestor);
    XSync (d, False);
    return text;
}
