#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "plugin/Lv2UiSizeHints.h"

#include "display/FrameworkXDisplay.h"
#include "display/X11QueuedEvents.h"

#include <cmath>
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
    writeHints (false);
}

int Lv2UiSizeHints::requestSize (LV2UI_Feature_Handle handle, int width, int height)
{
    auto& self = *static_cast<Lv2UiSizeHints*> (handle);
    self.requested = juce::Point<int> (width, height);
    // Before the host is told, so that it finds the new hints when it asks.
    self.writeHints (false);
    // JUCE's client gives the window the size right after this, unless it has it already.
    self.awaitingOwnResize = self.windowComponent != nullptr &&
                             (self.windowComponent->getWidth() != width || self.windowComponent->getHeight() != height);
    return self.hostResize->ui_resize (self.hostResize->handle, width, height);
}

void Lv2UiSizeHints::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    if (! wasResized)
        return;

    // The size the window took on its own request: a host known to keep its window is filled at
    // once (the resize that fills it writes the hints and goes to the server with this one);
    // otherwise the host's answer is watched for.
    if (awaitingOwnResize)
    {
        awaitingOwnResize = false;
        if (hostKeepsItsWindow && fillHostWindow())
            return;
        if (! hostKeepsItsWindow)
            watch = Watch{hostWindowSize(), 0};
    }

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
    awaitingOwnResize = false;
    watchHostWindow();
    handEventsToTheFramework();
}

void Lv2UiSizeHints::watchHostWindow()
{
    if (! watch.has_value())
        return;
    const auto size = hostWindowSize();
    if (! size.has_value() || size != watch->hostSize)
    {
        // The host answered: it laid out its window again (and sized the UI's to it), or its
        // window follows the UI's.
        watch.reset();
        return;
    }
    if (++watch->idleCalls < idleCallsForAnAnswer)
        return;

    // Unchanged through the idle calls, in whose loop the host has handled what the resize told
    // it: the host keeps its window.
    watch.reset();
    if (fillHostWindow())
        hostKeepsItsWindow = true;
}

std::optional<juce::Point<int>> Lv2UiSizeHints::hostWindowSize() const
{
    auto* peer = windowComponent != nullptr ? windowComponent->getPeer() : nullptr;
    auto* display = frameworkXDisplay();
    if (peer == nullptr || display == nullptr)
        return std::nullopt;

    // The window's parent now (a host may have moved it into another window).
    const auto window = static_cast<::Window> (reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle()));
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int numChildren = 0;
    if (XQueryTree (display, window, &root, &parent, &children, &numChildren) == 0)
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

bool Lv2UiSizeHints::fillHostWindow()
{
    auto* peer = windowComponent != nullptr ? windowComponent->getPeer() : nullptr;
    const auto hostSize = hostWindowSize();
    if (peer == nullptr || ! hostSize.has_value())
        return false;

    // In the framework's units, rounded up: the window reaches the host's last pixel at any scale.
    const auto scale = peer->getPlatformScaleFactor();
    const int width = static_cast<int> (std::ceil (hostSize->x / scale - 0.001));
    const int height = static_cast<int> (std::ceil (hostSize->y / scale - 0.001));
    auto bounds = windowComponent->getBounds();
    if (bounds.getWidth() >= width && bounds.getHeight() >= height)
        return false;

    // From the host's corner on each side that grows, where a host centres a smaller window.
    if (bounds.getWidth() < width)
        bounds = bounds.withX (0).withWidth (width);
    if (bounds.getHeight() < height)
        bounds = bounds.withY (0).withHeight (height);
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
    const auto window = static_cast<::Window> (reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle()));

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
