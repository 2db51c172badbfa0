/*
 * Installs a process-wide X error handler that ends the process on X errors, except those on the
 * framework's own display or on the test's own connections, and checks that it is still in place
 * when removed. A second watcher compares the handler before and after each test case. The
 * constructor, the destructor and the callback share the saved previous handler and the host
 * display through these namespace globals, so a second instance would overwrite them.
 */
#include "FatalXErrors.h"

#include "support/OwnXConnections.h"

// The framework's X11 declarations (its XWindowSystem with the test's own display connection) come
// with its GUI header only when asked for before its first include.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

namespace
{
XErrorHandler previousHandler = nullptr;
Display* hostDisplay = nullptr;

// Returning 0 lets Xlib carry on; any other error is printed and ends the process at once through
// _Exit, without running exit handlers or static destructors.
int endTheHost (Display* display, XErrorEvent* error)
{
    if (display == hostDisplay || OwnXConnections::contains (display))
        return 0;

    char text[128] = {};
    XGetErrorText (display, error->error_code, text, sizeof (text));
    std::fprintf (stderr,
                  "The plug-in's X request failed, which ends a GTK host: %s (request %d.%d on resource 0x%lx, "
                  "serial %lu)\n",
                  text, error->request_code, error->minor_code, error->resourceid, error->serial);
    std::fflush (stderr);
    std::_Exit (1);
}

int ignoreWhileLooking (Display*, XErrorEvent*)
{
    return 0;
}

/** The process's X error handler now; the one in place for the moment in between ignores. */
XErrorHandler handlerInPlace()
{
    // Xlib has no getter for the handler, so a no-op handler is swapped in and the old one is put
    // back at once; its return value is the current handler.
    const auto current = XSetErrorHandler (ignoreWhileLooking);
    XSetErrorHandler (current);
    return current;
}

/** Where a handler's code lies, for a message: the shared object and the function when known. */
std::string describe (XErrorHandler handler)
{
    if (handler == nullptr)
        return "none (Xlib's own, which ends the process)";
    char address[32] = {};
    std::snprintf (address, sizeof (address), "%p", reinterpret_cast<void*> (handler));
    Dl_info info{};
    // dladdr returns 0 when the address lies in no loaded object.
    if (dladdr (reinterpret_cast<void*> (handler), &info) == 0)
        return std::string (address) + " (in no loaded object: its module is unloaded)";
    return std::string (address) + " (" + (info.dli_sname != nullptr ? info.dli_sname : "?") + " in " +
           (info.dli_fname != nullptr ? info.dli_fname : "?") + ")";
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
    // Errors still queued on the host display arrive now, while endTheHost still ignores them,
    // rather than under the restored handler.
    if (hostDisplay != nullptr)
        XSync (hostDisplay, False);
    // XSetErrorHandler returns the handler it replaces, so this one call both restores the old
    // handler and reports which one was in place.
    const auto inPlace = XSetErrorHandler (previousHandler);
    previousHandler = nullptr;
    EXPECT_EQ (inPlace, &endTheHost) << "the host's X error handler was replaced while it was in place, by "
                                     << describe (inPlace);
}

void XErrorHandlerWatch::OnTestStart (const ::testing::TestInfo&)
{
    // Kept as a plain function pointer so the header needs no Xlib types.
    handlerBefore = reinterpret_cast<AnyFunction> (handlerInPlace());
}

void XErrorHandlerWatch::OnTestEnd (const ::testing::TestInfo& test)
{
    const auto before = reinterpret_cast<XErrorHandler> (handlerBefore);
    const auto after = handlerInPlace();
    if (after == before)
        return;
    const auto name = std::string (test.test_suite_name()) + "." + test.name();
    std::fprintf (stderr, "[  FAILED  ] %s left another X error handler in place: %s, where it found %s\n",
                  name.c_str(), describe (after).c_str(), describe (before).c_str());
    std::fflush (stderr);
    // Later cases start from the handler found before this one, and the name is kept for
    // casesThatLeftOne.
    XSetErrorHandler (before);
    cases.push_back (name);
}
