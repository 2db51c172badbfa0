// The framework's X11 declarations (its XWindowSystem with the display connection, and the Xlib
// functions it has loaded) come with its GUI header only when asked for before the first include.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "app/X11SizeHints.h"

#include "display/FrameworkXDisplay.h"
#include "display/MeterWindowSize.h"

#include <cmath>
#include <cstdlib>

X11SizeHints::Values X11SizeHints::compute (juce::Rectangle<int> physicalBounds, double scale,
                                            const juce::ComponentBoundsConstrainer& constrainer)
{
    scale = scale > 0.0 ? scale : 1.0;
    // The one rounding from the program's pixels to the screen's, the framework's for a window's
    // size: the sizes the program asks for between the least and the greatest come to sizes
    // between these hints.
    const auto toPhysical = [scale] (int side) { return juce::jmax (1, juce::roundToInt (side * scale)); };

    Values values;
    values.bounds = physicalBounds;
    // The minimum and the maximum in the aspect ratio's shape as a window manager that applies the
    // aspect ratio after the size limits keeps it at the screen's pixels (leastSizeOf,
    // greatestSizeOf at the window's scale): it would otherwise give less than the constrainer
    // ever does, an upright meter asked for as wide as the screen a height far past its foot, or
    // a size the program asks for another height. The maximum never below the minimum.
    const auto least = leastSizeOf (constrainer, scale);
    auto greatest = greatestSizeOf (constrainer, scale);
    if (greatest.x < least.x || greatest.y < least.y)
        greatest = least;
    values.minimumWidth = toPhysical (least.x);
    values.minimumHeight = toPhysical (least.y);
    values.maximumWidth = toPhysical (greatest.x);
    values.maximumHeight = toPhysical (greatest.y);

    if (const double aspect = constrainer.getFixedAspectRatio(); aspect > 0.0)
    {
        // The range for the window's short side as it is, held to the least and the greatest
        // size's: every size the program asks for lets its own shape through, and a window manager
        // clamping a size to the maximum or the minimum keeps those as they are.
        const auto shortSideOf = [] (int width, int height) { return juce::jmin (width, height); };
        const int leastShortSide = shortSideOf (values.minimumWidth, values.minimumHeight);
        const int shortSide = juce::jlimit (
            leastShortSide, juce::jmax (leastShortSide, shortSideOf (values.maximumWidth, values.maximumHeight)),
            shortSideOf (physicalBounds.getWidth(), physicalBounds.getHeight()));
        const double tolerance = aspectToleranceFor (scale, shortSide);

        // The larger term fixed, the other rounded outward from the tolerance's bounds.
        const double low = aspect * (1.0 - tolerance), high = aspect * (1.0 + tolerance);
        if (aspect >= 1.0)
        {
            values.minimumAspectX = juce::jmax (1, static_cast<int> (std::floor (low * aspectScale)));
            values.maximumAspectX = static_cast<int> (std::ceil (high * aspectScale));
            values.minimumAspectY = values.maximumAspectY = aspectScale;
        }
        else
        {
            values.minimumAspectX = values.maximumAspectX = aspectScale;
            values.minimumAspectY = static_cast<int> (std::ceil (aspectScale / low));
            values.maximumAspectY = juce::jmax (1, static_cast<int> (std::floor (aspectScale / high)));
        }
    }
    return values;
}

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

/** The hints for the window as it is now. */
X11SizeHints::Values currentHintsOf (juce::Component& window, const juce::ComponentBoundsConstrainer& constrainer)
{
    auto* peer = window.getPeer();
    const auto physicalBounds = juce::Desktop::getInstance().getDisplays().logicalToPhysical (peer->getBounds());
    return X11SizeHints::compute (physicalBounds, peer->getPlatformScaleFactor(), constrainer);
}

/** The flags apply sets besides the position and size. The base size (0 × 0) is given so that
    no window manager takes the minimum size, or a base of its own, off the window's sides before it
    checks the aspect ratio. */
long limitFlagsOf (const X11SizeHints::Values& values)
{
    return PMinSize | PMaxSize | PBaseSize | (values.minimumAspectY > 0 ? PAspect : 0);
}

/** Whether the window's WM_NORMAL_HINTS, read through `display`, carry the limits and the aspect
    ratio of `values`. The property is the 18 numbers of the ICCCM's WM_SIZE_HINTS. */
bool carriesLimits (::Display* display, ::Window windowHandle, const X11SizeHints::Values& values)
{
    constexpr long sizeHintsLength = 18;
    enum Field
    {
        flags = 0,
        minWidth = 5,
        minHeight,
        maxWidth,
        maxHeight,
        minAspectX = 11,
        minAspectY,
        maxAspectX,
        maxAspectY,
        baseWidth,
        baseHeight
    };

    auto* x11 = juce::X11Symbols::getInstance();
    ::Atom type = None;
    int format = 0;
    unsigned long numItems = 0, remaining = 0;
    unsigned char* data = nullptr;
    const bool read =
        x11->xGetWindowProperty (display, windowHandle, XA_WM_NORMAL_HINTS, 0, sizeHintsLength, False, XA_WM_SIZE_HINTS,
                                 &type, &format, &numItems, &remaining, &data) == Success;
    bool carries = false;
    if (read && data != nullptr && format == 32 && numItems >= static_cast<unsigned long> (sizeHintsLength))
    {
        // Format-32 properties come as the client's longs.
        const auto* field = reinterpret_cast<const long*> (data);
        const long wanted = limitFlagsOf (values);
        carries = (field[flags] & wanted) == wanted && field[minWidth] == values.minimumWidth &&
                  field[minHeight] == values.minimumHeight && field[maxWidth] == values.maximumWidth &&
                  field[maxHeight] == values.maximumHeight && field[baseWidth] == 0 && field[baseHeight] == 0;
        if (carries && values.minimumAspectY > 0)
            carries = field[minAspectX] == values.minimumAspectX && field[minAspectY] == values.minimumAspectY &&
                      field[maxAspectX] == values.maximumAspectX && field[maxAspectY] == values.maximumAspectY;
    }
    if (data != nullptr)
        x11->xFree (data);
    return carries;
}
} // namespace

void X11SizeHints::apply (juce::Component& window, const juce::ComponentBoundsConstrainer& constrainer)
{
    const auto windowHandle = nativeWindowOf (window);
    if (windowHandle == 0)
        return;

    auto* display = frameworkXDisplay();
    const auto values = currentHintsOf (window, constrainer);

    const juce::XWindowSystemUtilities::ScopedXLock xLock;
    auto* x11 = juce::X11Symbols::getInstance();
    auto* hints = x11->xAllocSizeHints();
    if (hints == nullptr)
        return;

    // The position and size as the framework gives them, so that the window manager still places
    // the window where the program put it.
    hints->flags = USPosition | USSize | limitFlagsOf (values);
    hints->x = values.bounds.getX();
    hints->y = values.bounds.getY();
    hints->width = values.bounds.getWidth();
    hints->height = values.bounds.getHeight();
    hints->min_width = values.minimumWidth;
    hints->min_height = values.minimumHeight;
    hints->max_width = values.maximumWidth;
    hints->max_height = values.maximumHeight;

    hints->base_width = hints->base_height = 0;

    if (values.minimumAspectY > 0)
    {
        hints->min_aspect.x = values.minimumAspectX;
        hints->min_aspect.y = values.minimumAspectY;
        hints->max_aspect.x = values.maximumAspectX;
        hints->max_aspect.y = values.maximumAspectY;
    }

    x11->xSetWMNormalHints (display, windowHandle, hints);
    x11->xFree (hints);
}

//==============================================================================
X11SizeHints::Keeper::Keeper (juce::ResizableWindow& w) : window (w) {}

X11SizeHints::Keeper::~Keeper()
{
    if (connection >= 0)
        juce::LinuxEventLoop::unregisterFdCallback (connection);
    if (display != nullptr)
        juce::X11Symbols::getInstance()->xCloseDisplay (static_cast<::Display*> (display));
}

void X11SizeHints::Keeper::watch()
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
    x11->xSelectInput (ownDisplay, windowHandle, PropertyChangeMask);
    x11->xFlush (ownDisplay);
    watchedWindow = windowHandle;
    restoreIfReplaced();
}

bool X11SizeHints::Keeper::restoreIfReplaced()
{
    auto* constrainer = window.getConstrainer();
    // Only the window watched, and only while it is the window's: the framework destroys its
    // native windows on this thread, so one still in use still exists on the server.
    if (display == nullptr || constrainer == nullptr || watchedWindow == 0 || nativeWindowOf (window) != watchedWindow)
        return false;

    if (carriesLimits (static_cast<::Display*> (display), watchedWindow, currentHintsOf (window, *constrainer)))
        return false;

    apply (window, *constrainer);
    const juce::XWindowSystemUtilities::ScopedXLock xLock;
    juce::X11Symbols::getInstance()->xFlush (frameworkXDisplay());
    return true;
}

void X11SizeHints::Keeper::readEvents()
{
    auto* x11 = juce::X11Symbols::getInstance();
    auto* ownDisplay = static_cast<::Display*> (display);
    // Reading the property waits for the server, which can read later events into Xlib's queue
    // with the socket left empty: the queue is taken again until no change is left in it.
    for (;;)
    {
        bool hintsChanged = false;
        while (x11->xPending (ownDisplay) > 0)
        {
            XEvent event{};
            x11->xNextEvent (ownDisplay, &event);
            hintsChanged = hintsChanged || (event.type == PropertyNotify && event.xproperty.window == watchedWindow &&
                                            event.xproperty.atom == XA_WM_NORMAL_HINTS);
        }
        if (! hintsChanged)
            return;
        restoreIfReplaced();
    }
}
