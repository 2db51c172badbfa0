// The framework's X11 declarations (its XWindowSystem with the display connection, and the Xlib
// functions it has loaded) come with its GUI header only when asked for before the first include.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "app/X11SizeHints.h"

#include "display/MeterWindowSize.h"

#include <cstdlib>

X11SizeHints::Values X11SizeHints::compute (juce::Rectangle<int> physicalBounds, juce::Point<int> logicalSize,
                                            const juce::ComponentBoundsConstrainer& constrainer)
{
    const double scale = logicalSize.x > 0 ? physicalBounds.getWidth() / static_cast<double> (logicalSize.x) : 1.0;
    const auto toPhysical = [scale] (int side) { return juce::jmax (1, juce::roundToInt (side * scale)); };

    Values values;
    values.bounds = physicalBounds;
    // The minimum in the aspect ratio's shape: a window manager that applies the aspect ratio
    // after the minimum size would otherwise give less than the constrainer ever does.
    const auto least = leastSizeOf (constrainer);
    values.minimumWidth = toPhysical (least.x);
    values.minimumHeight = toPhysical (least.y);
    values.maximumWidth = toPhysical (constrainer.getMaximumWidth());
    values.maximumHeight = toPhysical (constrainer.getMaximumHeight());

    if (const double aspect = constrainer.getFixedAspectRatio(); aspect > 0.0)
    {
        values.aspectNumerator = juce::jmax (1, juce::roundToInt (aspect * aspectDenominator));
        values.aspectDenominator = aspectDenominator;
    }
    return values;
}

namespace
{
/** The window's native window on the framework's X display, or 0. */
::Window nativeWindowOf (juce::Component& window)
{
    auto* peer = window.getPeer();
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    if (peer == nullptr || windowSystem == nullptr || ! windowSystem->isX11Available() ||
        windowSystem->getDisplay() == nullptr)
        return 0;
    return reinterpret_cast<::Window> (peer->getNativeHandle());
}

/** The hints for the window as it is now. */
X11SizeHints::Values currentHintsOf (juce::Component& window, const juce::ComponentBoundsConstrainer& constrainer)
{
    const auto physicalBounds =
        juce::Desktop::getInstance().getDisplays().logicalToPhysical (window.getPeer()->getBounds());
    return X11SizeHints::compute (physicalBounds, {window.getWidth(), window.getHeight()}, constrainer);
}

/** The flags apply sets besides the position and size. */
long limitFlagsOf (const X11SizeHints::Values& values)
{
    return PMinSize | PMaxSize | (values.aspectDenominator > 0 ? PAspect : 0);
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
        maxAspectY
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
                  field[maxHeight] == values.maximumHeight;
        if (carries && values.aspectDenominator > 0)
            carries = field[minAspectX] == values.aspectNumerator && field[minAspectY] == values.aspectDenominator &&
                      field[maxAspectX] == values.aspectNumerator && field[maxAspectY] == values.aspectDenominator;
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

    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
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

    if (values.aspectDenominator > 0)
    {
        hints->min_aspect.x = hints->max_aspect.x = values.aspectNumerator;
        hints->min_aspect.y = hints->max_aspect.y = values.aspectDenominator;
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
        x11->xSync (juce::XWindowSystem::getInstance()->getDisplay(), False);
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
    juce::X11Symbols::getInstance()->xFlush (juce::XWindowSystem::getInstance()->getDisplay());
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
