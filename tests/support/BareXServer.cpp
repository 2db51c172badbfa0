#include "support/BareXServer.h"

#include <cstdlib>
#include <dlfcn.h>
#include <initializer_list>

void prepareBareXServer()
{
    if (std::getenv ("DISPLAY") == nullptr)
        return;

    // libX11 is opened at run time, as the framework itself does, so tests link no X library.
    void* library = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr)
        return;

    using OpenDisplay = void* (*)(const char*);
    using InternAtom = unsigned long (*) (void*, const char*, int);
    auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (library, "XOpenDisplay"));
    auto internAtom = reinterpret_cast<InternAtom> (dlsym (library, "XInternAtom"));

    if (openDisplay == nullptr || internAtom == nullptr)
        return;

    // The connection stays open for the life of the process: Xvfb resets itself, forgetting every
    // atom, when its last client leaves, which would happen between this call and the framework's
    // own connection. Kept in a static so that the leak checker sees it as reachable.
    static void* display = nullptr;
    display = openDisplay (nullptr);
    if (display != nullptr)
        for (const char* name : {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                                 "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN"})
            internAtom (display, name, 0);
}
