// The framework's X11 declarations (its XWindowSystem with the display connection, and the Xlib
// functions it has loaded) come with its GUI header only when asked for before the first include.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "display/ScreenPresence.h"

#include "display/FrameworkXDisplay.h"
#include "display/X11WindowPresence.h"

ScreenPresence::ScreenPresence() = default;

ScreenPresence::~ScreenPresence() = default;

namespace
{
bool isVisibleInEveryParent (const juce::Component& component)
{
    // isShowing would also take an iconic window for a minimised one.
    for (auto* c = &component; c != nullptr; c = c->getParentComponent())
        if (! c->isVisible())
            return false;
    return true;
}

/** Whether the server shows the peer's own window, which lives as long as the peer: never a window
    of another program. */
bool isViewable (::Display* display, ::Window window)
{
    XWindowAttributes attributes{};
    const juce::XWindowSystemUtilities::ScopedXLock xLock;
    return juce::X11Symbols::getInstance()->xGetWindowAttributes (display, window, &attributes) != 0 &&
           attributes.map_state == IsViewable;
}
} // namespace

bool isOnScreen (const juce::Component& component)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto* peer = component.getPeer();
    if (! isVisibleInEveryParent (component) || peer == nullptr)
        return false;
    auto* display = frameworkXDisplay();
    if (display == nullptr)
        return component.isShowing();
    return isViewable (display, reinterpret_cast<::Window> (peer->getNativeHandle()));
}

bool ScreenPresence::isOnADesktop (const juce::Component& component)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto* peer = component.getPeer();
    if (! isVisibleInEveryParent (component) || peer == nullptr)
        return false;

    auto* display = frameworkXDisplay();
    if (display == nullptr)
        return component.isShowing();

    const auto window = reinterpret_cast<::Window> (peer->getNativeHandle());
    if (isViewable (display, window))
        return true;

    if (windowsAround == nullptr)
        windowsAround = std::make_unique<X11WindowPresence> (DisplayString (display));
    const auto presence = windowsAround->of (static_cast<std::uint32_t> (window));
    return presence == WindowPresence::shown || presence == WindowPresence::onAnotherDesktop;
}
