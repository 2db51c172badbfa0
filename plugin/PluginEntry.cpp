// The plug-in's entry point: JUCE's LV2 and VST3 wrappers call createPluginFilter for every
// instance a host makes.

#include "PluginEntry.h"

#include "display/OvnDisplayViewFactory.h"
#include "engine/OvnPlugin.h"
#include "preferences/OvnPrefsDialogWindow.h"
#include "settings/OvnAppProperties.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <utility>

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
    (JUCE's LV2 client on the thread that instantiates or cleans up) while the plug-in's message
    thread runs the views, which use that object; the host's thread may be one the message thread
    waits for, so nothing here waits for the message thread: the count is atomic, the preferences
    opener guards itself, and the object is released on the message thread. */
std::atomic<int> liveInstances{0};

/** The processor made last on each thread, until taken. */
thread_local juce::AudioProcessor* madeOnThisThread = nullptr;

/** Message thread (or a thread holding it): releases the shared object unless an instance was
    made again in the meantime. */
void releaseWhenUnused()
{
    if (liveInstances.load() == 0)
        OvnAppProperties::deleteInstance();
}

/** One instance fewer; the last one has the application-properties object released. Runs in the
    processor's destructor, on the thread that deletes it. */
void releaseInstance()
{
    if (--liveInstances != 0)
        return;

    // Once the message loop has been told to quit, the message thread may still be dispatching
    // (a view reading the properties among it): the object is then left undeleted on purpose,
    // which loses nothing, since it saves every change at once.
    if (OvnPlugin::callerOwnsMessageThread())
        releaseWhenUnused();
    else
        juce::MessageManager::callAsync (releaseWhenUnused);
}
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // Made on the calling thread without waiting for the message thread: the processor builds its
    // main view there.

    // The main views' way into the preferences, through the password check.
    installPreferences();

    auto plugin = std::make_unique<OvnPlugin> (&viewFactory(), OvnPlugin::Hosting::pluginHost);
    ++liveInstances;
    plugin->releaseApplicationObjects = [] { releaseInstance(); };
    madeOnThisThread = plugin.get();
    return plugin.release();
}

juce::AudioProcessor* takeProcessorMadeOnThisThread() noexcept
{
    return std::exchange (madeOnThisThread, nullptr);
}
