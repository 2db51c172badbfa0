/*
 * Carries measurer-group ticks to the view. GroupTickRelay registers as the group's tick listener
 * and calls tellTick, either at once on the message thread or through an async update from another
 * thread, so onTick always gets the clock's time on the message thread. tellTree then hands that
 * time down a component tree to its followers, and TickedRefresh thins the ticks down to each
 * follower's own interval.
 */
#include "display/GroupTickRelay.h"

void GroupTickFollower::tellTree (juce::Component& c, juce::uint32 nowMs)
{
    // The search stops at the first follower on each branch, so followers below it get the tick
    // only if it passes the tick on.
    if (auto* follower = dynamic_cast<GroupTickFollower*> (&c))
    {
        follower->groupTicked (nowMs);
        return;
    }
    for (auto* child : c.getChildren())
        tellTree (*child, nowMs);
}

//==============================================================================
bool TickedRefresh::isDue (juce::uint32 nowMs) noexcept
{
    if (! started)
    {
        started = true;
        nextDueMs = nowMs + static_cast<juce::uint32> (interval);
        return true;
    }

    // Differences of times are signed: the millisecond clock wraps.
    if (static_cast<juce::int32> (nextDueMs - nowMs) > toleranceMs)
        return false;

    nextDueMs += static_cast<juce::uint32> (interval);
    // Example with interval 100: due at 1000, a tick at 1250 moves the due time to 1100, which is
    // still not after 1250, so the next due time becomes 1350 and the following ticks don't all
    // fire to catch up.
    if (static_cast<juce::int32> (nowMs - nextDueMs) >= 0)
        nextDueMs = nowMs + static_cast<juce::uint32> (interval); // more than an interval late
    return true;
}

//==============================================================================
GroupTickRelay::GroupTickRelay (Clock c) : clock (std::move (c))
{
    if (! clock)
        clock = [] { return juce::Time::getMillisecondCounter(); };
}

GroupTickRelay::~GroupTickRelay()
{
    setGroup (nullptr);
}

void GroupTickRelay::setGroup (LevelMeasurerGroup* group)
{
    cancelPendingUpdate();
    if (source != nullptr)
        source->removeTickListener (this);
    source = group;
    if (source != nullptr)
        source->addTickListener (this);
}

void GroupTickRelay::measurerGroupTicked()
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        tellTick();
    else
        triggerAsyncUpdate();
}

void GroupTickRelay::measurerGroupDeleted (LevelMeasurerGroup& group)
{
    if (&group == source)
        setGroup (nullptr);
}

void GroupTickRelay::handleAsyncUpdate()
{
    tellTick();
}

void GroupTickRelay::tellTick()
{
    if (onTick)
        onTick (clock());
}
