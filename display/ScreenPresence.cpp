// The framework's X11 declarations (its XWindowSystem with the display connection, and the Xlib
// functions it has loaded) come with its GUI header only when asked for before the first include.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "display/ScreenPresence.h"

#include "display/X11WindowPresence.h"

ScreenPresence::ScreenPresence() = default;

ScreenPresence::~ScreenPresence() = default;

bool ScreenPresence::isOnADesktop (const juce::Component& component)
{
    JUCE_ASSERT_MESSAGE_THREAD

    // Visible itself and in every parent (isShowing would also take an iconic window for a
    // minimised one).
    for (auto* c = &component; c != nullptr; c = c->getParentComponent())
        if (! c->isVisible())
            return false;

    auto* peer = component.getPeer();
    if (peer == nullptr)
        return false;

    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr && windowSystem->isX11Available() ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return component.isShowing();

    // The peer's own window, which lives as long as the peer: never a window of another program.
    const auto window = reinterpret_cast<::Window> (peer->getNativeHandle());
    {
        XWindowAttributes attributes{};
        const juce::XWindowSystemUtilities::ScopedXLock xLock;
        if (juce::X11Symbols::getInstance()->xGetWindowAttributes (display, window, &attributes) == 0)
            return false;
        if (attributes.map_state == IsViewable)
            return true;
    }

    if (windowsAround == nullptr)
        windowsAround = std::make_unique<X11WindowPresence> (DisplayString (display));
    const auto presence = windowsAround->of (static_cast<std::uint32_t> (window));
    return presence == WindowPresence::shown || presence == WindowPresence::onAnotherDesktop;
}
