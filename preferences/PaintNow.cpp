// The framework's X11 declarations (its XWindowSystem with the display connection, and the Xlib
// functions it has loaded) come with its GUI header only when asked for before the first include.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "preferences/PaintNow.h"

#include "display/FrameworkXDisplay.h"

void paintWindowNow (juce::Component& component)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto* peer = component.getPeer();
    if (peer == nullptr)
        return;

    auto* display = frameworkXDisplay();
    if (display == nullptr)
    {
        peer->performAnyPendingRepaintsNow();
        return;
    }

    // With the display connection, the framework's window system exists.
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    const auto window = reinterpret_cast<::Window> (peer->getNativeHandle());
    const auto sync = [display]
    {
        const juce::XWindowSystemUtilities::ScopedXLock xLock;
        juce::X11Symbols::getInstance()->xSync (display, False);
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
