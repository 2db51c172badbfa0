// Batch metering drives the meters from a worker thread: it feeds blocks through the processor,
// ticks the measurer group itself and asks the main view to rebuild. The views must still be
// touched only on the message thread. Runs under ThreadSanitizer (bounded loops).

#include "support/MainViewFixture.h"
#include "support/MessageLoop.h"
#include "support/NeedsDisplay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <thread>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace mainviewthreadtest
{

using namespace mainviewtest;

namespace
{
/** Notes on which thread a measurer's views and the main view's children change. */
struct ThreadWatch : LevelMeasurerListener, juce::ComponentListener
{
    std::atomic<int> measurerCalls{0}, childChanges{0}, offMessageThread{0};

    void check()
    {
        if (! juce::MessageManager::existsAndIsCurrentThread())
            ++offMessageThread;
    }
    void levelMeasurerChanged (LevelMeasurer*) override
    {
        check();
        ++measurerCalls;
    }
    void componentChildrenChanged (juce::Component&) override
    {
        check();
        ++childChanges;
    }
};
} // namespace

TEST (MainViewThreads, AWorkerThatMetersTicksAndRebuildsReachesTheViewsOnlyOnTheMessageThread)
{
    SKIP_WITHOUT_DISPLAY();
    MainView mv ([] (MeterSettings& s) { useMeter (s, MeterType::dBFS, 70); });
    auto& view = mv.view();
    auto& group = mv.group();

    ThreadWatch watch;
    group.getMeasurer (0)->addListener (&watch);
    view.addComponentListener (&watch);

    // The batch run stops the manager's timer and ticks the group itself.
    mv.plugin->getMeasurerManager().stopTimer();

    juce::AudioBuffer<float> block (mv.plugin->getTotalNumInputChannels(), 480);
    juce::MidiBuffer midi;
    std::atomic<bool> metered{false}, rebuilt{false};

    std::thread worker (
        [&]
        {
            for (juce::uint32 i = 1; i <= 100; ++i)
            {
                const float amplitude = 0.1f * static_cast<float> (i % 10);
                for (int c = 0; c < block.getNumChannels(); ++c)
                    for (int n = 0; n < block.getNumSamples(); ++n)
                        block.setSample (c, n, amplitude * std::sin (0.1f * static_cast<float> (n)));
                mv.plugin->processBlock (block, midi);
                group.tick (juce::Time::getMillisecondCounter());
            }
            metered = true;

            // A new file: the view is rebuilt as a needle meter. The call waits for the message
            // thread, which does the work.
            {
                const juce::MessageManagerLock lock; // the settings belong to the message thread
                mv.record().displayType = 10;
            }
            view.updateSettings();
            rebuilt = true;
        });

    // Bounded, generously for a loaded machine under ThreadSanitizer. A worker still waiting for the
    // message thread after that could never be joined: the test then ends the program, which fails
    // it, instead of hanging.
    if (! pumpUntil ([&rebuilt] { return rebuilt.load(); }, 120000))
    {
        ADD_FAILURE() << "the worker did not finish within two minutes";
        std::abort();
    }
    worker.join();

    EXPECT_TRUE (metered.load());
    EXPECT_NE (view.getNeedleMeter(), nullptr);
    EXPECT_EQ (view.getBarMeter(), nullptr);
    EXPECT_GT (watch.measurerCalls.load(), 0);
    EXPECT_GT (watch.childChanges.load(), 0);
    EXPECT_EQ (watch.offMessageThread.load(), 0);
    view.removeComponentListener (&watch);
}
} // namespace mainviewthreadtest
