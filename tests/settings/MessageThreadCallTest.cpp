#include "settings/MessageThreadCall.h"

#include "support/MessageLoop.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <stdexcept>
#include <thread>

// The tests run on the message thread (the test program's main thread); each worker thread is
// joined before its test ends, and the message loop is pumped while the worker waits for it.
namespace
{
/** Runs `work` on a thread of its own while the message loop is pumped; true when the thread
    finished in time. */
template <typename Work> bool runOnWorkerWhilePumping (Work work)
{
    std::atomic<bool> finished{false};
    std::thread worker (
        [&]
        {
            work();
            finished.store (true);
        });
    const bool inTime = pumpUntil ([&] { return finished.load(); }, 30000);
    worker.join();
    return inTime;
}
} // namespace

TEST (MessageThreadCall, OnTheMessageThreadItRunsAtOnce)
{
    bool ran = false;
    callOnMessageThread ([&] { ran = true; });
    EXPECT_TRUE (ran) << "no message was dispatched, so the call cannot have been posted";
}

TEST (MessageThreadCall, FromAnotherThreadItRunsOnTheMessageThreadAndWaitsForIt)
{
    std::atomic<bool> ranOnMessageThread{false};
    std::atomic<bool> doneWhenReturned{false};
    int sharedLocal = 0;
    ASSERT_TRUE (runOnWorkerWhilePumping (
        [&]
        {
            callOnMessageThread (
                [&]
                {
                    ranOnMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
                    sharedLocal = 42;
                });
            doneWhenReturned = sharedLocal == 42;
        }));
    EXPECT_TRUE (ranOnMessageThread);
    EXPECT_TRUE (doneWhenReturned) << "the caller went on before the call had run";
}

TEST (MessageThreadCall, AnExceptionReachesTheCallingThread)
{
    std::atomic<bool> caught{false};
    std::atomic<bool> caughtOnCallingThread{false};
    ASSERT_TRUE (runOnWorkerWhilePumping (
        [&]
        {
            try
            {
                callOnMessageThread ([] { throw std::runtime_error ("refused"); });
            }
            catch (const std::runtime_error& e)
            {
                caught = std::string (e.what()) == "refused";
                caughtOnCallingThread = ! juce::MessageManager::getInstance()->isThisTheMessageThread();
            }
        }));
    EXPECT_TRUE (caught);
    EXPECT_TRUE (caughtOnCallingThread);

    EXPECT_THROW (callOnMessageThread ([] { throw std::runtime_error ("refused"); }), std::runtime_error)
        << "on the message thread itself";
}

// Posting from a thread that holds the message manager's lock would wait for a message thread that
// waits for the lock: the call runs on the holder at once.
TEST (MessageThreadCall, AThreadHoldingTheMessageManagerLockRunsItAtOnce)
{
    std::atomic<bool> locked{false};
    std::atomic<bool> ranOnHolder{false};
    ASSERT_TRUE (runOnWorkerWhilePumping (
        [&]
        {
            const juce::MessageManagerLock lock;
            locked = lock.lockWasGained();
            if (! locked)
                return;
            const auto self = juce::Thread::getCurrentThreadId();
            callOnMessageThread ([&] { ranOnHolder = juce::Thread::getCurrentThreadId() == self; });
        }));
    ASSERT_TRUE (locked);
    EXPECT_TRUE (ranOnHolder);
}
