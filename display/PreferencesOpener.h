#pragma once

#include <functional>

class OvnComponent;

/** How the main view opens the preferences. The preferences live above the views, so the view
    cannot build them itself: the preferences library (or the application) installs an opener
    once (from any thread: a plug-in host makes instances on threads of its own), and the view's
    options button, its context menu and the editor's double click call it.
    The opener runs the password check and then shows the panel of that view. With no opener
    installed the view offers no way into the preferences. install: any thread; the others: the
    message thread. */
class PreferencesOpener
{
public:
    using Function = std::function<void (OvnComponent&)>;

    /** Installs the opener (an empty function removes it). */
    static void install (Function opener);

    /** True when an opener is installed. */
    static bool isInstalled();

    /** Runs the installed opener for the view; false when there is none. */
    static bool open (OvnComponent& view);

private:
    static Function& installed();
};
