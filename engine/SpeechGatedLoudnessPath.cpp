#include "engine/SpeechGatedLoudnessPath.h"

#include "framework/algorithm/Algorithm.h"
#include "framework/algorithm/Any.h"
#include "framework/containers/MultiChannel.h"
#include "framework/containers/Vector.h"
#include "metering/speech/DolbyDialogueIntelligence.h"
#include "metering/speech/SpeechGatedLoudnessMeterWithHistory.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <string>
#include <thread>

float getFloatAuxOutputOr (tenvar::AlgorithmBase& algorithm, const tenvar::Parameter<float>& key, float fallback)
{
    const auto query = algorithm.canComputeAuxOutput (key.getName(), &typeid (float));
    if (! tenvar::ValidationResult (query).isOk())
        return fallback;
    return tenvar::any_cast_or<float> (algorithm.getAuxOutput (key.getName()), fallback);
}

float loudnessRangeWidth (const tenvar::Range<float>& range) noexcept
{
    if (! range.minimum.has_value() || ! range.maximum.has_value())
        return std::numeric_limits<float>::max();
    return std::abs (range.maximum.value() - range.minimum.value());
}

namespace
{
using SpeechMeter = tenvar::Metering::SpeechGatedLoudnessMeterWithHistory;

/** The absolute gate of the dialogue-gated integrated loudness (ITU-R BS.1770-4). */
constexpr float dialogueAbsoluteGateLufs = -70.0f;

/** "Cannot compute" in the stored read-outs. */
const float notComputed = std::numeric_limits<float>::quiet_NaN();
} // namespace

/** The speech-gated meter with the container that views the routed channels for it. */
struct SpeechGatedLoudnessPath::Meter
{
    explicit Meter (int numChannels) : pointers (static_cast<std::size_t> (numChannels), nullptr) {}

    SpeechMeter algorithm{std::string()};
    tenvar::MultiChannel<Vector<float>> input;
    tenvar::NoInputOrOutput_t noOutput;
    std::vector<float*> pointers;
    std::vector<std::vector<float>> preRollSilence;
};

SpeechGatedLoudnessPath::SpeechGatedLoudnessPath (int channelCount, int maxBlock)
    : numChannels (std::max (channelCount, 0)), maxBlockSize (std::max (maxBlock, 1)),
      meter (std::make_unique<Meter> (numChannels)), speechChannelLayout (tenvar::SurroundChannelLayout::mono),
      lastIntegratedLoudness (notComputed), lastLoudnessRange (notComputed), lastSpeechContent (notComputed)
{
    meter->preRollSilence.assign (static_cast<std::size_t> (numChannels),
                                  std::vector<float> (static_cast<std::size_t> (maxBlockSize), 0.0f));
    backlogPointers.assign (static_cast<std::size_t> (numChannels), nullptr);
}

SpeechGatedLoudnessPath::~SpeechGatedLoudnessPath() = default;

bool SpeechGatedLoudnessPath::isSupported() noexcept
{
    return true;
}

tenvar::SurroundChannelLayout SpeechGatedLoudnessPath::makeSpeechChannelLayout (int channelCount,
                                                                                const std::vector<std::int8_t>& codes,
                                                                                std::vector<bool>& mask)
{
    using Layout = tenvar::SurroundChannelLayout;
    const auto count = static_cast<std::size_t> (std::max (channelCount, 0));
    std::vector<tenvar::MultiChannelLayout::Channel> channels;
    std::vector<tenvar::optional<Layout::SpeakerPosition>> positions;
    mask.assign (count, true);

    const bool hasCodes = codes.size() >= count;
    for (std::size_t c = 0; c < count; ++c)
    {
        if (! hasCodes)
        {
            channels.emplace_back (std::string(), std::string());
            positions.emplace_back (Layout::SpeakerPosition (0.0f, 0.0f));
            continue;
        }

        const auto number = std::to_string (c);
        channels.emplace_back ("#" + number, "Channel " + number);
        switch (codes[c])
        {
        case 1: // surround: beside the listener, not searched for speech
            positions.emplace_back (Layout::SpeakerPosition (-90.0f, 0.0f));
            mask[c] = false;
            break;
        case 2: // low-frequency effects: no position, not searched for speech
            positions.emplace_back();
            mask[c] = false;
            break;
        default:
            positions.emplace_back (Layout::SpeakerPosition (0.0f, 0.0f));
            break;
        }
    }

    return Layout ("Custom", channels, positions);
}

//==============================================================================
bool SpeechGatedLoudnessPath::tryTake (Owner who) noexcept
{
    int expected = nobody;
    return owner.compare_exchange_strong (expected, who, std::memory_order_acquire, std::memory_order_relaxed);
}

void SpeechGatedLoudnessPath::takeWaiting (Owner who) noexcept
{
    // Only readers hold the meter for long, and only for one read; never called on a real-time
    // thread (a feeder comes here only when it said it may wait).
    while (! tryTake (who))
        std::this_thread::yield();
}

void SpeechGatedLoudnessPath::release() noexcept
{
    owner.store (nobody, std::memory_order_release);
}

//==============================================================================
void SpeechGatedLoudnessPath::prepare (double sampleRateHz, const std::vector<std::int8_t>& weightCodes,
                                       double reserveSeconds, double historySeconds)
{
    takeWaiting (preparer);
    const Holding holding{*this};

    auto& algorithm = meter->algorithm;
    if (algorithm.isPrepared())
        algorithm.unprepare(); // it refers to the layout that is replaced next

    // The backlog: the reserve at this rate plus the largest block, so that a block that arrives
    // with a full reserve waiting still fits; at least two blocks.
    const double reserveSamples = std::ceil (std::max (0.0, reserveSeconds) * std::max (0.0, sampleRateHz));
    const double wanted = std::max (reserveSamples + maxBlockSize, 2.0 * maxBlockSize);
    const int capacity = static_cast<int> (std::min (wanted, static_cast<double> (std::numeric_limits<int>::max())));
    if (capacity != backlogCapacity)
    {
        backlogCapacity = 0; // stays empty if the allocation throws
        backlog.assign (static_cast<std::size_t> (numChannels),
                        std::vector<float> (static_cast<std::size_t> (capacity)));
        backlogCapacity = capacity;
    }
    backlogWritePosition.store (0, std::memory_order_relaxed);
    backlogReadPosition.store (0, std::memory_order_relaxed);
    backlogRestartMark.store (noRestartMark, std::memory_order_relaxed);
    droppedOfMeasurement.store (0, std::memory_order_relaxed);
    feedFailed.store (false, std::memory_order_release);
    haveLastValues.store (false, std::memory_order_relaxed);
    speechChannelLayout = makeSpeechChannelLayout (numChannels, weightCodes, speechChannelMask);

    // The input container's channel storage is made here, for the layout every block will name:
    // the audio thread then only points it at the block's channels.
    for (std::size_t c = 0; c < meter->pointers.size(); ++c)
        meter->pointers[c] = meter->preRollSilence[c].data();
    meter->input.referToChannelData (speechChannelLayout, 1, meter->pointers.data(), false);

    const SpeechMeter::ClassifierFactory classifierFactory = &tenvar::Metering::createDolbyDialogueIntelligence;
    tenvar::ParameterMap parameters;
    tenvar::setParameterValue (parameters, SpeechMeter::sampleRateKey(), static_cast<float> (sampleRateHz));
    tenvar::setParameterValue (parameters, SpeechMeter::absoluteGatingThresholdKey(), dialogueAbsoluteGateLufs);
    tenvar::setParameterValue (parameters, SpeechMeter::maxInputBlockSizeKey(),
                               static_cast<unsigned int> (maxBlockSize));
    tenvar::setParameterValue (parameters, SpeechMeter::channelLayoutKey(),
                               SpeechMeter::SurroundLayoutReference (speechChannelLayout));
    tenvar::setParameterValue (parameters, SpeechMeter::speechChannelMaskKey(), speechChannelMask);
    tenvar::setParameterValue (parameters, SpeechMeter::classifierFactoryKey(), classifierFactory);
    algorithm.prepare (parameters, true);

    // A fed path measures from its first block on: its history entries are ready before then.
    const double entries = std::ceil (algorithm.getHistoryEntriesPerSecond() * std::max (0.0, historySeconds));
    historyReserveTarget.store (reserveSeconds > 0.0 ? static_cast<std::size_t> (entries) : 0,
                                std::memory_order_relaxed);
    algorithm.getHistoryReserve().topUp (historyReserveTarget.load (std::memory_order_relaxed));
}

void SpeechGatedLoudnessPath::topUpHistoryReserve() noexcept
{
    const std::size_t target = historyReserveTarget.load (std::memory_order_relaxed);
    if (target == 0)
        return;
    try
    {
        meter->algorithm.getHistoryReserve().topUp (target);
    }
    catch (const std::bad_alloc&)
    {
        // Nothing lost: the audio thread allocates for itself when the reserve runs out.
    }
}

std::size_t SpeechGatedLoudnessPath::getHistoryReserveBytes() const noexcept
{
    return meter->algorithm.getHistoryReserve().getNumBytesAllocated();
}

std::int64_t SpeechGatedLoudnessPath::getHistoryChunksAllocatedWhileMeasuring() const noexcept
{
    return meter->algorithm.getHistoryReserve().getNumOwnerChunks();
}

bool SpeechGatedLoudnessPath::isPrepared() const noexcept
{
    return meter->algorithm.isPrepared();
}

//==============================================================================
void SpeechGatedLoudnessPath::feed (const float* const* channels, int n)
{
    auto& m = *meter;
    for (std::size_t c = 0; c < m.pointers.size(); ++c)
        m.pointers[c] = const_cast<float*> (channels[c]); // viewed as input only, never written

    // The layout of the meter's input specification: the layout it was prepared with.
    m.input.referToChannelData (speechChannelLayout, n, m.pointers.data(), false);

    // A refusal (after a flush, until the next restart) is no failure: the meter misses the block.
    if (m.algorithm.canProcess (m.input, m.noOutput).isOk())
        m.algorithm.process (m.input, m.noOutput);
}

void SpeechGatedLoudnessPath::feedBacklog (std::int64_t end)
{
    // Pieces of at most maxBlockSize that do not run over the end of the ring. Each piece is
    // given back to the audio thread as soon as the meter has taken it.
    std::vector<const float*>& pointers = backlogPointers;
    std::int64_t position = backlogReadPosition.load (std::memory_order_relaxed);
    while (position < end)
    {
        const auto start = static_cast<int> (position % backlogCapacity);
        const int n = static_cast<int> (std::min<std::int64_t> (
            {end - position, maxBlockSize, static_cast<std::int64_t> (backlogCapacity - start)}));
        for (std::size_t c = 0; c < backlog.size(); ++c)
            pointers[c] = backlog[c].data() + start;
        feed (pointers.data(), n);
        position += n;
        backlogReadPosition.store (position, std::memory_order_release);
    }
}

void SpeechGatedLoudnessPath::feedBacklogAsReader() noexcept
{
    if (backlogCapacity == 0 || feedFailed.load (std::memory_order_relaxed) || ! meter->algorithm.isPrepared())
        return;

    try
    {
        feedBacklogCarryingOutRestarts();
    }
    catch (...)
    {
        // Nothing to hand the error to on a reader's thread: the measurer sees the flag, stops
        // measuring and reads no value from then on.
        feedFailed.store (true, std::memory_order_release);
    }
}

void SpeechGatedLoudnessPath::feedBacklogCarryingOutRestarts()
{
    // The write position is read before the mark: a mark set after that read lies at or beyond
    // it, so feeding up to it never feeds audio of a newer measurement into an older one.
    for (;;)
    {
        const std::int64_t written = backlogWritePosition.load (std::memory_order_acquire);
        if (backlogRestartMark.load (std::memory_order_acquire) == noRestartMark)
        {
            feedBacklog (written);
            return;
        }

        // What waits before the mark belongs to the measurement the restart ended. The audio
        // thread may move the mark on meanwhile (a later restart holds): the exchange takes the
        // latest.
        const std::int64_t mark = backlogRestartMark.exchange (noRestartMark, std::memory_order_acq_rel);
        discardBacklogUpTo (mark);
        restartMeter();
    }
}

void SpeechGatedLoudnessPath::discardBacklogUpTo (std::int64_t position) noexcept
{
    backlogReadPosition.store (position, std::memory_order_release);
}

void SpeechGatedLoudnessPath::restartMeter()
{
    auto& algorithm = meter->algorithm;
    algorithm.reset();
    haveLastValues.store (false, std::memory_order_relaxed);
    if (! algorithm.isPrepared())
        return;

    // Re-time so that the first measured frame holds time 0, and fill the classifier's latency
    // with silence ahead of the programme.
    const long long start = algorithm.getLatencyCompensatedTime (0);
    algorithm.setStartTimeOfNextInput (start);

    std::vector<const float*>& pointers = backlogPointers;
    for (std::size_t c = 0; c < pointers.size(); ++c)
        pointers[c] = meter->preRollSilence[c].data();
    for (long long remaining = -start; remaining > 0;)
    {
        const int n = static_cast<int> (std::min<long long> (remaining, maxBlockSize));
        feed (pointers.data(), n);
        remaining -= n;
    }
}

bool SpeechGatedLoudnessPath::process (const float* const* channels, int n, bool restart, bool mayWait)
{
    if (! tryTake (audioThread))
    {
        if (! mayWait || hasBacklogRoomFor (n))
        {
            appendToBacklog (channels, n, restart);
            return false;
        }
        // Faster than real time, a feeder fills any reserve while a reader holds the meter: it
        // waits for the reader (who feeds what waits) rather than lose audio.
        takeWaiting (audioThread);
    }
    const Holding holding{*this};

    const std::int64_t written = backlogWritePosition.load (std::memory_order_relaxed); // its own
    if (! meter->algorithm.isPrepared())
    {
        discardBacklogUpTo (written);
        backlogRestartMark.store (noRestartMark, std::memory_order_relaxed);
        return true;
    }

    if (restart)
    {
        // A new measurement begins with this block: whatever waits belongs to older ones, and the
        // new one has lost nothing yet.
        discardBacklogUpTo (written);
        backlogRestartMark.store (noRestartMark, std::memory_order_relaxed);
        droppedOfMeasurement.store (0, std::memory_order_relaxed);
        restartMeter();
    }
    else
    {
        // A restart that came while a reader held the meter and that the reader did not carry
        // out: the new measurement begins at its mark. Only this thread sets marks, so the mark
        // stays as read while it holds the meter.
        const std::int64_t mark = backlogRestartMark.load (std::memory_order_relaxed);
        if (mark != noRestartMark)
        {
            discardBacklogUpTo (mark);
            backlogRestartMark.store (noRestartMark, std::memory_order_relaxed);
            restartMeter();
        }
    }

    // A real-time caller catches up on a backlog a few blocks' worth at a time: its own block then
    // queues behind what still waits, and the meter takes everything in order.
    std::int64_t target = written;
    if (! mayWait)
    {
        const std::int64_t read = backlogReadPosition.load (std::memory_order_relaxed);
        target = std::min (written, read + static_cast<std::int64_t> (catchUpBlocksPerBlock) * n);
    }
    feedBacklog (target);
    if (target < written)
        appendToBacklog (channels, n, false);
    else
        feed (channels, n);
    return true;
}

bool SpeechGatedLoudnessPath::hasBacklogRoomFor (int n) const noexcept
{
    const std::int64_t written = backlogWritePosition.load (std::memory_order_acquire);
    return backlogCapacity - (written - backlogReadPosition.load (std::memory_order_acquire)) >= n;
}

void SpeechGatedLoudnessPath::appendToBacklog (const float* const* channels, int n, bool restart) noexcept
{
    const std::int64_t written = backlogWritePosition.load (std::memory_order_relaxed); // its own
    if (restart)
    {
        // A new measurement begins with this block: what it loses counts from here. A mark of an
        // earlier restart that is still waiting moves here: the latest restart holds, and what
        // lies between the two belongs to a measurement that never showed a value.
        droppedOfMeasurement.store (0, std::memory_order_relaxed);
        backlogRestartMark.store (written, std::memory_order_release);
    }

    if (backlogCapacity == 0)
        return; // never prepared: nothing is measured

    const std::int64_t free = backlogCapacity - (written - backlogReadPosition.load (std::memory_order_acquire));
    const int kept = static_cast<int> (std::min<std::int64_t> (n, std::max<std::int64_t> (free, 0)));
    if (kept < n)
    {
        droppedSamples.fetch_add (n - kept, std::memory_order_relaxed);
        droppedOfMeasurement.fetch_add (n - kept, std::memory_order_relaxed);
    }

    // At most two runs: up to the end of the ring, then from its start.
    const auto start = static_cast<int> (written % backlogCapacity);
    const int first = std::min (kept, backlogCapacity - start);
    for (std::size_t c = 0; c < backlog.size(); ++c)
    {
        float* const ring = backlog[c].data();
        std::copy (channels[c], channels[c] + first, ring + start);
        std::copy (channels[c] + first, channels[c] + kept, ring);
    }
    backlogWritePosition.store (written + kept, std::memory_order_release);
}

bool SpeechGatedLoudnessPath::finish (bool restart)
{
    takeWaiting (preparer);
    const Holding holding{*this};

    auto& algorithm = meter->algorithm;
    if (! algorithm.isPrepared())
        return false;

    if (restart)
    {
        // A reset came after the programme's last block: nothing of the new measurement to
        // finish, and what waits belongs to older ones. The restart stays with the caller.
        discardBacklogUpTo (backlogWritePosition.load (std::memory_order_acquire));
        backlogRestartMark.store (noRestartMark, std::memory_order_release);
        return false;
    }

    const bool restarted = backlogRestartMark.load (std::memory_order_acquire) != noRestartMark;
    feedBacklogCarryingOutRestarts();
    algorithm.flush();
    return restarted;
}

//==============================================================================
void SpeechGatedLoudnessPath::readValues()
{
    auto& algorithm = meter->algorithm;

    const float integrated = getFloatAuxOutputOr (algorithm, SpeechMeter::integratedLoudnessKey(), notComputed);

    float range = notComputed;
    if (tenvar::canComputeAuxOutput (algorithm, SpeechMeter::loudnessRangeKey()).isOk())
    {
        range = loudnessRangeWidth (tenvar::getAuxOutputValue (algorithm, SpeechMeter::loudnessRangeKey()));
    }

    const float speech = getFloatAuxOutputOr (algorithm, SpeechMeter::speechContentKey(), notComputed);

    lastIntegratedLoudness.store (integrated, std::memory_order_relaxed);
    lastLoudnessRange.store (range, std::memory_order_relaxed);
    lastSpeechContent.store (speech, std::memory_order_relaxed);
    haveLastValues.store (true, std::memory_order_relaxed);
}

float SpeechGatedLoudnessPath::readValue (const std::atomic<float>& stored, float fallback)
{
    if (tryTake (reader))
    {
        const Holding holding{*this};
        if (readerHoldHook != nullptr)
            readerHoldHook();
        feedBacklogAsReader();
        readValues();
        feedBacklogAsReader(); // what came while the values were computed
    }

    if (! haveLastValues.load (std::memory_order_relaxed))
        return fallback;
    const float v = stored.load (std::memory_order_relaxed);
    return std::isnan (v) ? fallback : v;
}

float SpeechGatedLoudnessPath::getIntegratedLoudness (float fallback)
{
    return readValue (lastIntegratedLoudness, fallback);
}

float SpeechGatedLoudnessPath::getLoudnessRange (float noValue)
{
    return readValue (lastLoudnessRange, noValue);
}

float SpeechGatedLoudnessPath::getSpeechContentPercent (float fallback)
{
    return readValue (lastSpeechContent, fallback);
}
