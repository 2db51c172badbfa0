// The framework's X11 declarations (its XWindowSystem with the display connection, and the Xlib
// functions it has loaded) come with its GUI header only when asked for before the first include.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "display/ScreenPresence.h"

bool isOnScreen (const juce::Component& component)
{
    if (! component.isShowing())
        return false;

    auto* peer = component.getPeer();
    if (peer == nullptr)
        return false;

    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    if (windowSystem == nullptr || ! windowSystem->isX11Available() || windowSystem->getDisplay() == nullptr)
        return true;

    // The peer's own window, which lives as long as the peer: never a window of another program.
    XWindowAttributes attributes{};
    const juce::XWindowSystemUtilities::ScopedXLock xLock;
    if (juce::X11Symbols::getInstance()->xGetWindowAttributes (
            windowSystem->getDisplay(), reinterpret_cast<::Window> (peer->getNativeHandle()), &attributes) == 0)
        return false;
    return attributes.map_state == IsViewable;
}
