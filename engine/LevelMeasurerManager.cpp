#include "engine/LevelMeasurerManager.h"

#include "engine/LevelMeasurerGroup.h"

LevelMeasurerManager::LevelMeasurerManager (Clock c) : clock (std::move (c))
{
    if (! clock)
        clock = [] { return juce::Time::getMillisecondCounter(); };
}

LevelMeasurerManager::~LevelMeasurerManager()
{
    stopTimer();
}

void LevelMeasurerManager::addGroup (LevelMeasurerGroup* group)
{
    const juce::ScopedLock scopedLock (lock);

    if (groups.isEmpty())
        startTimer (1000 / ticksPerSecond);

    groups.add (group);
}

void LevelMeasurerManager::removeGroup (LevelMeasurerGroup* group)
{
    const juce::ScopedLock scopedLock (lock);
    groups.removeAllInstancesOf (group);
}

void LevelMeasurerManager::setTicksPerSecond (int n)
{
    if (n < 1)
        return;

    ticksPerSecond = n;
    startTimer (1000 / n);
}

int LevelMeasurerManager::getNumGroups() const
{
    const juce::ScopedLock scopedLock (lock);
    return groups.size();
}

void LevelMeasurerManager::timerCallback()
{
    const juce::ScopedLock scopedLock (lock);

    if (groups.isEmpty())
    {
        stopTimer(); // the next addGroup starts it again
        return;
    }

    const auto nowMs = clock();

    for (int i = groups.size(); --i >= 0;)
        if (auto* group = groups[i])
            group->tick (nowMs);
}
