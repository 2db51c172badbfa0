#include "metering/speech/SpeechDetector.h"
#include "metering/speech/SpeechDetectorState.h"
#include "metering/speech/SpeechDetectorTables.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <new>

// Feature sums are accumulated in single precision in storage order, starting from 0, so that the
// features (and the decisions that compare them with fixed thresholds) are the same on every machine.

namespace
{
constexpr std::uint32_t kOutputRate = 16000;
constexpr std::uint32_t kBlockLength = 1024; // 64 ms at 16 kHz
constexpr std::uint32_t kHalfLength = 512;
constexpr std::uint32_t kQuarterLength = 256;
constexpr std::int32_t kStartCounter = -24;    // first decision after 32 blocks (2.048 s)
constexpr std::int32_t kBlocksPerDecision = 8; // 512 ms
constexpr float kInt16Scale = 32768.0f;        // full scale 1.0 in 16-bit units
constexpr float kQuietHalfBlock = 5120.0f;     // sum of |h| below which a half block has no tilt
constexpr float kNoPowerDb = -120.0f;
constexpr float kTiltSlopeDenominator = 357908480.0f; // 256 sum k^2 - (sum k)^2, k = 0 .. 255
constexpr std::size_t kAlignment = alignof (std::max_align_t);

struct Stump
{
    std::int32_t feature;
    float threshold;
    float sign;
    float weight;
};

// The boosted ensemble, applied in this order.
const Stump kStumps[20] = {
    {0, 5.694554f, 1.0f, 1.123807f},  {3, 1.44407f, 1.0f, 0.765697f},   {4, 0.844887f, -1.0f, 0.412701f},
    {0, 5.807882f, 1.0f, 0.42657f},   {6, 0.24544f, -1.0f, 0.458908f},  {5, 0.200922f, -1.0f, 0.32631f},
    {5, 0.196127f, -1.0f, 0.292287f}, {0, 5.82425f, 1.0f, 0.306604f},   {4, 0.862523f, -1.0f, 0.262362f},
    {1, -10.885657f, 1.0f, 0.14712f}, {2, 6.042284f, 1.0f, 0.084314f},  {0, 5.820881f, 1.0f, 0.077929f},
    {5, 0.194203f, -1.0f, 0.046505f}, {2, 5.974709f, 1.0f, 0.101153f},  {0, 5.818805f, 1.0f, 0.023984f},
    {5, 0.194148f, -1.0f, 0.014321f}, {4, 0.866923f, -1.0f, 0.045337f}, {5, 0.194921f, -1.0f, 0.022334f},
    {0, 5.820068f, 1.0f, 0.015777f},  {4, 0.868066f, -1.0f, 0.01912f},
};

std::size_t alignUp (std::size_t bytes)
{
    return (bytes + kAlignment - 1) / kAlignment * kAlignment;
}

struct Layout
{
    std::uint32_t blockIn;
    std::uint32_t ringCapacity;
    std::size_t scaledOffset;
    std::size_t workOffset;
    std::size_t ringOffset;
    std::size_t total;
};

bool computeLayout (std::uint32_t sampleRate, std::uint32_t frameLength, Layout& layout)
{
    SpeechDetectorResampler probe;
    if (frameLength == 0 || speechDetectorResamplerInit (&probe, sampleRate, kOutputRate, kBlockLength) != 0)
        return false;
    layout.blockIn = probe.blockIn;
    layout.ringCapacity = 2 * std::max (probe.blockIn, frameLength);
    layout.scaledOffset = alignUp (sizeof (SpeechDetectorState));
    layout.workOffset = layout.scaledOffset + alignUp (sizeof (float) * frameLength);
    layout.ringOffset = layout.workOffset + alignUp (sizeof (float) * layout.blockIn);
    layout.total = layout.ringOffset + alignUp (sizeof (float) * layout.ringCapacity);
    return true;
}

// ---- Per-block feature updates ----

/** Writes one value at the write index of a power-of-two ring and advances the index. */
void pushHistory (float* history, std::uint32_t& index, std::uint32_t size, float value)
{
    history[index] = value;
    index = (index + 1) & (size - 1);
}

/** Sums of a half block in sample order, and its peak. */
struct HalfBlockSums
{
    float sumAbs = 0.0f;
    float sum = 0.0f;
    float peak = 0.0f;
};

/** The sums of both halves of a block in one pass: four independent running sums keep the adder
    busy, and each still adds its samples in order. The peak is the same in any order. */
void sumHalves (const float* b, HalfBlockSums sums[2])
{
    float sumAbs[2] = {0.0f, 0.0f};
    float sum[2] = {0.0f, 0.0f};
    float peak[2][4] = {};
    for (std::uint32_t n = 0; n < kHalfLength; n += 4)
        for (std::uint32_t i = 0; i < 4; ++i)
            for (std::uint32_t half = 0; half < 2; ++half)
            {
                const float x = b[half * kHalfLength + n + i];
                const float a = std::fabs (x);
                sumAbs[half] += a;
                sum[half] += x;
                peak[half][i] = std::max (peak[half][i], a);
            }
    for (std::uint32_t half = 0; half < 2; ++half)
    {
        sums[half].sumAbs = sumAbs[half];
        sums[half].sum = sum[half];
        sums[half].peak = std::max (std::max (peak[half][0], peak[half][1]), std::max (peak[half][2], peak[half][3]));
    }
}

/** Least-squares slope of the log power spectrum of a half block (feature 1's raw value). */
void updateTilt (SpeechDetectorTiltBlock& t, const float* h, const HalfBlockSums& sums)
{
    const float sumAbs = sums.sumAbs;
    const float sum = sums.sum;
    const float peak = sums.peak;
    if (sumAbs < kQuietHalfBlock)
    {
        pushHistory (t.history, t.index, 64, 0.0f);
        return;
    }
    const float mean = sum / static_cast<float> (kHalfLength);
    t.peaks[t.peakIndex] = std::max (1.0f, peak);
    t.peakIndex = (t.peakIndex + 1) & 15u;
    float norm = 1.0f;
    for (float p : t.peaks)
        norm = std::max (norm, p);

    for (std::uint32_t n = 0; n < kHalfLength; ++n)
    {
        t.re[n] = (h[n] - mean) * kSpeechDetectorHamming512[n] / norm;
        t.im[n] = 0.0f;
    }
    speechDetectorFft (t.re, t.im, kHalfLength);

    float sumKY = 0.0f;
    float sumY = 0.0f;
    float sumK = 0.0f;
    for (std::uint32_t k = 0; k < kHalfLength / 2; ++k)
    {
        const float power = t.re[k] * t.re[k] + t.im[k] * t.im[k];
        const float y = power > 0.0f ? 10.0f * std::log10 (power) : kNoPowerDb;
        const float kf = static_cast<float> (k);
        sumKY += kf * y;
        sumY += y;
        sumK += kf;
    }
    const float slope = (256.0f * sumKY - sumY * sumK) / kTiltSlopeDenominator;
    pushHistory (t.history, t.index, 64, slope);
}

/** The mean square and the variance of each quarter of a block. The four quarters are summed side
    by side (independent running sums, each adding its samples in order). */
void quarterEnergiesAndVariances (const float* b, float energy[4], float variance[4])
{
    float sumSquares[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (std::uint32_t n = 0; n < kQuarterLength; ++n)
        for (std::uint32_t q = 0; q < 4; ++q)
        {
            const float x = b[q * kQuarterLength + n];
            sumSquares[q] += x * x;
            sum[q] += x;
        }
    float mean[4];
    float deviations[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (std::uint32_t q = 0; q < 4; ++q)
        mean[q] = sum[q] / static_cast<float> (kQuarterLength);
    for (std::uint32_t n = 0; n < kQuarterLength; ++n)
        for (std::uint32_t q = 0; q < 4; ++q)
        {
            const float d = b[q * kQuarterLength + n] - mean[q];
            deviations[q] += d * d;
        }
    for (std::uint32_t q = 0; q < 4; ++q)
    {
        energy[q] = sumSquares[q] / static_cast<float> (kQuarterLength);
        variance[q] = deviations[q] / static_cast<float> (kQuarterLength);
    }
}

/** Sign changes within a quarter; zeros keep the state, and the state carries across quarters. */
void updateCrossings (SpeechDetectorCrossingBlock& c, const float* q)
{
    std::uint32_t state = c.sign;
    std::uint32_t count = 0;
    for (std::uint32_t n = 0; n < kQuarterLength; ++n)
    {
        const float x = q[n];
        const std::uint32_t next = x < 0.0f ? 1u : (x > 0.0f ? 0u : state);
        count += next ^ state;
        state = next;
    }
    c.sign = state;
    pushHistory (c.history, c.index, 128, static_cast<float> (count));
}

void updateFlux (SpeechDetectorFluxBlock& f, const float* b)
{
    // The peak is the same in any order: four running maxima.
    float peaks[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (std::uint32_t n = 0; n < kBlockLength; n += 4)
        for (std::uint32_t i = 0; i < 4; ++i)
            peaks[i] = std::max (peaks[i], std::fabs (b[n + i]));
    const float peak = std::max (std::max (peaks[0], peaks[1]), std::max (peaks[2], peaks[3]));
    const float norm = std::max (1.0f, peak);
    for (std::uint32_t n = 0; n < kBlockLength; ++n)
    {
        f.re[n] = b[n] / norm * kSpeechDetectorHamming1024[n];
        f.im[n] = 0.0f;
    }
    speechDetectorFft (f.re, f.im, kBlockLength);

    // Magnitudes go to re[] in place of the spectrum's first half.
    float* const magnitude = f.re;
    for (std::uint32_t k = 0; k < kBlockLength / 2; ++k)
    {
        const float power = f.re[k] * f.re[k] + f.im[k] * f.im[k];
        magnitude[k] = power > 0.0f ? std::sqrt (power) : 0.0f;
    }
    float energy = 0.0f;
    for (std::uint32_t k = 0; k < kBlockLength / 2; ++k)
        energy += magnitude[k] * magnitude[k] + f.previousMagnitudes[k] * f.previousMagnitudes[k];
    energy /= static_cast<float> (kBlockLength);
    const float g = energy > 0.0f ? std::sqrt (energy) : 1.0f;
    float flux = 0.0f;
    for (std::uint32_t k = 0; k < kBlockLength / 2; ++k)
    {
        if (k >= 7 && k <= 499) // the bins outside contribute 0
        {
            const float d = (magnitude[k] - f.previousMagnitudes[k]) / g;
            flux += d * d;
        }
        f.previousMagnitudes[k] = magnitude[k];
    }
    pushHistory (f.history, f.index, 32, flux);
}

void updateFeatureBlocks (SpeechDetectorState& s, const float* b)
{
    HalfBlockSums halves[2];
    sumHalves (b, halves);
    updateTilt (s.tilt, b, halves[0]);
    updateTilt (s.tilt, b + kHalfLength, halves[1]);
    float energy[4];
    float variance[4];
    quarterEnergiesAndVariances (b, energy, variance);
    for (std::uint32_t q = 0; q < 4; ++q)
    {
        pushHistory (s.periodicity.history, s.periodicity.index, 128, energy[q]);
        pushHistory (s.lowEnergy.history, s.lowEnergy.index, 128, energy[q]);
        pushHistory (s.modulation.history, s.modulation.index, 128, variance[q]);
    }
    updateFlux (s.flux, b);
    for (std::uint32_t q = 0; q < 4; ++q)
        updateCrossings (s.crossings, b + q * kQuarterLength);
    // Feature 4 keeps its own copy of the same counts (it sorts them): both start alike and see
    // the same quarters, so the new entries are copied rather than counted again.
    SpeechDetectorCrossingBlock& copy = s.median.counts;
    for (std::uint32_t q = 0; q < 4; ++q)
        pushHistory (copy.history, copy.index, 128, s.crossings.history[(s.crossings.index + 124 + q) & 127u]);
    copy.sign = s.crossings.sign;
}

// ---- Features, every 8th block ----

float meanOf (const float* v, std::uint32_t n)
{
    float sum = 0.0f;
    for (std::uint32_t i = 0; i < n; ++i)
        sum += v[i];
    return sum / static_cast<float> (n);
}

float spectralFluxFeature (const SpeechDetectorFluxBlock& f)
{
    const float m = meanOf (f.history, 32);
    return m > 0.0f ? static_cast<float> (std::log (static_cast<double> (m))) : 0.0f;
}

float tiltSkewnessFeature (const SpeechDetectorTiltBlock& t)
{
    const float mean = meanOf (t.history, 64);
    float sum = 0.0f;
    for (float v : t.history)
    {
        const float d = v - mean;
        sum += d * d * d;
    }
    const float m3 = sum / 64.0f;
    if (m3 == 0.0f || std::isnan (m3))
        return 0.0f;
    return static_cast<float> (std::log (std::fabs (static_cast<double> (m3))));
}

float lowEnergyCrossingsFeature (const SpeechDetectorLowEnergyBlock& e)
{
    const float mean = meanOf (e.history, 128);
    // Storage order: the pair straddling the write index counts, the pair (127, 0) does not.
    std::uint32_t count = 0;
    for (std::uint32_t i = 0; i + 1 < 128; ++i)
        if (e.history[i + 1] * 4.0f < mean && mean < e.history[i] * 4.0f)
            ++count;
    return static_cast<float> (count);
}

float crossingSkewnessFeature (const SpeechDetectorCrossingBlock& c)
{
    const float mean = meanOf (c.history, 128);
    float sum2 = 0.0f;
    float sum3 = 0.0f;
    for (float v : c.history)
    {
        const float d = v - mean;
        sum2 += d * d;
        sum3 += d * d * d;
    }
    const float m2 = sum2 / 128.0f;
    const float m3 = sum3 / 128.0f;
    if (m3 == 0.0f || std::isnan (m3) || ! (m2 > 0.0f))
        return 0.0f;
    return m3 / (m2 * std::sqrt (m2));
}

float crossingMedianRatioFeature (SpeechDetectorMedianBlock& m)
{
    std::memcpy (m.sortArea, m.counts.history, sizeof (m.sortArea));
    std::sort (m.sortArea, m.sortArea + 128, std::greater<float>());
    const float median = (m.sortArea[63] + m.sortArea[64]) / 2.0f;
    const float mean = meanOf (m.counts.history, 128);
    return mean == 0.0f ? 0.0f : median / mean;
}

/** Autocorrelation of 128 values (time order, in re[0 .. 127]) by two transforms of twice the
    length, so that it is linear rather than circular. Leaves the lags in re[]. */
void autocorrelate (float* re, float* im, std::uint32_t n)
{
    speechDetectorFft (re, im, n);
    for (std::uint32_t k = 0; k < n; ++k)
    {
        re[k] = re[k] * re[k] + im[k] * im[k];
        im[k] = 0.0f;
    }
    speechDetectorFft (re, im, n);
}

float modulationFeature (SpeechDetectorModulationBlock& b)
{
    const float mean = meanOf (b.history, 128);
    if (! (mean > 0.0f))
        return 0.0f;
    float sumRatio = 0.0f;
    for (float v : b.history)
        sumRatio += v / mean;
    const float r = sumRatio / 128.0f;
    for (std::uint32_t i = 0; i < 128; ++i)
    {
        b.re[i] = b.history[(b.index + i) & 127u] / mean - r;
        b.im[i] = 0.0f;
        b.re[128 + i] = 0.0f;
        b.im[128 + i] = 0.0f;
    }
    autocorrelate (b.re, b.im, 256);

    float smoothed[128];
    for (std::uint32_t k = 0; k < 128; ++k)
        smoothed[k] = b.re[k] + 0.5f * b.latest[k] + 0.25f * b.previous[k];
    std::memcpy (b.previous, b.latest, sizeof (b.previous));
    std::memcpy (b.latest, b.re, sizeof (b.latest));

    if (smoothed[0] == 0.0f)
        return 0.0f;
    float peak = 0.0f;
    for (std::uint32_t k = 10; k < 128; ++k)
        peak = std::max (peak, smoothed[k]);
    return peak / smoothed[0];
}

float periodicityFeature (SpeechDetectorPeriodicityBlock& b)
{
    float sum = 0.0f;
    for (std::uint32_t i = 0; i < 128; ++i)
    {
        sum += b.history[i];
        sum += b.preceding[i];
    }
    const float mean = sum / 256.0f;
    for (std::uint32_t i = 0; i < 128; ++i)
    {
        b.re[i] = b.preceding[i] - mean;
        b.re[128 + i] = b.history[(b.index + i) & 127u] - mean;
    }
    for (std::uint32_t i = 0; i < 256; ++i)
        b.re[256 + i] = 0.0f;
    std::memset (b.im, 0, sizeof (b.im));
    autocorrelate (b.re, b.im, 512);

    float value = 0.0f;
    if (b.re[0] > 0.0f)
    {
        float peak = 0.0f;
        for (std::uint32_t k = 30; k < 256; ++k)
            peak = std::max (peak, b.re[k]);
        value = peak / b.re[0];
    }

    // The oldest 32 history entries are the ones the next 32 quarters overwrite: move them into X
    // so that X and the history keep forming 256 consecutive energies (4.096 s).
    std::memmove (b.preceding, b.preceding + 32, 96 * sizeof (float));
    for (std::uint32_t i = 0; i < 32; ++i)
        b.preceding[96 + i] = b.history[(b.index + i) & 127u];
    return value;
}

void computeFeatures (SpeechDetectorState& s)
{
    s.features[0] = spectralFluxFeature (s.flux);
    s.features[1] = tiltSkewnessFeature (s.tilt);
    s.features[2] = lowEnergyCrossingsFeature (s.lowEnergy);
    s.features[3] = crossingSkewnessFeature (s.crossings);
    s.features[4] = crossingMedianRatioFeature (s.median);
    s.features[5] = modulationFeature (s.modulation);
    s.features[6] = periodicityFeature (s.periodicity);
}

/** Copies count floats from the ring at position `from` (wrapping at the end) to out. */
void readRing (const SpeechDetectorState& s, std::uint32_t from, std::uint32_t count, float* out)
{
    const std::uint32_t first = std::min (count, s.ringCapacity - from);
    std::memcpy (out, s.ring + from, sizeof (float) * first);
    std::memcpy (out + first, s.ring, sizeof (float) * (count - first));
}

/** Whether any of the samples is at least one 16-bit step away from zero (not-a-number is not). */
bool holdsSignal (const float* x, std::uint32_t count)
{
    bool any = false;
    for (std::uint32_t i = 0; i < count; ++i)
        any |= std::fabs (x[i]) >= 1.0f;
    return any;
}

void processOneFrame (SpeechDetectorState& s, const float* samples, std::uint32_t count)
{
    for (std::uint32_t i = 0; i < count; ++i)
        s.scaledInput[i] = samples[i] * kInt16Scale;
    // Into the ring, in at most two contiguous pieces.
    const std::uint32_t untilEnd = std::min (count, s.ringCapacity - s.ringWrite);
    std::memcpy (s.ring + s.ringWrite, s.scaledInput, sizeof (float) * untilEnd);
    std::memcpy (s.ring, s.scaledInput + untilEnd, sizeof (float) * (count - untilEnd));
    s.ringWrite += count;
    if (s.ringWrite >= s.ringCapacity)
        s.ringWrite -= s.ringCapacity;

    for (;;)
    {
        const std::uint32_t need = speechDetectorResamplerInputNeeded (&s.resampler);
        const std::uint32_t fill =
            s.ringWrite >= s.ringRead ? s.ringWrite - s.ringRead : s.ringWrite + s.ringCapacity - s.ringRead;
        if (need > fill)
            break;

        readRing (s, s.ringRead, need, s.work);
        s.ringRead += need;
        if (s.ringRead >= s.ringCapacity)
            s.ringRead -= s.ringCapacity;
        // Anything under one 16-bit step counts as digital silence.
        if (! holdsSignal (s.work, need))
            std::memset (s.work, 0, sizeof (float) * need);

        if (s.sampleRate == kOutputRate)
            std::memcpy (s.block16k, s.work, sizeof (s.block16k));
        else
            speechDetectorResamplerProcess (&s.resampler, s.work, need, s.block16k);

        updateFeatureBlocks (s, s.block16k);

        if (++s.blockCounter == kBlocksPerDecision)
        {
            computeFeatures (s);
            s.lastDecision = speechDetectorClassify (&s.votes, s.features);
            s.blockCounter = 0;
        }
    }
}
} // namespace

std::uint64_t speechDetectorGetStateSize (std::uint32_t sampleRate, std::uint32_t frameLength)
{
    Layout layout;
    if (! computeLayout (sampleRate, frameLength, layout))
        return 0;
    return layout.total;
}

int speechDetectorInit (void* state, std::uint64_t size, std::uint32_t sampleRate, std::uint32_t frameLength)
{
    Layout layout;
    if (state == nullptr || ! computeLayout (sampleRate, frameLength, layout) || size < layout.total)
        return -1;

    auto* bytes = static_cast<unsigned char*> (state);
    std::memset (bytes, 0, layout.total);
    auto* s = new (state) SpeechDetectorState();
    s->sampleRate = sampleRate;
    s->frameLength = frameLength;
    s->blockCounter = kStartCounter;
    s->lastDecision = -1;
    for (float& p : s->tilt.peaks)
        p = kInt16Scale;
    speechDetectorResamplerInit (&s->resampler, sampleRate, kOutputRate, kBlockLength);
    s->scaledInput = reinterpret_cast<float*> (bytes + layout.scaledOffset);
    s->work = reinterpret_cast<float*> (bytes + layout.workOffset);
    s->ring = reinterpret_cast<float*> (bytes + layout.ringOffset);
    s->ringCapacity = layout.ringCapacity;
    s->ringWrite = 0;
    s->ringRead = 0;
    return 0;
}

int speechDetectorProcess (void* state, const float* samples, std::uint32_t count)
{
    if (state == nullptr)
        return -1;
    auto& s = *static_cast<SpeechDetectorState*> (state);
    if (samples == nullptr)
        return s.lastDecision;
    // The queue is sized for at most one frame per call; longer calls are taken frame by frame.
    while (count > 0)
    {
        const std::uint32_t chunk = std::min (count, s.frameLength);
        processOneFrame (s, samples, chunk);
        samples += chunk;
        count -= chunk;
    }
    return s.lastDecision;
}

int speechDetectorClassify (SpeechDetectorVotes* votes, const float features[7])
{
    float score = 0.0f;
    for (const Stump& stump : kStumps)
        score += stump.weight * (features[stump.feature] - stump.threshold < 0.0f ? -stump.sign : stump.sign);
    votes->scores[votes->index] = score;
    votes->index = (votes->index + 1) & 3u;
    float total = 0.0f;
    for (float v : votes->scores)
        total += v;
    return total < 0.0f ? 0 : 1;
}
