// The framework's X11 declarations (its XWindowSystem with the display connection) come with its
// GUI header only when asked for before the first include.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "display/FrameworkXDisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>

_XDisplay* frameworkXDisplay()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    return windowSystem != nullptr && windowSystem->isX11Available() ? windowSystem->getDisplay() : nullptr;
}
