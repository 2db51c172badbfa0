#include "support/BareXServer.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <dlfcn.h>
#include <initializer_list>

namespace
{
/** Ignores an X protocol error, as the framework's own handler does in the application.

    The framework installs that handler only in a standalone application, so a test program
    would otherwise keep Xlib's default one, which ends the process. Errors are routine where other
    programs' windows come and go (a host's, a program a test started): the framework walks window
    trees that include them, and a window closed in the meantime answers with BadWindow. Xlib calls
    it, and a handler installed later may call it, through Xlib's own handler type. */
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

BareXServer::BareXServer()
{
    if (std::getenv ("DISPLAY") == nullptr)
        return;

    // libX11 is opened at run time, as the framework itself does.
    library = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr)
        return;

    using SetErrorHandler = XErrorHandler (*) (XErrorHandler);
    if (auto setErrorHandler = reinterpret_cast<SetErrorHandler> (dlsym (library, "XSetErrorHandler")))
        setErrorHandler (ignoreXError);

    using OpenDisplay = void* (*)(const char*);
    using InternAtom = unsigned long (*) (void*, const char*, int);
    auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (library, "XOpenDisplay"));
    auto internAtom = reinterpret_cast<InternAtom> (dlsym (library, "XInternAtom"));

    if (openDisplay == nullptr || internAtom == nullptr)
        return;

    display = openDisplay (nullptr);
    if (display != nullptr)
        for (const char* name : {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                                 "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN"})
            internAtom (display, name, 0);
}

BareXServer::~BareXServer()
{
    if (library == nullptr)
        return;

    using CloseDisplay = int (*) (void*);
    if (display != nullptr)
        if (auto closeDisplay = reinterpret_cast<CloseDisplay> (dlsym (library, "XCloseDisplay")))
            closeDisplay (display);

    // The library stays loaded: the framework may still hold it, and leak reports need its symbols.
}
