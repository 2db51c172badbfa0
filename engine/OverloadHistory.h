#pragma once

#include "engine/LevelMeasurerScale.h"
#include "engine/RelaxedAtomic.h"

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class LevelMeasurer;

/** The record store of the peak log: one entry per over event and, for each of the first 16
    measurers of the group, the maximum level since the last clear. Channel index c is the
    measurer's position in the group; channel masks are bit sets with bit c for channel c.

    Threads: the process core (audio thread, or the batch worker) writes entries and maxima under
    lock, one event or maximum at a time. The message thread holds the lock only to copy out into
    storage made beforehand, or to move pointers: rows are copied before their texts are made, a
    sort orders a copy of the entries' places and writes the order back, and whatever is allocated
    or freed is so before or after the lock (the lock the audio thread waits for). The
    scalar fields (logging state, position, time-code mode) are atomics read and written without
    the lock. Every change is announced by an asynchronous change message.

    The audio thread neither allocates nor frees here: it records numbers (a level, the parameters
    and the scale's value-text function of the moment) and the texts are made where the history is
    read. New entries come from a reserve filled off the audio thread (topUpReserve), and the
    entries the log pushes out wait in a retired list that the same top-up frees. The processor
    marks the audio thread's changes (markChanged) and publishes them with the change message on
    its tick (publishChanges), which tops the reserve up too. */
class OverloadHistory : public juce::ChangeBroadcaster
{
public:
    static constexpr int numChannels = 16;

    /** Entries kept: appending to a list of more than 1,000 removes the oldest first (the entry
        recorded first, wherever a sort has put it). */
    static constexpr int maxEntries = 1001;

    /** The text floor every level text of the log uses. */
    static constexpr float textFloorDb = -96.0f;

    enum LoggingState : int32_t
    {
        idle = 0,
        logging = 1,
        paused = 2, ///< a log is held
    };

    /** One over event. */
    struct Entry
    {
        double time = 0.0;                  ///< transport position (s) at which the event was opened
        float level = 0.0f;                 ///< linear peak level (phase: the lowest correlation)
        float overThreshold = 0.0f;         ///< linear over threshold of the scale at the time
        LevelMeasurerParameters parameters; ///< the measurer's parameters when level was set
        LevelMeasurerScale::ValueTextFunction valueText = nullptr; ///< the scale's value text then
        std::array<juce::String, numChannels> channelName;
        std::array<juce::uint8, numChannels> channelPresent{};
        bool minimumKind = false;   ///< from a phase measurer: level is a minimum
        bool longOver = false;      ///< opened because an over lasted longer than 5,000 ms
        std::uint64_t recorded = 0; ///< order of recording: set when the history appends the entry

        /** Not on the audio thread. The scale's value text of level as the scale showed it when
            level was set; empty without a value-text function. */
        juce::String getLevelText() const;
    };

    /** The maximum of one channel since the last clear. */
    struct ChannelMaximum
    {
        float maxLevel = 0.0f;      ///< linear; the smallest for a phase measurer
        float overThreshold = 0.0f; ///< linear threshold when maxLevel was recorded
        double maxTime = 0.0;       ///< transport position (s) of maxLevel
        juce::String channelName;
        LevelMeasurerParameters parameters;                        ///< the measurer's parameters when maxLevel was set
        LevelMeasurerScale::ValueTextFunction valueText = nullptr; ///< the scale's value text then
        bool hasMax = false;
        bool isOver = false;          ///< the channel was over at the last logged block
        juce::uint32 overStartMs = 0; ///< position (ms, modulo 2^32) at which the current over began; 0: none

        /** Not on the audio thread. The scale's value text of maxLevel as the scale showed it then;
            empty without a value-text function. */
        juce::String getMaxLevelText() const;
    };

    OverloadHistory();

    /** A new broadcaster (no listeners) and lock, the other's scalar fields and deep copies of
        its entries and maxima. The other history must not be written meanwhile. */
    OverloadHistory (const OverloadHistory& other);
    OverloadHistory& operator= (const OverloadHistory&) = delete;

    ~OverloadHistory() override;

    /** Message thread. Empties the log and every maximum; a paused log becomes idle, a running
        one keeps logging. */
    void clear();

    /** Message thread. idle or paused → logging, with a change message. */
    void startLogging();

    /** Message thread. logging → paused, with a change message. */
    void stopLogging();

    /** 1 + the number of entries in which a channel of the mask took part (the extra row is the
        maximum row). */
    int getNumEntriesForChannels (const juce::BigInteger& mask) const;

    /** Row index among the rows of the mask: rows 0 to n−1 are the matching entries in list
        order, row n and any later index the maximum row. The row text is appended to text;
        overText is set only for an entry row whose level is above its over threshold. */
    void getEntryForChannels (const juce::BigInteger& mask, int index, double& time, juce::String& text,
                              juce::String& overText, bool& longOver, bool& isMaxRow) const;

    /** "<count> OVERS, max: <maximum row>", the count reading ">1000" from 1,000 on. When over
        events were lost because the reserve ran out, the count is followed by
        " (<lost> not recorded)". */
    juce::String getSummaryText (const juce::BigInteger& mask) const;

    /** Makes the maxima and entries deep copies of the other's. No lock and no message: for
        histories nothing writes at the moment. */
    void copyEntriesFrom (const OverloadHistory& other);

    /** Message thread. Makes the maxima, entries and lost count copies of the other's, as
        copyEntriesFrom does, on a history the process core may be writing meanwhile (the other
        must not be written). */
    void replaceEntriesWith (const OverloadHistory& other);

    /** Message thread. Stable sort: byLevel puts the larger level first (a phase event's level
        counts × −0.001, so it ranks below every level event), equal levels in time order;
        otherwise earlier time first. The order goes by the levels the entries hold when it is
        written back, also those raised while it was made. Sends a change message. */
    void sortEntries (bool byLevel);

    /** Not on the audio thread. Appends an event under lock, first removing (and deleting) the
        oldest (the one recorded first) when the list already holds more than 1,000. */
    void addEntry (std::unique_ptr<Entry> entry);

    /** Who records: the audio thread takes new entries from the reserve only (an event that finds
        it empty is counted as lost); a writer that may allocate (the batch worker) makes one when
        the reserve is empty. */
    enum class Writer
    {
        audioThread,
        mayAllocate,
    };

    /** Process core (audio thread or batch worker), while logging. Records what the measurer at
        channel index `channel` shows at the transport position currentSeconds: an over event
        (opening an entry or joining the one recorded last, wherever a sort has put it) and the
        channel's maximum, each under lock.
        A side measurer only ends its channel's over; a phase measurer records minima and never
        a long over. Channels of numChannels or more are ignored. Returns true when an entry or
        the maximum changed (or an event was lost); the caller announces the change. Keeps
        numbers only; as audioThread it neither allocates nor frees. */
    bool recordMeasurer (int channel, const LevelMeasurer& measurer, double currentSeconds,
                         Writer writer = Writer::audioThread);

    /** Entries kept ready for the audio thread: as many as the log holds, and one more, so that
        between two top-ups the audio thread can replace every row of the log. At the process
        core's tick of 30 a second that covers more than 30,000 over events a second. */
    static constexpr int reserveSize = maxEntries + 1;

    /** Not on the audio thread (the message thread, or the batch worker). Fills the reserve to
        reserveSize and frees the entries the log has pushed out since the last top-up. Allocates
        before it takes the lock and frees after it: under the lock it only moves pointers. */
    void topUpReserve();

    /** Process core. A change the next publishChanges announces: no message leaves the audio
        thread. */
    void markChanged() noexcept { changePending.store (true, std::memory_order_release); }

    /** Not on the audio thread: the processor's tick. Sends the change message when a change was
        marked since the last call, and tops the reserve up while logging. */
    void publishChanges();

    /** Over events lost since the last clear because the reserve was empty. */
    int getNumLostEntries() const;

    /** A transport position in seconds as milliseconds modulo 2^32, as the over tracking counts
        them: negative positions (pre-roll) wrap instead of overflowing, so differences across 0
        stay right; a position that is not finite or beyond ±2^53 ms counts as 0. */
    static juce::uint32 positionToMs (double seconds) noexcept;

    /** An over lasting longer than this (ms) opens one further entry flagged longOver. */
    static constexpr juce::uint32 longOverMs = 5000;

    /** Overs of different channels this close in time (s) join one entry. */
    static constexpr double sameEventSeconds = 0.001;

    /** Under lock. The entry count and an entry (null past the end). */
    int getNumEntries() const;
    const Entry* getEntry (int index) const;

    /** Told when a thread other than the process core's (the message thread, or the batch worker
        between its files) takes the lock and when it is about to let it go: for measurements of
        how long the lock is held, and for tests of what happens while it is. Both calls are made
        on the thread that holds the lock, while it holds it; a watcher must not call the
        history's reading side. */
    class LockWatcher
    {
    public:
        virtual ~LockWatcher() = default;
        virtual void lockTaken() noexcept = 0;
        virtual void lockReleasing() noexcept = 0;
    };

    /** Sets the watcher (none: nullptr), which must outlive its use. Set it while no thread but
        the caller's uses the history's reading side. */
    void setLockWatcher (LockWatcher* watcher) noexcept { lockWatcher.store (watcher, std::memory_order_release); }

    juce::CriticalSection lock;                            ///< guards channelMaxima and entries (recursive)
    std::array<ChannelMaximum, numChannels> channelMaxima; ///< under lock

    RelaxedAtomic<int32_t> loggingState{idle};
    RelaxedAtomic<bool> positionSeen{false};
    RelaxedAtomic<double> currentTime{0.0};
    RelaxedAtomic<int32_t> timeCodeMode{0};
    RelaxedAtomic<bool> timeCodeModeChanged{false};

    // Batch results (message thread or the batch worker).
    juce::BigInteger channelMask;
    juce::String fileName;
    juce::String summaryText;

private:
    /** The lock as taken by every operation except the process core's recording, with the
        watcher told. */
    class ReaderLock
    {
    public:
        explicit ReaderLock (const OverloadHistory& h);
        ~ReaderLock();
        ReaderLock (const ReaderLock&) = delete;
        ReaderLock& operator= (const ReaderLock&) = delete;

    private:
        const OverloadHistory& history;
        LockWatcher* const watcher;
    };

    static bool matches (const Entry& entry, const juce::BigInteger& mask);

    /** Under lock. Copies into row (a fresh entry) the numbers of entry and the names of its
        channels in the mask; shares texts, allocates and frees nothing. */
    static void copyRow (const Entry& entry, const juce::BigInteger& mask, Entry& row) noexcept;

    /** An entry's place in the list and its sort keys, copied out under the lock for a sort. */
    struct SortItem
    {
        Entry* entry;
        double time;
        float value;            ///< the level; a phase event's × −0.001
        int index;              ///< place in the list when copied
        std::uint64_t recorded; ///< the entry's order of recording
    };
    static float sortValue (const Entry& entry) noexcept;

    /** A stable insertion sort (ties keep their place in the list): a few comparisons per item
        when the items are almost in order already. */
    static void sortItems (std::vector<SortItem>& items, bool byLevel) noexcept;

    /** Under lock. Takes the entry recorded first out of the list: the first one while the list is
        in recording order, else the one found by a scan of the list. */
    std::unique_ptr<Entry> removeOldest() noexcept;

    /** Under lock. A clean entry from the reserve; for mayAllocate a new one when it is empty;
        else null. */
    std::unique_ptr<Entry> takeEntry (Writer writer);

    /** Under lock. Appends, first moving the oldest entry to the retired list (or deleting it when
        that list is full, which only a writer that allocates can reach) when the list is full. */
    void appendEntry (std::unique_ptr<Entry> entry);

    /** Under lock. Appends and numbers the entry, the list having room. */
    void appendNewest (Entry* entry) noexcept;

    /** The entry of the list recorded last; null for none. */
    static Entry* newestOf (const juce::OwnedArray<Entry>& list) noexcept;

    void buildMaximumRow (const juce::BigInteger& mask, double& time, juce::String& text, juce::String& overText,
                          bool& longOver, bool& isMaxRow) const;

    juce::OwnedArray<Entry> entries;                    ///< under lock; storage for maxEntries
    std::vector<std::unique_ptr<Entry>> spareEntries;   ///< under lock; the reserve (capacity reserveSize)
    std::vector<std::unique_ptr<Entry>> retiredEntries; ///< under lock; pushed out, to be freed (capacity reserveSize)
    int lostEntries = 0;                                ///< under lock
    std::uint64_t listGeneration = 0;                   ///< under lock; changes when the list is replaced or reordered
    std::uint64_t appendedCount = 0; ///< under lock; entries ever appended; no entry's `recorded` is larger
    std::uint64_t removedCount = 0;  ///< under lock; entries ever pushed out
    std::uint64_t lastRemoved = 0;   ///< under lock; `recorded` of the entry pushed out last
    std::uint64_t levelChanges = 0;  ///< under lock; changes when an entry's level is changed in place
    bool inRecordingOrder = true;    ///< under lock; the list is in the order its entries were recorded
    Entry* newestEntry = nullptr;    ///< under lock; the entry of the list recorded last (null: none)
    std::atomic<bool> changePending{false};
    std::atomic<LockWatcher*> lockWatcher{nullptr};
};
