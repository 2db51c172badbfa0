/*
 * Keeps a mutex-guarded list of the connections opened through here, so that contains() can answer
 * on any thread.
 */
#include "support/OwnXConnections.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace
{
std::mutex listLock;
std::vector<const _XDisplay*> openConnections;
} // namespace

_XDisplay* OwnXConnections::open (const char* name)
{
    auto* display = XOpenDisplay (name);
    // A failed open is not listed.
    if (display != nullptr)
    {
        const std::scoped_lock held (listLock);
        openConnections.push_back (display);
    }
    return display;
}

void OwnXConnections::close (_XDisplay* display)
{
    if (display == nullptr)
        return;
    XSync (display, False);
    {
        const std::scoped_lock held (listLock);
        openConnections.erase (std::remove (openConnections.begin(), openConnections.end(), display),
                               openConnections.end());
    }
    // The connection leaves the list before it is closed, so contains() does not find a closed
    // one.
    XCloseDisplay (display);
}

bool OwnXConnections::contains (const _XDisplay* display)
{
    const std::scoped_lock held (listLock);
    return std::find (openConnections.begin(), openConnections.end(), display) != openConnections.end();
}
