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

/** Instances alive in this process (message thread only). The application-properties object is
    shared by them: it goes with the last one, not with each. */
int liveInstances = 0;
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The main views' way into the preferences, through the password check.
    installPreferences();

    auto plugin = std::make_unique<OvnPlugin> (&viewFactory(), OvnPlugin::Hosting::pluginHost);
    ++liveInstances;
    plugin->releaseApplicationObjects = []
    {
        if (--liveInstances == 0)
            OvnAppProperties::deleteInstance();
    };
    return plugin.release();
}
