#include "engine/OverloadHistory.h"

#include "engine/LevelMeasurer.h"
#include "engine/LevelText.h"

#include <cmath>
#include <cstdint>

namespace
{
void resetMaximum (OverloadHistory::ChannelMaximum& maximum)
{
    maximum.maxLevel = 0.0f;
    maximum.overThreshold = 0.0f;
    maximum.channelName = {};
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
    {
        const juce::ScopedLock scopedLock (lock);
        detached.swapWith (entries);
        for (auto& maximum : channelMaxima)
            resetMaximum (maximum);
        lostEntries = 0;
    }

    if (loggingState.get() == paused)
        loggingState = idle;

    sendChangeMessage();
    // detached deletes the old entries here, last first, outside the lock.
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
    const juce::ScopedLock scopedLock (lock);
    int count = 0;
    for (auto* entry : entries)
        if (matches (*entry, mask))
            ++count;
    return count + 1;
}

void OverloadHistory::getEntryForChannels (const juce::BigInteger& mask, int index, double& time, juce::String& text,
                                           juce::String& overText, bool& longOver, bool& isMaxRow) const
{
    std::unique_ptr<Entry> row;
    {
        const juce::ScopedLock scopedLock (lock);
        int matchIndex = 0;
        for (auto* entry : entries)
        {
            if (! matches (*entry, mask))
                continue;
            if (matchIndex == index)
            {
                row = std::make_unique<Entry> (*entry);
                break;
            }
            ++matchIndex;
        }
    }

    if (row == nullptr)
    {
        buildMaximumRow (mask, time, text, overText, longOver, isMaxRow);
        return;
    }

    isMaxRow = false;
    time = row->time;

    juce::String channels;
    for (int c = 0; c < numChannels; ++c)
    {
        if (mask[c] && row->channelPresent[static_cast<size_t> (c)] == 1)
        {
            if (channels.isNotEmpty())
                channels << ", ";
            channels << row->channelName[static_cast<size_t> (c)].toUpperCase();
        }
    }

    text << row->getLevelText() << " (" << channels << ")";
    longOver = row->longOver;

    const double excessDb = decibelsOrFloor (row->level) - decibelsOrFloor (row->overThreshold) + 0.005;
    if (excessDb > 0.0)
        overText = formatLevelText (static_cast<float> (excessDb), textFloorDb) + " over";
}

void OverloadHistory::buildMaximumRow (const juce::BigInteger& mask, double& time, juce::String& text,
                                       juce::String& overText, bool& longOver, bool& isMaxRow) const
{
    isMaxRow = false;
    time = 0.0;

    // The maxima are copied under the lock and their texts made after it.
    std::array<ChannelMaximum, numChannels> maxima;
    {
        const juce::ScopedLock scopedLock (lock);
        maxima = channelMaxima;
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
        entries.add (new Entry (*entry));
}

void OverloadHistory::sortEntries (bool byLevel)
{
    {
        const juce::ScopedLock scopedLock (lock);

        const auto sortValue = [] (const Entry& e) { return e.minimumKind ? e.level * -0.001f : e.level; };

        // True when a belongs before b. A value that is not a number compares false either way,
        // so such an entry moves past nothing.
        const auto comesBefore = [&] (const Entry& a, const Entry& b)
        {
            if (! byLevel)
                return a.time < b.time;

            const float va = sortValue (a), vb = sortValue (b);
            if (va > vb)
                return true;
            if (va == vb)
                return a.time < b.time;
            return false;
        };

        // A stable insertion sort: safe with any comparison (not-a-number levels included) and
        // quick enough for the at most 1,001 entries.
        for (int i = 1; i < entries.size(); ++i)
        {
            int target = i;
            while (target > 0 && comesBefore (*entries.getUnchecked (i), *entries.getUnchecked (target - 1)))
                --target;
            if (target != i)
                entries.move (i, target);
        }
    }

    sendChangeMessage();
}

void OverloadHistory::addEntry (std::unique_ptr<Entry> entry)
{
    if (entry == nullptr)
        return;

    const juce::ScopedLock scopedLock (lock);
    if (entries.size() >= maxEntries)
        entries.remove (0, true);
    entries.add (entry.release());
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
        // 1,000 × 2 stays above the capacity of maxEntries: the list's storage is not shrunk.
        std::unique_ptr<Entry> oldest (entries.removeAndReturn (0));
        if (retiredEntries.size() < retiredEntries.capacity())
            retiredEntries.push_back (std::move (oldest));
        // Else the oldest is deleted here: only a writer that allocates takes more entries
        // between two top-ups than the retired list holds.
    }
    entries.add (entry.release());
}

void OverloadHistory::topUpReserve()
{
    size_t wanted = 0;
    bool hasRetired = false;
    {
        const juce::ScopedLock scopedLock (lock);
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
        const juce::ScopedLock scopedLock (lock);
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
    const juce::ScopedLock scopedLock (lock);
    return lostEntries;
}

int OverloadHistory::getNumEntries() const
{
    const juce::ScopedLock scopedLock (lock);
    return entries.size();
}

const OverloadHistory::Entry* OverloadHistory::getEntry (int index) const
{
    const juce::ScopedLock scopedLock (lock);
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
        Entry* const last = entries.getLast();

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
