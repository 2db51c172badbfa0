/*
 * Measures K-weighted loudness over multichannel audio. A windowed meter K-weights each piece
 * through a classic Leq1770 meter's pre-filter, keeps a moving-window sum per channel, and
 * combines the channels with per-channel weights into one mean square. The integrated meter cuts
 * the input into pieces that end at block boundaries, stores each full-window block's mean square
 * in a preallocated atomic store, and tracks the highest window value at regular check points. The
 * programme meter gates the stored blocks twice, and the range meter bins each block's loudness
 * for percentiles. Init must succeed before process does anything, and a requested reset is
 * carried out at the start of the next process call.
 */
#include "metering/classic/LoudnessMeters.h"

#include "framework/vector/Allocation.h"
#include "framework/vector/VectorOperations.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace tnvMetering
{
namespace
{
// ITU-R BS.1770-4 equation (2): L = -0.691 + 10 log10 (sum of weighted mean squares). FLT_MIN keeps
// the logarithm finite for silence, which makes the no-value floor below.
constexpr float loudnessTenOverLnTen = 10.0f * 0.4342945f;
// Converts between decibels and natural logarithms: ln(x) times 10/ln 10 gives 10 log10 x, and
// exp(d times ln 10/10) gives 10^(d/10).
constexpr float lnTenOverTen = 2.3025851f / 10.0f;
constexpr float loudnessOffsetDb = 0.691f;
// The smallest normal float, added to a mean square before its logarithm is taken.
constexpr float smallestNormalMeanSquare = 1.1754944e-38f;
// The same bound in double, below which the returned mean squares are flushed to zero.
constexpr double smallestNormalDouble = 1.1754943508222875e-38;

// Default weights used by init: channels 0 to 2 get weight 1. With at least six channels, channel
// 3 gets 0. Every other channel gets surroundWeight. For example, six channels give 1, 1, 1, 0, s,
// s, and four channels give 1, 1, 1, s.
constexpr float defaultChannelWeight = 1.0f;
constexpr int firstSurroundChannel = 3;
constexpr int lfeChannel = 3;
constexpr int minChannelsWithLfe = 6;

// Channel type codes read by setChannelWeights; any other value gets the default weight.
enum ChannelType : int
{
    channelNormal = 0,
    channelSurround = 1,
    channelLfe = 2,
};

// The upper limit on the histogram's bin count that init accepts.
constexpr double maxHistogramBins = 1.0e8;

// The comma expression calls initVectorLibrary (-1) once, during dynamic initialisation of this
// file.
const int initVectorTable = (tenvar::initVectorLibrary (-1), 0);

template <typename T> void fillAtomics (std::atomic<T>* values, std::size_t count, T value)
{
    for (std::size_t i = 0; i < count; ++i)
        values[i].store (value, std::memory_order_relaxed);
}

// Reserves room for at least one atomic, so a count of zero still yields a block. Each atomic is
// constructed to T{}, which is zero for the float and integer types used here.
template <typename T> std::atomic<T>* allocateAtomics (std::size_t count)
{
    static_assert (std::atomic<T>::is_always_lock_free, "shared with the audio thread");
    auto* raw =
        tenvar::allocateAligned (sizeof (std::atomic<T>) * std::max<std::size_t> (count, 1), alignof (std::atomic<T>));
    auto* values = static_cast<std::atomic<T>*> (raw);
    for (std::size_t i = 0; i < count; ++i)
        new (values + i) std::atomic<T> (T{});
    return values;
}
} // namespace

// The value loudnessFromMeanSquare (0) computes in float, written out so that it is valid before
// any dynamic initialisation; the two agree bit for bit.
const float noLoudnessValue = -379.98883056640625f;

float loudnessFromMeanSquare (float meanSquare) noexcept
{
    return loudnessTenOverLnTen * std::log (meanSquare + smallestNormalMeanSquare) - loudnessOffsetDb;
}

// The inverse without the floor: -0.691 gives 1, and -70 gives 10^-6.9309, about 1.17e-7.
float meanSquareFromLoudness (float loudnessLufs) noexcept
{
    return std::exp ((loudnessLufs + loudnessOffsetDb) * lnTenOverTen);
}

// ---------------------------------------------------------------------------------------------
CAbstractLoudnessMeter::CAbstractLoudnessMeter()
{
    // Repeats the library initialisation, so it has run before any member uses the vector
    // functions, whatever order static initialisers run in across files.
    tenvar::initVectorLibrary (-1);
}

CAbstractLoudnessMeter::~CAbstractLoudnessMeter()
{
    releaseMeter();
    tenvar::vectorFree (&weights);
}

// Called again from init and from the destructor, so it does nothing when no meter exists.
void CAbstractLoudnessMeter::releaseMeter()
{
    if (meter != nullptr)
        CMeteringIf::DestroyInstance (&meter);
}

// Validation failures return before any state changes. After that, sampleRate, numChannels and
// blockSize take their new values even if a later step fails. The classic meter is always created
// as a Leq1770 type, and any failure of CreateInstance is reported as out of memory.
int CAbstractLoudnessMeter::init (int sampleRateHz, int channelCount, int maxPieceSamples)
{
    if (channelCount > maxChannels || channelCount < 1)
        return resultInvalidChannelCount;
    if (maxPieceSamples < 1)
        return resultInvalidArgument;

    sampleRate = sampleRateHz;
    numChannels = channelCount;
    blockSize = maxPieceSamples;
    releaseMeter();
    try
    {
        // The old weights are freed first, so a channel count change never leaves a short array.
        tenvar::vectorFree (&weights);
        weights = tenvar::vectorAlloc (channelCount);
        for (int c = 0; c < channelCount; ++c)
        {
            if (c < firstSurroundChannel)
                weights[c] = defaultChannelWeight;
            else if (c == lfeChannel && channelCount >= minChannelsWithLfe)
                weights[c] = 0.0f;
            else
                weights[c] = surroundWeight;
        }
        if (CMeteringIf::CreateInstance (&meter, sampleRateHz, channelCount, CMeteringIf::typeLeq1770) != resultOk)
            return resultOutOfMemory;
        meter->setAddNoise (true);
        // One channel per input of maxPieceSamples each, so every kWeight call needs a count no
        // larger than maxPieceSamples.
        kWeighted.setSize (channelCount, maxPieceSamples, true);
    }
    catch (const std::bad_alloc&)
    {
        releaseMeter();
        return resultOutOfMemory;
    }
    return resultOk;
}

// Calls before init, or with a channel out of range, are ignored; getWeight then reads 0.
void CAbstractLoudnessMeter::setWeight (int channel, float weightLinear)
{
    if (weights != nullptr && channel >= 0 && channel < numChannels)
        weights[channel] = weightLinear;
}

float CAbstractLoudnessMeter::getWeight (int channel) const
{
    return weights != nullptr && channel >= 0 && channel < numChannels ? weights[channel] : 0.0f;
}

// Requires a successful init, since meter is dereferenced. The filtered output lands in kWeighted
// for the integrator to read.
void CAbstractLoudnessMeter::kWeight (const float* const* channels, int count) noexcept
{
    meter->prefilterNonInterleaved (channels, kWeighted.getArrayOfChannels(), count);
}

void CAbstractLoudnessMeter::resetWeighting() noexcept
{
    // keepState is true, so the K-weighting filter memory survives and only the base meter state
    // is reset.
    if (meter != nullptr)
        meter->reset (true);
}

// ---------------------------------------------------------------------------------------------
CWindowedLoudnessMeter::~CWindowedLoudnessMeter()
{
    delete integrator;
    tenvar::deallocate (recentSums);
    tenvar::deallocate (leftSums);
}

int CWindowedLoudnessMeter::init (int sampleRateHz, int channelCount, int maxPieceSamples, float windowMs)
{
    // The meter and integrator are dropped first, so a failed init leaves neither behind.
    releaseMeter();
    delete integrator;
    integrator = nullptr;

    const int result = CAbstractLoudnessMeter::init (sampleRateHz, channelCount, maxPieceSamples);
    if (result != resultOk)
        return result;

    // The window length is rounded to the nearest sample. For example, 48000 Hz and 400 ms give
    // 19200.5, which becomes 19200.
    const double samples = static_cast<double> (static_cast<float> (sampleRateHz) * windowMs) / 1000.0 + 0.5;
    // Written so that NaN and absurd windows are rejected before the conversion to int.
    if (! (samples >= 1.0) || samples > static_cast<double> (std::numeric_limits<int>::max()))
        return resultInvalidArgument;
    try
    {
        integrator = new CMovingWindowIntegrator (1, static_cast<int> (samples), channelCount, maxPieceSamples);
        // Per-channel running totals used by getHighestMeanSquareWithin; they hold no state
        // between its calls.
        tenvar::deallocate (recentSums);
        tenvar::deallocate (leftSums);
        recentSums = leftSums = nullptr;
        const std::size_t bytes = sizeof (double) * static_cast<std::size_t> (channelCount);
        recentSums = static_cast<double*> (tenvar::allocateAligned (bytes, alignof (double)));
        leftSums = static_cast<double*> (tenvar::allocateAligned (bytes, alignof (double)));
    }
    catch (const std::bad_alloc&)
    {
        return resultOutOfMemory;
    }
    return resultOk;
}

// lastPieceBound caps every window mean square reached inside this piece. At any point the window
// held at most its sum before the piece plus everything the piece pushed, as long as the weights
// and pushed values are not negative.
void CWindowedLoudnessMeter::process (const float* const* channels, int count) noexcept
{
    kWeight (channels, count);
    const double before = getWeightedSum();
    integrator->process (kWeighted.getArrayOfChannels(), count);
    double pushed = 0.0;
    for (int c = 0; c < numChannels; ++c)
        pushed += static_cast<double> (weights[c]) * integrator->getPushedSum (c);
    lastPieceBound = (before + pushed) / static_cast<double> (integrator->getWindowLength());
}

double CWindowedLoudnessMeter::getWeightedSum() const noexcept
{
    double sum = 0.0;
    for (int c = 0; c < numChannels; ++c)
        sum += static_cast<double> (weights[c]) * integrator->getSum (c);
    return sum;
}

// For example, with window W = 19200, newestGap 100, interval 4800 and two points, the first step
// sums ages 0 to 99 and 19200 to 19299. The second step sums ages 100 to 4899 and 19300 to 24099.
// The integrator's history must therefore reach back W plus the last target samples.
float CWindowedLoudnessMeter::getHighestMeanSquareWithin (int newestGap, int interval, int numPoints) const noexcept
{
    // Walking back from the end of the call: at gap n the window held what it holds now, less the
    // n values pushed since, plus the n values that have left it since (still in the history).
    const int window = integrator->getWindowLength();
    // Cleared at each call, because each point adds only the step since the previous one.
    std::fill_n (recentSums, numChannels, 0.0);
    std::fill_n (leftSums, numChannels, 0.0);
    double highest = 0.0;
    int gap = 0;
    for (int point = 0; point < numPoints; ++point)
    {
        const int target = newestGap + point * interval;
        const int step = target - gap;
        double sum = 0.0;
        for (int c = 0; c < numChannels; ++c)
        {
            recentSums[c] += integrator->sumOfRecent (c, gap, step);
            leftSums[c] += integrator->sumOfRecent (c, window + gap, step);
            sum += static_cast<double> (weights[c]) * (integrator->getSum (c) - recentSums[c] + leftSums[c]);
        }
        highest = std::max (highest, sum);
        gap = target;
    }
    // Only the highest sum is divided by the window, since the same divisor applies to every
    // point.
    highest /= static_cast<double> (window);
    return highest < smallestNormalDouble ? 0.0f : static_cast<float> (highest);
}

void CWindowedLoudnessMeter::reset() noexcept
{
    resetWeighting();
    if (integrator != nullptr)
        integrator->reset();
}

// Returns 0 before init and before any sample has been processed.
float CWindowedLoudnessMeter::getMeanSquare() const
{
    if (weights == nullptr || integrator == nullptr || integrator->getNumSamples() == 0)
        return 0.0f;
    double sum = 0.0;
    for (int c = 0; c < numChannels; ++c)
        sum += static_cast<double> (weights[c]) * static_cast<double> (integrator->getMean (c));
    // The integrator's mean covers the samples it holds; the rest of a window not yet full is
    // silence.
    const int held = integrator->getNumSamples();
    const int length = integrator->getWindowLength();
    // For example, a window holding 9600 of 19200 samples with a weighted mean of 0.02 reports
    // 0.01.
    if (held < length)
        sum *= static_cast<double> (held) / static_cast<double> (length);
    return sum < smallestNormalDouble ? 0.0f : static_cast<float> (sum);
}

int CWindowedLoudnessMeter::getWindowSamples() const
{
    return integrator != nullptr ? integrator->getWindowLength() : 0;
}

bool CWindowedLoudnessMeter::isFull() const noexcept
{
    return integrator != nullptr && integrator->getNumSamples() >= integrator->getWindowLength();
}

// ---------------------------------------------------------------------------------------------
CIntegratedLoudnessMeter::CIntegratedLoudnessMeter() : maxLoudness (noLoudnessValue)
{
    tenvar::initVectorLibrary (-1);
}

CIntegratedLoudnessMeter::~CIntegratedLoudnessMeter()
{
    releaseStore();
    tenvar::deallocate (channelPointers);
}

void CIntegratedLoudnessMeter::releaseStore()
{
    // The block count is stored with release ordering, so a reader that sees zero blocks reads
    // nothing from the freed store.
    tenvar::deallocate (blockStore); // atomics of float are trivially destructible
    blockStore = nullptr;
    capacity = 0;
    numBlocks.store (0, std::memory_order_release);
}

int CIntegratedLoudnessMeter::init (int sampleRateHz, int channelCount, std::uint64_t maxDurationSamples,
                                    int maxBlockSamples, float windowMs, float overlap)
{
    // Runs first, so any failure below leaves the meter unconfigured, or with no block store if
    // the capacity step fails.
    unconfigure();

    const int result = window.init (sampleRateHz, channelCount, maxBlockSamples, windowMs);
    if (result != resultOk)
        return result;

    numChannels = channelCount;
    windowSamples = window.getWindowSamples();
    // For example, a 19200-sample window with overlap 0.75 gives 4800.5, so the hop is 4800
    // samples.
    const double hop = (1.0 - static_cast<double> (overlap)) * windowSamples + 0.5;
    if (! (hop >= 1.0) || hop > static_cast<double> (std::numeric_limits<int>::max()))
        return resultInvalidArgument; // a hop of zero samples (or a negative or NaN one)
    hopSamples = static_cast<int> (hop);
    maxIntervalSamples = std::max (
        1, static_cast<int> (std::lround (static_cast<double> (sampleRateHz) * maxLoudnessIntervalMs / 1000.0)));
    samplesMeasured = 0;
    // The first block ends after one full window; each later block ends one hop after the previous
    // one.
    samplesToNextBlock = windowSamples;
    samplesToNextMaxCheck = maxIntervalSamples;
    // -1 means no maximum yet, so the first value raises it, even 0.
    maxMeanSquare = -1.0f;
    maxLoudness.store (noLoudnessValue, std::memory_order_relaxed);
    currentMeanSquare.store (0.0f, std::memory_order_relaxed);
    resetPending.store (false, std::memory_order_relaxed);

    try
    {
        channelPointers = static_cast<const float**> (
            tenvar::allocateAligned (sizeof (float*) * static_cast<std::size_t> (channelCount), 8));
        // Capacity is the number of block ends within maxDurationSamples. For example, 2,880,000
        // samples with window 19200 and hop 4800 give (2,860,800 / 4800) + 1 = 597 blocks. A
        // duration shorter than the window leaves capacity 0, so no block is stored, while current
        // loudness is still tracked.
        if (static_cast<std::uint64_t> (windowSamples) <= maxDurationSamples)
        {
            const std::uint64_t blocks = (maxDurationSamples - static_cast<std::uint64_t> (windowSamples)) /
                                             static_cast<std::uint64_t> (hopSamples) +
                                         1;
            if (blocks > std::numeric_limits<std::uint32_t>::max())
                return resultOutOfMemory;
            blockStore = allocateAtomics<float> (static_cast<std::size_t> (blocks));
            capacity = static_cast<std::uint32_t> (blocks);
        }
    }
    catch (const std::bad_alloc&)
    {
        return resultOutOfMemory;
    }
    return resultOk;
}

void CIntegratedLoudnessMeter::unconfigure()
{
    // Until the next successful init, process does nothing and every value reads as none.
    tenvar::deallocate (channelPointers);
    channelPointers = nullptr;
    releaseStore();
    hopSamples = 0;
    maxLoudness.store (noLoudnessValue, std::memory_order_relaxed);
    currentMeanSquare.store (0.0f, std::memory_order_relaxed);
}

void CIntegratedLoudnessMeter::performReset() noexcept
{
    // The K-weighting filter memory continues: only the measurement starts afresh. The store is
    // not cleared: nothing beyond the block count is ever read. The first block is the first full
    // window, as after init: a shorter span would enter the gated and the range statistics with
    // the weight of a whole block.
    window.reset();
    numBlocks.store (0, std::memory_order_release);
    samplesMeasured = 0;
    samplesToNextBlock = windowSamples;
    samplesToNextMaxCheck = maxIntervalSamples;
    maxMeanSquare = -1.0f;
    maxLoudness.store (noLoudnessValue, std::memory_order_relaxed);
    currentMeanSquare.store (0.0f, std::memory_order_relaxed);
    resetResults();
}

void CIntegratedLoudnessMeter::process (const float* const* channels, int count) noexcept
{
    if (channelPointers == nullptr || hopSamples < 1)
        return; // not configured
    // The reset is requested through the flag and performed here, on the processing thread, so it
    // never overlaps a process call.
    if (resetPending.exchange (false, std::memory_order_acquire))
        performReset();

    const int maxPiece = window.getBlockSize();
    for (int pos = 0; pos < count;)
    {
        // Pieces end at block boundaries and never exceed the K-weighting buffer (nor so the
        // window's kept history, which the maximum's check points within a piece read).
        const int piece = std::min ({count - pos, samplesToNextBlock, maxPiece});
        for (int c = 0; c < numChannels; ++c)
            channelPointers[c] = channels[c] + pos;
        window.process (channelPointers, piece);
        pos += piece;
        samplesMeasured += static_cast<std::uint64_t> (piece);
        samplesToNextBlock -= piece;
        const bool blockEnds = samplesToNextBlock == 0;
        if (blockEnds)
            samplesToNextBlock = hopSamples;

        // Only process writes the count, so the relaxed load sees its own last store. When
        // measures is false (not running, or the store is full), nothing is stored and the maximum
        // check only advances its countdown.
        const std::uint32_t stored = numBlocks.load (std::memory_order_relaxed);
        const bool measures = running.load (std::memory_order_relaxed) && stored < capacity;
        trackMaximumWithin (piece, measures);

        if (blockEnds && measures && window.isFull()) // blocks are always full windows
        {
            const float meanSquare = window.getMeanSquare();
            raiseMaximum (meanSquare);
            blockStore[stored].store (meanSquare, std::memory_order_relaxed);
            numBlocks.store (stored + 1, std::memory_order_release); // the value before the count
        }
    }
    // Reflects the window at the end of the whole call, full or not.
    currentMeanSquare.store (window.getMeanSquare(), std::memory_order_relaxed);
}

// The maximum is kept as a mean square, so comparisons need no logarithm; the loudness is computed
// only when the maximum rises.
void CIntegratedLoudnessMeter::raiseMaximum (float meanSquare) noexcept
{
    if (meanSquare > maxMeanSquare)
    {
        maxMeanSquare = meanSquare;
        maxLoudness.store (loudnessFromMeanSquare (meanSquare), std::memory_order_relaxed);
    }
}

// For example, with an interval of 4800, 100 samples to the next check and a piece of 10000, there
// are 3 points at gaps 300, 5100 and 9900 before the end, and the next check is 4500 samples
// ahead.
void CIntegratedLoudnessMeter::trackMaximumWithin (int piece, bool measures) noexcept
{
    // The check points fall every maxIntervalSamples from the start of the measurement; those in
    // this piece lie newestGap, newestGap + interval, ... samples before its end.
    if (samplesToNextMaxCheck > piece)
    {
        samplesToNextMaxCheck -= piece;
        return;
    }
    const int numPoints = 1 + (piece - samplesToNextMaxCheck) / maxIntervalSamples;
    const int newestGap = piece - samplesToNextMaxCheck - (numPoints - 1) * maxIntervalSamples;
    // The countdown advances even when not measuring, so check points keep their spacing from the
    // start of the measurement.
    samplesToNextMaxCheck = maxIntervalSamples - newestGap;
    if (! measures)
        return;

    // Only points whose window is full count; and when not even everything the piece added could
    // lift the window above the maximum, no point of it can (the usual case, which costs nothing).
    const auto windowLength = static_cast<std::uint64_t> (windowSamples);
    // Points lie newest first, so the full-window points are a prefix. For example, with 20000
    // samples measured, window 19200, newestGap 412 and interval 4800, (20000 - 19200 - 412) /
    // 4800 + 1 gives 1 full point.
    if (samplesMeasured < windowLength + static_cast<std::uint64_t> (newestGap))
        return;
    const std::uint64_t fullGaps = (samplesMeasured - windowLength - static_cast<std::uint64_t> (newestGap)) /
                                       static_cast<std::uint64_t> (maxIntervalSamples) +
                                   1;
    const int fullPoints =
        static_cast<int> (std::min<std::uint64_t> (fullGaps, static_cast<std::uint64_t> (numPoints)));
    if (maxMeanSquare >= 0.0f && window.getBoundOfLastPiece() <= static_cast<double> (maxMeanSquare))
        return;
    raiseMaximum (window.getHighestMeanSquareWithin (newestGap, maxIntervalSamples, fullPoints));
}

// A mean square of 0, before any processing or when unconfigured, reads as noLoudnessValue.
float CIntegratedLoudnessMeter::getCurrentLoudness() const noexcept
{
    return loudnessFromMeanSquare (currentMeanSquare.load (std::memory_order_relaxed));
}

float CIntegratedLoudnessMeter::getMaxLoudness() const noexcept
{
    return maxLoudness.load (std::memory_order_relaxed);
}

// channelTypes must hold numChannels entries. Unlike init's defaults, any channel index can be
// made the LFE here.
void CIntegratedLoudnessMeter::setChannelWeights (const int* channelTypes)
{
    if (channelTypes == nullptr)
        return;
    for (int c = 0; c < numChannels; ++c)
    {
        const int type = channelTypes[c];
        window.setWeight (c, type == channelSurround ? CAbstractLoudnessMeter::surroundWeight
                             : type == channelLfe    ? 0.0f
                                                     : defaultChannelWeight);
    }
}

// ---------------------------------------------------------------------------------------------
CProgrammeLoudnessMeter::CProgrammeLoudnessMeter()
    : ungatedLoudness (noLoudnessValue), integratedLoudness (noLoudnessValue)
{
}

CProgrammeLoudnessMeter::~CProgrammeLoudnessMeter() = default;

int CProgrammeLoudnessMeter::init (int sampleRateHz, int channelCount, std::uint64_t maxDurationSamples,
                                   int maxBlockSamples, float absoluteGateLufs, float relativeGateLu, float windowMs,
                                   float hopMs)
{
    absoluteGate = absoluteGateLufs;
    relativeGate = relativeGateLu;
    ungatedLoudness.store (noLoudnessValue, std::memory_order_relaxed);
    integratedLoudness.store (noLoudnessValue, std::memory_order_relaxed);
    // The hop is turned into an overlap. For example, a 100 ms hop over a 400 ms window gives
    // overlap 0.75.
    return CIntegratedLoudnessMeter::init (sampleRateHz, channelCount, maxDurationSamples, maxBlockSamples, windowMs,
                                           1.0f - hopMs / windowMs);
}

void CProgrammeLoudnessMeter::resetResults() noexcept
{
    ungatedLoudness.store (noLoudnessValue, std::memory_order_relaxed);
    integratedLoudness.store (noLoudnessValue, std::memory_order_relaxed);
}

float CProgrammeLoudnessMeter::getIntegratedLoudness() noexcept
{
    // ITU-R BS.1770-4 equations (5) and (6), with sums in double so that a day of blocks adds up
    // without loss.
    const std::uint32_t n = getNumBlocks();
    // With no blocks, the stored results are set to none as well.
    if (n == 0)
    {
        resetResults();
        return noLoudnessValue;
    }
    // Blocks at exactly a threshold fail the gate, because the comparisons are strict.
    const float absoluteThreshold = meanSquareFromLoudness (absoluteGate);
    double sum = 0.0;
    std::uint32_t count = 0;
    for (std::uint32_t i = 0; i < n; ++i)
    {
        const float z = getBlock (i);
        if (z > absoluteThreshold)
        {
            sum += static_cast<double> (z);
            ++count;
        }
    }
    // When no block passes the absolute gate, ungated becomes the absolute gate itself. The
    // relative threshold then sits below it, so the second pass also finds none and returns
    // noGatedBlockLoudness.
    const float ungated = count > 0 ? loudnessFromMeanSquare (static_cast<float> (sum / count)) : absoluteGate;
    ungatedLoudness.store (ungated, std::memory_order_relaxed);

    // For example, with ungated -23 LUFS and a relative gate of -10 LU, blocks must exceed the
    // mean square of -33 LUFS as well as the absolute threshold.
    const float relativeThreshold = meanSquareFromLoudness (ungated + relativeGate);
    sum = 0.0;
    count = 0;
    for (std::uint32_t i = 0; i < n; ++i)
    {
        const float z = getBlock (i);
        if (z > relativeThreshold && z > absoluteThreshold)
        {
            sum += static_cast<double> (z);
            ++count;
        }
    }
    const float integrated =
        count > 0 ? loudnessFromMeanSquare (static_cast<float> (sum / count)) : noGatedBlockLoudness;
    integratedLoudness.store (integrated, std::memory_order_relaxed);
    return integrated;
}

// ---------------------------------------------------------------------------------------------
CHistogramBasedLoudnessRangeMeter::CHistogramBasedLoudnessRangeMeter() = default;

CHistogramBasedLoudnessRangeMeter::~CHistogramBasedLoudnessRangeMeter()
{
    releaseBins();
}

void CHistogramBasedLoudnessRangeMeter::releaseBins()
{
    tenvar::deallocate (bins); // atomics of integers are trivially destructible
    bins = nullptr;
    numBins = 0;
}

int CHistogramBasedLoudnessRangeMeter::init (int sampleRateHz, int channelCount, std::uint64_t maxDurationSamples,
                                             int maxBlockSamples, int decimals, float absoluteGateLufs,
                                             float relativeGateLu, float windowMs, float hopMs)
{
    releaseBins();
    absoluteGate = absoluteGateLufs;
    relativeGate = relativeGateLu;
    // The histogram spans lowEdge to highEdge. For example, gates of -70 and -20 give a low edge
    // of -90. With decimals 1 the bin width is 0.1, so there are 10 × 180 = 1800 bins.
    lowEdge = absoluteGate + relativeGate;
    highEdge = 90.0f;
    binWidth = std::pow (10.0f, static_cast<float> (-decimals));

    const double binCount = static_cast<double> ((1.0f / binWidth) * (highEdge - lowEdge));
    // This rejects a low edge at or above the top edge, NaN, and decimals so large that the count
    // exceeds the limit.
    if (! (binCount >= 1.0) || binCount > maxHistogramBins)
    {
        unconfigure();
        return resultInvalidArgument;
    }
    try
    {
        bins = allocateAtomics<std::uint64_t> (static_cast<std::size_t> (binCount));
    }
    catch (const std::bad_alloc&)
    {
        unconfigure();
        return resultOutOfMemory;
    }
    numBins = static_cast<int> (binCount);
    resetResults();
    // Bins are ready before the base init, whose failure leaves bins allocated but process doing
    // nothing.
    return CIntegratedLoudnessMeter::init (sampleRateHz, channelCount, maxDurationSamples, maxBlockSamples, windowMs,
                                           1.0f - hopMs / windowMs);
}

// resetResults is called from init with numBins already set. The loop bound keeps stale span
// indices within the array.
void CHistogramBasedLoudnessRangeMeter::resetResults() noexcept
{
    // Only the used span can hold counts, so clearing it is enough (and cheap on the audio thread).
    const std::uint64_t lowest = lowestUsedBin.load (std::memory_order_relaxed);
    const std::uint64_t highest = highestUsedBin.load (std::memory_order_relaxed);
    if (bins != nullptr)
        for (std::uint64_t b = lowest; b <= highest && b < static_cast<std::uint64_t> (numBins); ++b)
            bins[b].store (0, std::memory_order_relaxed);
    processedBlocks.store (0, std::memory_order_release);
    lowestUsedBin.store (static_cast<std::uint64_t> (numBins), std::memory_order_relaxed);
    highestUsedBin.store (0, std::memory_order_relaxed);
}

std::uint64_t CHistogramBasedLoudnessRangeMeter::binOf (double loudnessLufs) const noexcept
{
    // Rounds to the nearest bin. For example, -23.04 LUFS with a low edge of -90 and width 0.1
    // gives 669.6 + 0.5, which is truncated to bin 670, whose loudness is -23.0. Values below the
    // low edge map to bin 0.
    const double position = (loudnessLufs - static_cast<double> (lowEdge)) / static_cast<double> (binWidth) + 0.5;
    return position > 0.0 ? static_cast<std::uint64_t> (position) : 0;
}

void CHistogramBasedLoudnessRangeMeter::process (const float* const* channels, int count) noexcept
{
    CIntegratedLoudnessMeter::process (channels, count);
    if (bins == nullptr)
        return;

    const std::uint64_t stored = getNumBlocks();
    std::uint64_t lowest = lowestUsedBin.load (std::memory_order_relaxed);
    std::uint64_t highest = highestUsedBin.load (std::memory_order_relaxed);
    // Catches up on every block stored since the last call. Blocks below the low edge or above the
    // top are marked processed but not counted.
    for (std::uint64_t i = processedBlocks.load (std::memory_order_relaxed); i < stored; ++i)
    {
        const float loudness = loudnessFromMeanSquare (getBlock (static_cast<std::uint32_t> (i)));
        if (loudness >= lowEdge)
        {
            const std::uint64_t bin = binOf (loudness);
            if (bin < static_cast<std::uint64_t> (numBins)) // above the top edge: not counted
            {
                // A plain load and store is enough, since only this thread writes the bins. The
                // used span is published before processedBlocks, whose release store lets readers
                // trust it.
                bins[bin].store (bins[bin].load (std::memory_order_relaxed) + 1, std::memory_order_relaxed);
                lowest = std::min (lowest, bin);
                highest = std::max (highest, bin);
                lowestUsedBin.store (lowest, std::memory_order_relaxed);
                highestUsedBin.store (highest, std::memory_order_relaxed);
            }
        }
        processedBlocks.store (i + 1, std::memory_order_release);
    }
}

// Both outputs are always written, as noLoudnessValue wherever no point was found, and so is the
// range.
float CHistogramBasedLoudnessRangeMeter::getLoudnessRange (float* low, float* high) const noexcept
{
    float lowPoint = noLoudnessValue;
    float highPoint = noLoudnessValue;
    const auto finish = [&]
    {
        if (low != nullptr)
            *low = lowPoint;
        if (high != nullptr)
            *high = highPoint;
        return lowPoint == noLoudnessValue || highPoint == noLoudnessValue ? noLoudnessValue : highPoint - lowPoint;
    };

    if (bins == nullptr || processedBlocks.load (std::memory_order_acquire) == 0)
        return finish();

    const std::uint64_t lowest = lowestUsedBin.load (std::memory_order_relaxed);
    // The clamp covers the empty state, where highest is 0 and lowest is numBins.
    const std::uint64_t highest =
        std::min (highestUsedBin.load (std::memory_order_relaxed), static_cast<std::uint64_t> (numBins) - 1);
    const std::uint64_t start = std::max (lowest, binOf (absoluteGate));
    if (start > highest)
        return finish();

    // Absolute gate: the energy mean of the blocks at or above it (EBU Tech 3342).
    double energy = 0.0;
    double aboveAbsolute = 0.0;
    for (std::uint64_t b = start; b <= highest; ++b)
    {
        const std::uint64_t k = bins[b].load (std::memory_order_relaxed);
        if (k == 0)
            continue;
        // Each bin counts as its centre's loudness, so the energy mean carries at most half a bin
        // of rounding per block.
        const float binLoudness = lowEdge + binWidth * static_cast<float> (b);
        energy += static_cast<double> (meanSquareFromLoudness (binLoudness)) * static_cast<double> (k);
        aboveAbsolute += static_cast<double> (k);
    }
    if (aboveAbsolute == 0.0)
        return finish();

    // Relative gate, then the percentiles over the blocks that pass both gates: EBU Tech 3342
    // excludes the blocks below the relative gate from the distribution, so a long quiet passage
    // cannot drag the range down.
    const float relativeThreshold = loudnessFromMeanSquare (static_cast<float> (energy / aboveAbsolute)) + relativeGate;
    const std::uint64_t gated = std::max (start, binOf (relativeThreshold));
    double passing = 0.0;
    for (std::uint64_t b = gated; b <= highest; ++b)
        passing += static_cast<double> (bins[b].load (std::memory_order_relaxed));
    if (passing == 0.0)
        return finish();

    // For example, with 200 passing blocks, the low point is the first bin whose running count
    // exceeds 20. The high point is the highest bin at which the count from the top reaches 10.
    const double lowCount = passing / 10.0;                     // 10th percentile
    const double highCount = passing - (19.0 * passing) / 20.0; // 95th percentile, counted from the top
    double cumulative = 0.0;
    for (std::uint64_t b = gated; b <= highest; ++b)
    {
        cumulative += static_cast<double> (bins[b].load (std::memory_order_relaxed));
        if (cumulative > lowCount)
        {
            lowPoint = lowEdge + binWidth * static_cast<float> (b);
            break;
        }
    }
    cumulative = 0.0;
    // Walks from highest down to gated inclusive without wrapping when gated is 0.
    for (std::uint64_t b = highest + 1; b-- > gated;)
    {
        cumulative += static_cast<double> (bins[b].load (std::memory_order_relaxed));
        if (cumulative >= highCount)
        {
            highPoint = lowEdge + binWidth * static_cast<float> (b);
            break;
        }
    }
    return finish();
}

} // namespace tnvMetering
