#pragma once

#include "framework/algorithm/Optional.h"
#include "framework/algorithm/Range.h"
#include "metering/loudness/HistoryNodeReserve.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace tenvar
{

/** One value per time index (a hop, block or frame number) for the whole life of a measurement.

    Values are written at a moving index that the owner can move back: writing at an index that
    already holds a value replaces it and hands the old value back, so that the owner can undo what
    it contributed elsewhere (a histogram count, for example). Two ranges record which indices were
    written since the reader last cleared them: every index (modified) and the latest run of
    adjacent indices (continuous).

    Entries are kept in a doubly linked list sorted by index, with gaps allowed; a cursor marks the
    first entry at or after the next index, so that writing at or near the cursor costs constant
    time and inserting in the middle moves nothing. The list grows by one entry per new index.

    The entries live in the slots of a HistoryNodeReserve: the history's own by default, or one
    shared with other histories that a thread other than the writer keeps topped up (useReserve),
    so that writing a new index takes a prepared slot instead of allocating. clear gives every
    slot back at once.

    Not thread-safe: one owner. set takes one slot for a new index; it allocates only when the
    reserve is empty (std::bad_alloc leaves the history unchanged); nothing else allocates. */
template <typename T> class TimeIndexedHistory
{
    using Slot = HistoryNodeReserve::Slot;

public:
    struct Entry
    {
        std::int32_t index;
        T value;
    };

private:
    struct Node : Slot
    {
        Entry entry;
    };

    static_assert (sizeof (Node) <= HistoryNodeReserve::slotSize, "an entry must fit a reserve slot");
    static_assert (alignof (Node) <= HistoryNodeReserve::slotAlignment, "an entry must fit a reserve slot");
    static_assert (std::is_trivially_destructible<T>::value && std::is_trivially_copyable<T>::value,
                   "entries are given back to the reserve without being destroyed one by one");

public:
    /** A position in the list: bidirectional, read-only. */
    class const_iterator
    {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = Entry;
        using difference_type = std::ptrdiff_t;
        using pointer = const Entry*;
        using reference = const Entry&;

        const_iterator() = default;
        reference operator*() const { return static_cast<const Node*> (slot)->entry; }
        pointer operator->() const { return &static_cast<const Node*> (slot)->entry; }
        const_iterator& operator++()
        {
            slot = slot->next;
            return *this;
        }
        const_iterator operator++ (int)
        {
            const_iterator before = *this;
            slot = slot->next;
            return before;
        }
        const_iterator& operator--()
        {
            slot = slot->prev;
            return *this;
        }
        const_iterator operator-- (int)
        {
            const_iterator before = *this;
            slot = slot->prev;
            return before;
        }
        bool operator== (const const_iterator& other) const { return slot == other.slot; }
        bool operator!= (const const_iterator& other) const { return slot != other.slot; }

    private:
        friend class TimeIndexedHistory;
        explicit const_iterator (const Slot* s) : slot (s) {}
        const Slot* slot = nullptr;
    };

    TimeIndexedHistory() : cursor (&head) { head.prev = head.next = &head; }
    ~TimeIndexedHistory() { clear(); }

    TimeIndexedHistory (const TimeIndexedHistory&) = delete;
    TimeIndexedHistory& operator= (const TimeIndexedHistory&) = delete;

    /** Takes the slots of new entries from reserve (not owned; it must outlive the history) from
        now on. Empties the history first (clear). */
    void useReserve (HistoryNodeReserve& reserve)
    {
        clear();
        slots = &reserve;
    }

    /** Removes every entry; the next index becomes 0. The two ranges are left as they are. */
    void clear()
    {
        if (numEntries > 0)
            slots->giveBack (head.next, head.prev, numEntries);
        head.prev = head.next = &head;
        numEntries = 0;
        nextIndex = 0;
        cursor = &head;
    }

    /** Moves the write position. An equal index changes nothing. */
    void setNextIndex (std::int32_t index)
    {
        if (index == nextIndex)
            return;
        nextIndex = index;
        if (numEntries == 0)
            return;
        if (cursor == &head || indexOf (cursor) >= index)
        {
            while (cursor->prev != &head && indexOf (cursor->prev) >= index)
                cursor = cursor->prev;
        }
        else
        {
            while (cursor != &head && indexOf (cursor) < index)
                cursor = cursor->next;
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
        Slot* written = nullptr;
        if (cursor != &head && indexOf (cursor) == n)
        {
            Entry& entry = static_cast<Node*> (cursor)->entry;
            replaced = optional<T> (entry.value);
            entry.value = value;
            written = cursor;
            cursor = cursor->next;
        }
        else
        {
            // Inserted right before the cursor; the cursor stays where it is.
            auto* const node = static_cast<Node*> (slots->takeOrAllocate());
            node->entry = Entry{n, value};
            node->prev = cursor->prev;
            node->next = cursor;
            cursor->prev->next = node;
            cursor->prev = node;
            ++numEntries;
            written = node;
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

        const_iterator last (cursor);
        if (last == begin())
            return {last, last};
        --last;

        // Differences in 64 bits: indices at both ends of the int range must not overflow.
        const std::int64_t lastIndex = last->index;
        const_iterator start = last;
        while (start != begin())
        {
            const auto before = std::prev (start);
            if (static_cast<std::int64_t> (before->index) != static_cast<std::int64_t> (start->index) - 1 ||
                static_cast<std::int64_t> (before->index) - lastIndex < fromIndexOffset)
                break;
            start = before;
        }

        const_iterator stop = std::next (last);
        auto previousIndex = static_cast<std::int64_t> (last->index);
        while (stop != end() && static_cast<std::int64_t> (stop->index) == previousIndex + 1 &&
               static_cast<std::int64_t> (stop->index) - lastIndex <= toIndexOffset)
        {
            previousIndex = stop->index;
            ++stop;
        }
        return {start, stop};
    }

    const optional<Range<int>>& getModifiedRange() const { return modifiedRange; }
    const optional<Range<int>>& getContinuousRange() const { return continuousRange; }
    void clearModifiedRange() { modifiedRange = optional<Range<int>>(); }
    void clearContinuousRange() { continuousRange = optional<Range<int>>(); }

    std::size_t size() const { return numEntries; }
    const_iterator begin() const { return const_iterator (head.next); }
    const_iterator end() const { return const_iterator (&head); }

private:
    static std::int32_t indexOf (const Slot* slot) { return static_cast<const Node*> (slot)->entry.index; }

    HistoryNodeReserve ownReserve;
    HistoryNodeReserve* slots = &ownReserve;
    Slot head{}; ///< the list's end: head.next is the first entry, head.prev the last
    std::size_t numEntries = 0;
    std::int32_t nextIndex = 0;
    Slot* cursor;
    optional<Range<int>> modifiedRange;
    optional<Range<int>> continuousRange;
};

} // namespace tenvar
