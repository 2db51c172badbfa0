// The framework's X11 declarations (its XWindowSystem with the display connection, and the Xlib
// functions it has loaded) come with its GUI header only when asked for before the first include.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "ScreenPicture.h"

#include "FrameworkWakeUp.h"

#include <cstdlib>

namespace
{
/** A window's bounds on the screen, border included; empty when it is not shown or shows nothing
    (an input-only window). */
juce::Rectangle<int> shownBounds (::Display* display, ::Window window)
{
    auto* x11 = juce::X11Symbols::getInstance();
    XWindowAttributes attributes{};
    if (x11->xGetWindowAttributes (display, window, &attributes) == 0 || attributes.map_state != IsViewable ||
        attributes.c_class == InputOnly)
        return {};
    // The attributes place the window in its parent, which a window manager's frame is for a
    // top-level window: its place on the screen comes from the server.
    int x = 0, y = 0;
    ::Window child = 0;
    if (x11->xTranslateCoordinates (display, window, attributes.root, 0, 0, &x, &y, &child) == 0)
        return {};
    const int border = attributes.border_width;
    return {x - border, y - border, attributes.width + 2 * border, attributes.height + 2 * border};
}

/** The child of the root window that holds the window: the window itself, or the window manager's
    frame around it. */
::Window topLevelHolding (::Display* display, ::Window window)
{
    auto* x11 = juce::X11Symbols::getInstance();
    for (;;)
    {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int numChildren = 0;
        if (x11->xQueryTree (display, window, &root, &parent, &children, &numChildren) == 0)
            return window;
        if (children != nullptr)
            x11->xFree (children);
        if (parent == root || parent == 0)
            return window;
        window = parent;
    }
}

/** The picture of the window `ours` as the server shows it, read through `display`. */
ScreenPicture pictureOf (::Display* display, ::Window ours)
{
    ScreenPicture picture;
    auto* x11 = juce::X11Symbols::getInstance();
    const auto root = x11->xRootWindow (display, x11->xDefaultScreen (display));
    const auto screen = shownBounds (display, root);
    const auto window = shownBounds (display, ours);
    if (window.isEmpty())
        return picture;

    // Children of the root come bottom to top: every shown window after ours (or after the frame
    // a window manager holds it in) covers it.
    const auto ourTopLevel = topLevelHolding (display, ours);
    juce::RectangleList<int> own (window.getIntersection (screen));
    ::Window rootReturn = 0, parent = 0, *children = nullptr;
    unsigned int numChildren = 0;
    if (x11->xQueryTree (display, root, &rootReturn, &parent, &children, &numChildren) != 0)
    {
        bool above = false;
        for (unsigned int i = 0; i < numChildren; ++i)
        {
            if (above)
                own.subtract (shownBounds (display, children[i]));
            above = above || children[i] == ourTopLevel;
        }
        if (children != nullptr)
            x11->xFree (children);
    }

    const auto onScreen = window.getIntersection (screen);
    if (onScreen.isEmpty())
        return picture;
    auto* raw = x11->xGetImage (display, root, onScreen.getX(), onScreen.getY(),
                                static_cast<unsigned int> (onScreen.getWidth()),
                                static_cast<unsigned int> (onScreen.getHeight()), AllPlanes, ZPixmap);
    if (raw == nullptr)
        return picture;

    // A true-colour visual: each pixel's channels lie under the image's masks.
    const auto channel = [] (unsigned long pixel, unsigned long mask)
    {
        if (mask == 0)
            return static_cast<juce::uint8> (0);
        int shift = 0;
        while (((mask >> shift) & 1) == 0)
            ++shift;
        return static_cast<juce::uint8> ((((pixel & mask) >> shift) * 255) / (mask >> shift));
    };

    picture.pixels = juce::Image (juce::Image::RGB, window.getWidth(), window.getHeight(), true);
    const auto offset = onScreen.getPosition() - window.getPosition();
    for (int y = 0; y < onScreen.getHeight(); ++y)
        for (int x = 0; x < onScreen.getWidth(); ++x)
        {
            const auto pixel = XGetPixel (raw, x, y);
            picture.pixels.setPixelAt (x + offset.x, y + offset.y,
                                       juce::Colour (channel (pixel, raw->red_mask), channel (pixel, raw->green_mask),
                                                     channel (pixel, raw->blue_mask)));
        }
    XDestroyImage (raw);

    own.offsetAll (-window.getX(), -window.getY());
    picture.ownArea = own;
    return picture;
}
} // namespace

ScreenPicture pictureOnScreen (juce::Component& topLevelWindow)
{
    ScreenPicture picture;
    auto* peer = topLevelWindow.getPeer();
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    if (peer == nullptr || windowSystem == nullptr || windowSystem->getDisplay() == nullptr)
        return picture;

    auto* x11 = juce::X11Symbols::getInstance();
    const auto ours = reinterpret_cast<::Window> (peer->getNativeHandle());
    {
        // What the framework has drawn is on the screen once the server has carried out the
        // framework's requests: a round trip on its connection. (Only sending them is not enough:
        // on a busy server, a request of this function's own connection can be served first.) The
        // round trip reads the events that have arrived into Xlib's queue, where the framework
        // sees them only when more data comes: then an event of a type it ignores is sent to the
        // window through its connection, which brings more.
        auto* display = windowSystem->getDisplay();
        const juce::XWindowSystemUtilities::ScopedXLock xLock;
        x11->xSync (display, False);
        if (x11->xEventsQueued (display, QueuedAlready) > 0)
            sendFrameworkWakeUp (display, ours);
    }

    // The server is read through a connection of this function's own.
    juce::String displayName (::getenv ("DISPLAY"));
    auto* display = x11->xOpenDisplay (displayName.isNotEmpty() ? displayName.toRawUTF8() : ":0.0");
    if (display == nullptr)
        return picture;
    picture = pictureOf (display, ours);
    x11->xCloseDisplay (display);
    return picture;
}
