#pragma once

#include "framework/algorithm/AlgorithmBase.h"
#include "framework/algorithm/Parameter.h"
#include "framework/algorithm/Range.h"
#include "framework/containers/MultiChannelLayout.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

/** The value of a float auxiliary output of an algorithm, or fallback when the algorithm cannot
    compute it now or hands back something other than a float. The reasons of a refusal are
    dropped. Same thread rules as the algorithm. */
float getFloatAuxOutputOr (tenvar::AlgorithmBase& algorithm, const tenvar::Parameter<float>& key, float fallback);

/** The width of a loudness range: |end - start| when both ends exist, else the largest float
    (a range still open at one end). Any thread. */
float loudnessRangeWidth (const tenvar::Range<float>& range) noexcept;

/** The dialogue-gated share of a loudness measurement: a speech-gated loudness meter (speech
    classified on the speech channels gates an integrated and a range meter) fed with the routed
    channels of the loudness measurer, with the re-timing and pre-roll a restart needs.

    The speech-gated meter itself is not safe to read while it is fed, and reading it allocates, so
    the meter has one owner at a time. The audio thread and the readers only try to take it and
    never wait: a reader that finds the audio thread inside the meter answers the value it computed
    last, and a block that arrives while a reader holds the meter waits in the backlog, a
    single-producer single-consumer ring that prepare sizes by time (reserveSeconds of audio plus
    one largest block). The audio thread is its only producer; its consumer is whoever holds the
    meter: a reader feeds what waits before it reads and again before it lets go, and the audio
    thread feeds what is left ahead of its own block. So a reader that is preempted while it holds
    the meter costs nothing unless it holds it longer than the reserve; what does not fit then is
    dropped and counted, and the measurement reports itself incomplete until its next restart.
    A real-time audio thread catches up on a backlog a few blocks' worth per block rather than all
    at once. A restart that arrives while a reader holds the meter marks where the new measurement
    begins; a later one moves the mark (the latest restart holds), and whoever takes the meter next
    carries it out. Preparation and finishing (not audio-thread work) wait for a reader to let go.

    The audio thread never allocates here: the meter's history entries come from its reserve,
    which prepare fills for historyReserveSeconds of measurement and topUpHistoryReserve (the
    measurer group's tick) keeps that far ahead; a restart re-times the meter through its typed
    setters.

    Threads: prepare while the audio thread does not feed the path; process on the audio thread;
    finish on the thread that feeds the path (the file-metering worker) or while nothing feeds
    it; the value readers on any thread except the audio thread. The ring's write position and the
    restart mark are written by the audio thread only (release) and read by the holder (acquire);
    its read position is written by the holder only (release) and read by the audio thread
    (acquire); the owner hand-over (acquire/release) carries everything else from one holder to the
    next. */
class SpeechGatedLoudnessPath
{
public:
    /** Allocates the pre-roll silence for numChannels × maxBlockSize samples; prepare sizes the
        backlog. */
    SpeechGatedLoudnessPath (int numChannels, int maxBlockSize);
    ~SpeechGatedLoudnessPath();

    SpeechGatedLoudnessPath (const SpeechGatedLoudnessPath&) = delete;
    SpeechGatedLoudnessPath& operator= (const SpeechGatedLoudnessPath&) = delete;

    /** True when this build has the speech-gated meter. */
    static bool isSupported() noexcept;

    /** The layout handed to the speech-gated meter and the channels that are searched for speech,
        from the channel weight codes (0 normal, 1 surround, 2 LFE). With fewer codes than channels
        every channel is a speech channel at 0°, with empty name and label. Otherwise channel c is
        labelled "Channel c" and named "#c"; a surround channel sits at -90° and a low-frequency
        effects channel has no position, neither is searched for speech; any other code is a
        speech channel at 0°. */
    static tenvar::SurroundChannelLayout makeSpeechChannelLayout (int numChannels,
                                                                  const std::vector<std::int8_t>& weightCodes,
                                                                  std::vector<bool>& speechChannelMask);

    /** The audio a backlog of a path that is fed holds (beyond one largest block): far longer
        than a reader that is preempted on a loaded machine holds the meter. */
    static constexpr double defaultReserveSeconds = 1.0;

    /** Not on the audio thread, while the audio thread does not feed the path. Builds the layout
        and mask, unprepares the meter and prepares it again for the rate (with a reset), fills
        the history reserve for historySeconds of measurement, the lead topUpHistoryReserve keeps
        from then on (none when reserveSeconds is 0: a path that is never fed), and sizes the
        backlog for reserveSeconds of audio at the rate plus one block of maxBlockSize
        (never less than two blocks: a path that is not fed passes 0). Throws the meter's
        exceptions (tenvar::AlgorithmExceptions::Error) and std::bad_alloc. */
    void prepare (double sampleRateHz, const std::vector<std::int8_t>& weightCodes,
                  double reserveSeconds = defaultReserveSeconds, double historySeconds = historyReserveSeconds);

    /** Audio thread. Feeds n (1 .. maxBlockSize) samples of every channel. restart: a new
        measurement begins with this block (pass it once per request): the meter is reset,
        re-timed to start at 0 and fed the pre-roll silence its classifier's latency needs, and
        whatever waits in the backlog is dropped. Returns true when the meter was reached (every
        restart given so far is carried out), false when a reader held it (the samples wait in the
        backlog, a restart waits at its mark; a later restart moves the mark). A block the meter
        refuses (after finish, until the next restart) is skipped. Throws what the meter throws;
        the meter is released in any case.
        mayWait: the caller is not a real-time thread (a batch worker, a host's offline render);
        when the backlog has no room for the block it waits until the reader lets go instead of
        dropping audio, and it feeds the whole backlog at once. A real-time caller passes false,
        never waits and feeds at most catchUpBlocksPerBlock × n samples of backlog per call. */
    bool process (const float* const* channels, int n, bool restart, bool mayWait = false);

    /** Not on the audio thread. Feeds what waits in the backlog (carrying out a restart that waits
        at its mark) and flushes the meter's held-back samples; the meter then refuses input until
        the next restart. With restart set (a restart requested after the last block, not given to
        process) there is nothing of the new measurement to finish: what waits is dropped and the
        restart stays with the caller, for the next block. Returns true when it carried out a
        restart that waited. Throws what the meter throws. */
    bool finish (bool restart);

    /** Seconds of measurement the history reserve holds ready beyond what is in use: far longer
        than the message thread can stall between two ticks. */
    static constexpr double historyReserveSeconds = 600.0;

    /** A real-time caller's catch-up on a backlog: at most this many of its own blocks' worth per
        block, so the backlog drains at three times real time while no block costs much more. */
    static constexpr int catchUpBlocksPerBlock = 4;

    /** Not on the audio thread (the measurer group's tick): tops the meter's history reserve up
        to the lead prepare set (historyReserveSeconds of measurement unless told otherwise). Allocates only when it has
       fallen below that; swallows std::bad_alloc (the next tick tries again). Nothing before the first preparation. */
    void topUpHistoryReserve() noexcept;

    /** Any thread. Bytes the history reserve has allocated so far. */
    std::size_t getHistoryReserveBytes() const noexcept;

    /** Any thread. History slots the audio thread found missing in the reserve and allocated
        itself (in chunks): 0 while the tick keeps up. */
    std::int64_t getHistoryChunksAllocatedWhileMeasuring() const noexcept;

    /** True while the speech-gated meter is prepared (a failed preparation leaves it unprepared). */
    bool isPrepared() const noexcept;

    /** Readers, any thread but the audio thread. The dialogue-gated integrated loudness (LUFS) or
        fallback; the dialogue loudness range: |end - start| when both exist, the largest float when
        either is missing, noValue when it cannot be computed; the speech share in percent or
        fallback. A reader that finds the meter busy gets the value computed last; one that takes
        it first feeds the meter what waits in the backlog (up to a restart that waits there). */
    float getIntegratedLoudness (float fallback);
    float getLoudnessRange (float noValue);
    float getSpeechContentPercent (float fallback);

    /** Message thread, read-outs of the last preparation. */
    const tenvar::SurroundChannelLayout& getSpeechChannelLayout() const noexcept { return speechChannelLayout; }
    const std::vector<bool>& getSpeechChannelMask() const noexcept { return speechChannelMask; }

    /** Any thread. Samples dropped because the backlog was full (per channel), since construction. */
    std::int64_t getNumDroppedSamples() const noexcept { return droppedSamples.load (std::memory_order_relaxed); }

    /** Any thread. Samples of the current measurement (since its restart, or since the last
        preparation) dropped because the backlog was full; the dialogue values then leave out
        audio. */
    std::int64_t getNumDroppedSamplesOfMeasurement() const noexcept
    {
        return droppedOfMeasurement.load (std::memory_order_relaxed);
    }
    bool isMeasurementIncomplete() const noexcept { return getNumDroppedSamplesOfMeasurement() > 0; }

    /** Any thread. True when n more samples per channel fit in the backlog beside what waits there. */
    bool hasBacklogRoomFor (int n) const noexcept;

    /** Per channel, the samples the backlog holds (0 before the first preparation). */
    int getBacklogCapacity() const noexcept { return backlogCapacity; }

    /** True after a reader failed to feed the meter what waited in the backlog (the meter threw):
        the measurement has lost audio and cannot go on; set until the next preparation. */
    bool hasFailed() const noexcept { return feedFailed.load (std::memory_order_acquire); }

    /** Not while the path is used. Runs hook on the reader's thread each time a reader has taken
        the meter, before it feeds the backlog: a test holds the meter there for as long as it
        likes. Null (the default) runs nothing. */
    void setReaderHoldHook (std::function<void()> hook) { readerHoldHook = std::move (hook); }

private:
    struct Meter;

    enum Owner : int
    {
        nobody = 0,
        audioThread = 1,
        reader = 2,
        preparer = 3,
    };

    /** Lets go of the meter when the holder's scope ends, also when the meter throws. */
    struct Holding
    {
        SpeechGatedLoudnessPath& path;
        ~Holding() { path.release(); }
    };

    /** "No restart waits in the backlog." */
    static constexpr std::int64_t noRestartMark = -1;

    bool tryTake (Owner who) noexcept;
    void takeWaiting (Owner who) noexcept;
    void release() noexcept;
    void appendToBacklog (const float* const* channels, int n, bool restart) noexcept;
    void feed (const float* const* channels, int n);
    void feedBacklog (std::int64_t end);
    void feedBacklogAsReader() noexcept;
    void feedBacklogCarryingOutRestarts();
    void discardBacklogUpTo (std::int64_t position) noexcept;
    void restartMeter();
    void readValues();
    float readValue (const std::atomic<float>& stored, float fallback);

    const int numChannels;
    const int maxBlockSize;
    std::unique_ptr<Meter> meter;
    tenvar::SurroundChannelLayout speechChannelLayout;
    std::vector<bool> speechChannelMask;

    // The backlog: per channel a ring of backlogCapacity samples (sized by prepare). Positions
    // count samples since the preparation; sample p sits at p % backlogCapacity.
    std::vector<std::vector<float>> backlog;
    std::vector<const float*> backlogPointers; ///< the holder's
    int backlogCapacity = 0;
    std::atomic<std::int64_t> backlogWritePosition{0}; ///< audio thread writes
    std::atomic<std::int64_t> backlogReadPosition{0};  ///< the holder writes
    /** Where the first block of a requested restart begins in the backlog (noRestartMark: none);
        the audio thread sets it, the holder that carries out the restart clears it (the audio
        thread itself, or finish while nothing feeds the path). */
    std::atomic<std::int64_t> backlogRestartMark{noRestartMark};

    std::atomic<int> owner{nobody};
    std::atomic<std::int64_t> droppedSamples{0};
    std::atomic<std::int64_t> droppedOfMeasurement{0}; ///< audio thread writes (and prepare)
    std::atomic<bool> feedFailed{false};
    std::function<void()> readerHoldHook;
    std::atomic<std::size_t> historyReserveTarget{0}; ///< slots topUpHistoryReserve keeps free

    // The values a reader computed last (NaN: could not be computed), for readers that find the
    // meter busy.
    std::atomic<float> lastIntegratedLoudness;
    std::atomic<float> lastLoudnessRange;
    std::atomic<float> lastSpeechContent;
    std::atomic<bool> haveLastValues{false};
};
