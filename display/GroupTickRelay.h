#pragma once

#include "engine/LevelMeasurerGroup.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A part of a view that follows the ticks of the measurer group it shows (the loudness
    read-outs, the start/reset controls): told on the message thread after every tick, with the
    time of the tick on the message thread's millisecond clock. */
class GroupTickFollower
{
public:
    virtual ~GroupTickFollower() = default;

    virtual void groupTicked (juce::uint32 nowMs) = 0;

    /** Tells c if it follows the ticks, else its children, and so on down (a follower passes the
        tick on to its own children itself, if it has any that follow). */
    static void tellTree (juce::Component& c, juce::uint32 nowMs);
};

/** When a follower with a refresh interval of its own refreshes on the group's ticks: on the
    first tick, then on the first tick at or after each due time. Due times lie a whole interval
    apart, so the refreshes keep the interval's rate whatever the tick rate; a tick up to
    toleranceMs early counts as on time (ticks ride on a display's blanks, whose clock jitters by
    a millisecond), and after a pause of more than an interval the count starts afresh. */
class TickedRefresh
{
public:
    explicit TickedRefresh (int intervalMs) noexcept : interval (intervalMs) {}

    /** True when a tick at nowMs refreshes; then the next due time is set. */
    bool isDue (juce::uint32 nowMs) noexcept;

    int getIntervalMs() const noexcept { return interval; }

    static constexpr int toleranceMs = 4;

private:
    const int interval;
    juce::uint32 nextDueMs = 0;
    bool started = false;
};

/** Hears every tick of one measurer group and calls onTick with the time on the message thread:
    at once when the group ticks there, through one asynchronous update when another thread ticks
    it (the file metering's worker).

    A group deleted first is let go. Message thread, except the tick. */
class GroupTickRelay : private LevelMeasurerGroupTickListener, private juce::AsyncUpdater
{
public:
    using Clock = std::function<juce::uint32()>;

    /** clock defaults to juce::Time::getMillisecondCounter. */
    explicit GroupTickRelay (Clock clock = {});
    ~GroupTickRelay() override;

    GroupTickRelay (const GroupTickRelay&) = delete;
    GroupTickRelay& operator= (const GroupTickRelay&) = delete;

    /** Follows the group's ticks from now on (null: none); drops a pending update. */
    void setGroup (LevelMeasurerGroup* group);

    /** Called on the message thread after a tick, with the clock's time. */
    std::function<void (juce::uint32 nowMs)> onTick;

private:
    void measurerGroupTicked() override;
    void measurerGroupDeleted (LevelMeasurerGroup& group) override;
    void handleAsyncUpdate() override;
    void tellTick();

    Clock clock;
    LevelMeasurerGroup* source = nullptr;
};
