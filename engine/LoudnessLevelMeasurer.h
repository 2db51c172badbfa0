#pragma once

#include "engine/ClassicLoudnessEngines.h"
#include "engine/LevelMeasurer.h"
#include "engine/SpeechGatedLoudnessPath.h"

#include <atomic>
#include <cstdint>
#include <vector>

class MeterSettings;

/** The measurer of the loudness meter types (EBU R 128, ATSC A/85, ITU-R BS.1770, ARIB TR-B32,
    FreeTV OP-59). One instance covers every meter channel of the channel routing and drives four
    engines on the routed channels:
    - a programme meter (400 ms window, 100 ms hop): momentary, maximum momentary and integrated
      loudness (gates -70 LUFS and -10 LU, ITU-R BS.1770-4 section 2.8);
    - a range meter (3 s window, 100 ms hop): short-term, maximum short-term loudness and the
      loudness range (gates -70 LUFS and -20 LU, bins of 0.001 LU, EBU Tech 3342);
    - the speech-gated meter (dialogue-gated integrated loudness and range, speech share), fed
      only while speech gating is on;
    - an oversampling true-peak detector over all channels (ITU-R BS.1770-4 Annex 2).

    The base's level follows the momentary or the short-term loudness (LUFS, not linear), heldPeak
    its highest value since the last peak-hold refresh, and the over state the block's highest true
    peak against the scale's over threshold. The eight loudness values are computed on demand by
    getLoudnessValue from the engines' accumulated state.

    Integrated loudness, loudness range and the maxima are taken from full windows only (400 ms
    gating blocks, 3 s range windows, on a 100 ms grid from the start of the measurement); the
    momentary and short-term loudness count the part of their window not yet received as silence.

    No value: every loudness value, the level and the held peak read noValue (the classic meters'
    floor, tnvMetering::noLoudnessValue) whenever there is none: before the first measurement or
    full window, while a reset or restart is pending, after a failure, when no block passes the
    gates and when the dialogue range is open at one end. hasValue tells it apart, and the invalid
    flag of getLoudnessValue says the same. A value at or below -100 that has a value is under range.

    Routing: prepare() takes the meter channels' input channels and the channel weight codes from
    the settings and keeps its own copy, so a later change of the settings reaches the audio thread
    only with a new measurer installed through the group's locked swap.

    Threads: process and (through the process core) the transport calls run on the audio thread;
    reset requests, setMeasuring, setLockedToHostTransport, the value readers and restartHeldPeak on
    the message thread (the readers on any non-audio thread). prepare runs while the audio thread
    cannot reach the measurer. No lock is taken: resetPending, the restart counts and
    configurationFailed are acquire/release atomics, every other shared field a relaxed atomic,
    the classic meters are safe to read while fed, and the speech-gated path hands its meter over
    without waiting on the audio side. */
class LoudnessLevelMeasurer : public LevelMeasurer
{
public:
    /** Indexes of the loudness values. */
    enum ValueIndex : int
    {
        momentary = 0,
        shortTerm = 1,
        integrated = 2,
        maxMomentary = 3,
        maxShortTerm = 4,
        loudnessRange = 5,
        dialogueIntegrated = 6,
        dialogueRange = 7,
        numValues = 8,
    };

    /** The largest piece in which the engines take a block; longer blocks are metered in pieces. */
    static constexpr int maxBlockSize = 8192;

    /** The one marker of "no loudness value" in the values, the level and the held peak. */
    static float noValue() noexcept { return tnvMetering::noLoudnessValue; }

    /** Whether a loudness value, level or held peak read from this measurer is a value. */
    static bool hasValue (double loudness) noexcept
    {
        return loudness > static_cast<double> (tnvMetering::noLoudnessValue);
    }

    /** "No value yet" of the true-peak fields (getPeakLevel, getMaxTruePeakDb). */
    static constexpr float noTruePeakYet = -120.0f;

    /** A loudness at or below this is under range; the lowest maximum true peak in dBTP. */
    static constexpr float underRangeLimit = -100.0f;

    /** Message thread. nameText names the base (kind 2). numChannels meter channels (1 .. 64);
        settings (not owned, may be null: every channel then reads silence) must outlive the
        measurer. maxDurationSeconds is the longest programme the integrating meters store.
        Allocates the silence buffers; prepare() must run before the first block. */
    LoudnessLevelMeasurer (const juce::String& nameText, int numChannels, bool speechGatingEnabled,
                           const MeterSettings* settings, double maxDurationSeconds);
    ~LoudnessLevelMeasurer() override;

    /** The block's highest linear true peak over all channels (noTruePeakYet before the first block). */
    float getPeakLevel() const override;

    /** "True-Peak". */
    juce::String getName() const override;

    /** A request the audio thread carries out before its next block; a second request before
        that block performs the reset at once on the calling thread. */
    void reset() override;

    /** Group tick, when no block has come for the stale limit. The read-outs keep what was measured
        (a host stops calling the plug-in while its transport stands, and the user reads the
        programme's loudness then), and the first block after the gap starts a new measurement, as
        a reset does. An over lamp goes out; the over count stays. Called again while no block
        comes, it changes nothing more. */
    void audioHasStopped() override;

    /** Audio thread (the process core), source 0 playback or 1 recording. Only while locked to
        the host's transport: a start runs the measurement (after a reset when it was paused) and
        restarts the held values; a stop pauses it. Listeners are told only on the message thread. */
    void transportStarted (int source) override;
    void transportStopped (int source) override;

    /** The programme has ended: the speech-gated meter measures what it still holds back and then
        takes no input until the next restart. On the thread that feeds the measurer (the file
        metering's worker) or while nothing feeds it. A failure of the speech-gated meter leaves the
        measurer failed; nothing is thrown. */
    void finishMeasurement() override;

    /** Any thread. The running state of the measurement (the programme meter's). */
    bool isMeasuring() const override;

    /** Any thread. Runs or pauses both integrating meters; resets nothing, tells nobody. */
    void setMeasuring (bool shouldRun) override;

    /** Audio thread. Meters numSamples samples of every routed channel from startSample on (any
        length: longer blocks than maxBlockSize go through in pieces; a meter channel without an
        input channel in the buffer reads silence). Does nothing after a failed configuration.
        Never allocates in the classic path. An error of the speech-gated meter latches the failed
        state and is thrown on to the process core. */
    void process (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                  juce::uint32 msCounter) override;

    /** Audio thread, right after process for the last block of a stream. The true-peak detector's
        held samples end that block: the block's true peak, the maximum true peak while the
        measurement runs and the over state may rise (one over at most for the block, as ever).
        The loudness meters are not fed: every loudness value stays as it was. */
    void finishStream (juce::uint32 msCounter) override;

    /** While the audio thread cannot reach the measurer. Configures every engine for the base's
        sample rate and takes the routing and channel weights from the settings. Never throws: a
        refused parameter or an allocation failure leaves the measurer failed (every value reads
        "no value", process does nothing) with the reason in getConfigurationError(). */
    void prepare() override;

    /** Message thread (group tick, when the held peak's hold time has run out, and the resets).
        A request: the held peak takes the level (LevelMeasurer::restartHeldPeak), and the held
        momentary and short-term maxima restart from the current loudness with the next block. */
    void restartHeldPeak() override;

    /** Group tick (message thread, or the batch worker): keeps the speech-gated meter's history
        reserve topped up, so that the audio thread never allocates for it. */
    void tickedByGroup() override;

    //==============================================================================
    /** Any thread (the speech-gated values: any but the audio thread). The loudness value of
        index (ValueIndex) with its flags: invalid when it has no value (it then reads noValue),
        underRange when at or below -100 (so also without a value). No value: while a reset or,
        with speech gating on, a restart is pending, after a failed configuration, for an index
        outside 0..7, before the first full window of a maximum, integrated loudness or range,
        when no block passes the gates, and for a dialogue range open at one end. */
    float getLoudnessValue (int index, bool* underRange, bool* invalid);

    /** Any thread. True when speech gating is on and the current dialogue measurement has left
        out audio: the speech-gated meter's backlog overflowed while a reader held the meter (see
        SpeechGatedLoudnessPath). The dialogue values then describe only part of the programme;
        the read-outs and the batch summary say so. Cleared by the measurement's next restart. */
    bool isDialogueMeasurementIncomplete() const noexcept
    {
        return speechGatingEnabled && speechGatedPath.isMeasurementIncomplete();
    }

    /** Any thread. The long and short names of a value; empty outside 0..7. */
    static juce::String getLoudnessValueName (int index);
    static juce::String getLoudnessValueShortName (int index);

    /** Any non-audio thread. The speech share as whole percent (halves to even) and "%":
        "0%" while speech gating is off or the share cannot be computed. */
    juce::String getSpeechPercentageText();

    /** A share in percent as whole percent and "%": nearest integer, halves to even (12.5 gives
        "12%", 13.5 gives "14%"); "0%" for a value that is not finite. */
    static juce::String formatSpeechPercentage (float percent);

    /** Any thread. While locked, the host's transport starts and pauses the measurement. Tells the
        listeners (measuringStateChanged) only when called on the message thread. */
    void setLockedToHostTransport (bool locked);
    bool isLockedToHostTransport() const noexcept { return lockedToHostTransport.get(); }

    /** Message thread. The value that becomes the base's level: 0 momentary, any other index
        short-term (the level is read on the audio thread, where only these two are cheap). */
    void setDisplayValueIndex (int index) noexcept { displayValueIndex = index == momentary ? momentary : shortTerm; }
    int getDisplayValueIndex() const noexcept { return displayValueIndex.get(); }

    /** Any thread. Highest true peak in dBTP while the measurement ran (never below -100;
        noTruePeakYet before any, and from resetOverloads until the audio thread carried it out). */
    float getMaxTruePeakDb() const noexcept
    {
        return truePeakResetPending.load (std::memory_order_acquire) ? noTruePeakYet : maxTruePeakDb.get();
    }

    /** Message thread (the clipping lamp's click). resetOvers (the held peak returns to the level,
        the held maxima restart, the over count and state clear), and asks the audio thread to
        restart the true-peak maximum before its next block; until then getMaxTruePeakDb reads
        noTruePeakYet. The loudness values are not touched. */
    void resetOverloads();

    /** The settings this measurer was built with (not owned; may be null). Message thread, or a
        thread holding the message-thread lock: the settings have no lock of their own. */
    const MeterSettings* getSettings() const noexcept { return settings; }

    bool isSpeechGatingEnabled() const noexcept { return speechGatingEnabled; }
    int getNumChannels() const noexcept { return numChannels; }
    double getMaxDurationSeconds() const noexcept { return maxDurationSeconds; }

    /** Any thread. True after a failed configuration or a failed call into the speech-gated meter. */
    bool hasConfigurationFailed() const noexcept { return configurationFailed.load (std::memory_order_acquire); }

    /** Message thread. Why the last configuration failed; empty when it did not. */
    juce::String getConfigurationError() const { return configurationError; }

    /** Message thread. The routing and weight codes taken by the last prepare (-1: no input). */
    const std::vector<int>& getRoutedInputChannels() const noexcept { return routedInputChannels; }
    const std::vector<int>& getChannelTypes() const noexcept { return channelTypes; }

    /** The engines, for read-outs (message thread). */
    const tnvMetering::CProgrammeLoudnessMeter& getProgrammeMeter() const noexcept { return programmeMeter; }
    const tnvMetering::CHistogramBasedLoudnessRangeMeter& getRangeMeter() const noexcept { return rangeMeter; }
    const CTruePeakDetector& getTruePeakDetector() const noexcept { return truePeakDetector; }
    const SpeechGatedLoudnessPath& getSpeechGatedPath() const noexcept { return speechGatedPath; }
    SpeechGatedLoudnessPath& getSpeechGatedPath() noexcept { return speechGatedPath; }

private:
    void configure();
    void failConfiguration (const juce::String& reason) noexcept;
    void performReset() noexcept;
    void restartHeldValues() noexcept;
    void trackHeldMaxima() noexcept;
    void notifyMeasuringStateChanged();
    bool readsNoValue() const noexcept;
    float readClassicValue (int index) noexcept;
    void processPiece (const juce::AudioBuffer<float>& buffer, int startSample, int n, float& blockTruePeak);

    const int numChannels;
    const juce::AudioBuffer<float> silence;
    std::vector<const float*> channelPointers;
    const double maxDurationSeconds;
    tnvMetering::CProgrammeLoudnessMeter programmeMeter;
    tnvMetering::CHistogramBasedLoudnessRangeMeter rangeMeter;
    SpeechGatedLoudnessPath speechGatedPath;
    RelaxedAtomic<int> displayValueIndex{shortTerm};
    int lastDisplayValueIndex = shortTerm; ///< audio thread only
    CTruePeakDetector truePeakDetector;
    RelaxedAtomic<float> lastTruePeak{noTruePeakYet};
    RelaxedAtomic<float> maxTruePeakDb{noTruePeakYet};
    RelaxedAtomic<float> heldShortTermMax{tnvMetering::noLoudnessValue};
    RelaxedAtomic<float> heldMomentaryMax{tnvMetering::noLoudnessValue};
    RelaxedAtomic<bool> lockedToHostTransport;
    const bool speechGatingEnabled;
    const MeterSettings* const settings;
    std::atomic<bool> resetPending{false};
    // Restarts of the speech-gated measurement: requests count up (any thread); the feeding
    // thread hands each to the path once and notes the count the path has carried out. A restart
    // is pending while the two counts differ.
    std::atomic<std::uint32_t> restartRequests{0};
    std::uint32_t restartRequestsGiven = 0; ///< the feeding thread's
    std::atomic<std::uint32_t> restartRequestsDone{0};
    std::atomic<bool> configurationFailed{false};
    std::atomic<bool> heldMaximaRestartPending{false}; ///< set by restartHeldPeak, consumed by process
    std::atomic<bool> truePeakResetPending{false};     ///< set by resetOverloads, consumed by process
    std::atomic<bool> restartAfterGap{false};          ///< set by audioHasStopped, consumed by process
    std::atomic<bool> enginesClearing{false};          ///< a performed reset the engines take with their next block
    RelaxedAtomic<bool> configured{false};             ///< a prepare has succeeded: the engines may be fed

    // Taken from the settings by prepare (message thread), read by process (audio thread).
    std::vector<int> routedInputChannels;
    std::vector<int> channelTypes;
    juce::String configurationError;
};
