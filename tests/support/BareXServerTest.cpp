#include "support/ModalRobot.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

// A window another program closes while this one walks the window tree answers with an X error.
// Xlib's default handler would end the test program there; the test main's handler ignores it.
TEST (BareXServer, AnXErrorOnAVanishedWindowDoesNotEndTheProgram)
{
    SKIP_WITHOUT_DISPLAY();
    void* library = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    ASSERT_NE (library, nullptr);

    using OpenDisplay = void* (*)(const char*);
    using QueryTree = int (*) (void*, unsigned long, unsigned long*, unsigned long*, unsigned long**, unsigned int*);
    using Sync = int (*) (void*, int);
    using CloseDisplay = int (*) (void*);
    auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (library, "XOpenDisplay"));
    auto queryTree = reinterpret_cast<QueryTree> (dlsym (library, "XQueryTree"));
    auto sync = reinterpret_cast<Sync> (dlsym (library, "XSync"));
    auto closeDisplay = reinterpret_cast<CloseDisplay> (dlsym (library, "XCloseDisplay"));
    ASSERT_TRUE (openDisplay != nullptr && queryTree != nullptr && sync != nullptr && closeDisplay != nullptr);

    void* display = openDisplay (nullptr);
    ASSERT_NE (display, nullptr);
    unsigned long root = 0, parent = 0;
    unsigned long* children = nullptr;
    unsigned int numChildren = 0;
    EXPECT_EQ (queryTree (display, 0x1fffffffUL, &root, &parent, &children, &numChildren), 0);
    sync (display, 0);
    closeDisplay (display);
}
