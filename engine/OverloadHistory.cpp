#include "engine/OverloadHistory.h"

#include "engine/LevelMeasurer.h"
#include "engine/LevelText.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
/** Everything but the name, which the caller moves out (a text freed under the lock would be a call
    into the allocator there). */
void resetMaximum (OverloadHistory::ChannelMaximum& maximum)
{
    maximum.maxLevel = 0.0f;
    maximum.overThreshold = 0.0f;
    maximum.parameters = {};
    maximum.valueText = nullptr;
    maximum.hasMax = false;
    maximum.isOver = false;
    maximum.overStartMs = 0;
}

double decibelsOrFloor (float linear)
{
    return linear > 0.0f ? 20.0 * std::log10 (static_cast<double> (linear)) : -100.0;
}
} // namespace

juce::String OverloadHistory::Entry::getLevelText() const
{
    return valueText != nullptr ? valueText (parameters, level) : juce::String();
}

juce::String OverloadHistory::ChannelMaximum::getMaxLevelText() const
{
    return valueText != nullptr ? valueText (parameters, maxLevel) : juce::String();
}

OverloadHistory::ReaderLock::ReaderLock (const OverloadHistory& h)
    : history (h), watcher (h.lockWatcher.load (std::memory_order_acquire))
{
    history.lock.enter();
    if (watcher != nullptr)
        watcher->lockTaken();
}

OverloadHistory::ReaderLock::~ReaderLock()
{
    if (watcher != nullptr)
        watcher->lockReleasing();
    history.lock.exit();
}

OverloadHistory::OverloadHistory()
{
    // Both lists keep their capacity for good: the audio thread only moves pointers within it.
    spareEntries.reserve (static_cast<size_t> (reserveSize));
    retiredEntries.reserve (static_cast<size_t> (reserveSize));
    clear();
}

OverloadHistory::OverloadHistory (const OverloadHistory& other) : juce::ChangeBroadcaster()
{
    spareEntries.reserve (static_cast<size_t> (reserveSize));
    retiredEntries.reserve (static_cast<size_t> (reserveSize));
    loggingState = other.loggingState.get();
    positionSeen = other.positionSeen.get();
    currentTime = other.currentTime.get();
    timeCodeMode = other.timeCodeMode.get();
    timeCodeModeChanged = other.timeCodeModeChanged.get();
    channelMask = other.channelMask;
    fileName = other.fileName;
    summaryText = other.summaryText;
    copyEntriesFrom (other);
}

OverloadHistory::~OverloadHistory()
{
    clear();
}

void OverloadHistory::clear()
{
    // The list the history goes on with has its storage already, so that the audio thread never
    // grows it.
    juce::OwnedArray<Entry> detached;
    detached.ensureStorageAllocated (maxEntries);
    std::array<juce::String, numChannels> detachedNames;
    {
        const ReaderLock scopedLock (*this);
        detached.swapWith (entries);
        for (size_t c = 0; c < channelMaxima.size(); ++c)
        {
            channelMaxima[c].channelName.swapWith (detachedNames[c]);
            resetMaximum (channelMaxima[c]);
        }
        lostEntries = 0;
        inRecordingOrder = true;
        newestEntry = nullptr;
        ++listGeneration;
    }

    if (loggingState.get() == paused)
        loggingState = idle;

    sendChangeMessage();
    // The old entries (deleted last first) and names are freed here, outside the lock.
}

void OverloadHistory::startLogging()
{
    if (loggingState.get() == idle || loggingState.get() == paused)
    {
        topUpReserve();
        loggingState = logging;
        sendChangeMessage();
    }
}

void OverloadHistory::stopLogging()
{
    if (loggingState.get() == logging)
    {
        loggingState = paused;
        sendChangeMessage();
    }
}

bool OverloadHistory::matches (const Entry& entry, const juce::BigInteger& mask)
{
    for (int c = 0; c < numChannels; ++c)
        if (mask[c] && entry.channelPresent[static_cast<size_t> (c)] == 1)
            return true;
    return false;
}

int OverloadHistory::getNumEntriesForChannels (const juce::BigInteger& mask) const
{
    const ReaderLock scopedLock (*this);
    int count = 0;
    for (auto* entry : entries)
        if (matches (*entry, mask))
            ++count;
    return count + 1;
}

void OverloadHistory::getEntryForChannels (const juce::BigInteger& mask, int index, double& time, juce::String& text,
                                           juce::String& overText, bool& longOver, bool& isMaxRow) const
{
    // The row's numbers and the names of its channels in the mask are copied out under the lock
    // into storage made before it (copying a text only shares it); the texts are made after it.
    Entry row;
    bool found = false;
    {
        const ReaderLock scopedLock (*this);
        int matchIndex = 0;
        for (auto* entry : entries)
        {
            if (! matches (*entry, mask))
                continue;
            if (matchIndex == index)
            {
                copyRow (*entry, mask, row);
                found = true;
                break;
            }
            ++matchIndex;
        }
    }

    if (! found)
    {
        buildMaximumRow (mask, time, text, overText, longOver, isMaxRow);
        return;
    }

    isMaxRow = false;
    time = row.time;

    juce::String channels;
    for (int c = 0; c < numChannels; ++c)
    {
        if (row.channelPresent[static_cast<size_t> (c)] == 1)
        {
            if (channels.isNotEmpty())
                channels << ", ";
            channels << row.channelName[static_cast<size_t> (c)].toUpperCase();
        }
    }

    text << row.getLevelText() << " (" << channels << ")";
    longOver = row.longOver;

    const double excessDb = decibelsOrFloor (row.level) - decibelsOrFloor (row.overThreshold) + 0.005;
    if (excessDb > 0.0)
        overText = formatLevelText (static_cast<float> (excessDb), textFloorDb) + " over";
}

void OverloadHistory::copyRow (const Entry& entry, const juce::BigInteger& mask, Entry& row) noexcept
{
    row.time = entry.time;
    row.level = entry.level;
    row.overThreshold = entry.overThreshold;
    row.parameters = entry.parameters;
    row.valueText = entry.valueText;
    row.minimumKind = entry.minimumKind;
    row.longOver = entry.longOver;
    for (size_t c = 0; c < static_cast<size_t> (numChannels); ++c)
    {
        if (mask[static_cast<int> (c)] && entry.channelPresent[c] == 1)
        {
            row.channelPresent[c] = 1;
            row.channelName[c] = entry.channelName[c]; // row's name was empty: nothing is freed
        }
    }
}

void OverloadHistory::buildMaximumRow (const juce::BigInteger& mask, double& time, juce::String& text,
                                       juce::String& overText, bool& longOver, bool& isMaxRow) const
{
    isMaxRow = false;
    time = 0.0;

    // The maxima of the mask are copied under the lock into storage made before it (their texts
    // empty, so the copies free nothing), and the row's texts are made after it.
    std::array<ChannelMaximum, numChannels> maxima;
    {
        const ReaderLock scopedLock (*this);
        for (size_t c = 0; c < maxima.size(); ++c)
            if (mask[static_cast<int> (c)] && channelMaxima[c].hasMax)
                maxima[c] = channelMaxima[c];
    }

    for (int c = 0; c < numChannels; ++c)
    {
        const auto& maximum = maxima[static_cast<size_t> (c)];
        if (mask[c] && maximum.hasMax)
        {
            text << maximum.channelName.toUpperCase() << " (" << maximum.getMaxLevelText() << ")"
                 << "\t";
            time = maximum.maxTime; // the last such channel's time remains
        }
    }

    text = text.trimEnd();
    isMaxRow = true;
    overText = "(max logged level)";
    longOver = false;
}

juce::String OverloadHistory::getSummaryText (const juce::BigInteger& mask) const
{
    const int numMatching = getNumEntriesForChannels (mask) - 1;
    juce::String countText = numMatching >= 1000 ? juce::String (">1000") : juce::String (numMatching);
    if (const int lost = getNumLostEntries(); lost > 0)
        countText << " OVERS (" << lost << " not recorded)";
    else
        countText << " OVERS";

    double time = 0.0;
    juce::String maximumText, overText;
    bool longOver = false, isMaxRow = false;
    getEntryForChannels (mask, numMatching, time, maximumText, overText, longOver, isMaxRow);

    return countText + ", max: " + maximumText;
}

void OverloadHistory::copyEntriesFrom (const OverloadHistory& other)
{
    channelMaxima = other.channelMaxima;
    lostEntries = other.lostEntries;

    entries.clear (true);
    entries.ensureStorageAllocated (maxEntries);
    for (auto* entry : other.entries)
        entries.add (new Entry (*entry)); // with its order of recording
    // Entries recorded from now on are newer than every copy.
    appendedCount = std::max (appendedCount, other.appendedCount);
    inRecordingOrder = other.inRecordingOrder;
    newestEntry = newestOf (entries);
    ++listGeneration;
}

void OverloadHistory::replaceEntriesWith (const OverloadHistory& other)
{
    // The copies are made before the lock is taken, only exchanged under it, and the old maxima
    // and entries are freed after it.
    juce::OwnedArray<Entry> copies;
    copies.ensureStorageAllocated (maxEntries);
    for (auto* entry : other.entries)
        copies.add (new Entry (*entry));
    auto maxima = other.channelMaxima;
    const int lost = other.lostEntries;
    const auto otherAppended = other.appendedCount;
    const bool otherInRecordingOrder = other.inRecordingOrder;
    auto* const newestCopy = newestOf (copies);
    {
        const ReaderLock scopedLock (*this);
        copies.swapWith (entries);
        std::swap (maxima, channelMaxima); // element by element: a text's move only exchanges pointers
        lostEntries = lost;
        // Entries recorded from now on are newer than every copy.
        appendedCount = std::max (appendedCount, otherAppended);
        inRecordingOrder = otherInRecordingOrder;
        newestEntry = newestCopy;
        ++listGeneration;
    }
}

float OverloadHistory::sortValue (const Entry& entry) noexcept
{
    return entry.minimumKind ? entry.level * -0.001f : entry.level;
}

void OverloadHistory::sortEntries (bool byLevel)
{
    // Under the lock, the entries' places and sort keys are copied into storage made before it;
    // the sort runs outside it; then, under the lock again, the sorted order is written back in one
    // pass. Entries the process core appended meanwhile stay after the sorted ones, in recording
    // order, as if they had come just after the sort; entries it pushed out meanwhile are left out.
    std::vector<SortItem> items;
    items.reserve (static_cast<size_t> (maxEntries));
    std::uint64_t generation = 0, appended = 0, removed = 0, changes = 0;
    for (size_t needed = 0;; items.reserve (needed))
    {
        const ReaderLock scopedLock (*this);
        const auto size = static_cast<size_t> (entries.size());
        if (size > items.capacity())
        {
            // Not reached: the list never holds more than maxEntries. The storage grows outside
            // the lock (the loop's step) and the places are copied again.
            jassertfalse;
            needed = size;
            continue;
        }
        items.clear();
        for (int i = 0; i < entries.size(); ++i)
        {
            auto* entry = entries.getUnchecked (i);
            items.push_back ({entry, entry->time, sortValue (*entry), i, entry->recorded});
        }
        generation = listGeneration;
        appended = appendedCount;
        removed = removedCount;
        changes = levelChanges;
        break;
    }

    sortItems (items, byLevel);

    if (items.size() >= 2)
    {
        const ReaderLock scopedLock (*this);
        const auto pushedOut = removedCount - removed;
        const auto added = appendedCount - appended;
        const auto remaining = pushedOut < items.size() ? items.size() - static_cast<size_t> (pushedOut) : 0;

        // The entries pushed out meanwhile are the copied ones recorded first (every entry appended
        // meanwhile is newer): those recorded up to the one pushed out last. The erasure stays
        // within the storage.
        if (pushedOut > 0)
        {
            const auto lastGone = lastRemoved;
            items.erase (std::remove_if (items.begin(), items.end(),
                                         [lastGone] (const SortItem& item) { return item.recorded <= lastGone; }),
                         items.end());
        }

        // Nothing to write back when the list was replaced or cleared meanwhile, or when every
        // copied entry has been pushed out.
        if (generation == listGeneration && remaining > 0 && items.size() == remaining &&
            static_cast<std::uint64_t> (entries.size()) == remaining + added)
        {
            // A level changed in place meanwhile (an over going on raises the entry recorded last,
            // so at most one copied entry changes): the keys are read again and the order mended,
            // so that the list goes by the levels it holds. Only the changed entry moves: the
            // insertion sort makes about one comparison per entry and one move.
            if (levelChanges != changes)
            {
                for (auto& item : items)
                {
                    item.time = item.entry->time;
                    item.value = sortValue (*item.entry);
                }
                sortItems (items, byLevel);
            }

            bool recordingOrder = true;
            for (size_t position = 0; position < items.size(); ++position)
            {
                entries.set (static_cast<int> (position), items[position].entry, false);
                recordingOrder =
                    recordingOrder && (position == 0 || items[position - 1].recorded < items[position].recorded);
            }
            // The entries appended meanwhile follow, newer than all of these.
            inRecordingOrder = recordingOrder;
            ++listGeneration;
        }
    }

    sendChangeMessage();
}

void OverloadHistory::sortItems (std::vector<SortItem>& items, bool byLevel) noexcept
{
    // True when a belongs before b; equal keys go by the place in the list, which makes the sort
    // stable also when items already sorted are sorted again. A value that is not a number
    // compares false either way, so such an entry moves past nothing.
    const auto comesBefore = [byLevel] (const SortItem& a, const SortItem& b)
    {
        if (byLevel)
        {
            if (a.value > b.value)
                return true;
            if (! (a.value == b.value))
                return false;
        }
        if (a.time != b.time)
            return a.time < b.time;
        return a.index < b.index;
    };

    // Safe with any comparison (not-a-number levels included) and quick enough for the at most
    // 1,001 entries.
    for (size_t i = 1; i < items.size(); ++i)
    {
        size_t target = i;
        while (target > 0 && comesBefore (items[i], items[target - 1]))
            --target;
        if (target != i)
            std::rotate (items.begin() + static_cast<std::ptrdiff_t> (target),
                         items.begin() + static_cast<std::ptrdiff_t> (i),
                         items.begin() + static_cast<std::ptrdiff_t> (i + 1));
    }
}

std::unique_ptr<OverloadHistory::Entry> OverloadHistory::removeOldest() noexcept
{
    int oldest = 0;
    if (! inRecordingOrder)
    {
        // After a sort: a scan of the at most maxEntries entries, without allocating.
        auto first = entries.getUnchecked (0)->recorded;
        for (int i = 1; i < entries.size(); ++i)
        {
            if (const auto recorded = entries.getUnchecked (i)->recorded; recorded < first)
            {
                first = recorded;
                oldest = i;
            }
        }
    }
    // 1,000 × 2 stays above the capacity of maxEntries: the list's storage is not shrunk.
    std::unique_ptr<Entry> entry (entries.removeAndReturn (oldest));
    lastRemoved = entry->recorded;
    ++removedCount;
    if (entry.get() == newestEntry)
        newestEntry = nullptr; // the list held only this one
    return entry;
}

void OverloadHistory::appendNewest (Entry* entry) noexcept
{
    entry->recorded = ++appendedCount;
    entries.add (entry); // within the storage made for maxEntries
    newestEntry = entry;
}

OverloadHistory::Entry* OverloadHistory::newestOf (const juce::OwnedArray<Entry>& list) noexcept
{
    Entry* newest = nullptr;
    for (auto* entry : list)
        if (newest == nullptr || entry->recorded > newest->recorded)
            newest = entry;
    return newest;
}

void OverloadHistory::addEntry (std::unique_ptr<Entry> entry)
{
    if (entry == nullptr)
        return;

    std::unique_ptr<Entry> oldest; // deleted after the lock is released
    const ReaderLock scopedLock (*this);
    if (entries.size() >= maxEntries)
        oldest = removeOldest();
    appendNewest (entry.release());
}

std::unique_ptr<OverloadHistory::Entry> OverloadHistory::takeEntry (Writer writer)
{
    if (! spareEntries.empty())
    {
        auto entry = std::move (spareEntries.back());
        spareEntries.pop_back(); // within the reserved capacity: never frees
        return entry;
    }
    return writer == Writer::mayAllocate ? std::make_unique<Entry>() : nullptr;
}

void OverloadHistory::appendEntry (std::unique_ptr<Entry> entry)
{
    if (entries.size() >= maxEntries)
    {
        auto oldest = removeOldest();
        if (retiredEntries.size() < retiredEntries.capacity())
            retiredEntries.push_back (std::move (oldest));
        // Else the oldest is deleted here: only a writer that allocates takes more entries
        // between two top-ups than the retired list holds.
    }
    appendNewest (entry.release());
}

void OverloadHistory::topUpReserve()
{
    size_t wanted = 0;
    bool hasRetired = false;
    {
        const ReaderLock scopedLock (*this);
        wanted = static_cast<size_t> (reserveSize) - spareEntries.size();
        hasRetired = ! retiredEntries.empty();
    }
    if (wanted == 0 && ! hasRetired)
        return;

    std::vector<std::unique_ptr<Entry>> fresh;
    fresh.reserve (wanted);
    for (size_t i = 0; i < wanted; ++i)
        fresh.push_back (std::make_unique<Entry>());

    // The retired entries are taken in exchange for an empty list of the same capacity.
    std::vector<std::unique_ptr<Entry>> retired;
    retired.reserve (static_cast<size_t> (reserveSize));
    {
        const ReaderLock scopedLock (*this);
        while (! fresh.empty() && spareEntries.size() < static_cast<size_t> (reserveSize))
        {
            spareEntries.push_back (std::move (fresh.back()));
            fresh.pop_back();
        }
        retired.swap (retiredEntries);
    }
    // The retired entries, and any fresh ones not needed, are freed here, outside the lock.
}

void OverloadHistory::publishChanges()
{
    if (loggingState.get() == logging)
        topUpReserve();
    if (changePending.exchange (false, std::memory_order_acq_rel))
        sendChangeMessage();
}

int OverloadHistory::getNumLostEntries() const
{
    const ReaderLock scopedLock (*this);
    return lostEntries;
}

int OverloadHistory::getNumEntries() const
{
    const ReaderLock scopedLock (*this);
    return entries.size();
}

const OverloadHistory::Entry* OverloadHistory::getEntry (int index) const
{
    const ReaderLock scopedLock (*this);
    return entries[index];
}

//==============================================================================
juce::uint32 OverloadHistory::positionToMs (double seconds) noexcept
{
    constexpr double largestExactMs = 9007199254740992.0; // 2^53
    const double ms = seconds * 1000.0;
    if (! (std::abs (ms) < largestExactMs))
        return 0; // not finite, or too far out to hold a millisecond

    // Truncated towards zero in 64 bits, then reduced modulo 2^32 (well defined for unsigned).
    return static_cast<juce::uint32> (static_cast<std::uint64_t> (static_cast<std::int64_t> (ms)));
}

bool OverloadHistory::recordMeasurer (int channel, const LevelMeasurer& measurer, double currentSeconds, Writer writer)
{
    if (channel < 0 || channel >= numChannels)
        return false;

    const int32_t kind = measurer.getKind();
    const float level = measurer.getPeakLevel();
    const bool over = measurer.overState.get() == LevelMeasurer::overNow;
    const bool phase = kind == LevelMeasurer::phase;
    const auto parameters = measurer.getParameters();
    const auto& scale = measurer.getScale();
    const auto valueText = scale.getValueTextFunction();
    const auto index = static_cast<std::size_t> (channel);

    // One lock for the measurer's event and maximum: the over tracking fields are cleared by the
    // message thread under it too.
    const juce::ScopedLock scopedLock (lock);
    auto& ch = channelMaxima[index];

    if (kind == LevelMeasurer::side)
    {
        ch.isOver = false; // the side alarm is no overload: it never records
        return false;
    }

    bool changed = false;

    if (over)
    {
        const juce::uint32 nowMs = positionToMs (currentSeconds);
        if (! ch.isOver || ch.overStartMs == 0)
            ch.overStartMs = nowMs;

        const bool longOver = static_cast<juce::uint32> (nowMs - ch.overStartMs) > longOverMs && ! phase;
        // The event recorded last, which an over going on joins: the last row until a sort moves it.
        Entry* const last = newestEntry;

        const bool opensEntry = last == nullptr || (longOver && ! last->longOver) || last->minimumKind != phase ||
                                (std::abs (last->time - currentSeconds) > sameEventSeconds && ! ch.isOver);

        if (opensEntry)
        {
            if (auto entry = takeEntry (writer))
            {
                entry->time = currentSeconds;
                entry->level = level;
                entry->overThreshold = scale.getOverThreshold (parameters);
                entry->parameters = parameters;
                entry->valueText = valueText;
                entry->channelName[index] = measurer.getName(); // shares the name's text
                entry->channelPresent[index] = 1;
                entry->minimumKind = phase;
                entry->longOver = longOver;
                appendEntry (std::move (entry));
            }
            else
            {
                ++lostEntries;
            }
            changed = true;
        }
        else
        {
            if ((phase && level < last->level) || (! phase && level > last->level))
            {
                last->level = level;
                last->overThreshold = scale.getOverThreshold (parameters);
                last->parameters = parameters;
                last->valueText = valueText;
                ++levelChanges; // a sort running meanwhile mends its order
                changed = true;
            }

            if (last->channelPresent[index] == 0)
            {
                last->channelPresent[index] = 1;
                last->channelName[index] = measurer.getName();
                changed = true;
            }
        }
    }

    // A level of exactly 0.01 (single precision) is never taken as a maximum.
    if (level != 0.01f && ! std::isnan (level) && ((phase && level < ch.maxLevel) || (! phase && level > ch.maxLevel)))
    {
        ch.maxLevel = level;
        ch.maxTime = currentSeconds;
        ch.parameters = parameters;
        ch.valueText = valueText;
        ch.overThreshold = scale.getOverThreshold (parameters);
        if (! ch.hasMax)
        {
            ch.hasMax = true;
            ch.channelName = measurer.getName();
        }
        changed = true;
    }

    ch.isOver = over;
    return changed;
}
