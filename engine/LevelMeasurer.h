#pragma once

#include "engine/LevelMeasurerParameters.h"
#include "engine/LevelMeasurerScale.h"
#include "engine/RelaxedAtomic.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>

class LevelMeasurer;

/** How a view follows a measurer. Every call arrives on the message thread. */
class LevelMeasurerListener
{
public:
    virtual ~LevelMeasurerListener() = default;

    /** The reading, the held peak or the over state of the measurer changed. */
    virtual void levelMeasurerChanged (LevelMeasurer* measurer) = 0;

    /** The measurer is being destroyed; do not touch it afterwards. */
    virtual void levelMeasurerDeleted (LevelMeasurer*) {}

    /** The running or transport-lock state of a loudness measurement changed. */
    virtual void measuringStateChanged (LevelMeasurer*) {}
};

/** The measuring state of one meter (one bar or needle, one read-out, one overload lamp).

    The audio thread feeds blocks through process(); the measurer integrates them with the
    ballistics of its meter type (attack by integration time, fall-back by a 24 dB law and the
    scale's decay rule) and keeps the reading, the peak of the last block, a held peak and an over
    state. The group tick ages the held peak and the over state through requests (below).

    Threads: process runs on the audio thread (the metering worker in batch metering); everything
    else on the message thread. The values both sides touch (reading, peaks, over state, time
    stamps, coefficients, parameter block) are atomics, each replaced as a whole: no lock is taken.
    A new scale or sample rate is installed only while the audio thread cannot reach the measurer
    (before it joins a group, or through the group's swap).

    One writer: the reading, the held peak, the over count and the over state are written by the
    thread that feeds the measurer. Other threads change them through requests (reset,
    restartHeldPeak, clearOvers, clearOverState, resetOvers and the tick's expiries), which the
    feeding thread carries out at the start of its next block (takeRequests). A request made on the
    feeding thread itself, or while no thread feeds the measurer (none has yet, feedingStopped was
    called, or the last block is feederIdleAfterMs old), takes effect at once on the calling thread,
    so a stopped device or a finished batch run never leaves a stale reading. */
class LevelMeasurer
{
public:
    /** Kind codes: what the measurer measures. */
    enum Kind : int32_t
    {
        evenChannel = 0, ///< one channel of even index (a left channel)
        oddChannel = 1,  ///< one channel of odd index (a right channel)
        monoSum = 2,     ///< "L + R", and the loudness measurer
        mid = 3,
        side = 4,
        phase = 5,
    };

    /** Over states. */
    enum OverState : int32_t
    {
        noOver = 0,
        overHeld = 1, ///< the last over has ended; its indication is held
        overNow = 2,  ///< the last processed block was over
    };

    /** nameText is split into lines; the name is the last line ("Side\nS" is named "S"), the long
        name the first ("Side"). */
    LevelMeasurer (const juce::String& nameText, int kind);

    /** Tells every listener levelMeasurerDeleted, last registered first. */
    virtual ~LevelMeasurer();

    LevelMeasurer (const LevelMeasurer&) = delete;
    LevelMeasurer& operator= (const LevelMeasurer&) = delete;

    /** Peak of the last processed block. */
    virtual float getPeakLevel() const;
    virtual juce::String getName() const;

    /** The first line of the name text (the whole name when it has one line). */
    juce::String getLongName() const { return longName; }

    /** A request: clears the reading, held peak, over count, over state and the full-scale run.
        Leaves the block peak, the time stamps, the notified copies and the coefficients alone. */
    virtual void reset();

    /** Group tick: no block has arrived for the stale limit (the device stopped, or a host stopped
        calling the plug-in, as hosts do while their transport is stopped). Called again every
        stale limit while none arrives. By default a reset: a reading without audio falls to
        nothing. */
    virtual void audioHasStopped() { reset(); }

    /** Message thread, while the audio thread cannot reach this measurer. Takes the new scale
        and deletes the previous one; a null scale is ignored. */
    virtual void setScale (std::unique_ptr<LevelMeasurerScale> newScale);

    virtual void transportStarted (int /*source: 0 host playback, 1 host recording*/) {}
    virtual void transportStopped (int) {}
    virtual void finishMeasurement() {}
    virtual bool isMeasuring() const { return true; }
    virtual void setMeasuring (bool) {}

    /** Audio thread. Integrates numSamples samples of the buffer's channels from startSample on;
        msCounter is the block's millisecond time. Never allocates or locks; any block length. */
    virtual void process (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                          juce::uint32 msCounter) = 0;

    /** The feeding thread, right after process for the last block of a stream (the end of a file
        in batch metering; the live input never ends). Measures the samples that a delayed path
        still holds, the true-peak interpolation filter's last few, as if silence followed them,
        and publishes them as the end of that block: its peak, the held peak and the over state can
        only rise, and an over in that block stays one over. Adds nothing to any loudness or other
        integration. The delayed paths then start afresh. Default: nothing (no delayed path).
        Never allocates or locks. */
    virtual void finishStream (juce::uint32 /*msCounter*/) {}

    /** Message thread, while the audio thread cannot reach this measurer. Re-initialises the
        measurer's engines for its sample rate (allocation happens here or in the constructor). */
    virtual void prepare() = 0;

    /** The current reading as float. Only reads. */
    virtual float getLevel() const;

    /** A request ("reset the peak"): the held peak restarts from the current reading. The group
        tick makes it when the hold time has run out, the lamps and the context menu on a reset. */
    virtual void restartHeldPeak();

    /** A request ("clear the overs"): the over count and the over state go to 0. */
    void clearOvers();

    /** A request: the over state goes to 0 and the over count stays (the end of a batch run). */
    void clearOverState();

    /** A lamp's reset of its measurer: restartHeldPeak, then clearOvers. */
    void resetOvers();

    /** Group tick, on the ticking thread (the message thread, or the batch worker): housekeeping a
        measurer keeps off the audio thread, such as topping up storage the audio thread takes
        from. Nothing by default. */
    virtual void tickedByGroup() {}

    /** Group tick: restartHeldPeak, and the held peak is stamped with nowMs when it restarts. */
    void expireHeldPeak (juce::uint32 nowMs);

    /** Group tick: a held over indication ends, unless a newer over (a later overMs than the
        observed one) or an over now has replaced it by the time the request is carried out. */
    void expireHeldOver (juce::uint32 observedOverMs);

    /** The feeding thread, at the start of every block before process (the group does this):
        carries out the pending requests and notes this thread and clockMs (the millisecond
        counter) as the feeder's. Never allocates or locks. */
    void takeRequests (juce::uint32 clockMs) noexcept;

    /** No thread feeds this measurer until its next block (the processor is being prepared or
        has released its resources): requests take effect at once from now on. */
    void feedingStopped() noexcept { feederThread.store (nullptr, std::memory_order_release); }

    /** A feeder that delivered no block for this long counts as stopped (a little less than the
        group tick's stale limit, so a measurer the tick finds stale is always idle). */
    static constexpr juce::uint32 feederIdleAfterMs = 500;

    /** Message thread. Applies the block and derives the coefficients for the sample rate,
        running the 1 kHz self-calibration when asked (which allocates, and processes up to
        integrationTime × 2,400 samples in chunks). Safe before any sample rate is known. Throws
        std::bad_alloc when the calibration cannot allocate; the new block and the attack and
        fall-back coefficients are kept, the gains keep their previous values. */
    void setParameters (const LevelMeasurerParameters& newParameters);

    /** Any thread. The last block applied. */
    LevelMeasurerParameters getParameters() const noexcept { return parameters.load(); }

    /** Message thread. Null is ignored, a listener is registered once; removal is safe while a
        notification loop runs (the removed listener is not called again). */
    void addListener (LevelMeasurerListener* listener);
    void removeListener (LevelMeasurerListener* listener);

    /** Message thread. Calls levelMeasurerChanged on every listener, last registered first. */
    void notifyListenersChanged();
    void callListeners (const std::function<void (LevelMeasurerListener&)>& call);

    LevelMeasurerScale& getScale() const noexcept { return *scale; }
    int32_t getKind() const noexcept { return kind; }

    double getSampleRate() const noexcept { return sampleRate; }
    /** Message thread, while the audio thread cannot reach this measurer (the group sets it). */
    void setSampleRate (double newRate) noexcept { sampleRate = newRate; }

    double getFallbackCoefficient() const noexcept { return fallbackCoefficient; }
    double getAttackCoefficient() const noexcept { return attackCoefficient; }
    double getCalibrationGain() const noexcept { return calibrationGain; }
    double getSecondFallbackCoefficient() const noexcept { return secondFallbackCoefficient; }
    float getMonoGain() const noexcept { return monoGain; }

    // State shared between the audio thread (process) and the message thread (tick, views). Other
    // threads than the feeding one change the reading, held peak and over fields only by request.
    RelaxedAtomic<double> level{0.0};    ///< linear reading, stored in single precision
    RelaxedAtomic<double> peak{0.0};     ///< peak of the last block (phase: lowest correlation)
    RelaxedAtomic<double> heldPeak{0.0}; ///< held peak (phase: lowest correlation)
    RelaxedAtomic<int32_t> overCount{0}; ///< overs counted by the loudness measurer
    RelaxedAtomic<int32_t> overState{noOver};
    RelaxedAtomic<juce::uint32> heldPeakMs{0};   ///< time heldPeak was last set
    RelaxedAtomic<juce::uint32> overMs{0};       ///< time of the last over (phase: alarm raised)
    RelaxedAtomic<int32_t> clipRunLength{0};     ///< consecutive full-scale samples so far
    RelaxedAtomic<juce::uint32> lastUpdateMs{0}; ///< time of the last block, set before process

    /** Feeding thread only, set before process: the thread that feeds this block is not a real-time
        one (a batch worker, a host's offline render), so a measurer whose readers can hold its
        meter may wait for them rather than park audio in a reserve that could overflow. */
    bool feederMayWait = false;

    // Colours of this meter's channel (ARGB; alpha 0 means "the scale's colour"). Message thread.
    juce::uint32 barColour = 0, peakColour = 0, midColour = 0, needleColour = 0;

    // What the views were last told (group tick, message thread).
    float notifiedLevel = 0.0f;
    float notifiedHeldPeak = 0.0f;
    int32_t notifiedOverState = 0;

protected:
    /** Audio thread, in process: the parameters and coefficients for one block, read once. */
    struct BlockSettings
    {
        LevelMeasurerParameters parameters;
        double attackCoefficient;
        double fallbackCoefficient;
        double secondFallbackCoefficient;
        double calibrationGain;
        double monoGain;
    };

    BlockSettings readBlockSettings() const noexcept;

    /** One sample of the shared ballistics: rise towards v by the attack fraction (raising the
        block maximum), else fall by the scale's law, to exactly 0 below 0.00001. */
    static void ballisticStep (double v, double& reading, double& blockMaximum, const BlockSettings& settings,
                               const LevelMeasurerScale& scale) noexcept
    {
        if (v > reading)
        {
            reading += (v - reading) * settings.attackCoefficient;
            if (reading > blockMaximum)
                blockMaximum = reading;
        }
        else if (reading > silenceThreshold)
        {
            reading = scale.applyFallback (settings.parameters, reading, settings.fallbackCoefficient);
        }
        else
        {
            reading = 0.0;
        }
    }

    /** Audio thread: one block of a peak-reading measurer. beginBlock reads the settings and the
        scale once and carries the reading over from the last block; the process loop runs the
        ballistics on reading and maximum; endBlock publishes the result. */
    struct Block
    {
        BlockSettings settings;
        const LevelMeasurerScale& scale;
        double reading; ///< carried from block to block
        double maximum; ///< the highest reading within this block, from the carried one on

        /** One sample of the ballistics on a rectified level, times the calibration gain. */
        void step (double v) noexcept
        {
            ballisticStep (v * settings.calibrationGain, reading, maximum, settings, scale);
        }

        /** A second reading under the same settings and scale, carried over from startReading. */
        Block withReading (double startReading) const noexcept { return {settings, scale, startReading, startReading}; }
    };

    /** A block of a measurer of a channel pair: the two channels from the block's first sample
        (indexes outside the buffer moved to the nearest channel; null when the buffer has no
        channel) and the mono gain in single precision. */
    struct PairBlock : Block
    {
        const float* inputA;
        const float* inputB;
        float monoGain;

        bool isEmpty() const noexcept { return inputA == nullptr; }
    };

    /** Audio thread, at the start of a block. */
    Block beginBlock() const noexcept;
    PairBlock beginPairBlock (const juce::AudioBuffer<float>& buffer, int channelA, int channelB,
                              int startSample) const noexcept;

    /** Audio thread, in place of a block that has no channel to read: no reading, no block peak. */
    void endEmptyBlock() noexcept;

    /** Audio thread, at the end of a block: publishes the reading (in single precision) and the
        block's peak, raises the held peak to it (stamping it) and sets the over state (overNow
        when over, else overNow becomes overHeld). */
    void endBlock (double reading, double blockPeak, bool isOver, juce::uint32 msCounter) noexcept;

    /** Audio thread, in finishStream: publishes what the delayed path released as the end of the
        block just processed, through endBlock with the block's peak raised to peakOfTail and
        the block kept over when it already was. */
    void endStreamTail (double reading, double peakOfTail, bool isTailOver, juce::uint32 msCounter) noexcept
    {
        endBlock (reading, std::max (peak.get(), peakOfTail), isTailOver || overState.get() == overNow, msCounter);
    }

    /** Over by the scale: a clip with clip detection on, or the block's peak at or above the
        scale's over threshold. */
    static bool isOverOnScale (bool hasClip, double blockPeak, const Block& block) noexcept
    {
        return (hasClip && block.settings.parameters.clipDetection) ||
               blockPeak >= static_cast<double> (block.scale.getOverThreshold (block.settings.parameters));
    }

    static constexpr double silenceThreshold = 0.00001;

    /** Longest stretch the true-peak path measures in one go (its buffer and detector size). */
    static constexpr int maxTruePeakBlock = 48000;

private:
    /** The requests, one bit each; carried out in this order. */
    enum Request : juce::uint32
    {
        resetRequest = 1u << 0,
        heldPeakRestartRequest = 1u << 1,
        heldPeakStampRequest = 1u << 2,
        overCountClearRequest = 1u << 3,
        overStateClearRequest = 1u << 4,
        heldOverExpiryRequest = 1u << 5,
    };

    void request (juce::uint32 requests) noexcept;
    void carryOut (juce::uint32 requests) noexcept;
    bool isFedByAnotherThread() const noexcept;

    double runCalibration (const LevelMeasurerParameters& p) const;

    std::atomic<juce::uint32> pendingRequests{0};
    RelaxedAtomic<juce::uint32> requestedHeldPeakMs{0}; ///< the stamp of heldPeakStampRequest
    RelaxedAtomic<juce::uint32> expiringOverMs{0};      ///< the over heldOverExpiryRequest ends
    std::atomic<juce::Thread::ThreadID> feederThread{nullptr};
    RelaxedAtomic<juce::uint32> feederClockMs{0}; ///< millisecond counter at the feeder's last block

    SharedLevelMeasurerParameters parameters;
    std::unique_ptr<LevelMeasurerScale> scale;
    double sampleRate = 0.0;
    RelaxedAtomic<double> fallbackCoefficient{0.0};
    RelaxedAtomic<double> attackCoefficient{1.0};
    RelaxedAtomic<double> calibrationGain{1.0};
    RelaxedAtomic<double> secondFallbackCoefficient{0.0};
    RelaxedAtomic<float> monoGain{0.5f};
    juce::String name, longName;
    juce::ListenerList<LevelMeasurerListener> listeners;
    const int32_t kind;
};
