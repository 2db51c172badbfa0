#pragma once

#include <juce_events/juce_events.h>

#include <functional>

class LevelMeasurerGroup;

/** The timer that ticks every registered measurer group with the same millisecond time, at
    1000 / ticksPerSecond ms (100 ticks a second until told otherwise; the application uses 30).

    A window that shows the meters refreshes at its display's rate anyway: its vertical blank calls
    vBlank, and the ticks ride on those wake-ups instead of the manager's own. While they arrive the
    manager's timer only watches, at watchdogMs, and takes the ticking back when they stop (the
    window closed or lost its peer). Stopping the timer stops both kinds of tick.

    Message thread. lock guards the group list and is held for a whole callback, so a group
    cannot leave in the middle of its tick. */
class LevelMeasurerManager : public juce::Timer
{
public:
    /** The millisecond clock the ticks are stamped with. */
    using Clock = std::function<juce::uint32()>;

    /** clock defaults to juce::Time::getMillisecondCounter; a caller may pass its own. */
    explicit LevelMeasurerManager (Clock clock = {});
    ~LevelMeasurerManager() override;

    /** Starts the timer when the first group arrives. */
    void addGroup (LevelMeasurerGroup* group);

    /** Removes every occurrence; the timer stops at its next callback when no group is left. */
    void removeGroup (LevelMeasurerGroup* group);

    /** Sets the rate and (re)starts the timer at 1000 / n ms. A rate below 1 is ignored: it would
        divide by zero or run the timer backwards. */
    void setTicksPerSecond (int n);
    int getTicksPerSecond() const noexcept { return ticksPerSecond; }

    /** Ticks every group, last registered first, with one time from the clock; stops the timer
        when no group is registered. While vertical blanks drive the ticks it ticks only when none
        came for watchdogMs, and then ticks at the ordinary rate again. */
    void timerCallback() override;

    /** A vertical blank of a window showing the meters: ticks the groups when a tick is due (three
        quarters of the tick interval since the last one, so that a 30-a-second rate falls on every
        second blank of a 60 Hz display), and turns the timer into the watchdog. Does nothing while
        the timer is stopped (no group, or another thread ticks the groups). */
    void vBlank();

    /** True while vertical blanks drive the ticks. */
    bool isDrivenByVBlank() const noexcept { return drivenByVBlank; }

    /** The watchdog's interval while vertical blanks drive the ticks. */
    static constexpr int watchdogMs = 500;

    int getNumGroups() const;

private:
    void tickGroups (juce::uint32 nowMs);
    void startOwnTicks();

    juce::Array<LevelMeasurerGroup*> groups;
    juce::CriticalSection lock;
    int ticksPerSecond = 100;
    Clock clock;
    bool drivenByVBlank = false;
    juce::uint32 lastTickMs = 0;
    juce::uint32 lastVBlankMs = 0;
    bool hasTicked = false;
};
