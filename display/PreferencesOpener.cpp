#include "display/PreferencesOpener.h"

PreferencesOpener::Function& PreferencesOpener::installed()
{
    static Function opener;
    return opener;
}

void PreferencesOpener::install (Function opener)
{
    installed() = std::move (opener);
}

bool PreferencesOpener::isInstalled()
{
    return static_cast<bool> (installed());
}

bool PreferencesOpener::open (OvnComponent& view)
{
    // Copy first: the opener may install another one while it runs.
    auto opener = installed();
    if (! opener)
        return false;
    opener (view);
    return true;
}
