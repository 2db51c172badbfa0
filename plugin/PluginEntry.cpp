// The plug-in's entry point: JUCE's LV2 and VST3 wrappers call createPluginFilter for every
// instance a host makes.

#include "display/OvnDisplayViewFactory.h"
#include "engine/OvnPlugin.h"
#include "preferences/OvnPrefsDialogWindow.h"
#include "settings/OvnAppProperties.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace
{
/** Builds the views of every instance; it lives as long as the loaded library, so it outlives
    every processor that refers to it. */
OvnDisplayViewFactory& viewFactory()
{
    static OvnDisplayViewFactory factory;
    return factory;
}

/** Instances alive in this process. The application-properties object is shared by them: it goes
    with the last one, not with each. A host makes and deletes instances on threads of its own
    (JUCE's LV2 client on the thread that instantiates or cleans up), while the plug-in's message
    thread runs the views, which use that object: the count, the installation of the preferences
    opener and the release of the object are done on the message thread or while holding it. */
int liveInstances = 0;

/** One instance fewer; the last one takes the application-properties object with it. Runs in the
    processor's destructor, which holds the message thread. */
void releaseInstance()
{
    if (--liveInstances == 0)
        OvnAppProperties::deleteInstance();
}
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The instance is made while the message thread is held: its timers start and its main view
    // is built as if on that thread (the processor's destructor holds it likewise).
    const auto lock = OvnPlugin::holdMessageThread();

    // The main views' way into the preferences, through the password check.
    installPreferences();

    auto plugin = std::make_unique<OvnPlugin> (&viewFactory(), OvnPlugin::Hosting::pluginHost);
    ++liveInstances;
    plugin->releaseApplicationObjects = [] { releaseInstance(); };
    return plugin.release();
}
