// The framework's X11 declarations (its XWindowSystem with the display connection, and the Xlib
// functions it has loaded) come with its GUI header only when asked for before the first include.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "preferences/PaintNow.h"

void paintWindowNow (juce::Component& component)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto* peer = component.getPeer();
    if (peer == nullptr)
        return;

    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    if (windowSystem == nullptr || ! windowSystem->isX11Available() || windowSystem->getDisplay() == nullptr)
    {
        peer->performAnyPendingRepaintsNow();
        return;
    }

    const auto window = reinterpret_cast<::Window> (peer->getNativeHandle());
    const auto sync = [windowSystem]
    {
        const juce::XWindowSystemUtilities::ScopedXLock xLock;
        juce::X11Symbols::getInstance()->xSync (windowSystem->getDisplay(), False);
    };

    // After a round trip the server has finished every paint sent before and its completions are
    // in the connection's queue, where the framework takes them.
    if (windowSystem->getNumPaintsPendingForWindow (window) > 0)
    {
        sync();
        windowSystem->processPendingPaintsForWindow (window);
    }
    peer->performAnyPendingRepaintsNow();
    sync();
}
