// GCC 12 mistakes juce::ListenerList's iterator, which registers itself with the list for the
// length of a call loop and unregisters at its end, for a dangling pointer.
#if defined(__GNUC__) && ! defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif

#include "engine/LevelMeasurerGroup.h"

#include "engine/LevelMeasurerManager.h"

#include <juce_events/juce_events.h>

#include <utility>

LevelMeasurerGroup::LevelMeasurerGroup (LevelMeasurerManager* owningManager) : manager (owningManager) {}

LevelMeasurerGroup::~LevelMeasurerGroup()
{
    tickListeners.call ([this] (LevelMeasurerGroupTickListener& l) { l.measurerGroupDeleted (*this); });

    if (manager != nullptr)
        manager->removeGroup (this);

    cancelPendingUpdate();
    goniometer.reset();
    measurers.clear (true); // last first
}

void LevelMeasurerGroup::setSampleRate (double rate)
{
    // A host prepares a plug-in on a thread of its own, while the plug-in's message thread may be
    // swapping the set after a state load: the lock keeps the set alive meanwhile.
    const juce::ScopedLock scopedLock (lock);
    sampleRate = rate;

    for (int i = measurers.size(); --i >= 0;)
    {
        auto* m = measurers[i];
        if (m != nullptr && m->getSampleRate() != rate)
        {
            m->setSampleRate (rate);
            m->setParameters (m->getParameters());
            m->reset();
            m->prepare();
        }
    }

    if (goniometer != nullptr)
        goniometer->sampleRate = rate;

    for (int i = measurers.size(); --i >= 0;)
        if (auto* m = measurers[i])
            m->setParameters (parameters);
}

void LevelMeasurerGroup::applyParameters (const LevelMeasurerParameters& newParameters)
{
    const juce::ScopedLock scopedLock (lock);
    parameters = newParameters;

    for (int i = measurers.size(); --i >= 0;)
        if (auto* m = measurers[i])
            m->setParameters (parameters);
}

void LevelMeasurerGroup::swapMeasurers (const juce::Array<LevelMeasurer*>& newMeasurers)
{
    const juce::ScopedLock scopedLock (lock);

    ready.store (false, std::memory_order_seq_cst);

    juce::WaitableEvent neverSignalled;
    while (inProcess.load (std::memory_order_seq_cst))
        neverSignalled.wait (swapPollMs);

    measurers.clear (true); // last first

    for (auto* m : newMeasurers)
        measurers.add (m);

    {
        // Changes of the old set mean nothing for the new one, whose views start afresh.
        const juce::SpinLock::ScopedLockType pending (pendingLock);
        pendingChanges.clear();
    }

    ready.store (true, std::memory_order_seq_cst);
}

void LevelMeasurerGroup::handleAsyncUpdate()
{
    juce::BigInteger changed;
    {
        const juce::SpinLock::ScopedLockType pending (pendingLock);
        std::swap (changed, pendingChanges);
    }

    for (int i = measurers.size(); --i >= 0;)
    {
        if (! changed[i] || i >= measurers.size())
            continue;
        if (auto* m = measurers[i])
            m->notifyListenersChanged();
    }
}

void LevelMeasurerGroup::setGoniometer (std::unique_ptr<GoniometerMeasurer> newGoniometer)
{
    const juce::ScopedLock scopedLock (lock);
    goniometer = std::move (newGoniometer);
    if (goniometer != nullptr)
        goniometer->sampleRate = sampleRate.load();
}

LevelMeasurerGroup::ProcessScope::ProcessScope (LevelMeasurerGroup& g) noexcept
    : group (g), previousInProcess (g.inProcess.load (std::memory_order_relaxed))
{
    group.inProcess.store (true, std::memory_order_seq_cst);
    isReady = group.ready.load (std::memory_order_seq_cst);
}

LevelMeasurerGroup::ProcessScope::~ProcessScope()
{
    group.inProcess.store (previousInProcess, std::memory_order_seq_cst);
}

void LevelMeasurerGroup::processMeasurers (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                                           juce::uint32 msCounter, bool feederMayWait)
{
    // The real clock, also in batch metering, where msCounter is the file's time: it tells the
    // requesting threads whether this thread still feeds the measurers.
    const auto clockMs = juce::Time::getMillisecondCounter();

    for (int i = measurers.size(); --i >= 0;)
    {
        auto* m = measurers.getUnchecked (i);
        if (m == nullptr)
            continue;
        m->lastUpdateMs = msCounter;
        m->feederMayWait = feederMayWait;
        m->takeRequests (clockMs);
        m->process (buffer, startSample, numSamples, msCounter);
    }
}

void LevelMeasurerGroup::finishStreams (juce::uint32 msCounter)
{
    for (int i = measurers.size(); --i >= 0;)
        if (auto* m = measurers.getUnchecked (i))
            m->finishStream (msCounter);
}

void LevelMeasurerGroup::feedingStopped() noexcept
{
    for (auto* m : measurers)
        if (m != nullptr)
            m->feedingStopped();
}

void LevelMeasurerGroup::tick (juce::uint32 nowMs)
{
    const auto now = static_cast<juce::int64> (nowMs);
    juce::BigInteger changed;

    for (int i = measurers.size(); --i >= 0;)
    {
        auto* m = measurers[i];
        if (m == nullptr)
            continue;

        const auto p = m->getParameters();

        if (now - static_cast<juce::int64> (m->lastUpdateMs.get()) >= staleAfterMs)
        {
            // No audio for this measurer: clear it, and again every 501 ms while none arrives.
            m->lastUpdateMs = nowMs;
            m->audioHasStopped();
        }
        else
        {
            // Requests: the thread that feeds the measurer carries them out (at once when it is
            // this thread or none feeds it).
            if (p.peakHoldTime >= 0 && now - p.peakHoldTime > static_cast<juce::int64> (m->heldPeakMs.get()))
                m->expireHeldPeak (nowMs);

            const auto overMs = m->overMs.get();
            if (m->overState.get() == LevelMeasurer::overHeld && p.overHoldTime >= 0 &&
                now - p.overHoldTime > static_cast<juce::int64> (overMs))
            {
                m->expireHeldOver (overMs);
            }
        }

        m->tickedByGroup();

        const double levelNow = m->level.get();
        const double heldPeakNow = m->heldPeak.get();
        const int32_t overStateNow = m->overState.get();

        if (levelNow != static_cast<double> (m->notifiedLevel) ||
            heldPeakNow != static_cast<double> (m->notifiedHeldPeak) || overStateNow != m->notifiedOverState)
        {
            m->notifiedLevel = static_cast<float> (levelNow);
            m->notifiedHeldPeak = static_cast<float> (heldPeakNow);
            m->notifiedOverState = overStateNow;
            changed.setBit (i);
        }
    }

    // Views are told only on the message thread; a batch worker's tick leaves it to an update
    // posted there (views repaint and move only on the message thread).
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        for (int i = measurers.size(); --i >= 0;)
        {
            if (! changed[i] || i >= measurers.size())
                continue;
            if (auto* m = measurers[i])
                m->notifyListenersChanged();
        }
    }
    else if (! changed.isZero())
    {
        {
            const juce::SpinLock::ScopedLockType pending (pendingLock);
            pendingChanges |= changed;
        }
        triggerAsyncUpdate();
    }

    if (goniometer != nullptr)
        goniometer->notifyNewData();

    tickListeners.call ([] (LevelMeasurerGroupTickListener& l) { l.measurerGroupTicked(); });
}

void LevelMeasurerGroup::addTickListener (LevelMeasurerGroupTickListener* listener)
{
    if (listener != nullptr)
        tickListeners.add (listener);
}

void LevelMeasurerGroup::removeTickListener (LevelMeasurerGroupTickListener* listener)
{
    tickListeners.remove (listener);
}
