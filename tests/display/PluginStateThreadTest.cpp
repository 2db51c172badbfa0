// A plug-in host saves and restores the processor's state on a thread of its own (JUCE's LV2 client
// calls the state operations from the host's store and retrieve; a host may save its session from
// a worker) while the plug-in's message thread runs the views and the preferences. Here a host
// thread saves and restores the state block in a loop while the message thread switches meter
// types and changes the type's settings as the preferences' type page does, and rebuilds the
// meters; a host thread saves and restores while the message thread waits for a lock that host
// thread holds; and the host learns of the user's edits but not of its own restores. Runs under
// ThreadSanitizer (bounded loops).

#include "support/HostNotices.h"
#include "support/MainViewFixture.h"
#include "support/MessageLoop.h"
#include "support/NeedsDisplay.h"
#include "support/ThreadWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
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

/** Reads the settings of a state block into `settings`; false when the block holds none. */
bool readStoredSettings (const juce::MemoryBlock& block, MeterSettings& settings)
{
    const auto root = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    if (root == nullptr || ! root->hasTagName (OvnPlugin::stateRootTag))
        return false;
    auto* element = root->getChildByName (settingsRootTag);
    if (element == nullptr)
        return false;
    settings.readFromXml (element);
    return true;
}

/** The meter type stored in a state block; none when the block holds no settings. */
std::optional<MeterType> storedType (const juce::MemoryBlock& block)
{
    MeterSettings settings;
    if (! readStoredSettings (block, settings))
        return std::nullopt;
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

/** How long a setting written on the message thread may take to reach a save on another thread. */
constexpr int publishBoundMs = 500;

/** Lets the message loop run while a host thread saves the state again and again until a save
    carries what `carried` checks, for at most publishBoundMs from now; whether one did. The message
    thread writes the settings just before, by whatever route, and publishes nothing itself. */
bool aHostsSaveCarriesSoon (OvnPlugin& plugin, const std::function<bool (const MeterSettings&)>& carried)
{
    std::atomic<bool> finished{false}, found{false};
    std::thread host (
        [&]
        {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (publishBoundMs);
            do
            {
                MeterSettings saved;
                if (readStoredSettings (saveState (plugin), saved) && carried (saved))
                {
                    found = true;
                    break;
                }
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            } while (std::chrono::steady_clock::now() < deadline);
            finished = true;
        });
    if (! pumpUntil ([&finished] { return finished.load(); }, 120000))
    {
        ADD_FAILURE() << "the host thread did not finish within two minutes";
        std::abort();
    }
    host.join();
    return found.load();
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

    // Every round of the host waits (bounded) until the message thread has made a step since the
    // round before, so the two overlap however the threads are scheduled, and the case ends with
    // the host's rounds, not with a time.
    constexpr int hostRounds = 20;
    std::atomic<int> unreadableSaves{0}, roundsDone{0}, messageSteps{0};
    std::atomic<bool> hostDone{false};
    std::thread host (
        [&]
        {
            for (int round = 0; round < hostRounds; ++round)
            {
                const int stepsBefore = messageSteps.load();
                if (! storedType (saveState (plugin)).has_value())
                    ++unreadableSaves;
                const auto& block = (round % 2 == 0) ? nordicBlock : atscBlock;
                plugin.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
                ++roundsDone;
                testsupport::waitUntil ([&] { return messageSteps.load() > stepsBefore; });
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
        ++messageSteps;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    if (! hostDone.load())
    {
        ADD_FAILURE() << "the host thread did not finish within two minutes (" << roundsDone.load() << " of "
                      << hostRounds << " rounds)";
        std::abort();
    }
    host.join();
    EXPECT_GE (step, hostRounds);
    EXPECT_EQ (unreadableSaves.load(), 0);

    // The restores are applied on the message thread in the order they came, between its own
    // changes: whichever came last, once the messages are delivered the meters show the settings.
    ASSERT_TRUE (deliverPendingMessages (2));
    EXPECT_EQ (mv.group().meterType, static_cast<int> (settings.currentType));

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

namespace
{
/** A host's lock (its session-save lock) that a host thread holds while it calls the processor and
    that the message thread, a host's GUI thread, then waits for. The message thread's wait is
    bounded: when it runs out, a call of the host thread was waiting for the message thread (the
    host would have hung for good); the message thread then lets its loop run, so that those calls
    finish and the case ends, failed. */
class HostLock
{
public:
    /** Runs the calls on a host thread that holds the lock, while this (the message) thread waits
        for it. False when the wait ran out. */
    bool runWhileTheMessageThreadWaits (const std::function<void()>& calls)
    {
        std::atomic<bool> holding{false}, finished{false};
        std::thread host (
            [&]
            {
                {
                    const std::lock_guard<std::mutex> guard (lock);
                    holding = true;
                    calls();
                }
                finished = true;
            });

        const bool hostStarted = testsupport::waitUntil ([&] { return holding.load(); });
        // Tried again and again rather than waited for with a time-out, which ThreadSanitizer
        // does not follow.
        bool gained = false;
        if (hostStarted)
            testsupport::waitUntil ([&] { return gained || (gained = lock.try_lock()); });
        if (gained)
            lock.unlock();

        if (! pumpUntil ([&] { return finished.load(); }, 120000))
        {
            ADD_FAILURE() << "the host thread did not finish within two minutes";
            std::abort();
        }
        host.join();
        return gained;
    }

private:
    std::mutex lock;
};
} // namespace

TEST (PluginStateThreads, AHostThreadSavesAndRestoresWhileTheMessageThreadWaitsForItsLock)
{
    SKIP_WITHOUT_DISPLAY();
    MainView mv ([] (MeterSettings& s) { useMeter (s, MeterType::dBFS, 70); });
    auto& plugin = *mv.plugin;
    auto& settings = mv.settings();
    ASSERT_TRUE (deliverPendingMessages (2));

    // The block a host restores: Type I Nordic. The meters then show the EBU type, as the user set
    // it in the type menu.
    settings.currentType = MeterType::TypeI_Nordic;
    const auto nordicBlock = saveState (plugin);
    settings.setMeterTypeByName (settings.getMeterTypeName (MeterType::TypeIIb_EBU));
    mv.view().updateSettings();
    const auto ebuBlock = saveState (plugin);

    // The host thread saves, restores the Nordic block and saves again, holding its lock.
    juce::MemoryBlock savedFirst, savedAfterRestore;
    HostLock hostLock;
    EXPECT_TRUE (hostLock.runWhileTheMessageThreadWaits (
        [&]
        {
            plugin.getStateInformation (savedFirst);
            plugin.setStateInformation (nordicBlock.getData(), static_cast<int> (nordicBlock.getSize()));
            plugin.getStateInformation (savedAfterRestore);
        }))
        << "a host's state call waited for the message thread";

    // What the meters showed, then what was restored, byte for byte.
    EXPECT_EQ (savedFirst, ebuBlock);
    EXPECT_EQ (savedAfterRestore, nordicBlock);

    // The message thread applies the restore: the settings and the meters show it, and its own
    // save gives the same block.
    ASSERT_TRUE (deliverPendingMessages (2));
    EXPECT_EQ (settings.currentType, MeterType::TypeI_Nordic);
    EXPECT_EQ (mv.group().meterType, static_cast<int> (MeterType::TypeI_Nordic));
    EXPECT_EQ (saveState (plugin), nordicBlock);
}

namespace
{
/** Follows what the processor tells its host: the changes of its state outside the parameters. */
struct HostNotices : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.nonParameterStateChanged)
            ++stateChanges;
    }
    std::atomic<int> stateChanges{0};
};

} // namespace

TEST (PluginStateThreads, TheHostLearnsOfTheUsersEditsButNotOfItsOwnRestores)
{
    SKIP_WITHOUT_DISPLAY();
    MainView mv ([] (MeterSettings& s) { useMeter (s, MeterType::dBFS, 70); });
    auto& plugin = *mv.plugin;
    auto& settings = mv.settings();
    ASSERT_TRUE (deliverPendingMessages (2));

    settings.currentType = MeterType::TypeI_Nordic;
    const auto nordicBlock = saveState (plugin);
    // The EBU loudness meter with its absolute unit, programme value and second programme entry
    // switched on (saved while the meters show another type, so the flags are kept as set).
    settings.currentType = MeterType::Loudness_EBU;
    settings.getCurrentMeterTypeSettings().additionalViewFlags = 1 | 4 | 256;
    const auto loudnessBlock = saveState (plugin);
    settings.currentType = MeterType::dBFS;
    mv.view().updateSettings();

    const auto restoreHere = [&] (const juce::MemoryBlock& block)
    { plugin.setStateInformation (block.getData(), static_cast<int> (block.getSize())); };
    // An overlay switched on the meters, as a click on the scale does; the tick picks it up.
    const auto switchOverlay = [&]
    {
        auto& scale = mv.group().getMeasurer (0)->getScale();
        scale.setViewState (scale.getViewState() ^ 1);
        mv.group().tick (juce::Time::getMillisecondCounter());
    };
    const auto showLoudness = [&]
    {
        restoreHere (loudnessBlock);
        ASSERT_TRUE (deliverPendingMessages (2));
    };

    const auto showDbfs = [&]
    {
        settings.currentType = MeterType::dBFS;
        mv.view().updateSettings();
    };
    struct Case
    {
        const char* what;
        std::function<void()> prepare; // an edit of its own, made before the host listens
        std::function<void()> act;
        bool hostTold;
    };
    const Case cases[] = {
        {"the meter type chosen in the menu",
         {},
         [&]
         {
             settings.setMeterTypeByName (settings.getMeterTypeName (MeterType::TypeIIb_EBU));
             mv.view().updateSettings();
         },
         true},
        {"the type's over level changed in the preferences",
         {},
         [&]
         {
             settings.getCurrentMeterTypeSettings().overLevel -= 1.0;
             mv.view().updateSettings();
         },
         true},
        {"a display option changed in the preferences",
         {},
         [&]
         {
             auto& record = settings.getCurrentMeterTypeSettings();
             record.enableUnitSwitch = ! record.enableUnitSwitch;
             mv.view().updateDisplaySettings();
         },
         true},
        {"the goniometer's side chosen in the preferences (no new measurers)",
         {},
         [&]
         {
             auto& record = settings.getCurrentMeterTypeSettings();
             record.goniometerPlacement = record.goniometerPlacement == GoniometerPlacement::below
                                              ? GoniometerPlacement::right
                                              : GoniometerPlacement::below;
             mv.view().updateSettings();
         },
         true},
        {"the meters rebuilt with nothing changed", {}, [&] { mv.view().updateSettings(); }, false},
        {"a restore on the message thread", showDbfs,
         [&] { plugin.setStateInformation (nordicBlock.getData(), static_cast<int> (nordicBlock.getSize())); }, false},
        {"an overlay switched on the meters", showLoudness, switchOverlay, true},
        {"the same type restored with other overlays switched",
         [&]
         {
             showLoudness();
             switchOverlay();
         },
         [&] { restoreHere (loudnessBlock); }, false},
        {"a restore of a loudness type with overlays switched", showDbfs,
         [&] { runOnHostThread ([&] { restoreHere (loudnessBlock); }); }, false},
        {"the peak log's time code changed on its page",
         {},
         [&]
         {
             settings.peakLoggingTimecodeTypeId = settings.peakLoggingTimecodeTypeId == 2 ? 5 : 2;
             const int written = settings.peakLoggingTimecodeTypeId;
             EXPECT_TRUE (aHostsSaveCarriesSoon (plugin, [written] (const MeterSettings& saved)
                                                 { return saved.peakLoggingTimecodeTypeId == written; }));
         },
         true},
        {"the host resizes the window that shows the meters",
         {},
         [&]
         {
             mv.window.setSize (mv.window.getWidth() + 60, mv.window.getHeight() + 60);
             const int written = settings.lastBarLength;
             EXPECT_TRUE (aHostsSaveCarriesSoon (plugin, [written] (const MeterSettings& saved)
                                                 { return saved.lastBarLength == written; }));
         },
         false},
        {"a restore on a host thread", showDbfs,
         [&]
         {
             runOnHostThread (
                 [&] { plugin.setStateInformation (nordicBlock.getData(), static_cast<int> (nordicBlock.getSize())); });
         },
         false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (c.prepare)
            c.prepare();
        ASSERT_TRUE (deliverPendingMessages (2));

        HostNotices notices;
        auto& processor = static_cast<juce::AudioProcessor&> (plugin);
        processor.addListener (&notices);
        c.act();
        ASSERT_TRUE (deliverPendingMessages (2));
        processor.removeListener (&notices);
        EXPECT_EQ (notices.stateChanges.load() > 0, c.hostTold);
    }

    // A restore of the type the meters show brings its own overlays, not those shown before it.
    showLoudness();
    switchOverlay();
    restoreHere (loudnessBlock);
    ASSERT_TRUE (deliverPendingMessages (2));
    EXPECT_EQ (mv.group().getMeasurer (0)->getScale().getViewState() & 1, 1);

    runOnHostThread ([&] { restoreHere (nordicBlock); });
    ASSERT_TRUE (deliverPendingMessages (2));
    EXPECT_EQ (settings.currentType, MeterType::TypeI_Nordic);
}

// A host's call to restore the state calls nothing of the host's back: a VST3 host may hold a lock
// for its whole state load that its handler of the processor's notice takes (Ardour 7.3 does). A
// user's edit that no tick has published yet when the host restores on the message thread is told
// once the call has returned.
TEST (PluginStateThreads, AUsersEditUntoldWhenTheHostRestoresIsToldAfterTheRestoreNotFromInsideIt)
{
    SKIP_WITHOUT_DISPLAY();
    MainView mv ([] (MeterSettings& s) { useMeter (s, MeterType::dBFS, 70); });
    auto& plugin = *mv.plugin;
    auto& settings = mv.settings();
    ASSERT_TRUE (deliverPendingMessages (2));

    settings.currentType = MeterType::TypeI_Nordic;
    const auto nordicBlock = saveState (plugin);
    settings.currentType = MeterType::dBFS;
    mv.view().updateSettings();
    ASSERT_TRUE (deliverPendingMessages (2));

    HostNotices notices;
    auto& processor = static_cast<juce::AudioProcessor&> (plugin);
    processor.addListener (&notices);
    // The user changes the peak log's time code on its page, which the next tick would publish;
    // before it does, the host restores Nordic.
    settings.peakLoggingTimecodeTypeId = settings.peakLoggingTimecodeTypeId == 2 ? 5 : 2;
    plugin.setStateInformation (nordicBlock.getData(), static_cast<int> (nordicBlock.getSize()));
    const int toldInside = notices.stateChanges.load();
    ASSERT_TRUE (deliverPendingMessages (2));
    const int toldAfter = notices.stateChanges.load() - toldInside;
    processor.removeListener (&notices);

    EXPECT_EQ (toldInside, 0) << "the host was called back from inside its restore";
    EXPECT_EQ (toldAfter, 1) << "the user's edit was not told once the restore had returned";
    EXPECT_EQ (settings.currentType, MeterType::TypeI_Nordic);
}

TEST (PluginStateThreads, WhileAHostThreadsRestoreWaitsTheHostHearsOnlyOfTheUsersEdits)
{
    SKIP_WITHOUT_DISPLAY();
    MainView mv (
        [] (MeterSettings& s)
        {
            useMeter (s, MeterType::dBFS, 70);
            s.getCurrentMeterTypeSettings().isGoniometerEnabled = true;
        });
    auto& plugin = *mv.plugin;
    auto& settings = mv.settings();
    mv.window.setSize (420, 300);
    ASSERT_TRUE (deliverPendingMessages (2));

    settings.currentType = MeterType::TypeI_Nordic;
    const auto nordicBlock = saveState (plugin);
    const auto showDbfs = [&]
    {
        settings.currentType = MeterType::dBFS;
        mv.view().updateSettings();
        ASSERT_TRUE (deliverPendingMessages (2));
    };

    // The host restores Nordic on a thread of its own; the message thread has not yet run the
    // message that applies it when it does what each case does (without letting its loop run).
    struct Case
    {
        const char* what;
        std::function<void()> whileTheRestoreWaits;
        bool hostTold;
    };
    const Case cases[] = {
        {"the processor's ticks",
         [&]
         {
             // Ticked until the restore is applied, as the ticks of a running loop would.
             const auto deadline = juce::Time::getMillisecondCounter() + 5000;
             while (settings.currentType != MeterType::TypeI_Nordic && juce::Time::getMillisecondCounter() < deadline)
             {
                 mv.group().tick (juce::Time::getMillisecondCounter());
                 std::this_thread::sleep_for (std::chrono::milliseconds (5));
             }
             EXPECT_EQ (settings.currentType, MeterType::TypeI_Nordic);
         },
         false},
        {"a save on the message thread", [&] { EXPECT_EQ (storedType (saveState (plugin)), MeterType::TypeI_Nordic); },
         false},
        {"the host sizing the view",
         [&] { mv.window.setSize (mv.window.getWidth() - 100, mv.window.getHeight() + 100); }, false},
        {"a setting the view changes on the host's behalf",
         [&]
         {
             const OvnPlugin::ChangeNotByUser notTheUsers (plugin);
             auto& record = settings.getCurrentMeterTypeSettings();
             record.goniometerPlacement = record.goniometerPlacement == GoniometerPlacement::below
                                              ? GoniometerPlacement::right
                                              : GoniometerPlacement::below;
         },
         false},
        {"the user's edit",
         [&]
         {
             settings.getCurrentMeterTypeSettings().overLevel -= 1.0;
             mv.view().updateSettings();
         },
         true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        showDbfs();

        testsupport::HostNotices notices (plugin);
        std::thread host (
            [&] { plugin.setStateInformation (nordicBlock.getData(), static_cast<int> (nordicBlock.getSize())); });
        host.join();
        c.whileTheRestoreWaits();
        ASSERT_TRUE (deliverPendingMessages (3));
        // The ticks that follow have published whatever changed.
        ASSERT_TRUE (pumpUntil (
            [&]
            {
                MeterSettings written;
                written.readFromXml (settings.createXml().get());
                MeterSettings saved;
                juce::MemoryBlock block;
                std::thread save ([&] { plugin.getStateInformation (block); });
                save.join();
                return readStoredSettings (block, saved) &&
                       saved.createXml()->isEquivalentTo (written.createXml().get(), false);
            }));

        EXPECT_EQ (settings.currentType, MeterType::TypeI_Nordic);
        EXPECT_EQ (notices.any(), c.hostTold) << notices.count() << " notices";
    }
}

TEST (PluginStateThreads, ASaveOnAHostThreadCarriesWhatTheMessageThreadWroteByEveryRoute)
{
    SKIP_WITHOUT_DISPLAY();
    // Bar meters with the goniometer, shown in a window (as an editor shows them).
    MainView mv (
        [] (MeterSettings& s)
        {
            useMeter (s, MeterType::TypeIIa_BBC, 70);
            s.getCurrentMeterTypeSettings().isGoniometerEnabled = true;
        });
    auto& plugin = *mv.plugin;
    auto& settings = mv.settings();
    mv.window.setSize (420, 300);
    mv.view().updateSettings();
    ASSERT_TRUE (deliverPendingMessages (2));
    ASSERT_EQ (settings.getCurrentMeterTypeSettings().goniometerPlacement, GoniometerPlacement::right);

    // Each route writes the settings on the message thread and publishes nothing itself: the peak
    // log's page, the view as the host resizes its window, the preferences' tab, and code that
    // knows nothing of saving. Each writes twice, so that the second round checks a change too.
    struct Route
    {
        const char* what;
        std::function<void (int round)> write;
        std::function<bool (const MeterSettings& saved, const MeterSettings& written)> carried;
    };
    const Route routes[] = {
        {"the peak log's time-code type, set on its page",
         [&] (int round) { settings.peakLoggingTimecodeTypeId = 3 + round; },
         [] (const MeterSettings& saved, const MeterSettings& written)
         { return saved.peakLoggingTimecodeTypeId == written.peakLoggingTimecodeTypeId; }},
        {"the peak log's auto-write, set on its page",
         [&] (int round) { settings.peakLoggingAutoWriteEnabled = round == 0; },
         [] (const MeterSettings& saved, const MeterSettings& written)
         { return saved.peakLoggingAutoWriteEnabled == written.peakLoggingAutoWriteEnabled; }},
        {"the view's remembered bar length and goniometer placement, as the host resizes the window",
         [&] (int round) { mv.window.setSize (round == 0 ? 240 : 420, round == 0 ? 520 : 300); },
         [] (const MeterSettings& saved, const MeterSettings& written)
         {
             const auto type = written.currentType;
             return saved.lastBarLength == written.lastBarLength &&
                    saved.getMeterTypeSettings (type).goniometerPlacement ==
                        written.getMeterTypeSettings (type).goniometerPlacement;
         }},
        {"the preferences' last tab",
         [&] (int round) { settings.lastActivePrefsPanelTab = round == 0 ? "Peak Log" : "Audio"; },
         [] (const MeterSettings& saved, const MeterSettings& written)
         { return saved.lastActivePrefsPanelTab == written.lastActivePrefsPanelTab; }},
        {"a setting written by code that publishes nothing",
         [&] (int round) { settings.lastPeakLogFolder = round == 0 ? "/tmp/first" : "/tmp/second"; },
         [] (const MeterSettings& saved, const MeterSettings& written)
         { return saved.lastPeakLogFolder == written.lastPeakLogFolder; }},
    };

    for (int round = 0; round < 2; ++round)
    {
        for (const auto& route : routes)
        {
            SCOPED_TRACE (route.what);
            SCOPED_TRACE (round);
            route.write (round);
            // What the message thread holds now, as the host should get it.
            MeterSettings written;
            written.readFromXml (settings.createXml().get());
            const auto carried = [&] (const MeterSettings& saved) { return route.carried (saved, written); };
            EXPECT_TRUE (aHostsSaveCarriesSoon (plugin, carried))
                << "a save on a host thread did not carry it within " << publishBoundMs << " ms";

            // The message thread then waits for a lock the host thread holds while it saves: the save
            // waits for nobody and still carries it.
            juce::MemoryBlock savedWhileBlocked;
            HostLock hostLock;
            EXPECT_TRUE (
                hostLock.runWhileTheMessageThreadWaits ([&] { plugin.getStateInformation (savedWhileBlocked); }))
                << "a host's save waited for the message thread";
            MeterSettings saved;
            ASSERT_TRUE (readStoredSettings (savedWhileBlocked, saved));
            EXPECT_TRUE (carried (saved));
        }
    }
}

TEST (PluginStateThreads, AUsersEditMadeBeforeAHostThreadsRestoreIsAppliedStandsAndIsToldToTheHost)
{
    SKIP_WITHOUT_DISPLAY();
    MainView mv ([] (MeterSettings& s) { useMeter (s, MeterType::dBFS, 70); });
    auto& plugin = *mv.plugin;
    auto& settings = mv.settings();
    ASSERT_TRUE (deliverPendingMessages (2));

    // The host's block: Type I Nordic, with a peak-log folder of its own.
    settings.currentType = MeterType::TypeI_Nordic;
    settings.lastPeakLogFolder = "/tmp/restored";
    const auto nordicBlock = saveState (plugin);
    settings.currentType = MeterType::dBFS;
    settings.lastPeakLogFolder = juce::String();
    mv.view().updateSettings();
    ASSERT_TRUE (deliverPendingMessages (2));

    HostNotices notices;
    auto& processor = static_cast<juce::AudioProcessor&> (plugin);
    processor.addListener (&notices);

    // The host restores Nordic on its thread; before the message thread has applied it, the user
    // picks the BBC type in the menu.
    std::thread host (
        [&] { plugin.setStateInformation (nordicBlock.getData(), static_cast<int> (nordicBlock.getSize())); });
    host.join();
    settings.setMeterTypeByName (settings.getMeterTypeName (MeterType::TypeIIa_BBC));
    mv.view().updateSettings();
    ASSERT_TRUE (deliverPendingMessages (3));

    // The restore took effect, then the edit: the restored folder and the chosen type.
    EXPECT_EQ (settings.currentType, MeterType::TypeIIa_BBC);
    EXPECT_EQ (mv.group().meterType, static_cast<int> (MeterType::TypeIIa_BBC));
    EXPECT_EQ (settings.lastPeakLogFolder, "/tmp/restored");
    juce::MemoryBlock savedByHost;
    runOnHostThread ([&] { plugin.getStateInformation (savedByHost); });
    MeterSettings saved;
    ASSERT_TRUE (readStoredSettings (savedByHost, saved));
    EXPECT_EQ (saved.currentType, MeterType::TypeIIa_BBC);
    EXPECT_EQ (saved.lastPeakLogFolder, "/tmp/restored");
    processor.removeListener (&notices);
    EXPECT_GT (notices.stateChanges.load(), 0) << "the host was not told of the user's edit";
}
} // namespace pluginstatethreadtest
