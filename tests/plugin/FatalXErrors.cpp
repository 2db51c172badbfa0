// The framework's X11 declarations (its XWindowSystem with the test's own display connection) come
// with its GUI header only when asked for before the first include.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "FatalXErrors.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstdlib>

namespace
{
XErrorHandler previousHandler = nullptr;
Display* hostDisplay = nullptr;

int endTheHost (Display* display, XErrorEvent* error)
{
    if (display == hostDisplay && previousHandler != nullptr)
        return previousHandler (display, error);

    char text[128] = {};
    XGetErrorText (display, error->error_code, text, sizeof (text));
    std::fprintf (stderr,
                  "The plug-in's X request failed, which ends a GTK host: %s (request %d.%d on resource 0x%lx, "
                  "serial %lu)\n",
                  text, error->request_code, error->minor_code, error->resourceid, error->serial);
    std::fflush (stderr);
    std::_Exit (1);
}
} // namespace

FatalXErrors::FatalXErrors()
{
    if (auto* windowSystem = juce::XWindowSystem::getInstance())
        hostDisplay = windowSystem->getDisplay();
    previousHandler = XSetErrorHandler (endTheHost);
}

FatalXErrors::~FatalXErrors()
{
    if (hostDisplay != nullptr)
        XSync (hostDisplay, False);
    XSetErrorHandler (previousHandler);
    previousHandler = nullptr;
}
