/*
 * Tests a store that keeps values ordered by int index and writes at a cursor. set writes the
 * cursor's index, advances the cursor and returns the value it replaced, if any. The store tracks
 * two ranges: one over every index written since the reader last cleared it, and one over the
 * current run of adjacent writes. getRange returns the entries next to the index written last.
 * Several stores can draw their entries from one HistoryNodeReserve and give them back on clear,
 * so writes can run without allocating.
 */
#include "metering/loudness/TimeIndexedHistory.h"
#include "support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>
#include <vector>

using tenvar::Range;
using tenvar::TimeIndexedHistory;

namespace
{
// Walks the history from begin to end; the tests compare the result against ascending index lists.
std::vector<int> indicesOf (const TimeIndexedHistory<float>& h)
{
    std::vector<int> out;
    for (auto it = h.begin(); it != h.end(); ++it)
        out.push_back (it->index);
    return out;
}

// Collects the indices of a getRange result, given as a begin and end iterator pair.
template <typename It> std::vector<int> indicesOf (std::pair<It, It> run)
{
    std::vector<int> out;
    for (auto it = run.first; it != run.second; ++it)
        out.push_back (it->index);
    return out;
}

void expectRange (const tenvar::optional<Range<int>>& r, int low, int high)
{
    ASSERT_TRUE (r.has_value());
    EXPECT_EQ (r.value().getMinimum(), low);
    EXPECT_EQ (r.value().getMaximum(), high);
}

void writeIndices (TimeIndexedHistory<float>& h, int from, int to)
{
    h.setNextIndex (from);
    // The counter is long long so that writing up to INT_MAX ends the loop instead of overflowing
    // i.
    for (long long i = from; i <= to; ++i)
        h.set (static_cast<float> (i));
}
} // namespace

TEST (TimeIndexedHistory, WritesForwardAndReplacesWhenMovedBack)
{
    TimeIndexedHistory<float> h;
    EXPECT_FALSE (h.getModifiedRange().has_value());
    EXPECT_FALSE (h.getContinuousRange().has_value());

    // A fresh history writes from index 0: three writes create indices 0 to 2, replace nothing and
    // leave the cursor at 3.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE (h.set (10.0f * static_cast<float> (i)).has_value());
    EXPECT_EQ (indicesOf (h), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ (h.getNextIndex(), 3);
    expectRange (h.getModifiedRange(), 0, 2);
    expectRange (h.getContinuousRange(), 0, 2);

    // Moving back to 1 replaces 10.0f, the value written there as 10 * 1. The modified range keeps
    // 0 to 2, but the continuous run restarts at 1 and grows to 1 to 2 with the next write.
    h.setNextIndex (1);
    auto old = h.set (99.0f);
    ASSERT_TRUE (old.has_value());
    EXPECT_EQ (old.value(), 10.0f);
    expectRange (h.getModifiedRange(), 0, 2);
    expectRange (h.getContinuousRange(), 1, 1);
    old = h.set (98.0f);
    ASSERT_TRUE (old.has_value());
    EXPECT_EQ (old.value(), 20.0f);
    expectRange (h.getContinuousRange(), 1, 2);
    EXPECT_EQ (h.size(), 3u);

    // Jumping to 10 leaves a gap, so the run restarts at 10 while the modified range widens to 0
    // to 10; index 5 then lands between existing entries and stays in order.
    h.setNextIndex (10);
    EXPECT_FALSE (h.set (1.0f).has_value());
    expectRange (h.getContinuousRange(), 10, 10);
    expectRange (h.getModifiedRange(), 0, 10);
    h.setNextIndex (5);
    EXPECT_FALSE (h.set (2.0f).has_value());
    EXPECT_EQ (indicesOf (h), (std::vector<int>{0, 1, 2, 5, 10}));

    // Writing just below the continuous run extends it downwards.
    h.setNextIndex (4);
    h.set (3.0f);
    expectRange (h.getContinuousRange(), 4, 5);
    h.setNextIndex (3);
    h.set (4.0f);
    expectRange (h.getContinuousRange(), 3, 5);
    // Writing inside the run, or away from it, restarts it.
    h.setNextIndex (4);
    h.set (5.0f);
    expectRange (h.getContinuousRange(), 4, 4);
    expectRange (h.getModifiedRange(), 0, 10);
}

TEST (TimeIndexedHistory, CursorFindsEntriesInBothDirections)
{
    TimeIndexedHistory<float> h;
    for (int i : {0, 2, 4, 6, 8})
    {
        h.setNextIndex (i);
        h.set (static_cast<float> (i));
    }
    struct Row
    {
        int next;
        bool replaces;
    };
    // Writes land on both sides of the cursor: 3 and 9 fill gaps, -5 lies below every entry, and
    // 8, 0 and 6 replace existing values.
    const Row rows[] = {{3, false}, {8, true}, {0, true}, {9, false}, {-5, false}, {6, true}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.next);
        h.setNextIndex (row.next);
        const auto old = h.set (static_cast<float> (row.next));
        EXPECT_EQ (old.has_value(), row.replaces);
        const auto indices = indicesOf (h);
        // After every write the entries must still be strictly ascending.
        for (std::size_t k = 1; k < indices.size(); ++k)
            EXPECT_LT (indices[k - 1], indices[k]);
    }
    EXPECT_EQ (indicesOf (h), (std::vector<int>{-5, 0, 2, 3, 4, 6, 8, 9}));
}

TEST (TimeIndexedHistory, GetRangeReturnsTheAdjacentRunAroundTheLastWrite)
{
    struct Row
    {
        const char* name;
        std::vector<std::pair<int, int>> writes; // inclusive index spans, in order
        int lastWritten;                         // written again at the end
        int from, to;
        std::vector<int> expected;
    };
    // Each row ends with a write, so the run is taken around that index. from steps below it and
    // to steps above it, stopping at the first missing index or at the end of the history. In "gap
    // stops the run", 5 is missing, so only 6 is returned.
    const Row rows[] = {
        {"end of history", {{0, 5}}, 5, -2, 2, {3, 4, 5}},
        {"middle of history", {{0, 9}}, 5, -2, 2, {3, 4, 5, 6, 7}},
        {"gap stops the run", {{3, 4}, {6, 6}}, 6, -3, 0, {6}},
        {"start of history", {{0, 9}}, 1, -3, 3, {0, 1, 2, 3, 4}},
        {"zero offsets", {{0, 9}}, 4, 0, 0, {4}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        TimeIndexedHistory<float> h;
        for (const auto& [first, last] : row.writes)
            writeIndices (h, first, last);
        h.setNextIndex (row.lastWritten);
        h.set (0.0f);
        EXPECT_EQ (indicesOf (h.getRange (row.from, row.to)), row.expected);
    }

    TimeIndexedHistory<float> h;
    EXPECT_TRUE (indicesOf (h.getRange (-3, 3)).empty());
    writeIndices (h, 5, 8);
    h.setNextIndex (2); // below every entry: nothing written before the position
    EXPECT_TRUE (indicesOf (h.getRange (-3, 3)).empty());

    // An offset pair that does not enclose 0, with from above 0 or to below 0, throws.
    EXPECT_THROW (h.getRange (1, 0), std::runtime_error);
    EXPECT_THROW (h.getRange (0, -1), std::runtime_error);
}

TEST (TimeIndexedHistory, ClearKeepsTheRangesUntilTheReaderClearsThem)
{
    TimeIndexedHistory<float> h;
    writeIndices (h, 0, 4);
    // clear removes every entry and puts the cursor back to 0. Both ranges stay until
    // clearModifiedRange and clearContinuousRange drop them one at a time; the next write then
    // starts a new run at 0.
    h.clear();
    EXPECT_EQ (h.size(), 0u);
    EXPECT_EQ (h.getNextIndex(), 0);
    expectRange (h.getModifiedRange(), 0, 4);
    h.clearModifiedRange();
    EXPECT_FALSE (h.getModifiedRange().has_value());
    expectRange (h.getContinuousRange(), 0, 4);
    h.clearContinuousRange();
    EXPECT_FALSE (h.getContinuousRange().has_value());
    EXPECT_FALSE (h.set (1.0f).has_value());
    expectRange (h.getContinuousRange(), 0, 0);
}

TEST (TimeIndexedHistory, IndicesAtTheEndsOfTheIntRange)
{
    TimeIndexedHistory<float> h;
    // No index lies below INT_MIN, so the run around INT_MIN + 2 stops at three entries even with
    // a lower offset of -5.
    writeIndices (h, INT_MIN, INT_MIN + 2);
    EXPECT_EQ (indicesOf (h.getRange (-5, 5)), (std::vector<int>{INT_MIN, INT_MIN + 1, INT_MIN + 2}));

    writeIndices (h, INT_MAX - 1, INT_MAX);
    // The write position cannot pass the last index: a further write replaces it.
    const auto old = h.set (7.0f);
    ASSERT_TRUE (old.has_value());
    EXPECT_EQ (old.value(), static_cast<float> (INT_MAX));
    // Three entries near INT_MIN and two near INT_MAX make five; the replacing write restarts the
    // run at INT_MAX alone.
    EXPECT_EQ (h.size(), 5u);
    EXPECT_EQ (h.getNextIndex(), INT_MAX);
    expectRange (h.getContinuousRange(), INT_MAX, INT_MAX);
}

TEST (TimeIndexedHistory, TakesItsEntriesFromASharedReserveAndGivesThemBackOnClear)
{
    tenvar::HistoryNodeReserve reserve;
    // topUp (300) may leave more than 300 free slots, so the count and the bytes are recorded for
    // later comparison.
    reserve.topUp (300);
    const auto topped = reserve.getNumFreeSlots();
    ASSERT_GE (topped, 300u);
    const auto bytes = reserve.getNumBytesAllocated();

    TimeIndexedHistory<float> energies;
    TimeIndexedHistory<bool> decisions;
    energies.useReserve (reserve);
    decisions.useReserve (reserve);

    const auto write = [&] (int from, int to)
    {
        energies.setNextIndex (from);
        decisions.setNextIndex (from);
        for (int i = from; i < to; ++i)
        {
            energies.set (static_cast<float> (i));
            decisions.set (i % 2 == 0);
        }
    };

    {
        const testsupport::AllocationGuard guard;
        // 100 new entries in each of the two histories, then 10 more each at -20 to -11, while 40
        // to 59 only replace. That takes 2 * 110 = 220 slots from the reserve, with no allocation.
        write (0, 100);
        write (40, 60); // written again: replaced, no new entry
        write (-20, -10);
        EXPECT_EQ (guard.count(), 0u);
    }
    EXPECT_EQ (reserve.getNumFreeSlots(), topped - 220);
    EXPECT_EQ (energies.size(), 110u);
    std::vector<int> expected;
    for (int i = -20; i < -10; ++i)
        expected.push_back (i);
    for (int i = 0; i < 100; ++i)
        expected.push_back (i);
    EXPECT_EQ (indicesOf (energies), expected);

    // Cleared entries serve the next measurement.
    energies.clear();
    decisions.clear();
    // clear returns every slot, so writing again allocates nothing, the reserve's byte count is
    // unchanged, and no writer holds chunks of its own.
    EXPECT_EQ (reserve.getNumFreeSlots(), topped);
    {
        const testsupport::AllocationGuard guard;
        write (0, 100);
        EXPECT_EQ (guard.count(), 0u);
    }
    EXPECT_EQ (reserve.getNumBytesAllocated(), bytes);
    EXPECT_EQ (reserve.getNumOwnerChunks(), 0);

    // Past what was topped up the writer allocates for itself, and loses nothing.
    write (100, static_cast<int> (topped));
    EXPECT_GT (reserve.getNumOwnerChunks(), 0);
    EXPECT_EQ (energies.size(), topped);
    EXPECT_EQ (decisions.size(), topped);
    int next = 0;
    for (const auto& entry : energies)
    {
        EXPECT_EQ (entry.index, next);
        EXPECT_EQ (entry.value, static_cast<float> (next));
        ++next;
    }
}
