#pragma once

#include <juce_events/juce_events.h>

#include <functional>

class LevelMeasurerGroup;

/** The timer that ticks every registered measurer group with the same millisecond time, at
    1000 / ticksPerSecond ms (100 ticks a second until told otherwise; the application uses 30).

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
        when no group is registered. */
    void timerCallback() override;

    int getNumGroups() const;

private:
    juce::Array<LevelMeasurerGroup*> groups;
    juce::CriticalSection lock;
    int ticksPerSecond = 100;
    Clock clock;
};
