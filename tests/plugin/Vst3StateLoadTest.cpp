// A state loaded into the built VST3 by a host that cannot serve a call the plug-in makes into it
// from inside the host's own state load: Ardour 7.3's restartComponent takes the lock its
// load_preset holds for the whole load, and a call from there stops its GUI thread for good. The
// plug-in calls nothing of the host's during the load, wherever the host loads from, and the saved
// settings and bypass come back: once the load has returned, the plug-in tells the host once that
// the parameters' values changed, and a host that reads them again on that notice shows the
// restored bypass. It tells the host on the host's own thread (VST3 hosts hear their plug-ins on
// their UI thread) whenever the host lets it: with the editor open, and with it closed where the
// host offers its run loop.

#include "PluginHostSupport.h"
#include "Vst3TestHost.h"
#include "support/MessageLoop.h"
#include "support/NeedsDisplay.h"
#include "support/ThreadWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace vst3stateloadtest
{
namespace
{
using vst3host::RunLoopOffer;
using vst3host::Vst3TestHost;

constexpr const char* savedMeterType = "EBU R 128 (2020): Loudness"; // a larger view than the default

/** Where the host loads the state from. */
struct LoadCase
{
    const char* name;
    bool editorOpen; // the host's GUI thread is the plug-in's message thread
    bool fromAnotherThreadWhileTheGuiThreadIsBlocked;
    RunLoopOffer runLoopOffer; // where the host offers its run loop besides the editor's frame
    bool noticeOnTheHostsThread;
};

const LoadCase loadCases[] = {
    // The plug-in's message thread is its own. The host offers its run loop through its component
    // handler, as Ardour 7 does once it has made the plug-in's editor.
    {"FromTheHostsThreadWithTheEditorClosed", false, false, RunLoopOffer::componentHandler, true},
    // The same, the run loop offered through the host's context, as the VST3 SDK describes.
    {"FromTheHostsThreadWithTheEditorClosedAndTheRunLoopInTheContext", false, false, RunLoopOffer::hostContext, true},
    // A host that offers no run loop with the editor closed (Ardour 7.3 before it has made the
    // editor): the plug-in can reach no thread of the host's, and tells it from its own.
    {"FromTheHostsThreadWithTheEditorClosedAndNoRunLoop", false, false, RunLoopOffer::editorFrameOnly, false},
    // As Ardour loads a preset picked in the plug-in's window.
    {"FromTheGuiThreadWithTheEditorOpen", true, false, RunLoopOffer::componentHandler, true},
    // The host's GUI thread is busy elsewhere (it runs no loop) while another of its threads loads.
    {"FromAHostThreadWhileTheGuiThreadIsBlocked", true, true, RunLoopOffer::componentHandler, true},
};

class Vst3StateLoad : public ::testing::TestWithParam<LoadCase>
{
};

void PrintTo (const LoadCase& loadCase, std::ostream* out)
{
    *out << loadCase.name;
}

/** How many times the plug-in asked the host to resize its editor's window. */
int resizesAskedFor (const Vst3TestHost& host)
{
    int count = 0;
    for (const auto& call : host.getCalls())
        count += call.what == "resizeView" ? 1 : 0;
    return count;
}

/** The calls made during a state load, one per line. */
std::string callsDuringLoads (const Vst3TestHost& host)
{
    std::string list;
    for (const auto& call : host.getCalls())
        if (call.duringStateLoad)
            list += call.what + "\n";
    return list;
}

TEST_P (Vst3StateLoad, CallsNothingOfTheHostsDuringTheLoadAndTellsItOnceAfterThatTheValuesChanged)
{
    const auto& param = GetParam();
    if (param.editorOpen)
    {
        SKIP_WITHOUT_DISPLAY();
    }

    // The state a host saved: another meter type than the default, the plug-in bypassed.
    juce::MemoryBlock saved;
    {
        Vst3TestHost saver (pluginhost::vst3Bundle());
        ASSERT_EQ (saver.getError(), "");
        ASSERT_TRUE (saver.setBypassValue (1.0));
        saved = pluginhost::pluginBlockWithSettings (saver.getComponentState(), [] (juce::XmlElement& settings)
                                                     { settings.setAttribute ("scale", savedMeterType); });
        ASSERT_FALSE (saved.isEmpty()) << "no settings in the component's state";
    }

    Vst3TestHost host (pluginhost::vst3Bundle(), param.runLoopOffer);
    ASSERT_EQ (host.getError(), "");
    ASSERT_NE (pluginhost::settingOfPluginBlock (host.getComponentState(), "scale"), savedMeterType);
    ASSERT_EQ (host.getBypassValue(), 0.0);
    if (param.editorOpen)
    {
        ASSERT_TRUE (host.openEditor());
        ASSERT_TRUE (deliverPendingMessages (2));
    }
    const int resizesBefore = resizesAskedFor (host);

    if (! param.fromAnotherThreadWhileTheGuiThreadIsBlocked)
    {
        EXPECT_TRUE (host.loadState (saved));
    }
    else
    {
        // The GUI thread runs no loop until the loading thread is done, or the bound is up.
        std::atomic<bool> done{false}, loaded{false};
        juce::MemoryBlock savedRightAfter;
        std::thread loader (
            [&]
            {
                loaded = host.loadState (saved);
                savedRightAfter = host.getComponentState();
                done = true;
            });
        const bool finishedWhileBlocked = testsupport::waitUntil ([&done] { return done.load(); });
        if (! finishedWhileBlocked)
            pumpUntil ([&done] { return done.load(); }, 30000);
        loader.join();
        EXPECT_TRUE (finishedWhileBlocked) << "the load waited for the host's GUI thread";
        EXPECT_TRUE (loaded.load());
        EXPECT_EQ (pluginhost::settingOfPluginBlock (savedRightAfter, "scale"), savedMeterType);
    }

    EXPECT_EQ (callsDuringLoads (host), "") << "the plug-in called the host from inside its state load";

    // What the host reads after the load: the bypass at once, the settings in the next save (after
    // the message thread has applied them).
    EXPECT_EQ (host.getBypassValue(), 1.0);
    // The notice that the values changed comes from the plug-in's message loop once the load has
    // returned, once; the host shows the restored bypass.
    EXPECT_TRUE (pumpUntil ([&] { return host.valuesChangedNotices (false) > 0; }, 10000))
        << "the host was not told that the values changed";
    ASSERT_TRUE (deliverPendingMessages (2));
    EXPECT_EQ (host.valuesChangedNotices (true), 0);
    EXPECT_EQ (host.valuesChangedNotices (false), 1);
    if (param.noticeOnTheHostsThread)
    {
        EXPECT_EQ (host.valuesChangedNoticesOffTheHostThread(), std::vector<std::string>{})
            << "the notice came on a thread of the plug-in's, not on the host's";
    }
    EXPECT_EQ (host.getShownBypassValue(), 1.0) << "the host shows the bypass from before the load";
    ASSERT_TRUE (deliverPendingMessages (2));
    EXPECT_EQ (pluginhost::settingOfPluginBlock (host.getComponentState(), "scale"), savedMeterType);
    // The open editor takes the size of the loaded meter type, through the host's run loop (the
    // plug-in's message thread), once the load has returned.
    if (param.editorOpen)
    {
        EXPECT_TRUE (pumpUntil ([&] { return resizesAskedFor (host) > resizesBefore; }, 10000))
            << "the editor did not ask for the loaded meter type's size";
    }
}

INSTANTIATE_TEST_SUITE_P (Hosts, Vst3StateLoad, ::testing::ValuesIn (loadCases),
                          [] (const ::testing::TestParamInfo<LoadCase>& loadCase)
                          { return std::string (loadCase.param.name); });
} // namespace
} // namespace vst3stateloadtest
