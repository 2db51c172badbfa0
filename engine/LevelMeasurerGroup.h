#pragma once

#include "engine/GoniometerMeasurer.h"
#include "engine/LevelMeasurer.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

class LevelMeasurerManager;

class LevelMeasurerGroup;

/** Hears every tick of a measurer group, on the thread that ticks it (the message thread, or the
    metering worker), and the group's deletion (message thread). */
class LevelMeasurerGroupTickListener
{
public:
    virtual ~LevelMeasurerGroupTickListener() = default;

    virtual void measurerGroupTicked() = 0;

    /** The group is being deleted; it is not to be called again. */
    virtual void measurerGroupDeleted (LevelMeasurerGroup&) {}
};

/** The measurers of one processor: the set the audio thread feeds every block and the message
    thread shows. Owns its measurers and the goniometer measurer, carries the parameter block and
    sample rate they share, and replaces the whole set safely while audio runs.

    Hand-over: the audio thread raises inProcess and then reads ready (ProcessScope); the message
    thread clears ready and then waits, in 2 ms steps, until inProcess is down (swapMeasurers).
    Each side writes its flag before reading the other's, so the four operations are sequentially
    consistent; lowering inProcess releases the block's writes to the message thread, raising ready
    publishes the new set to the audio thread. The audio thread takes no lock.

    Views hear of changes only on the message thread: a tick on another thread (the batch worker)
    posts one asynchronous update, which tells the views of the measurers that changed on the
    message thread. */
class LevelMeasurerGroup : private juce::AsyncUpdater
{
public:
    /** Message thread. Does not register with the manager (the processor does, once built). */
    explicit LevelMeasurerGroup (LevelMeasurerManager* manager = nullptr);

    /** Message thread. Tells the tick listeners it is going, leaves the manager, drops a pending
        view update, deletes the goniometer,
        then the measurers last first (their listeners hear levelMeasurerDeleted). */
    ~LevelMeasurerGroup() override;

    LevelMeasurerGroup (const LevelMeasurerGroup&) = delete;
    LevelMeasurerGroup& operator= (const LevelMeasurerGroup&) = delete;

    /** Any thread but the audio thread, while no audio runs through the group: the message thread,
        the metering worker, or a plug-in host's own thread. Brings every measurer whose rate
        differs to this rate (coefficients, reset, prepare), sets the goniometer's rate, then
        applies the group's parameter block to every measurer. Holds the group's lock, as a swap of
        the set does. */
    void setSampleRate (double rate);
    double getSampleRate() const noexcept { return sampleRate; }

    /** Message thread. Stores the block and applies it to every measurer, last first, under the
        group's lock. */
    void applyParameters (const LevelMeasurerParameters& newParameters);

    /** Message thread. Takes ownership of the new measurers (already given their scales and this
        group's sample rate), waits until the audio thread has left the current block, deletes the
        old set last first and installs the new one in its order. Never fails; waits without a
        time-out. The caller's array is left as it was. */
    void swapMeasurers (const juce::Array<LevelMeasurer*>& newMeasurers);

    /** Message thread (or the metering worker while the manager's timer is stopped). The
        message-thread half of the ballistics at time nowMs: resets measurers that got no block
        for 501 ms or more, returns expired held peaks to the reading and ends expired over
        indications (all three as requests to the measurer, which the thread feeding it carries
        out with its next block, or at once when none feeds it), then notifies the views of every measurer that changed
       the goniometer's listeners and the tick listeners. On another thread the views are not called: when anything
       changed, the tick posts an update that calls the changed measurers' views on the message thread later.
       Differences of times are signed: a stamp later than nowMs has not expired. */
    void tick (juce::uint32 nowMs);

    /** Message thread. */
    int getNumMeasurers() const noexcept { return measurers.size(); }
    LevelMeasurer* getMeasurer (int index) const noexcept { return measurers[index]; }

    void setGoniometer (std::unique_ptr<GoniometerMeasurer> newGoniometer);
    GoniometerMeasurer* getGoniometer() const noexcept { return goniometer.get(); }

    /** Message thread. A listener that follows every tick (not owned; it must be removed before
        it is deleted). */
    void addTickListener (LevelMeasurerGroupTickListener* listener);
    void removeTickListener (LevelMeasurerGroupTickListener* listener);

    /** Audio thread: the window in which the measurers may be used. Raises inProcess for its
        lifetime and puts back the previous value at the end; canProcess() tells whether the
        set is ready. Never blocks. */
    class ProcessScope
    {
    public:
        explicit ProcessScope (LevelMeasurerGroup& group) noexcept;
        ~ProcessScope();
        ProcessScope (const ProcessScope&) = delete;
        ProcessScope& operator= (const ProcessScope&) = delete;

        bool canProcess() const noexcept { return isReady; }

    private:
        LevelMeasurerGroup& group;
        const bool previousInProcess;
        bool isReady;
    };

    /** Audio thread, inside a ProcessScope that can process. Stamps every measurer with msCounter,
        lets it carry out the requests made since its last block (LevelMeasurer::takeRequests) and
        integrate the block, last measurer first. feederMayWait: the feeding thread is not a
        real-time one (a batch worker, a host's offline render) and may wait for a reader instead
        of parking audio it could lose (LevelMeasurer::feederMayWait). */
    void processMeasurers (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                           juce::uint32 msCounter, bool feederMayWait = false);

    /** Audio thread, inside a ProcessScope that can process, right after processMeasurers for the
        last block of a stream: every measurer publishes what its delayed path still holds as the
        end of that block (LevelMeasurer::finishStream), last measurer first. */
    void finishStreams (juce::uint32 msCounter);

    /** While no thread feeds the group (the processor is prepared or releases its resources):
        requests to its measurers take effect at once until the next block. */
    void feedingStopped() noexcept;

    /** Meter type whose scales the scale factory installs; set by the main view's rebuild. */
    int meterType = 0;

    /** The block applied to every measurer; the defaults of a new measurer. */
    LevelMeasurerParameters parameters;

    /** Milliseconds between two polls of the swap's wait. */
    static constexpr int swapPollMs = 2;

    /** The tick resets a measurer that received no block for this long. */
    static constexpr juce::int64 staleAfterMs = 501;

private:
    /** Message thread: the views of the measurers a tick on another thread found changed hear
        levelMeasurerChanged. */
    void handleAsyncUpdate() override;

    LevelMeasurerManager* const manager;
    std::atomic<double> sampleRate{0.0}; // read by the message thread while a host thread prepares
    std::atomic<bool> ready{false};
    std::atomic<bool> inProcess{false};
    juce::CriticalSection lock;
    juce::OwnedArray<LevelMeasurer> measurers;
    std::unique_ptr<GoniometerMeasurer> goniometer;
    juce::ListenerList<LevelMeasurerGroupTickListener> tickListeners;

    // Measurers (by index) that changed in ticks on another thread and whose views have not been
    // told yet; the ticking thread adds, the message thread takes. A new set clears it.
    juce::SpinLock pendingLock;
    juce::BigInteger pendingChanges;
};
