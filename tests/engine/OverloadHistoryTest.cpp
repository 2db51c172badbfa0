#include "engine/OverloadHistory.h"
#include "engine/DbfsScale.h"
#include "engine/LevelMeasurer.h"
#include "support/AllocationGuard.h"
#include "support/OverloadHistoryRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <thread>
#include <utility>

namespace
{
using Entry = OverloadHistory::Entry;

float dbToLinear (double dB)
{
    return static_cast<float> (std::pow (10.0, dB / 20.0));
}

/** The value text of the test's records: the reference level of their parameters, which carries
    the time they were made for, so that each row names its entry. */
juce::String timeText (const LevelMeasurerParameters& parameters, float)
{
    return juce::String (parameters.referenceLevel, 1) + " s";
}

std::unique_ptr<Entry> makeEntry (double time, float level, const std::map<int, juce::String>& channels,
                                  bool minimumKind = false, bool longOver = false, float overThreshold = 1.0f)
{
    auto entry = std::make_unique<Entry>();
    entry->time = time;
    entry->level = level;
    entry->overThreshold = overThreshold;
    entry->parameters.referenceLevel = static_cast<float> (time);
    entry->valueText = timeText;
    for (const auto& [channel, name] : channels)
    {
        entry->channelPresent[static_cast<size_t> (channel)] = 1;
        entry->channelName[static_cast<size_t> (channel)] = name;
    }
    entry->minimumKind = minimumKind;
    entry->longOver = longOver;
    return entry;
}

juce::BigInteger maskOf (std::initializer_list<int> channels)
{
    juce::BigInteger mask;
    for (int c : channels)
        mask.setBit (c);
    return mask;
}

struct Row
{
    double time = -1.0;
    juce::String text, overText;
    bool longOver = true, isMaxRow = false;
};

Row rowOf (const OverloadHistory& history, const juce::BigInteger& mask, int index)
{
    Row row;
    row.overText = "untouched";
    history.getEntryForChannels (mask, index, row.time, row.text, row.overText, row.longOver, row.isMaxRow);
    return row;
}
} // namespace

TEST (OverloadHistory, MasksSelectEntriesAndNameOnlyTheirChannels)
{
    OverloadHistory history;
    history.addEntry (makeEntry (1.0, 1.2f, {{0, "l"}, {1, "r"}}));
    history.addEntry (makeEntry (2.0, 1.3f, {{1, "r"}}, false, true));
    history.addEntry (makeEntry (3.0, 1.4f, {{2, "c"}}));
    setMaximum (history, 1, "r", levelOfDecibels (+2.00), 2.0);

    struct Case
    {
        std::initializer_list<int> channels;
        int count;
    };
    const Case counts[] = {{{0}, 2}, {{1}, 3}, {{2}, 2}, {{0, 2}, 3}, {{}, 1}, {{5}, 1}};
    for (const auto& c : counts)
        EXPECT_EQ (history.getNumEntriesForChannels (maskOf (c.channels)), c.count);

    const auto mask = maskOf ({1});
    const auto first = rowOf (history, mask, 0);
    EXPECT_EQ (first.text, juce::String ("1.0 s (R)")); // channel 0 took part but is not in the mask
    EXPECT_EQ (first.time, 1.0);
    EXPECT_FALSE (first.isMaxRow);
    EXPECT_FALSE (first.longOver);

    const auto second = rowOf (history, mask, 1);
    EXPECT_EQ (second.text, juce::String ("2.0 s (R)"));
    EXPECT_TRUE (second.longOver);

    const auto both = rowOf (history, maskOf ({0, 1}), 0);
    EXPECT_EQ (both.text, juce::String ("1.0 s (L, R)"));

    for (int index : {2, 7}) // the row after the entries, and any later index, is the maximum row
    {
        const auto maxRow = rowOf (history, mask, index);
        EXPECT_TRUE (maxRow.isMaxRow);
        EXPECT_EQ (maxRow.text, juce::String ("R (+2.00 dB)"));
        EXPECT_EQ (maxRow.overText, juce::String ("(max logged level)"));
        EXPECT_FALSE (maxRow.longOver);
        EXPECT_EQ (maxRow.time, 2.0);
    }

    const auto empty = rowOf (history, juce::BigInteger(), 0);
    EXPECT_TRUE (empty.isMaxRow);
    EXPECT_TRUE (empty.text.isEmpty());
    EXPECT_EQ (empty.time, 0.0);
}

TEST (OverloadHistory, MaximumRowJoinsChannelsWithTabsAndTakesTheLastTime)
{
    OverloadHistory history;
    setMaximum (history, 0, "l", levelOfDecibels (-1.00), 4.0);
    setMaximum (history, 3, "ls", levelOfDecibels (-3.00), 9.0);
    const auto row = rowOf (history, maskOf ({0, 3}), 0);
    EXPECT_EQ (row.text, juce::String ("L (-1.00 dB)\tLS (-3.00 dB)"));
    EXPECT_EQ (row.time, 9.0);
    EXPECT_EQ (history.getSummaryText (maskOf ({0, 3})), juce::String ("0 OVERS, max: L (-1.00 dB)\tLS (-3.00 dB)"));
}

TEST (OverloadHistory, OverTextShowsTheExcessOverTheThreshold)
{
    struct Case
    {
        const char* name;
        double excessDb;
        const char* overText; // nullptr: any text ending in " over"
    };
    const Case cases[] = {
        {"1.2345 dB over", 1.2345, "+1.24 dB over"}, {"10.321 dB over", 10.321, "+10.33 dB over"},
        {"at the threshold", 0.0, nullptr},          {"0.005 dB below", -0.005, "untouched"},
        {"3 dB below", -3.0, "untouched"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OverloadHistory history;
        const float threshold = dbToLinear (-9.0);
        history.addEntry (makeEntry (1.0, dbToLinear (-9.0 + c.excessDb), {{0, "L"}}, false, false, threshold));
        const auto row = rowOf (history, maskOf ({0}), 0);
        if (c.overText == nullptr)
            EXPECT_TRUE (row.overText.endsWith (" over")) << row.overText;
        else
            EXPECT_EQ (row.overText, juce::String (c.overText));
    }
}

TEST (OverloadHistory, SummaryCountsUpToOneThousand)
{
    struct Case
    {
        int entries;
        const char* prefix;
    };
    const Case cases[] = {
        {0, "0 OVERS, max: "}, {999, "999 OVERS, max: "}, {1000, ">1000 OVERS, max: "}, {1001, ">1000 OVERS, max: "}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.entries);
        OverloadHistory history;
        for (int i = 0; i < c.entries; ++i)
            history.addEntry (makeEntry (i, 1.1f, {{0, "L"}}));
        setMaximum (history, 0, "L", levelOfDecibels (+0.50), 1.0);
        EXPECT_EQ (history.getSummaryText (maskOf ({0})), juce::String (c.prefix) + "L (+0.50 dB)");
    }
}

TEST (OverloadHistory, KeepsAtMost1001EntriesDroppingTheOldest)
{
    OverloadHistory history;
    for (int i = 0; i < 1005; ++i)
        history.addEntry (makeEntry (i, 1.1f, {{0, "L"}}));
    EXPECT_EQ (history.getNumEntries(), 1001);
    EXPECT_EQ (history.getEntry (0)->time, 4.0);
    EXPECT_EQ (history.getEntry (1000)->time, 1004.0);
}

TEST (OverloadHistory, SortsByLevelWithPhaseEventsLastAndByTime)
{
    OverloadHistory history;
    history.addEntry (makeEntry (1.0, 0.5f, {{4, "Ø"}}, true)); // phase: ranks below every level event
    history.addEntry (makeEntry (2.0, 0.2f, {{0, "L"}}));
    history.addEntry (makeEntry (3.0, 0.9f, {{1, "R"}}));
    history.addEntry (makeEntry (0.5, 0.2f, {{1, "R"}}));
    history.addEntry (makeEntry (2.5, -0.8f, {{4, "Ø"}}, true));

    auto times = [&]
    {
        std::vector<double> t;
        for (int i = 0; i < history.getNumEntries(); ++i)
            t.push_back (history.getEntry (i)->time);
        return t;
    };

    history.sortEntries (true);
    EXPECT_EQ (times(), (std::vector<double>{3.0, 0.5, 2.0, 2.5, 1.0}));

    history.sortEntries (false);
    EXPECT_EQ (times(), (std::vector<double>{0.5, 1.0, 2.0, 2.5, 3.0}));

    // A level that is not a number moves past nothing, and sorting stays safe.
    history.addEntry (makeEntry (0.1, std::numeric_limits<float>::quiet_NaN(), {{0, "L"}}));
    history.sortEntries (true);
    EXPECT_EQ (history.getNumEntries(), 6);
}

TEST (OverloadHistory, LoggingStatesAndClear)
{
    OverloadHistory history;
    EXPECT_EQ (history.loggingState.get(), OverloadHistory::idle);
    history.stopLogging();
    EXPECT_EQ (history.loggingState.get(), OverloadHistory::idle);
    history.startLogging();
    EXPECT_EQ (history.loggingState.get(), OverloadHistory::logging);

    history.addEntry (makeEntry (1.0, 1.1f, {{0, "L"}}));
    setMaximum (history, 0, "L", 1.0f, 1.0);
    history.channelMaxima[0].isOver = true;
    history.channelMaxima[0].overStartMs = 1000;
    history.clear();
    EXPECT_EQ (history.loggingState.get(), OverloadHistory::logging); // a running log keeps logging
    EXPECT_EQ (history.getNumEntries(), 0);
    EXPECT_FALSE (history.channelMaxima[0].hasMax);
    EXPECT_FALSE (history.channelMaxima[0].isOver);
    EXPECT_EQ (history.channelMaxima[0].overStartMs, 0u);
    EXPECT_TRUE (history.channelMaxima[0].channelName.isEmpty());

    history.stopLogging();
    EXPECT_EQ (history.loggingState.get(), OverloadHistory::paused);
    history.clear();
    EXPECT_EQ (history.loggingState.get(), OverloadHistory::idle);
    history.stopLogging();
    history.startLogging();
    history.stopLogging();
    history.startLogging();
    EXPECT_EQ (history.loggingState.get(), OverloadHistory::logging);
}

TEST (OverloadHistory, CopiesAreDeepAndIndependent)
{
    OverloadHistory original;
    original.startLogging();
    original.stopLogging();
    original.currentTime = 12.5;
    original.timeCodeMode = 3;
    original.fileName = "take1.wav";
    original.summaryText = "2 OVERS";
    original.channelMask = maskOf ({0, 1});
    original.addEntry (makeEntry (1.0, 1.2f, {{0, "L"}}));
    original.addEntry (makeEntry (2.0, 1.3f, {{1, "R"}}, false, true));
    setMaximum (original, 1, "R", levelOfDecibels (+2.00), 2.0);

    OverloadHistory copy (original);
    EXPECT_EQ (copy.loggingState.get(), OverloadHistory::paused);
    EXPECT_EQ (copy.currentTime.get(), 12.5);
    EXPECT_EQ (copy.timeCodeMode.get(), 3);
    EXPECT_EQ (copy.fileName, juce::String ("take1.wav"));
    EXPECT_EQ (copy.summaryText, juce::String ("2 OVERS"));
    EXPECT_EQ (copy.channelMask, maskOf ({0, 1}));
    EXPECT_EQ (copy.getSummaryText (maskOf ({0, 1})), original.getSummaryText (maskOf ({0, 1})));
    ASSERT_EQ (copy.getNumEntries(), 2);
    EXPECT_NE (copy.getEntry (0), original.getEntry (0));
    EXPECT_TRUE (copy.getEntry (1)->longOver);

    original.clear();
    EXPECT_EQ (copy.getNumEntries(), 2);
    EXPECT_TRUE (copy.channelMaxima[1].hasMax);
    EXPECT_EQ (rowOf (copy, maskOf ({1}), 0).text, juce::String ("2.0 s (R)"));
}

// Host positions become milliseconds modulo 2^32 for the over tracking: a pre-roll position
// wraps (so a difference across 0 stays right) and nothing overflows.
TEST (OverloadHistory, PositionsBecomeMillisecondsWithoutOverflow)
{
    struct Row
    {
        const char* name;
        double seconds;
        juce::uint32 expectedMs;
    };
    const Row rows[] = {
        {"zero", 0.0, 0u},
        {"one second", 1.0, 1000u},
        {"truncated", 1.2349, 1234u},
        {"pre-roll", -2.0, 4294965296u},
        {"just below 0", -0.0005, 0u},
        {"past 2^32 ms wraps", 4294968.0, 704u},
        {"a day and more", 90000.0, 90000000u},
        {"huge", 1e300, 0u},
        {"minus huge", -1e300, 0u},
        {"infinity", std::numeric_limits<double>::infinity(), 0u},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), 0u},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        EXPECT_EQ (OverloadHistory::positionToMs (row.seconds), row.expectedMs);
    }

    // An over from -2.0 s to +3.1 s lasts 5,100 ms.
    EXPECT_EQ (OverloadHistory::positionToMs (3.1) - OverloadHistory::positionToMs (-2.0), 5100u);
}

// The process core writes under the lock from the audio thread while the log page reads, sorts
// and clears on the message thread. Bounded; must run clean under ThreadSanitizer.
TEST (OverloadHistory, WritersAndReadersShareTheLock)
{
    OverloadHistory history;
    history.startLogging();
    std::thread audio (
        [&]
        {
            for (int i = 0; i < 3000; ++i)
            {
                history.currentTime = i * 0.01;
                auto entry = makeEntry (i * 0.01, 1.1f, {{i % 3, "L"}});
                const juce::ScopedLock scopedLock (history.lock);
                history.addEntry (std::move (entry));
                auto& maximum = history.channelMaxima[static_cast<size_t> (i % 3)];
                maximum.maxLevel = 1.1f;
                maximum.hasMax = true;
            }
        });

    for (int i = 0; i < 200; ++i)
    {
        (void)history.getSummaryText (maskOf ({0, 1, 2}));
        (void)rowOf (history, maskOf ({1}), i);
        if (i % 50 == 0)
            history.sortEntries (i % 100 == 0);
        (void)history.currentTime.get();
    }
    audio.join();
    EXPECT_EQ (history.getNumEntries(), 1001);
}

namespace
{
/** A measurer whose block peak and over state a test sets directly. */
class SetLevelMeasurer : public LevelMeasurer
{
public:
    explicit SetLevelMeasurer (const juce::String& nameText) : LevelMeasurer (nameText, LevelMeasurer::evenChannel) {}
    void process (const juce::AudioBuffer<float>&, int, int, juce::uint32) override {}
    void prepare() override {}

    /** The state after a block: over when the level is at or above 1. */
    void show (float blockPeak)
    {
        peak = blockPeak;
        overState = blockPeak >= 1.0f ? LevelMeasurer::overNow : LevelMeasurer::overHeld;
    }
};
} // namespace

// The process core keeps numbers; the texts are the scale's value texts of those numbers, made
// when the log is read, whatever the parameters have become since.
TEST (OverloadHistory, RowsShowTheScalesTextOfTheLevelAndParametersRecorded)
{
    SetLevelMeasurer left ("L");
    OverloadHistory history;
    history.startLogging();

    struct Step
    {
        double seconds;
        float level;
        float referenceLevel;
    };
    // An over at 1 s rising in the next block, a lower level, then a second over with another
    // reference level.
    const Step steps[] = {{1.0, 1.2f, 0.0f}, {1.1, 1.5f, -18.0f}, {1.2, 0.5f, -18.0f}, {2.0, 1.1f, -9.0f}};
    for (const auto& step : steps)
    {
        auto parameters = left.getParameters();
        parameters.referenceLevel = step.referenceLevel;
        parameters.calibrate = false;
        left.setParameters (parameters);
        left.show (step.level);
        history.recordMeasurer (0, left, step.seconds);
    }

    auto parameters = left.getParameters();
    parameters.referenceLevel = 6.0f; // changed after the recording: the texts keep theirs
    left.setParameters (parameters);

    const auto textAt = [] (float level, float referenceLevel)
    {
        LevelMeasurerParameters p;
        p.referenceLevel = referenceLevel;
        return LevelMeasurerScale_dBFS().getValueText (p, level);
    };
    EXPECT_EQ (textAt (1.5f, -18.0f), "+21.53 dB"); // 20·log10 1.5 = 3.52 dB above -18 dBFS
    EXPECT_EQ (rowOf (history, maskOf ({0}), 0).text, textAt (1.5f, -18.0f) + " (L)");
    EXPECT_EQ (rowOf (history, maskOf ({0}), 1).text, textAt (1.1f, -9.0f) + " (L)");
    EXPECT_EQ (rowOf (history, maskOf ({0}), 2).text, "L (" + textAt (1.5f, -18.0f) + ")");
}

// The audio thread takes entries from the reserve only: when it runs out before a top-up, the
// lost events are counted and the summary says so; a writer that may allocate loses none.
TEST (OverloadHistory, EventsBeyondTheReserveAreCountedAsNotRecorded)
{
    struct Row
    {
        const char* name;
        OverloadHistory::Writer writer;
        bool toppedUpHalfway;
        int expectedLost;
        const char* expectedSummaryStart;
    };
    constexpr int extra = 3;
    const Row rows[] = {
        {"audio thread, no top-up", OverloadHistory::Writer::audioThread, false, extra,
         ">1000 OVERS (3 not recorded), max: "},
        {"audio thread, topped up halfway", OverloadHistory::Writer::audioThread, true, 0, ">1000 OVERS, max: "},
        {"writer that may allocate", OverloadHistory::Writer::mayAllocate, false, 0, ">1000 OVERS, max: "},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        SetLevelMeasurer left ("L");
        OverloadHistory history;
        history.startLogging(); // fills the reserve

        // Every second step is over: each over opens an entry.
        const int events = OverloadHistory::reserveSize + extra;
        for (int i = 0; i < events; ++i)
        {
            if (row.toppedUpHalfway && i == events / 2)
                history.publishChanges();
            left.show (0.5f);
            history.recordMeasurer (0, left, i * 0.1, row.writer);
            left.show (1.0f + static_cast<float> (i) * 0.001f);
            history.recordMeasurer (0, left, i * 0.1 + 0.05, row.writer);
        }

        EXPECT_EQ (history.getNumLostEntries(), row.expectedLost);
        EXPECT_EQ (history.getNumEntries(), OverloadHistory::maxEntries);
        const auto summary = history.getSummaryText (maskOf ({0}));
        EXPECT_TRUE (summary.startsWith (row.expectedSummaryStart)) << summary;
        // The maximum is never lost: it needs no entry.
        EXPECT_EQ (history.channelMaxima[0].maxLevel, 1.0f + static_cast<float> (events - 1) * 0.001f);

        history.clear();
        EXPECT_EQ (history.getNumLostEntries(), 0);
    }
}

// The audio thread records from the reserve and marks its changes; the message thread publishes
// them (topping the reserve up), reads rows and sorts. Bounded; must run clean under
// ThreadSanitizer, and every event is either in the log or counted as lost.
TEST (OverloadHistory, TheReserveIsToppedUpWhileTheAudioThreadRecords)
{
    SetLevelMeasurer left ("L");
    OverloadHistory history;
    history.startLogging();
    constexpr int events = 1500;
    std::atomic<bool> done{false};

    std::thread audio (
        [&]
        {
            for (int i = 0; i < events; ++i)
            {
                left.show (0.5f);
                history.recordMeasurer (0, left, i * 0.1);
                left.show (1.0f + static_cast<float> (i % 100) * 0.01f);
                if (history.recordMeasurer (0, left, i * 0.1 + 0.05))
                    history.markChanged();
            }
            done = true;
        });

    for (int i = 0; ! done.load() || i < 50; ++i)
    {
        history.publishChanges();
        (void)history.getSummaryText (maskOf ({0}));
        (void)rowOf (history, maskOf ({0}), i % 1001);
        if (i % 20 == 0)
            history.sortEntries (i % 40 == 0);
        std::this_thread::yield();
    }
    audio.join();
    history.publishChanges();

    EXPECT_EQ (history.getNumEntries(), juce::jmin (OverloadHistory::maxEntries, events - history.getNumLostEntries()));
    // Each event has a time of its own: the sorts, writing their order back while events came in,
    // kept every entry once.
    std::set<double> times;
    for (int i = 0; i < history.getNumEntries(); ++i)
        times.insert (history.getEntry (i)->time);
    EXPECT_EQ (times.size(), static_cast<size_t> (history.getNumEntries()));
}

namespace
{
/** Counts the allocations the thread that holds the history's lock makes while it holds it. */
class AllocationsUnderLock : public OverloadHistory::LockWatcher
{
public:
    void lockTaken() noexcept override
    {
        if (depth++ == 0)
            countAtTake = guard.count();
    }

    void lockReleasing() noexcept override
    {
        if (--depth == 0)
        {
            allocations += guard.count() - countAtTake;
            ++holds;
        }
    }

    std::size_t allocations = 0;
    int holds = 0;

private:
    testsupport::AllocationGuard guard;
    std::size_t countAtTake = 0;
    int depth = 0;
};

/** A log as the audio thread leaves it between two ticks: full, its maxima set, part of the
    reserve used and the entries it pushed out waiting to be freed. */
std::unique_ptr<OverloadHistory> makeBusyLog()
{
    auto history = std::make_unique<OverloadHistory>();
    history->startLogging(); // fills the reserve
    SetLevelMeasurer left ("L"), right ("R");
    for (int i = 0; i < OverloadHistory::maxEntries + 100; ++i)
    {
        for (auto* m : {&left, &right})
            m->show (0.5f);
        history->recordMeasurer (0, left, i * 0.1);
        history->recordMeasurer (1, right, i * 0.1);
        left.show (1.0f + static_cast<float> (i % 97) * 0.01f);
        right.show (1.0f + static_cast<float> (i % 89) * 0.01f);
        history->recordMeasurer (0, left, i * 0.1 + 0.05);
        history->recordMeasurer (1, right, i * 0.1 + 0.05);
    }
    return history;
}
} // namespace

// The reading side holds the lock the audio thread waits for only to copy numbers out or to move
// pointers: every allocation (and every text it makes) comes before or after the lock.
TEST (OverloadHistory, ReadersMakeNoAllocationWhileHoldingTheLock)
{
    const auto batchResult = makeBusyLog();
    const auto both = maskOf ({0, 1});

    struct Case
    {
        const char* name;
        std::function<void (OverloadHistory&)> read;
    };
    const Case cases[] = {
        {"count", [&] (OverloadHistory& h) { (void)h.getNumEntriesForChannels (both); }},
        {"entry row", [&] (OverloadHistory& h) { (void)rowOf (h, both, 500); }},
        {"maximum row", [&] (OverloadHistory& h) { (void)rowOf (h, both, 5000); }},
        {"summary", [&] (OverloadHistory& h) { (void)h.getSummaryText (both); }},
        {"sort by level", [] (OverloadHistory& h) { h.sortEntries (true); }},
        {"sort by time", [] (OverloadHistory& h) { h.sortEntries (false); }},
        {"top-up on the tick", [] (OverloadHistory& h) { h.publishChanges(); }},
        {"clear", [] (OverloadHistory& h) { h.clear(); }},
        {"show a batch result", [&] (OverloadHistory& h) { h.replaceEntriesWith (*batchResult); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto history = makeBusyLog();
        AllocationsUnderLock watcher;
        history->setLockWatcher (&watcher);
        c.read (*history);
        history->setLockWatcher (nullptr);
        EXPECT_GT (watcher.holds, 0);
        EXPECT_EQ (watcher.allocations, 0u);
    }
}

namespace
{
/** Records events into the history the first time the reading side is about to release the lock:
    as the audio thread would, once the sort has copied the entries out and before it writes the
    order back. */
class RecordsWhileTheLockIsHeld : public OverloadHistory::LockWatcher
{
public:
    RecordsWhileTheLockIsHeld (OverloadHistory& h, int events) : history (h), eventsToRecord (events) {}

    void lockTaken() noexcept override {}

    void lockReleasing() noexcept override
    {
        if (done)
            return;
        done = true;
        for (int k = 0; k < eventsToRecord; ++k)
        {
            const double seconds = 10000.0 + k;
            measurer.show (0.5f);
            history.recordMeasurer (0, measurer, seconds, OverloadHistory::Writer::mayAllocate);
            measurer.show (100.0f + static_cast<float> (k)); // louder than every entry before
            history.recordMeasurer (0, measurer, seconds + 0.5, OverloadHistory::Writer::mayAllocate);
        }
    }

private:
    OverloadHistory& history;
    SetLevelMeasurer measurer{"L"};
    const int eventsToRecord;
    bool done = false;
};
} // namespace

// The sort orders the entries it copied out; events recorded while it runs come after them in
// recording order, as if recorded just after it, and the entries they pushed out of a full log (the
// ones recorded first, wherever an earlier sort put them) are gone. No entry is lost or doubled.
TEST (OverloadHistory, EventsRecordedDuringASortFollowTheSortedEntries)
{
    struct Case
    {
        const char* name;
        int entriesBefore, eventsDuring;
        bool sortedBefore = false; // by level: the oldest entries are not the first ones
    };
    const Case cases[] = {
        {"room in the log", 10, 3},
        {"full log pushes the oldest out", OverloadHistory::maxEntries, 3},
        {"full log sorted before", OverloadHistory::maxEntries, 3, true},
        {"nothing recorded meanwhile", 40, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OverloadHistory history;
        history.startLogging();
        std::vector<std::pair<float, double>> before; // level, time
        for (int i = 0; i < c.entriesBefore; ++i)
        {
            const float level = 1.0f + static_cast<float> ((i * 37) % 1009) * 0.001f; // all distinct
            history.addEntry (makeEntry (i, level, {{0, "L"}}));
            before.emplace_back (level, i);
        }

        if (c.sortedBefore)
            history.sortEntries (true);

        RecordsWhileTheLockIsHeld watcher (history, c.eventsDuring);
        history.setLockWatcher (&watcher);
        history.sortEntries (true);
        history.setLockWatcher (nullptr);

        const int pushedOut = juce::jmax (0, c.entriesBefore + c.eventsDuring - OverloadHistory::maxEntries);
        std::vector<double> expected;
        std::sort (before.begin() + pushedOut, before.end(), std::greater<>());
        for (auto it = before.begin() + pushedOut; it != before.end(); ++it)
            expected.push_back (it->second);
        for (int k = 0; k < c.eventsDuring; ++k)
            expected.push_back (10000.0 + k + 0.5);

        std::vector<double> times;
        for (int i = 0; i < history.getNumEntries(); ++i)
            times.push_back (history.getEntry (i)->time);
        EXPECT_EQ (times, expected);
    }
}

namespace
{
/** Records one over event of the measurer at `seconds` through the process core's path: a block
    below the threshold, then one at `level` (1 or more), which opens an entry. */
void recordOver (OverloadHistory& history, SetLevelMeasurer& measurer, double seconds, float level,
                 OverloadHistory::Writer writer = OverloadHistory::Writer::audioThread)
{
    measurer.show (0.5f);
    history.recordMeasurer (0, measurer, seconds, writer);
    measurer.show (level);
    if (history.recordMeasurer (0, measurer, seconds, writer))
        history.markChanged();
}

std::vector<double> timesInListOrder (const OverloadHistory& history)
{
    const juce::ScopedLock scopedLock (history.lock);
    std::vector<double> times;
    for (int i = 0; i < history.getNumEntries(); ++i)
        times.push_back (history.getEntry (i)->time);
    return times;
}

/** The list's sort values in list order: the level, a phase event's × −0.001. */
std::vector<float> sortValuesInListOrder (const OverloadHistory& history)
{
    const juce::ScopedLock scopedLock (history.lock);
    std::vector<float> values;
    for (int i = 0; i < history.getNumEntries(); ++i)
    {
        const auto* entry = history.getEntry (i);
        values.push_back (entry->minimumKind ? entry->level * -0.001f : entry->level);
    }
    return values;
}

/** The transport position of the k-th recorded event of a take in which the transport looped back
    to 0 after 600 events: recording order and time order differ. */
double loopedSeconds (int k)
{
    return k < 600 ? 50.0 + k * 0.05 : (k - 600) * 0.05;
}

/** Distinct levels over 1, the first event's the lowest, the loudest neither first nor last. */
float distinctLevel (int k)
{
    return 1.0f + static_cast<float> ((k * 37) % 1009) * 0.001f;
}

/** Calls `action` once, the first time the reading side is about to let the lock go: in a sort,
    after it has copied the entries' places and keys and before it writes the order back. */
class OnceWhileTheLockIsHeld : public OverloadHistory::LockWatcher
{
public:
    explicit OnceWhileTheLockIsHeld (std::function<void()> a) : action (std::move (a)) {}

    void lockTaken() noexcept override {}

    void lockReleasing() noexcept override
    {
        if (std::exchange (done, true))
            return;
        action();
    }

private:
    std::function<void()> action;
    bool done = false;
};
} // namespace

// A full log pushes out the entry recorded first, wherever the last sort has put it: after a sort
// by level the first row is the loudest over, after a sort by time (the transport looped back) the
// earliest position. The other entries keep their order, the new event comes last, and the audio
// thread allocates nothing for it.
TEST (OverloadHistory, AFullLogPushesOutTheEntryRecordedFirstWhateverItsOrder)
{
    struct Case
    {
        const char* name;
        int sort; // -1: none, 0: by time, 1: by level
    };
    const Case cases[] = {{"in recording order", -1}, {"sorted by level", 1}, {"sorted by time", 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SetLevelMeasurer left ("L");
        OverloadHistory history;
        history.startLogging();
        for (int k = 0; k < OverloadHistory::maxEntries; ++k)
            recordOver (history, left, loopedSeconds (k), distinctLevel (k));
        if (c.sort >= 0)
            history.sortEntries (c.sort == 1);
        history.publishChanges(); // the tick tops the reserve up

        auto expected = timesInListOrder (history);
        const auto valuesBefore = sortValuesInListOrder (history);
        const float loudest = *std::max_element (valuesBefore.begin(), valuesBefore.end());
        expected.erase (std::find (expected.begin(), expected.end(), loopedSeconds (0)));
        expected.push_back (loopedSeconds (OverloadHistory::maxEntries));

        {
            testsupport::AllocationGuard guard; // the audio thread's path: nothing allocated or freed
            recordOver (history, left, loopedSeconds (OverloadHistory::maxEntries), 1.0005f);
            EXPECT_EQ (guard.count(), 0u);
        }

        EXPECT_EQ (timesInListOrder (history), expected);
        const auto values = sortValuesInListOrder (history);
        EXPECT_NE (std::find (values.begin(), values.end(), loudest), values.end()) << "the loudest over was lost";
        EXPECT_EQ (history.getNumLostEntries(), 0);
    }
}

// The log page sorts by level while the audio thread records into a full log: the loudest over,
// recorded in the middle of the take, stays; the entries pushed out are the ones recorded first.
// Bounded; must run clean under ThreadSanitizer.
TEST (OverloadHistory, SortsWhileTheAudioThreadRecordsKeepTheLoudestOver)
{
    SetLevelMeasurer left ("L");
    OverloadHistory history;
    history.startLogging();
    constexpr int loudIndex = 500, moreEvents = 300;
    constexpr float loudLevel = 50.0f;
    for (int k = 0; k < OverloadHistory::maxEntries; ++k)
        recordOver (history, left, loopedSeconds (k), k == loudIndex ? loudLevel : distinctLevel (k));
    history.publishChanges();

    std::atomic<int> sorts{0};
    std::atomic<bool> done{false};
    std::thread audio (
        [&]
        {
            for (int k = OverloadHistory::maxEntries; k < OverloadHistory::maxEntries + moreEvents; ++k)
            {
                // Half the events wait for a sort to have finished: some surely follow one.
                if (k == OverloadHistory::maxEntries + moreEvents / 2)
                {
                    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
                    while (sorts.load() == 0 && std::chrono::steady_clock::now() < deadline)
                        std::this_thread::yield();
                }
                recordOver (history, left, 1000.0 + k, 1.0f + static_cast<float> (k % 7) * 0.001f);
            }
            done = true;
        });

    for (int round = 0; ! done.load() || round < 2; ++round)
    {
        history.sortEntries (round % 3 != 2);
        ++sorts;
        history.publishChanges();
        std::this_thread::yield();
    }
    audio.join();
    ASSERT_GT (sorts.load(), 0);

    // The entries are those recorded last, each once.
    ASSERT_EQ (history.getNumLostEntries(), 0);
    std::multiset<double> expected, present;
    for (int k = moreEvents; k < OverloadHistory::maxEntries + moreEvents; ++k)
        expected.insert (k < OverloadHistory::maxEntries ? loopedSeconds (k) : 1000.0 + k);
    for (double t : timesInListOrder (history))
        present.insert (t);
    EXPECT_EQ (present, expected);
    EXPECT_EQ (present.count (loopedSeconds (loudIndex)), 1u) << "the loudest over was pushed out";
}

// An over going on raises the level of the last entry; when it does so while a sort orders the
// keys it copied, the sorted list still goes by the levels the entries hold.
TEST (OverloadHistory, ALevelRaisedDuringASortTakesItsPlaceByTheLevelItHolds)
{
    struct Case
    {
        const char* name;
        float raisedTo;
        bool byLevel;
    };
    const Case cases[] = {
        {"raised above every other", 1.999f, true},
        {"raised into the middle", 1.0305f, true},
        {"sorted by time", 1.999f, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SetLevelMeasurer left ("L");
        OverloadHistory history;
        history.startLogging();
        constexpr int events = 20;
        for (int k = 0; k < events; ++k) // the last over goes on: the channel stays over
            recordOver (history, left, k * 0.5, 1.0f + static_cast<float> ((k * 7) % events) * 0.002f);
        ASSERT_TRUE (history.channelMaxima[0].isOver);

        OnceWhileTheLockIsHeld raise (
            [&]
            {
                left.show (c.raisedTo); // the next block of the same over merges into the last entry
                history.recordMeasurer (0, left, (events - 1) * 0.5 + 0.1);
            });
        history.setLockWatcher (&raise);
        history.sortEntries (c.byLevel);
        history.setLockWatcher (nullptr);

        ASSERT_EQ (history.getNumEntries(), events);
        const auto values = sortValuesInListOrder (history);
        const auto times = timesInListOrder (history);
        ASSERT_NE (std::find (values.begin(), values.end(), c.raisedTo), values.end()) << "no entry was raised";
        if (c.byLevel)
            EXPECT_TRUE (std::is_sorted (values.begin(), values.end(), std::greater<>()));
        else
            EXPECT_TRUE (std::is_sorted (times.begin(), times.end()));
    }
}

// An over that goes on after a sort goes on in its own entry, the one recorded last, wherever the
// sort put it: it does not raise the entry the sort put last.
TEST (OverloadHistory, AnOverGoingOnAfterASortRaisesItsOwnEntry)
{
    SetLevelMeasurer left ("L");
    OverloadHistory history;
    history.startLogging();
    const float levels[] = {1.5f, 1.2f, 1.8f, 1.1f, 1.3f}; // at 0, 0.5, ... 2 s; the last over goes on
    for (size_t k = 0; k < std::size (levels); ++k)
        recordOver (history, left, static_cast<double> (k) * 0.5, levels[k]);
    history.sortEntries (true);
    ASSERT_EQ (timesInListOrder (history), (std::vector<double>{1.0, 0.0, 2.0, 0.5, 1.5}));

    left.show (1.9f);
    history.recordMeasurer (0, left, 2.1);

    EXPECT_EQ (timesInListOrder (history), (std::vector<double>{1.0, 0.0, 2.0, 0.5, 1.5}));
    EXPECT_EQ (sortValuesInListOrder (history), (std::vector<float>{1.8f, 1.5f, 1.9f, 1.2f, 1.1f}));
}
