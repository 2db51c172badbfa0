#include "metering/classic/Resample.h"

#include "framework/vector/Allocation.h"
#include "framework/vector/MathConstants.h"
#include "framework/vector/VectorOperations.h"
#include "metering/classic/ResultCodes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

using tenvar::MathConstants;

namespace
{
constexpr int fractionBits = 15;
constexpr int fractionOne = 1 << fractionBits; // time as fixed point with 15 fraction bits
constexpr int interpolationSteps = 128;        // linear steps between two table entries
constexpr int interpolationShift = 7;          // log2 (interpolationSteps)
constexpr int initialScratchSamples = 512;
constexpr double besselTermLimit = 1e-21;

/** The zeroth-order modified Bessel function of the first kind, by its power series. */
double besselI0 (double y)
{
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k < 1000; ++k)
    {
        term *= (y / 2.0) / k;
        const double squared = term * term;
        sum += squared;
        if (squared < besselTermLimit * sum)
            break;
    }
    return sum;
}

/** The windowed-sinc wing in double: value at table index i of a table of `length` entries. */
double wingValue (int i, int length, double rolloff, double beta)
{
    if (i == 0)
        return rolloff;
    const double x = static_cast<double> (i) / CResampleBase::stepsPerZeroCrossing;
    const double sinc = std::sin (MathConstants<double>::pi * x * rolloff) / (MathConstants<double>::pi * x);
    const double position = static_cast<double> (i) / (length - 1);
    const double window = besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - position * position))) / besselI0 (beta);
    return sinc * window;
}

template <typename T> T* allocateArray (int count)
{
    return static_cast<T*> (tenvar::allocateAligned (sizeof (T) * static_cast<std::size_t> (std::max (count, 1)), 8));
}

template <typename T> void freeArray (T*& p)
{
    tenvar::deallocate (p);
    p = nullptr;
}

/** Per-channel history storage shared by both variants. */
template <typename Sample> void allocateHistory (Sample**& history, int channels, int frames)
{
    history = allocateArray<Sample*> (channels);
    for (int c = 0; c < channels; ++c)
        history[c] = nullptr;
    for (int c = 0; c < channels; ++c)
        history[c] = allocateArray<Sample> (frames);
}

template <typename Sample> void releaseHistory (Sample**& history, int channels)
{
    if (history == nullptr)
        return;
    for (int c = 0; c < channels; ++c)
        freeArray (history[c]);
    freeArray (history);
}

template <typename Sample>
void storeInterleaved (Sample* const* history, const void* interleaved, int numChannels, int count, int atFrame)
{
    const auto* in = static_cast<const Sample*> (interleaved);
    for (int c = 0; c < numChannels; ++c)
    {
        Sample* dest = history[c] + atFrame;
        for (int i = 0; i < count; ++i)
            dest[i] = in[i * numChannels + c];
    }
}
} // namespace

// ---------------------------------------------------------------------------------------------------------------------

CResampleBase::CResampleBase (int length, int maxBlock, int channels, int flagValue, int sampleBytes)
    : interpolatorLength (length), maxBlockSize (maxBlock), maxChannels (channels), flag (flagValue),
      bytesPerSample (sampleBytes), tableLength (length * stepsPerZeroCrossing), halfLength (length + 1),
      // The history can grow to the reach of a 1000:1 reduction.
      maxReach ((length + 1) * 1000 + 1), reach (2 * (length + 1)),
      rolloff (0.9f + static_cast<float> (length) * 0.025f * 0.03125f), time (2 * (length + 1)),
      framesInBuffer (2 * (length + 1))
{
    tenvar::initVectorLibrary (-1);
}

CResampleBase::~CResampleBase()
{
    freeArray (scratch);
}

int CResampleBase::allocate()
{
    release();
    try
    {
        // Kept history (at most two reaches) plus one block.
        const int frames = 2 * maxReach + maxBlockSize + 2;
        allocateStorage (frames);
        capacityFrames = frames;
        scratch = allocateArray<unsigned char> (initialScratchSamples * bytesPerSample);
        scratchCapacitySamples = initialScratchSamples;
        buildFilterTable (tableLength);
    }
    catch (const std::bad_alloc&)
    {
        release();
        return tnvMetering::resultOutOfMemory;
    }
    reset();
    return tnvMetering::resultOk;
}

void CResampleBase::release()
{
    releaseStorage();
    capacityFrames = 0;
    freeArray (scratch);
    scratchCapacitySamples = 0;
}

void CResampleBase::reset()
{
    if (capacityFrames > 0)
        zeroFrames (0, capacityFrames);
    reach = 2 * halfLength;
    time = reach;
    framesInBuffer = reach;
    pendingOutput = 0;
    firstCall = true;
}

double CResampleBase::getFramesBuffered() const
{
    return static_cast<double> (framesInBuffer - reach) - time;
}

int CResampleBase::reachFor (float inRate, float outRate) const
{
    const float ratio = std::max (inRate / outRate, 1.0f);
    const float needed = ratio * static_cast<float> (halfLength) + 1.0f;
    if (! (needed < static_cast<float> (std::numeric_limits<int>::max())))
        return std::numeric_limits<int>::max();
    return std::max (reach, static_cast<int> (needed));
}

void CResampleBase::raiseReach (float inRate, float outRate)
{
    const int newReach = std::min (reachFor (inRate, outRate), maxReach);
    const int growth = newReach - reach;
    if (growth <= 0 || capacityFrames == 0)
        return;
    // The new history frames are silence in front of what is held; the positions move with it.
    moveFrames (0, growth, framesInBuffer);
    zeroFrames (0, growth);
    framesInBuffer += growth;
    time += growth;
    reach = newReach;
}

bool CResampleBase::isUsable (int channels, float inRate, float outRate) const
{
    return capacityFrames > 0 && channels >= 1 && channels <= maxChannels && inRate > 0.0f && outRate > 0.0f &&
           std::isfinite (inRate) && std::isfinite (outRate) && reachFor (inRate, outRate) <= maxReach;
}

int CResampleBase::countOutputs (double startTime, double limit, float step) const
{
    int count = 0;
    for (double t = startTime; t < limit; t += static_cast<double> (step))
        ++count;
    return count;
}

int CResampleBase::getNumOutputSamples (int inputCount, float inRate, float outRate) const
{
    if (! isUsable (1, inRate, outRate) || inputCount < 0 || inputCount > maxBlockSize)
        return 0;
    const int newReach = reachFor (inRate, outRate);
    const int growth = newReach - reach;
    const double limit = static_cast<double> (framesInBuffer + growth + inputCount - newReach);
    const float step = 1.0f / (outRate / inRate);
    return countOutputs (time + growth, limit, step);
}

int CResampleBase::process (const void* in, void* out, int channels, int inCount, float inRate, float outRate)
{
    if (! isUsable (channels, inRate, outRate) || inCount < 0 || inCount > maxBlockSize)
        return 0;
    numChannels = channels;
    const float factor = outRate / inRate;
    const float step = 1.0f / factor;

    raiseReach (inRate, outRate);
    storeFrames (in, channels, inCount, framesInBuffer);
    framesInBuffer += inCount;

    // Output k needs `reach` frames of look-ahead beyond its time.
    const double limit = static_cast<double> (framesInBuffer - reach);
    const int count = countOutputs (time, limit, step);
    produce (out, channels, count, time, step, factor);
    for (int k = 0; k < count; ++k)
        time += static_cast<double> (step);
    firstCall = false;

    // Frames more than `reach` before the next output's position are no longer needed.
    const int consumed = static_cast<int> (std::floor (time)) - reach;
    if (consumed > 0)
    {
        moveFrames (consumed, 0, framesInBuffer - consumed);
        framesInBuffer -= consumed;
        time -= consumed;
    }
    return count;
}

void CResampleBase::prefill (const void* samples, int channels, int count)
{
    if (capacityFrames == 0 || channels < 1 || channels > maxChannels || count <= 0 || samples == nullptr)
        return;
    const int frames = std::min (count, reach);
    const auto* first = static_cast<const unsigned char*> (samples) + static_cast<std::size_t> (count - frames) *
                                                                          static_cast<std::size_t> (channels) *
                                                                          static_cast<std::size_t> (bytesPerSample);
    // The history in front of the first output position; `time` is at least `reach` after a reset.
    storeFrames (first, channels, frames, reach - frames);
}

int CResampleBase::deliver (const void* in, void* out, int channels, int inCount, int outCount, float inRate,
                            float outRate)
{
    if (! isUsable (channels, inRate, outRate) || inCount < 0 || inCount > maxBlockSize || outCount < 0)
        return 0;
    const int expected = getNumOutputSamples (inCount, inRate, outRate);
    const int neededSamples = std::max (outCount + 256, pendingOutput + expected) * channels;
    if (neededSamples > scratchCapacitySamples)
    {
        scratch = static_cast<unsigned char*> (tenvar::reallocate (
            scratch, static_cast<std::size_t> (neededSamples) * static_cast<std::size_t> (bytesPerSample)));
        scratchCapacitySamples = neededSamples;
    }
    const std::size_t frameBytes = static_cast<std::size_t> (channels) * static_cast<std::size_t> (bytesPerSample);
    const int produced = process (in, scratch + static_cast<std::size_t> (pendingOutput) * frameBytes, channels,
                                  inCount, inRate, outRate);
    const int total = pendingOutput + produced;
    const int delivered = std::min (total, outCount);
    if (delivered > 0)
        std::memcpy (out, scratch, static_cast<std::size_t> (delivered) * frameBytes);
    if (total > delivered)
        std::memmove (scratch, scratch + static_cast<std::size_t> (delivered) * frameBytes,
                      static_cast<std::size_t> (total - delivered) * frameBytes);
    pendingOutput = total - delivered;
    return delivered;
}

// ---------------------------------------------------------------------------------------------------------------------

CResampleFloat::CResampleFloat (int length, int maxBlock, int channels, int flagValue)
    : CResampleBase (length, maxBlock, channels, flagValue, static_cast<int> (sizeof (float)))
{
}

CResampleFloat::~CResampleFloat()
{
    releaseStorage();
}

void CResampleFloat::buildFilterTable (int length)
{
    for (int i = 0; i < length; ++i)
        table[i] = static_cast<float> (wingValue (i, length, rolloff, beta));
    for (int i = 0; i + 1 < length; ++i)
        tableDelta[i] = table[i + 1] - table[i];
    tableDelta[length - 1] = 0.0f;
}

int CResampleFloat::allocateStorage (int framesPerChannel)
{
    releaseStorage();
    table = allocateArray<float> (tableLength);
    tableDelta = allocateArray<float> (tableLength);
    allocateHistory (history, maxChannels, framesPerChannel);
    return tnvMetering::resultOk;
}

void CResampleFloat::releaseStorage()
{
    freeArray (table);
    freeArray (tableDelta);
    releaseHistory (history, maxChannels);
}

void CResampleFloat::storeFrames (const void* interleaved, int channels, int count, int atFrame)
{
    storeInterleaved (history, interleaved, channels, count, atFrame);
}

void CResampleFloat::moveFrames (int from, int to, int count)
{
    for (int c = 0; c < maxChannels; ++c)
        std::memmove (history[c] + to, history[c] + from, sizeof (float) * static_cast<std::size_t> (count));
}

void CResampleFloat::zeroFrames (int from, int count)
{
    for (int c = 0; c < maxChannels; ++c)
        std::fill_n (history[c] + from, count, 0.0f);
}

namespace
{
/** Taps of one wing whose coefficients produce keeps for the frames that share a fraction. */
constexpr int maxKeptTaps = 256;

/** The wing's taps that the table covers from position h on (h < limit), stepping by dhb. */
int tapsBelow (int h, int limit, int dhb)
{
    return h < limit ? (limit - h + dhb - 1) / dhb : 0;
}

/** The coefficient at table position h (in 1/128 steps), linearly interpolated. */
inline float tableCoefficient (const float* coefficients, const float* deltas, int h)
{
    const int index = h >> interpolationShift;
    return coefficients[index] + deltas[index] * static_cast<float> (h & (interpolationSteps - 1)) / 128.0f;
}

/** Fills w[m] with the coefficients of taps h, h + dhb, ... (count of them). */
void wingCoefficients (const float* coefficients, const float* deltas, int h, int dhb, int count, float* w)
{
    for (int m = 0; m < count; ++m, h += dhb)
        w[m] = tableCoefficient (coefficients, deltas, h);
}

/** The output samples of `Group` channels at one frame: each channel's wings summed in tap order
    (x[xp - m] on the left, x[xp + 1 + m] on the right), the channels side by side. */
template <int Group>
inline void sumChannelGroup (const float* const* history, int xp, const float* leftWeights, int left,
                             const float* rightWeights, int right, float scale, float* out)
{
    float sumLeft[Group];
    float sumRight[Group];
    for (int g = 0; g < Group; ++g)
    {
        sumLeft[g] = 0.0f;
        sumRight[g] = 0.0f;
    }
    for (int m = 0; m < left; ++m)
    {
        const float w = leftWeights[m];
        for (int g = 0; g < Group; ++g)
            sumLeft[g] += history[g][xp - m] * w;
    }
    for (int m = 0; m < right; ++m)
    {
        const float w = rightWeights[m];
        for (int g = 0; g < Group; ++g)
            sumRight[g] += history[g][xp + 1 + m] * w;
    }
    for (int g = 0; g < Group; ++g)
        out[g] = (sumLeft[g] + sumRight[g]) * scale;
}

/** sum over m of x[step * m] w[m], in tap order, for one channel. */
inline float wingSum (const float* x, int step, const float* w, int count)
{
    float sum = 0.0f;
    for (int m = 0; m < count; ++m)
        sum += x[step * m] * w[m];
    return sum;
}
} // namespace

void CResampleFloat::produce (void* outBuffer, int channels, int count, double startTime, float step,
                              float factor) const
{
    auto* out = static_cast<float*> (outBuffer);
    const int dhb = static_cast<int> (std::min (factor, 1.0f) * 256.0f * 128.0f + 0.5f);
    const int leftLimit = tableLength * interpolationSteps;
    const int rightLimit = leftLimit - interpolationSteps;
    // Downsampling widens the filter by 1 / factor, which raises its gain by as much.
    const float outputScale = factor < 1.0f ? gain * factor : gain;
    const float* __restrict coefficients = table;
    const float* __restrict deltas = tableDelta;

    // Each output frame sums its taps in order, newest first on the left wing and oldest first on
    // the right one. The coefficients depend on the frame's fraction only, so they are worked out
    // once per frame for every channel, and kept while the fraction stays (at an integer ratio it
    // never changes).
    float leftWeights[maxKeptTaps];
    float rightWeights[maxKeptTaps];
    int keptFraction = -1;
    int leftCount = 0; // taps of each wing that the table covers, for the kept fraction
    int rightCount = 0;

    double t = startTime;
    for (int k = 0; k < count; ++k)
    {
        const int xp = static_cast<int> (std::floor (t));
        const int frac = static_cast<int> ((t - xp) * fractionOne);
        const int leftStart = (frac * dhb) >> fractionBits;
        int rightStart = (((fractionOne - frac) & (fractionOne - 1)) * dhb) >> fractionBits;
        if (frac == 0)
            rightStart += dhb; // the centre tap belongs to the left wing only

        // The wings end at the table's end or at the ends of the history, whichever comes first.
        if (frac != keptFraction)
        {
            leftCount = tapsBelow (leftStart, leftLimit, dhb);
            rightCount = tapsBelow (rightStart, rightLimit, dhb);
        }
        const int left = std::max (0, std::min (leftCount, xp + 1));
        const int right = std::max (0, std::min (rightCount, framesInBuffer - (xp + 1)));

        if (leftCount > maxKeptTaps || rightCount > maxKeptTaps)
        {
            // Wings too long to keep: the coefficients are worked out tap by tap for each channel.
            for (int c = 0; c < channels; ++c)
            {
                const float* x = history[c];
                float sumLeft = 0.0f;
                for (int m = 0, h = leftStart; m < left; ++m, h += dhb)
                    sumLeft += x[xp - m] * tableCoefficient (coefficients, deltas, h);
                float sumRight = 0.0f;
                for (int m = 0, h = rightStart; m < right; ++m, h += dhb)
                    sumRight += x[xp + 1 + m] * tableCoefficient (coefficients, deltas, h);
                out[k * channels + c] = (sumLeft + sumRight) * outputScale;
            }
            keptFraction = -1; // the weights were not worked out
            t += static_cast<double> (step);
            continue;
        }

        if (frac != keptFraction)
        {
            wingCoefficients (coefficients, deltas, leftStart, dhb, leftCount, leftWeights);
            wingCoefficients (coefficients, deltas, rightStart, dhb, rightCount, rightWeights);
            keptFraction = frac;
        }

        float* frame = out + k * channels;
        int c = 0;
        // Eight or four channels at a time: independent sums keep the adders busy.
        for (; c + 8 <= channels; c += 8)
            sumChannelGroup<8> (history + c, xp, leftWeights, left, rightWeights, right, outputScale, frame + c);
        for (; c + 4 <= channels; c += 4)
            sumChannelGroup<4> (history + c, xp, leftWeights, left, rightWeights, right, outputScale, frame + c);
        for (; c < channels; ++c)
        {
            const float* x = history[c];
            const float sumLeft = wingSum (x + xp, -1, leftWeights, left);
            const float sumRight = wingSum (x + xp + 1, 1, rightWeights, right);
            frame[c] = (sumLeft + sumRight) * outputScale;
        }
        t += static_cast<double> (step);
    }
}

// ---------------------------------------------------------------------------------------------------------------------

CResampleInt::CResampleInt (int length, int maxBlock, int channels, int flagValue)
    : CResampleBase (length, maxBlock, channels, flagValue, static_cast<int> (sizeof (std::int16_t)))
{
}

CResampleInt::~CResampleInt()
{
    releaseStorage();
}

void CResampleInt::buildFilterTable (int length)
{
    table[0] = static_cast<std::int16_t> (static_cast<int> (rolloff * 32767.0f));
    for (int i = 1; i < length; ++i)
        table[i] = static_cast<std::int16_t> (std::lround (wingValue (i, length, rolloff, beta) * 32767.0));
    for (int i = 0; i + 1 < length; ++i)
        tableDelta[i] = static_cast<std::int16_t> (table[i + 1] - table[i]);
    tableDelta[length - 1] = 0;
}

int CResampleInt::allocateStorage (int framesPerChannel)
{
    releaseStorage();
    table = allocateArray<std::int16_t> (tableLength);
    tableDelta = allocateArray<std::int16_t> (tableLength);
    allocateHistory (history, maxChannels, framesPerChannel);
    return tnvMetering::resultOk;
}

void CResampleInt::releaseStorage()
{
    freeArray (table);
    freeArray (tableDelta);
    releaseHistory (history, maxChannels);
}

void CResampleInt::storeFrames (const void* interleaved, int channels, int count, int atFrame)
{
    storeInterleaved (history, interleaved, channels, count, atFrame);
}

void CResampleInt::moveFrames (int from, int to, int count)
{
    for (int c = 0; c < maxChannels; ++c)
        std::memmove (history[c] + to, history[c] + from, sizeof (std::int16_t) * static_cast<std::size_t> (count));
}

void CResampleInt::zeroFrames (int from, int count)
{
    for (int c = 0; c < maxChannels; ++c)
        std::fill_n (history[c] + from, count, static_cast<std::int16_t> (0));
}

void CResampleInt::produce (void* outBuffer, int channels, int count, double startTime, float step, float factor) const
{
    auto* out = static_cast<std::int16_t*> (outBuffer);
    const int dhb = static_cast<int> (std::min (factor, 1.0f) * 256.0f * 128.0f + 0.5f);
    const int leftLimit = tableLength * interpolationSteps;
    const int rightLimit = leftLimit - interpolationSteps;
    const float scale = factor < 1.0f ? gain * factor : gain;
    const std::int64_t outputScale = static_cast<std::int64_t> (scale * 32768.0f);

    const auto tap = [this] (int h, std::int16_t sample)
    {
        const int index = h >> interpolationShift;
        const int coefficient =
            table[index] + (((h & (interpolationSteps - 1)) * tableDelta[index]) >> interpolationShift);
        return (static_cast<std::int64_t> (coefficient) * sample) >> 8;
    };

    double t = startTime;
    for (int k = 0; k < count; ++k)
    {
        const int xp = static_cast<int> (std::floor (t));
        const int frac = static_cast<int> ((t - xp) * fractionOne);
        for (int c = 0; c < channels; ++c)
        {
            const std::int16_t* x = history[c];
            std::int64_t left = 0;
            int i = xp;
            for (int h = (frac * dhb) >> fractionBits; h < leftLimit && i >= 0; h += dhb, --i)
                left += tap (h, x[i]);
            std::int64_t right = 0;
            int h = (((fractionOne - frac) & (fractionOne - 1)) * dhb) >> fractionBits;
            if (frac == 0)
                h += dhb;
            for (i = xp + 1; h < rightLimit && i < framesInBuffer; h += dhb, ++i)
                right += tap (h, x[i]);
            const std::int64_t value = (((left + right) >> interpolationShift) * outputScale) >> fractionBits;
            out[k * channels + c] = static_cast<std::int16_t> (std::clamp<std::int64_t> (value, -32768, 32767));
        }
        t += static_cast<double> (step);
    }
}

// ---------------------------------------------------------------------------------------------------------------------

namespace tenvar
{
namespace Resample
{
int resamplerCoreCreate (CResampleBase** out, int interpolatorLength, int maxBlockSize, int numChannels, int type,
                         int flag)
{
    if (out == nullptr)
        return tnvMetering::resultInvalidArgument;
    *out = nullptr;
    if (interpolatorLength < CResampleBase::minInterpolatorLength ||
        interpolatorLength > CResampleBase::maxInterpolatorLength || maxBlockSize < 1 || numChannels < 1)
        return tnvMetering::resultInvalidArgument;

    CResampleBase* core = nullptr;
    if (type == coreFloat)
        core = new CResampleFloat (interpolatorLength, maxBlockSize, numChannels, flag);
    else if (type == coreInt16)
        core = new CResampleInt (interpolatorLength, maxBlockSize, numChannels, flag);
    else
        return tnvMetering::resultInvalidArgument;

    if (core->allocate() != tnvMetering::resultOk)
    {
        delete core;
        throw std::bad_alloc();
    }
    *out = core;
    return tnvMetering::resultOk;
}

void resamplerCoreDestroy (CResampleBase** core)
{
    if (core == nullptr)
        return;
    delete *core;
    *core = nullptr;
}

int resamplerCoreSetGain (CResampleBase* core, float gain)
{
    if (core == nullptr || ! (gain > 0.0f))
        return tnvMetering::resultInvalidArgument;
    core->setGain (gain);
    return tnvMetering::resultOk;
}

void resamplerCoreReset (CResampleBase* core, float fractionalOffset, float inRate, float outRate)
{
    if (core == nullptr)
        return;
    core->reset();
    if (inRate > 0.0f && outRate > 0.0f)
        core->raiseReach (inRate, outRate);
    core->addToTime (static_cast<double> (fractionalOffset));
}

int resamplerCoreGetNumPrefillSamples (CResampleBase* core, float inRate, float outRate)
{
    if (core == nullptr || ! (inRate > 0.0f) || ! (outRate > 0.0f))
        return 0;
    const float needed =
        std::max (inRate / outRate, 1.0f) * static_cast<float> (core->getInterpolatorLength() + 1) + 1.0f;
    return static_cast<int> (std::max (static_cast<float> (core->getReach()), needed));
}

namespace
{
int inputLength (CResampleBase* core, int n, float a, float b, bool countPending)
{
    if (core == nullptr || ! (a > 0.0f) || ! (b > 0.0f))
        return 0;
    const float r = a / b;
    double length = 0.0;
    if (core->isFirstCall())
    {
        const double history =
            std::max (static_cast<double> (std::max (r, 1.0f)) * (core->getInterpolatorLength() + 1) + 1.0,
                      static_cast<double> (core->getReach()));
        length = std::ceil (history + static_cast<double> (r) * n);
    }
    else
    {
        float needed = r * static_cast<float> (n) - static_cast<float> (core->getFramesBuffered());
        if (countPending)
            needed -= r * static_cast<float> (core->getPendingOutput());
        length = static_cast<double> (std::ceil (needed));
    }
    if (! (length > 0.0))
        return 0;
    return length < static_cast<double> (std::numeric_limits<int>::max()) ? static_cast<int> (length)
                                                                          : std::numeric_limits<int>::max();
}
} // namespace

int resamplerCoreGetInputLength (CResampleBase* core, int n, float a, float b)
{
    return inputLength (core, n, a, b, true);
}

int resamplerCoreGetOutputLength (CResampleBase* core, int n, float a, float b)
{
    return inputLength (core, n, a, b, false);
}

int resamplerCoreProcess (CResampleBase* core, const void* in, void* out, int numChannels, int inCount, int outCount,
                          float inRate, float outRate)
{
    if (core == nullptr)
        return 0;
    return core->deliver (in, out, numChannels, inCount, outCount, inRate, outRate);
}
} // namespace Resample
} // namespace tenvar
