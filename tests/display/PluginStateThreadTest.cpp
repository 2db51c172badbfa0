// A plug-in host saves and restores the processor's state on a thread of its own (JUCE's LV2 client
// calls the state operations from the host's store and retrieve) while the plug-in's message
// thread runs the views and the preferences. Here a host thread saves and restores the state
// block in a loop while the message thread switches meter types and changes the type's settings
// as the preferences' type page does, and rebuilds the meters. Runs under ThreadSanitizer
// (bounded loops).

#include "support/MainViewFixture.h"
#include "support/MessageLoop.h"
#include "support/NeedsDisplay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <thread>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace pluginstatethreadtest
{

using namespace mainviewtest;

namespace
{
/** Saves the processor's state block. */
juce::MemoryBlock saveState (OvnPlugin& plugin)
{
    juce::MemoryBlock block;
    plugin.getStateInformation (block);
    return block;
}

/** The meter type stored in a state block; none when the block holds no settings. */
std::optional<MeterType> storedType (const juce::MemoryBlock& block)
{
    const auto root = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    if (root == nullptr || ! root->hasTagName (OvnPlugin::stateRootTag))
        return std::nullopt;
    auto* element = root->getChildByName (settingsRootTag);
    if (element == nullptr)
        return std::nullopt;
    MeterSettings settings;
    settings.readFromXml (element);
    return settings.currentType;
}

/** Runs `work` on a thread of its own, as a host's thread, and lets the message loop run until it
    has finished. A thread still waiting for the message thread after the generous bound could
    never be joined: the test then ends the program, which fails it, instead of hanging. */
template <typename Work> void runOnHostThread (Work&& work)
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

TEST (PluginStateThreads, AHostThreadSavesAndRestoresWhileTheMessageThreadChangesTheMeterType)
{
    SKIP_WITHOUT_DISPLAY();
    MainView mv ([] (MeterSettings& s) { useMeter (s, MeterType::dBFS, 70); });
    auto& plugin = *mv.plugin;
    auto& settings = mv.settings();

    // Two blocks a host might hold: the meter set to Type I Nordic and to ATSC A/85 (2013).
    settings.currentType = MeterType::TypeI_Nordic;
    const auto nordicBlock = saveState (plugin);
    settings.currentType = MeterType::Loudness_A85_2013;
    const auto atscBlock = saveState (plugin);
    settings.currentType = MeterType::dBFS;
    ASSERT_EQ (storedType (nordicBlock), MeterType::TypeI_Nordic);
    ASSERT_EQ (storedType (atscBlock), MeterType::Loudness_A85_2013);

    constexpr int hostRounds = 40;
    std::atomic<int> unreadableSaves{0}, roundsDone{0};
    std::atomic<bool> hostDone{false};
    std::thread host (
        [&]
        {
            for (int round = 0; round < hostRounds; ++round)
            {
                if (! storedType (saveState (plugin)).has_value())
                    ++unreadableSaves;
                const auto& block = (round % 2 == 0) ? nordicBlock : atscBlock;
                plugin.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
                ++roundsDone;
            }
            hostDone = true;
        });

    // The message thread meanwhile, as the type page: a type chosen by its name, then the type's
    // over level, hold time and speech gating changed, each followed by the rebuild of the meters.
    // Between the steps the message loop runs: it delivers the processor's change messages (a
    // rebuild after every restore) and lets the host thread in.
    const auto names = settings.getMeterTypeNames();
    const auto deadline = juce::Time::getMillisecondCounter() + 120000;
    int step = 0;
    while (! hostDone.load() && juce::Time::getMillisecondCounter() < deadline)
    {
        settings.setMeterTypeByName (names[step % names.size()]);
        mv.view().updateSettings();

        auto& record = settings.getCurrentMeterTypeSettings();
        record.overLevel = -1.0 - static_cast<double> (step % 6);
        record.peakHoldTime = 0.5 * static_cast<double> (step % 4);
        record.enableSpeechGatedLoudness = (step % 2) == 0;
        mv.view().updateSettings();

        ++step;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    if (! hostDone.load())
    {
        ADD_FAILURE() << "the host thread did not finish within two minutes (" << roundsDone.load() << " of "
                      << hostRounds << " rounds)";
        std::abort();
    }
    host.join();
    EXPECT_GT (step, 0);
    EXPECT_EQ (unreadableSaves.load(), 0);

    // The last restore was the ATSC block: once its change message is delivered the meters show it.
    ASSERT_TRUE (deliverPendingMessages (2));
    EXPECT_EQ (settings.currentType, MeterType::Loudness_A85_2013);
    EXPECT_EQ (mv.group().meterType, static_cast<int> (MeterType::Loudness_A85_2013));

    // What the message thread set is what a host thread saves; what a host thread restores is
    // what the meters show.
    settings.setMeterTypeByName (settings.getMeterTypeName (MeterType::TypeIIb_EBU));
    mv.view().updateSettings();
    juce::MemoryBlock savedByHost;
    runOnHostThread ([&] { plugin.getStateInformation (savedByHost); });
    EXPECT_EQ (storedType (savedByHost), MeterType::TypeIIb_EBU);

    runOnHostThread ([&]
                     { plugin.setStateInformation (nordicBlock.getData(), static_cast<int> (nordicBlock.getSize())); });
    ASSERT_TRUE (deliverPendingMessages (2));
    EXPECT_EQ (settings.currentType, MeterType::TypeI_Nordic);
    EXPECT_EQ (mv.group().meterType, static_cast<int> (MeterType::TypeI_Nordic));
}
} // namespace pluginstatethreadtest
