#pragma once

#include <juce_events/juce_events.h>

#include <memory>

/** Lets the message loop run until the condition holds or the time is up; the condition's value.
    The one bounded wait of the tests that run on the message thread (threads without a message
    loop wait with testsupport::waitUntil). A condition that never holds makes it run the loop for
    the whole time. */
template <typename Condition> bool pumpUntil (Condition condition, int timeoutMilliseconds = 5000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMilliseconds;
    while (! condition() && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    return condition();
}

/** Delivers every message posted so far (messages run in the order they were posted): a marker
    posted behind them has run. With more rounds, the messages that those handlers post in turn run
    too. False when a marker did not run in time. */
inline bool deliverPendingMessages (int rounds = 1)
{
    for (int round = 0; round < rounds; ++round)
    {
        auto delivered = std::make_shared<bool> (false);
        juce::MessageManager::callAsync ([delivered] { *delivered = true; });
        if (! pumpUntil ([delivered] { return *delivered; }))
            return false;
    }
    return true;
}
