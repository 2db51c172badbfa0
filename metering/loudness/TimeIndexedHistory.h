#pragma once

#include "framework/algorithm/Optional.h"
#include "framework/algorithm/Range.h"

#include <cstdint>
#include <iterator>
#include <list>
#include <stdexcept>
#include <utility>

namespace tenvar
{

/** One value per time index (a hop, block or frame number) for the whole life of a measurement.

    Values are written at a moving index that the owner can move back: writing at an index that
    already holds a value replaces it and hands the old value back, so that the owner can undo what
    it contributed elsewhere (a histogram count, for example). Two ranges record which indices were
    written since the reader last cleared them: every index (modified) and the latest run of
    adjacent indices (continuous).

    Entries are kept in a list sorted by index, with gaps allowed; a cursor marks the first entry
    at or after the next index, so that writing at or near the cursor costs constant time and
    inserting in the middle moves nothing. The list grows by one node per new index.

    Not thread-safe: one owner. set allocates one node for a new index (std::bad_alloc leaves the
    history unchanged); nothing else allocates. */
template <typename T> class TimeIndexedHistory
{
public:
    struct Entry
    {
        std::int32_t index;
        T value;
    };

    using Entries = std::list<Entry>;
    using const_iterator = typename Entries::const_iterator;

    TimeIndexedHistory() : cursor (entries.end()) {}

    TimeIndexedHistory (const TimeIndexedHistory&) = delete;
    TimeIndexedHistory& operator= (const TimeIndexedHistory&) = delete;

    /** Removes every entry; the next index becomes 0. The two ranges are left as they are. */
    void clear()
    {
        entries.clear();
        nextIndex = 0;
        cursor = entries.end();
    }

    /** Moves the write position. An equal index changes nothing. */
    void setNextIndex (std::int32_t index)
    {
        if (index == nextIndex)
            return;
        nextIndex = index;
        if (entries.empty())
            return;
        if (cursor == entries.end() || cursor->index >= index)
        {
            while (cursor != entries.begin() && std::prev (cursor)->index >= index)
                --cursor;
        }
        else
        {
            while (cursor != entries.end() && cursor->index < index)
                ++cursor;
        }
    }

    std::int32_t getNextIndex() const { return nextIndex; }

    /** Stores the value at the next index and returns the value it replaced (empty when the index
        was new); the next index then advances by one. At the largest index the write position
        stays there instead of wrapping around. */
    optional<T> set (const T& value)
    {
        const std::int32_t n = nextIndex;
        optional<T> replaced;
        typename Entries::iterator written;
        if (cursor != entries.end() && cursor->index == n)
        {
            replaced = optional<T> (cursor->value);
            cursor->value = value;
            written = cursor++;
        }
        else
        {
            written = entries.insert (cursor, Entry{n, value});
        }

        if (! modifiedRange.has_value())
            modifiedRange = Range<int> (n, n);
        else
        {
            Range<int>& r = modifiedRange.value();
            r = Range<int> (n < r.getMinimum() ? n : r.getMinimum(), n > r.getMaximum() ? n : r.getMaximum());
        }

        if (! continuousRange.has_value())
            continuousRange = Range<int> (n, n);
        else
        {
            Range<int>& r = continuousRange.value();
            const std::int64_t low = r.getMinimum();
            const std::int64_t high = r.getMaximum();
            if (static_cast<std::int64_t> (n) == low - 1)
                r = Range<int> (n, r.getMaximum());
            else if (static_cast<std::int64_t> (n) == high + 1)
                r = Range<int> (r.getMinimum(), n);
            else
                r = Range<int> (n, n);
        }

        if (n < INT32_MAX)
            nextIndex = n + 1;
        else
            cursor = written; // the write position cannot pass the last index: rewrite it
        return replaced;
    }

    /** The run of entries with consecutive indices around the most recently written one, at most
        -fromIndexOffset before it and toIndexOffset after it: (first, end), end exclusive. Empty
        when nothing lies before the write position. Throws std::runtime_error for a positive
        fromIndexOffset or a negative toIndexOffset. */
    std::pair<const_iterator, const_iterator> getRange (int fromIndexOffset, int toIndexOffset) const
    {
        if (fromIndexOffset > 0)
            throw std::runtime_error ("fromIndexOffset must be <= 0");
        if (toIndexOffset < 0)
            throw std::runtime_error ("toIndexOffset must be >= 0");

        const_iterator last = cursor;
        if (last == entries.cbegin())
            return {last, last};
        --last;

        // Differences in 64 bits: indices at both ends of the int range must not overflow.
        const std::int64_t lastIndex = last->index;
        const_iterator start = last;
        while (start != entries.cbegin())
        {
            const auto before = std::prev (start);
            if (static_cast<std::int64_t> (before->index) != static_cast<std::int64_t> (start->index) - 1 ||
                static_cast<std::int64_t> (before->index) - lastIndex < fromIndexOffset)
                break;
            start = before;
        }

        const_iterator end = std::next (last);
        auto previousIndex = static_cast<std::int64_t> (last->index);
        while (end != entries.cend() && static_cast<std::int64_t> (end->index) == previousIndex + 1 &&
               static_cast<std::int64_t> (end->index) - lastIndex <= toIndexOffset)
        {
            previousIndex = end->index;
            ++end;
        }
        return {start, end};
    }

    const optional<Range<int>>& getModifiedRange() const { return modifiedRange; }
    const optional<Range<int>>& getContinuousRange() const { return continuousRange; }
    void clearModifiedRange() { modifiedRange = optional<Range<int>>(); }
    void clearContinuousRange() { continuousRange = optional<Range<int>>(); }

    std::size_t size() const { return entries.size(); }
    const_iterator begin() const { return entries.cbegin(); }
    const_iterator end() const { return entries.cend(); }

private:
    Entries entries;
    std::int32_t nextIndex = 0;
    typename Entries::iterator cursor;
    optional<Range<int>> modifiedRange;
    optional<Range<int>> continuousRange;
};

} // namespace tenvar
