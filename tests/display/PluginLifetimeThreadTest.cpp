// A plug-in host makes an instance on a thread of its own and changes its buses there (a VST3
// host's setBusArrangements, an LV2 host right after instantiation) while the instance's main view
// is built on the message thread; it deletes an instance on its thread while the message thread
// waits for that thread; and it may still call an instance once the message loop has been told to
// quit. Runs under ThreadSanitizer (bounded loops).

#include "support/MainViewFixture.h"
#include "support/MessageLoop.h"
#include "support/NeedsDisplay.h"
#include "support/ThreadWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace pluginlifetimethreadtest
{

using namespace mainviewtest;

namespace
{
/** Main input and output of the same channel set. */
juce::AudioProcessor::BusesLayout mainBuses (const juce::AudioChannelSet& set)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    return layout;
}

/** Runs `work` on a host thread while the message loop runs, until it has finished; a thread still
    busy after the generous bound ends the program, which fails the case, instead of hanging. */
template <typename Work> void runOnHostThreadWhileTheLoopRuns (Work&& work)
{
    std::atomic<bool> finished{false};
    std::thread host (
        [&]
        {
            work();
            finished = true;
        });
    if (! pumpUntil ([&finished] { return finished.load(); }, 120000))
    {
        ADD_FAILURE() << "the host thread did not finish within two minutes";
        std::abort();
    }
    host.join();
}
} // namespace

TEST (PluginLifetimeThreads, AHostThreadMakesAnInstanceAndChangesItsBusesWhileTheMessageLoopRuns)
{
    SKIP_WITHOUT_DISPLAY();
    OvnDisplayViewFactory factory;

    // The main view is built by a message the constructor posts, and follows the processor's
    // layout changes; the host thread changes the layout 200 times right after making the
    // instance, while the message loop runs.
    constexpr int rounds = 20;
    constexpr int layoutChanges = 200;
    for (int round = 0; round < rounds; ++round)
    {
        SCOPED_TRACE (round);
        std::unique_ptr<OvnPlugin> plugin;
        std::atomic<int> refused{0};
        runOnHostThreadWhileTheLoopRuns (
            [&]
            {
                plugin = std::make_unique<OvnPlugin> (&factory, OvnPlugin::Hosting::pluginHost);
                for (int change = 0; change < layoutChanges; ++change)
                {
                    const auto set = change % 2 == 0 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
                    if (! plugin->setBusesLayout (mainBuses (set)))
                        ++refused;
                }
            });
        ASSERT_TRUE (deliverPendingMessages (2));
        EXPECT_EQ (refused.load(), 0);

        // The view was built, and the processor names the channels of the last layout.
        EXPECT_NE (plugin->getMainView(), nullptr);
        EXPECT_EQ (plugin->getInputChannelNames(), juce::StringArray ({"Left", "Right"}));
        plugin.reset();
    }
    EXPECT_TRUE (deliverPendingMessages (2));
}

TEST (PluginLifetimeThreads, AHostThreadDeletesAnInstanceWithItsMainViewWhileTheMessageThreadWaitsForIt)
{
    SKIP_WITHOUT_DISPLAY();
    OvnDisplayViewFactory factory;
    auto plugin = std::make_unique<OvnPlugin> (&factory, OvnPlugin::Hosting::pluginHost);
    ASSERT_NE (plugin->getMainView(), nullptr);

    // The host thread holds its lock while it deletes the instance; the message thread, the host's
    // GUI thread, waits for that lock. The main view listens to the processor and reads its
    // settings and measurers, so its deletion needs the message thread: the host thread waits for
    // it and gets it only once the message thread runs its loop again (the host's GUI thread
    // would have had to give up its wait). The wait for the lock is bounded: one second, then the
    // message loop runs and the deletion finishes.
    std::mutex hostLock;
    std::atomic<bool> holding{false}, finished{false};
    std::thread host (
        [&]
        {
            {
                const std::lock_guard<std::mutex> guard (hostLock);
                holding = true;
                plugin.reset();
            }
            finished = true;
        });
    ASSERT_TRUE (testsupport::waitUntil ([&] { return holding.load(); }));
    bool gained = false;
    testsupport::waitUntil ([&] { return gained || (gained = hostLock.try_lock()); }, std::chrono::seconds (1));
    if (gained)
        hostLock.unlock();
    EXPECT_FALSE (gained) << "the deletion no longer waits for the message thread: this case can say so";

    if (! pumpUntil ([&] { return finished.load(); }, 120000))
    {
        ADD_FAILURE() << "the host thread did not finish within two minutes";
        std::abort();
    }
    host.join();
    EXPECT_TRUE (deliverPendingMessages (2));
}

TEST (PluginLifetimeThreads, OnceTheMessageLoopIsToldToQuitAHostThreadsRestoreLeavesTheSettingsToTheMessageThread)
{
    SKIP_WITHOUT_DISPLAY();
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    // In a process of its own: the message loop of this one must keep taking messages.
    EXPECT_EXIT (
        {
            MainView mv ([] (MeterSettings& s) { useMeter (s, MeterType::dBFS, 70); });
            auto& plugin = *mv.plugin;
            auto& settings = mv.settings();
            deliverPendingMessages (2);
            settings.currentType = MeterType::TypeI_Nordic;
            juce::MemoryBlock nordicBlock;
            plugin.getStateInformation (nordicBlock);
            settings.currentType = MeterType::dBFS;
            mv.view().updateSettings();

            // The loop is told to quit: nothing more can be posted to the message thread, which may
            // still be dispatching what it holds. The host thread restores and saves.
            juce::MessageManager::getInstance()->stopDispatchLoop();
            juce::MemoryBlock saved;
            std::thread host (
                [&]
                {
                    plugin.setStateInformation (nordicBlock.getData(), static_cast<int> (nordicBlock.getSize()));
                    plugin.getStateInformation (saved);
                });
            host.join();

            // The host thread left the settings alone; its save returns what it restored.
            const bool settingsUntouched = settings.currentType == MeterType::dBFS;
            const bool savedTheRestore = saved == nordicBlock;
            std::_Exit (settingsUntouched && savedTheRestore ? 0 : (settingsUntouched ? 2 : 1));
        },
        testing::ExitedWithCode (0), "");
}
} // namespace pluginlifetimethreadtest
