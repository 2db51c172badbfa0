// A plug-in host makes and deletes instances on threads of its own (JUCE's LV2 client on the
// thread that instantiates or cleans up) while the plug-in's message thread runs the views, which
// use the objects the instances share (the preferences opener, the application properties). The
// plug-in's entry point is called here as a format's client calls it, from two host threads at
// once, while the message thread reads those shared objects; and from a host thread that holds a
// lock the message thread waits for (a host's GUI thread waiting for its worker). Runs under
// ThreadSanitizer (bounded loops).

#include "support/MessageLoop.h"
#include "support/NeedsDisplay.h"
#include "support/TempFolder.h"
#include "support/ThreadWait.h"

#include "display/PreferencesOpener.h"
#include "engine/OvnPlugin.h"
#include "settings/OvnAppProperties.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// The entry point of the plug-in's shared code (PluginEntry.cpp), which the formats' clients call.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace pluginentrythreadtest
{

namespace
{
/** Points $XDG_CONFIG_HOME at a fresh folder for the test's life, so that the application
    properties the instances share are kept apart from the user's and other tests'. */
struct PrivateConfigFolder
{
    PrivateConfigFolder()
    {
        if (const auto* old = std::getenv ("XDG_CONFIG_HOME"))
            previous = old;
        setenv ("XDG_CONFIG_HOME", folder.folder.getFullPathName().toRawUTF8(), 1);
    }
    ~PrivateConfigFolder()
    {
        OvnAppProperties::deleteInstance();
        if (previous.has_value())
            setenv ("XDG_CONFIG_HOME", previous->c_str(), 1);
        else
            unsetenv ("XDG_CONFIG_HOME");
    }

    testsupport::TempFolder folder{"qv-plugin-entry"};
    std::optional<std::string> previous;
};
} // namespace

TEST (PluginEntryThreads, TwoHostThreadsMakeAndDeleteInstancesWhileTheMessageThreadUsesWhatTheyShare)
{
    SKIP_WITHOUT_DISPLAY();
    const PrivateConfigFolder config;

    constexpr int hostThreads = 2;
    constexpr int instancesPerThread = 6;
    std::atomic<int> finishedThreads{0}, instancesMade{0}, statesSaved{0};
    // Set by the message thread once it has found the opener installed. Each host thread keeps
    // its first instance until then, so that the message thread reads the shared objects while
    // instances live on other threads (however the threads are scheduled on a small machine).
    std::atomic<bool> openerSeenByMessageThread{false};

    std::vector<std::thread> hosts;
    for (int t = 0; t < hostThreads; ++t)
    {
        hosts.emplace_back (
            [&]
            {
                std::unique_ptr<juce::AudioProcessor> first;
                for (int i = 0; i < instancesPerThread; ++i)
                {
                    std::unique_ptr<juce::AudioProcessor> instance (createPluginFilter());
                    if (instance == nullptr)
                        continue;
                    ++instancesMade;
                    juce::MemoryBlock state;
                    instance->getStateInformation (state);
                    if (state.getSize() > 9)
                        ++statesSaved;
                    if (first == nullptr)
                    {
                        first = std::move (instance);
                        const auto until = juce::Time::getMillisecondCounter() + 60000;
                        while (! openerSeenByMessageThread.load() && juce::Time::getMillisecondCounter() < until)
                            std::this_thread::yield();
                    }
                }
                first.reset();
                ++finishedThreads;
            });
    }

    // The message thread meanwhile reads what the instances share, as the views do (the options
    // button asks for the preferences opener, the password check reads the properties), and runs
    // its loop, which lets the host threads in.
    const auto deadline = juce::Time::getMillisecondCounter() + 120000;
    int reads = 0, openerSeen = 0;
    while (finishedThreads.load() < hostThreads && juce::Time::getMillisecondCounter() < deadline)
    {
        if (PreferencesOpener::isInstalled())
        {
            ++openerSeen;
            openerSeenByMessageThread = true;
        }
        if (auto* properties = OvnAppProperties::getInstance())
        {
            properties->getValue (OvnAppProperties::meterSettingsKey);
            ++reads;
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    if (finishedThreads.load() < hostThreads)
    {
        ADD_FAILURE() << "the host threads did not finish within two minutes";
        std::abort();
    }
    for (auto& host : hosts)
        host.join();

    EXPECT_EQ (instancesMade.load(), hostThreads * instancesPerThread);
    EXPECT_EQ (statesSaved.load(), hostThreads * instancesPerThread);
    EXPECT_GT (reads, 0);
    EXPECT_GT (openerSeen, 0);
    EXPECT_TRUE (deliverPendingMessages());
}

TEST (PluginEntryThreads, AHostThreadMakesAndDeletesAnInstanceWhileTheMessageThreadWaitsForItsLock)
{
    SKIP_WITHOUT_DISPLAY();
    const PrivateConfigFolder config;

    // The host thread holds its lock (a session lock) while it makes an instance, saves, restores
    // and saves its state and deletes it; meanwhile the message thread, the host's GUI thread,
    // waits for that lock. The wait is bounded: when it runs out, a call was waiting for the message
    // thread (the host would have hung for good); the message loop then runs so that the host
    // thread finishes and the case ends, failed.
    std::mutex hostLock;
    std::atomic<bool> holding{false}, finished{false};
    juce::MemoryBlock saved, savedAfterRestore;
    std::thread host (
        [&]
        {
            {
                const std::lock_guard<std::mutex> guard (hostLock);
                holding = true;
                std::unique_ptr<juce::AudioProcessor> instance (createPluginFilter());
                if (instance != nullptr)
                {
                    instance->getStateInformation (saved);
                    instance->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
                    instance->getStateInformation (savedAfterRestore);
                }
            }
            finished = true;
        });

    ASSERT_TRUE (testsupport::waitUntil ([&] { return holding.load(); }));
    // Tried again and again rather than waited for with a time-out, which ThreadSanitizer does not
    // follow.
    bool gained = false;
    testsupport::waitUntil ([&] { return gained || (gained = hostLock.try_lock()); });
    if (gained)
        hostLock.unlock();
    EXPECT_TRUE (gained) << "making or deleting an instance waited for the message thread";

    if (! pumpUntil ([&] { return finished.load(); }, 120000))
    {
        ADD_FAILURE() << "the host thread did not finish within two minutes";
        std::abort();
    }
    host.join();

    EXPECT_GT (saved.getSize(), 9u);
    EXPECT_EQ (savedAfterRestore, saved);

    // What the instance handed to the message thread (its timer, the shared properties) goes there
    // without trouble.
    EXPECT_TRUE (deliverPendingMessages (2));
}
} // namespace pluginentrythreadtest
