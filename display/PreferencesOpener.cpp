#include "display/PreferencesOpener.h"

#include <mutex>

namespace
{
/** Guards the installed opener: a plug-in host installs it on the thread that makes an instance
    while the message thread may be opening the preferences. Held only to copy or swap it. */
std::mutex& openerMutex()
{
    static std::mutex mutex;
    return mutex;
}
} // namespace

PreferencesOpener::Function& PreferencesOpener::installed()
{
    static Function opener;
    return opener;
}

void PreferencesOpener::install (Function opener)
{
    {
        const std::lock_guard<std::mutex> guard (openerMutex());
        installed().swap (opener);
    }
    // The opener before goes here, outside the mutex.
}

bool PreferencesOpener::isInstalled()
{
    const std::lock_guard<std::mutex> guard (openerMutex());
    return static_cast<bool> (installed());
}

bool PreferencesOpener::open (OvnComponent& view)
{
    // Copied first: the opener may install another one while it runs.
    Function opener;
    {
        const std::lock_guard<std::mutex> guard (openerMutex());
        opener = installed();
    }
    if (! opener)
        return false;
    opener (view);
    return true;
}
