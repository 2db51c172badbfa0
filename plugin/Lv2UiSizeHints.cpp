#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "plugin/Lv2UiSizeHints.h"

#include "display/FrameworkXDisplay.h"
#include "display/OvnPluginEditor.h"
#include "display/X11QueuedEvents.h"
#include "engine/OvnPlugin.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace
{
struct XFreeDeleter
{
    void operator() (void* data) const { XFree (data); }
};

juce::ComponentPeer* peerWithWindow (LV2UI_Widget window)
{
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        if (auto* peer = juce::ComponentPeer::getPeer (i); peer != nullptr && peer->getNativeHandle() == window)
            return peer;
    return nullptr;
}

::Window windowOf (juce::ComponentPeer& peer)
{
    return static_cast<::Window> (reinterpret_cast<juce::pointer_sized_uint> (peer.getNativeHandle()));
}

/** While it lives, the X errors of the requests made on one display fail those requests quietly
    instead of reaching the process's error handler, which in a plug-in is the host's (a GTK host
    ends on any error): the host may destroy its window, and with it the UI's, at any moment. The
    display's earlier requests are synchronised first, so that their errors reach the handler they
    were meant for; every other error is passed on to it. The caller holds the display's lock. */
class ScopedXErrorTrap
{
public:
    explicit ScopedXErrorTrap (::Display* displayIn) : display (displayIn)
    {
        XSync (display, False);
        trappedDisplay = display;
        firstSerial = NextRequest (display);
        previousHandler = XSetErrorHandler (handler);
    }

    ~ScopedXErrorTrap()
    {
        XSync (display, False);
        XSetErrorHandler (previousHandler);
        previousHandler = nullptr;
        trappedDisplay = nullptr;
    }

    ScopedXErrorTrap (const ScopedXErrorTrap&) = delete;
    ScopedXErrorTrap& operator= (const ScopedXErrorTrap&) = delete;

private:
    static int handler (::Display* errorDisplay, XErrorEvent* event)
    {
        if (errorDisplay == trappedDisplay && event->serial >= firstSerial)
            return 0;
        return previousHandler != nullptr ? previousHandler (errorDisplay, event) : 0;
    }

    static inline ::Display* trappedDisplay = nullptr;
    static inline unsigned long firstSerial = 0;
    static inline XErrorHandler previousHandler = nullptr;

    ::Display* display;
};
} // namespace

Lv2UiSizeHints::Lv2UiSizeHints (const LV2UI_Resize* hostResizeIn)
    : hostResize (hostResizeIn), ownResize{this, &Lv2UiSizeHints::requestSize}
{
}

Lv2UiSizeHints::~Lv2UiSizeHints()
{
    if (windowComponent != nullptr)
        windowComponent->removeComponentListener (this);
}

const LV2UI_Resize* Lv2UiSizeHints::resizeFeature() const noexcept
{
    return hostResize != nullptr ? &ownResize : nullptr;
}

void Lv2UiSizeHints::attach (LV2UI_Widget window)
{
    auto* peer = peerWithWindow (window);
    if (peer == nullptr)
        return;
    windowComponent = &peer->getComponent();
    windowComponent->addComponentListener (this);
    keepHiddenPartsOnTheServer();
    writeHints (false);
}

void Lv2UiSizeHints::keepHiddenPartsOnTheServer()
{
    auto* peer = windowComponent != nullptr ? windowComponent->getPeer() : nullptr;
    auto* display = frameworkXDisplay();
    if (peer == nullptr || display == nullptr)
        return;
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    XSetWindowAttributes attributes{};
    attributes.backing_store = WhenMapped;
    XChangeWindowAttributes (display, windowOf (*peer), CWBackingStore, &attributes);
    XSync (display, False);
}

void Lv2UiSizeHints::hostGaveSize (int, int)
{
    // A host that sizes the UI itself (JUCE's XEmbed host, whose window then follows the UI's) is
    // never taken to keep a size of its own: its window may lag behind the UI's for a while.
    hostSizesTheUi = true;
    hostKeepsItsWindow = false;
    hostSizeExpected.reset();
    expectedSizeAwaited = false;
    handExpectedSizeToEditor();
    if (auto* shown = editor())
        shown->setSizeHeldByHost (false);
}

int Lv2UiSizeHints::requestSize (LV2UI_Feature_Handle handle, int width, int height)
{
    auto& self = *static_cast<Lv2UiSizeHints*> (handle);
    self.requested = juce::Point<int> (width, height);
    self.idleCallsUnchanged = 0;
    self.answerAwaited = true;
    // Before the host is told, so that it finds the new hints when it asks.
    self.writeHints (false);
    // What the host was expected to do before is of no account now; what it does with this
    // request is learnt from its window as it is now.
    self.hostAtRequest = self.hostWindowSize();
    self.requestTime = juce::Time::getMillisecondCounterHiRes();
    // More than the host's window on a side: the window grows and is painted before the host is
    // told, so that a host that grows its own window at once (Qtractor does within this call, and
    // its growth reaches the server before a paint after it) grows it over the meters, kept by the
    // server where its window cut them off, instead of over its own background.
    const auto asked = self.requestedInPixels();
    if (self.windowComponent != nullptr && ! self.hostSizesTheUi && self.hostAtRequest.has_value() &&
        asked.has_value() && (asked->x > self.hostAtRequest->x || asked->y > self.hostAtRequest->y))
    {
        self.coverHostWindow (*self.hostAtRequest);
        self.expectHostSize (*self.hostAtRequest);
        self.paintNow();
    }
    self.hostResize->ui_resize (self.hostResize->handle, width, height);
    self.hostSizeExpected.reset();
    self.expectedSizeAwaited = false;
    self.handExpectedSizeToEditor();

    // A host that keeps its window: JUCE's client, answered with an error, keeps its window at the
    // host's window's size instead of giving it the size asked for, and lays the editor out in it
    // again; it may yet grow its window to the size asked for, so until it has, the window is the
    // larger of the two on each side, and takes the host's window's size after the next idle call.
    // A host not yet seen to keep its window, whose window is larger on a side than the size asked
    // for, is answered so too: until the host answers, its background never shows beside the meters
    // (the first change after the UI opens, before anything is known of the host). Any other host's
    // answer is JUCE's client's business as before: the window takes the size asked for.
    if (self.windowComponent == nullptr || self.hostSizesTheUi)
        return 0;
    const auto size = self.hostWindowSize();
    if (! size.has_value())
        return self.hostKeepsItsWindow ? 1 : 0;
    if (! self.hostKeepsItsWindow && ! self.isLargerThanRequested (*size))
        return 0;
    const bool resized = self.coverHostWindow (*size);
    const bool cut = self.expectHostSize (*size);
    // Grown with the host's window, which may have grown already while it was told, or wider or
    // taller than it, which cuts the window until the host grows its window to the size asked for
    // (it may do so before the next idle call): the window is painted at once, also into the
    // server's copy of its hidden part (keepHiddenPartsOnTheServer), so that the host's window
    // shows the meters as it grows instead of its own background beside them. So is a window whose
    // host is expected to shrink its own (it may do so before the next idle call): the meters show
    // whole in the size it shrinks to.
    if (resized || cut)
        self.paintNow();
    return 1;
}

void Lv2UiSizeHints::paintNow()
{
    if (auto* peer = windowComponent != nullptr ? windowComponent->getPeer() : nullptr)
    {
        windowComponent->repaint();
        peer->performAnyPendingRepaintsNow();
    }
}

bool Lv2UiSizeHints::expectHostSize (juce::Point<int> size)
{
    hostSizeExpected.reset();
    const auto asked = requestedInPixels();
    auto* peer = windowComponent != nullptr ? windowComponent->getPeer() : nullptr;
    if (! asked.has_value() || peer == nullptr)
        return false;
    const auto least = hostLeast.value_or (juce::Point<int>());
    const auto expectedSide = [] (int host, int wanted, int leastThere, bool grows)
    { return wanted > host ? (grows ? wanted : host) : std::max (wanted, std::min (leastThere, host)); };
    hostSizeExpected = juce::Point<int> (expectedSide (size.x, asked->x, least.x, hostGrowsWidth),
                                         expectedSide (size.y, asked->y, least.y, hostGrowsHeight));
    expectedSizeAwaited = true;
    handExpectedSizeToEditor();
    const auto window = windowSizeInPixels (*peer);
    return window.x > size.x || window.y > size.y || *hostSizeExpected != size;
}

void Lv2UiSizeHints::learnFromHost (juce::Point<int> size, bool changed)
{
    const auto asked = requestedInPixels();
    if (hostSizeExpected.has_value() && hostAtRequest.has_value() && asked.has_value())
    {
        // Asked for less: a side kept larger than expected is one the host keeps at least at that
        // size. Asked for more: a side that grew is one the host grows; one the host kept through
        // the idle calls is one it does not; a host whose window changed on the other side only
        // (a GTK host sizes its part in steps) may yet grow it.
        bool growthAwaited = false;
        const auto learnSide = [&] (int askedThere, int before, int expected, int now, int& least, bool& grows)
        {
            if (askedThere < before && now > expected)
                least = now;
            if (askedThere > before)
            {
                if (now > before || ! changed)
                    grows = now > before;
                else
                    growthAwaited = true;
            }
        };
        auto least = hostLeast.value_or (juce::Point<int>());
        learnSide (asked->x, hostAtRequest->x, hostSizeExpected->x, size.x, least.x, hostGrowsWidth);
        learnSide (asked->y, hostAtRequest->y, hostSizeExpected->y, size.y, least.y, hostGrowsHeight);
        if (hostLeast.has_value())
            hostLeast = least;
        if (growthAwaited)
            return;
    }
    expectedSizeAwaited = false;
    hostAtRequest.reset();
}

void Lv2UiSizeHints::layOutInHostWindow (juce::Point<int> size)
{
    auto* peer = windowComponent != nullptr ? windowComponent->getPeer() : nullptr;
    if (expectedSizeAwaited || peer == nullptr)
        return;
    const auto window = windowSizeInPixels (*peer);
    if (window.x > size.x || window.y > size.y)
        hostSizeExpected = size;
    else
        hostSizeExpected.reset();
    handExpectedSizeToEditor();
}

void Lv2UiSizeHints::handExpectedSizeToEditor()
{
    auto* shown = editor();
    auto* peer = windowComponent != nullptr ? windowComponent->getPeer() : nullptr;
    if (shown == nullptr || peer == nullptr)
        return;
    if (! hostSizeExpected.has_value())
    {
        shown->setExpectedHostSize (std::nullopt);
        return;
    }
    // In the framework's units, rounded down: the meters lie within the host's last pixel.
    const auto scale = peer->getPlatformScaleFactor();
    const juce::Rectangle<int> area (0, 0, static_cast<int> (std::floor (hostSizeExpected->x / scale + 0.001)),
                                     static_cast<int> (std::floor (hostSizeExpected->y / scale + 0.001)));
    const auto inEditor = shown->getLocalArea (windowComponent, area);
    shown->setExpectedHostSize (juce::Point<int> (inEditor.getRight(), inEditor.getBottom()));
}

juce::Point<int> Lv2UiSizeHints::windowSizeInPixels (juce::ComponentPeer& peer)
{
    const auto bounds = (peer.getBounds().toDouble() * peer.getPlatformScaleFactor()).toNearestInt();
    return {bounds.getWidth(), bounds.getHeight()};
}

bool Lv2UiSizeHints::coverHostWindow (juce::Point<int> size)
{
    if (const auto asked = requestedInPixels())
        return takeHostWindowSize ({std::max (size.x, asked->x), std::max (size.y, asked->y)});
    return false;
}

OvnPluginEditor* Lv2UiSizeHints::editor() const
{
    return windowComponent != nullptr ? dynamic_cast<OvnPluginEditor*> (windowComponent->getChildComponent (0))
                                      : nullptr;
}

void Lv2UiSizeHints::askForTheSizeOfTheSettings()
{
    auto* shown = editor();
    auto* plugin = shown != nullptr ? dynamic_cast<OvnPlugin*> (&shown->processor) : nullptr;
    if (plugin == nullptr)
        return;
    const auto& applied = plugin->getSettings().appliedSize;
    const juce::Point<int> size (applied.width, applied.height);
    if (size == settingsSize || size.x <= 0 || size.y <= 0)
        return;
    settingsSize = size;
    if (! hostKeepsItsWindow)
        return;

    // The editor held at the size the settings now ask for kept it, and JUCE's client, which asks
    // the host when the editor's size changes, asked nothing: the host is asked here.
    const auto asked = windowComponent->getLocalArea (shown, juce::Rectangle<int> (size.x, size.y));
    if (requested != juce::Point<int> (asked.getWidth(), asked.getHeight()))
        requestSize (this, asked.getWidth(), asked.getHeight());
}

void Lv2UiSizeHints::holdEditorAt (juce::Point<int> size)
{
    auto* shown = editor();
    auto* peer = windowComponent != nullptr ? windowComponent->getPeer() : nullptr;
    if (shown == nullptr || peer == nullptr)
        return;
    // Held below the size asked for on a side (beyond the pixel that rounding at the window's scale
    // leaves): the meters are shown smaller than the settings ask, for as long as the host has not
    // answered, or for good from a host that never does. A larger window is the host's, or its
    // user's, as before.
    const auto scale = peer->getPlatformScaleFactor();
    const bool smaller =
        requested.has_value() && (size.x < requested->x * scale - 1.0 || size.y < requested->y * scale - 1.0);
    shown->setSizeHeldByHost (hostKeepsItsWindow && smaller);
}

void Lv2UiSizeHints::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    if (! wasResized)
        return;

    // JUCE wrote the window's hints just before: they get the requested size back.
    writeHints (false);
    handEventsToTheFramework();
}

void Lv2UiSizeHints::handEventsToTheFramework()
{
    // The questions to the server above read every event that had arrived into Xlib's queue,
    // where the framework, which reads its connection only when the socket has data, would leave
    // them until the server sent more (an expose of the meters, a resize): its reader is woken.
    X11QueuedEvents::wakeReaderIfEventsWait();
}

void Lv2UiSizeHints::componentBeingDeleted (juce::Component& component)
{
    component.removeComponentListener (this);
    windowComponent = nullptr;
}

void Lv2UiSizeHints::afterIdle()
{
    writeHints (true);
    askForTheSizeOfTheSettings();
    watchHostWindow();
    handEventsToTheFramework();
}

void Lv2UiSizeHints::watchHostWindow()
{
    const auto size = hostWindowSize();
    if (! size.has_value())
    {
        hostSize.reset();
        return;
    }
    if (size != hostSize)
    {
        hostSize = size;
        idleCallsUnchanged = 0;
        answerAwaited = false;
        if (expectedSizeAwaited)
            learnFromHost (*size, true);
    }
    else if (idleCallsUnchanged < idleCallsForAnAnswer)
    {
        ++idleCallsUnchanged;
    }
    else
    {
        answerAwaited = false;
    }
    if (expectedSizeAwaited && idleCallsUnchanged >= idleCallsForAnExpectedSize &&
        juce::Time::getMillisecondCounterHiRes() - requestTime >= millisecondsForAnExpectedSize)
        learnFromHost (*size, false);
    // The least size the host keeps: the size its window had once it answered the UI's first
    // request, less once seen smaller.
    if (! answerAwaited)
        hostLeast = hostLeast.has_value()
                        ? juce::Point<int> (std::min (hostLeast->x, size->x), std::min (hostLeast->y, size->y))
                        : *size;

    // A host's window that follows the UI's has the size asked for once it has followed; one that
    // stays larger through the idle calls, in whose loop the host has handled what it was told,
    // is a size of the host's own.
    if (! hostKeepsItsWindow && ! hostSizesTheUi && idleCallsUnchanged >= idleCallsForAnAnswer &&
        isLargerThanRequested (*size))
        hostKeepsItsWindow = true;
    // Until a host that keeps its window has answered a request (its window changed, or stayed
    // through the idle calls), the window stays no smaller than the size asked for either.
    if (hostKeepsItsWindow && ! answerAwaited)
        takeHostWindowSize (*size);
    else if (! hostSizesTheUi && requested.has_value())
        coverHostWindow (*size);
    if (! hostSizesTheUi)
        layOutInHostWindow (*size);
}

bool Lv2UiSizeHints::isLargerThanRequested (juce::Point<int> size) const
{
    const auto asked = requestedInPixels();
    return asked.has_value() && (size.x > asked->x || size.y > asked->y);
}

std::optional<juce::Point<int>> Lv2UiSizeHints::requestedInPixels() const
{
    auto* peer = windowComponent != nullptr ? windowComponent->getPeer() : nullptr;
    if (peer == nullptr || ! requested.has_value())
        return std::nullopt;
    // Rounded up: the window's pixels that rounding at its scale may give the size asked for.
    const auto scale = peer->getPlatformScaleFactor();
    return juce::Point<int> (static_cast<int> (std::ceil (requested->x * scale)),
                             static_cast<int> (std::ceil (requested->y * scale)));
}

std::optional<juce::Point<int>> Lv2UiSizeHints::hostWindowSize() const
{
    auto* peer = windowComponent != nullptr ? windowComponent->getPeer() : nullptr;
    auto* display = frameworkXDisplay();
    if (peer == nullptr || display == nullptr)
        return std::nullopt;

    // The window's parent now (a host may have moved it into another window).
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    const ScopedXErrorTrap trap (display);
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int numChildren = 0;
    if (XQueryTree (display, windowOf (*peer), &root, &parent, &children, &numChildren) == 0)
        return std::nullopt;
    if (children != nullptr)
        XFree (children);
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    if (parent == 0 || parent == root ||
        XGetGeometry (display, parent, &root, &x, &y, &width, &height, &border, &depth) == 0)
        return std::nullopt;
    return juce::Point<int> (static_cast<int> (width), static_cast<int> (height));
}

bool Lv2UiSizeHints::takeHostWindowSize (juce::Point<int> size)
{
    auto* peer = windowComponent != nullptr ? windowComponent->getPeer() : nullptr;
    if (peer == nullptr)
        return false;
    // The editor, laid out in the host's window now and in JUCE's client after a request answered
    // with an error, remembers no size other than the one asked for.
    holdEditorAt (size);

    // In the framework's units, rounded up: the window reaches the host's last pixel at any scale.
    const auto scale = peer->getPlatformScaleFactor();
    const juce::Rectangle<int> bounds (0, 0, static_cast<int> (std::ceil (size.x / scale - 0.001)),
                                       static_cast<int> (std::ceil (size.y / scale - 0.001)));
    if (windowComponent->getBounds() == bounds)
        return false;
    windowComponent->setBounds (bounds);
    return true;
}

void Lv2UiSizeHints::writeHints (bool onlyWhenChanged)
{
    if (windowComponent == nullptr)
        return;
    auto* peer = windowComponent->getPeer();
    auto* display = frameworkXDisplay();
    if (peer == nullptr || display == nullptr)
        return;

    const auto scale = peer->getPlatformScaleFactor();
    const auto bounds = (peer->getBounds().toDouble() * scale).toNearestInt();
    const auto size = requested.value_or (juce::Point<int> (bounds.getWidth(), bounds.getHeight()));
    const auto window = windowOf (*peer);

    // Xlib itself (the library JUCE loads), on JUCE's connection under JUCE's lock.
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    std::unique_ptr<XSizeHints, XFreeDeleter> hints (XAllocSizeHints());
    if (hints == nullptr)
        return;

    if (onlyWhenChanged)
    {
        long supplied = 0;
        if (XGetWMNormalHints (display, window, hints.get(), &supplied) != 0 && (hints->flags & PBaseSize) != 0 &&
            (hints->flags & (PMinSize | PMaxSize)) == 0 && hints->base_width == size.x && hints->base_height == size.y)
            return;
    }

    // No minimum: Ardour's wrapper would fix its least size there for good when the window first
    // shows, so that no later request could grow its window. No maximum: a larger host window
    // reaches the view.
    hints->flags = USPosition | USSize | PBaseSize;
    hints->x = bounds.getX();
    hints->y = bounds.getY();
    hints->width = bounds.getWidth();
    hints->height = bounds.getHeight();
    hints->base_width = size.x;
    hints->base_height = size.y;
    hints->min_width = hints->min_height = hints->max_width = hints->max_height = 0;
    XSetWMNormalHints (display, window, hints.get());
    // Processed before the host, on a connection of its own, asks for them.
    XSync (display, False);
}
