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
        startOwnTicks();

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
    startOwnTicks();
}

void LevelMeasurerManager::startOwnTicks()
{
    drivenByVBlank = false;
    startTimer (1000 / ticksPerSecond);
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

    if (drivenByVBlank)
    {
        if (static_cast<juce::int32> (nowMs - lastVBlankMs) < watchdogMs)
            return;

        // The blanks stopped: tick on our own again.
        startOwnTicks();
    }

    tickGroups (nowMs);
}

void LevelMeasurerManager::vBlank()
{
    const juce::ScopedLock scopedLock (lock);

    if (! isTimerRunning() || groups.isEmpty())
        return;

    const auto nowMs = clock();
    lastVBlankMs = nowMs;

    if (! drivenByVBlank)
    {
        drivenByVBlank = true;
        startTimer (watchdogMs);
    }

    const auto sinceLastTick = static_cast<juce::int32> (nowMs - lastTickMs);
    if (! hasTicked || 4 * sinceLastTick >= 3 * (1000 / ticksPerSecond) || sinceLastTick < 0)
        tickGroups (nowMs);
}

void LevelMeasurerManager::tickGroups (juce::uint32 nowMs)
{
    lastTickMs = nowMs;
    hasTicked = true;

    for (int i = groups.size(); --i >= 0;)
        if (auto* group = groups[i])
            group->tick (nowMs);
}
