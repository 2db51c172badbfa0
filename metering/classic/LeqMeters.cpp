#include "metering/classic/LeqMeters.h"

#include "framework/vector/VectorOperations.h"
#include "metering/classic/LaneVector.h"
#include "metering/filters/KWeightingDesign.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#if TNV_HAVE_AVX2_KERNELS
#include <immintrin.h>
#endif

namespace tnvMetering
{
namespace
{
constexpr float integrationTimeMs = 300.0f;

/** Frames gathered per pass of the channel-parallel filter (8 KB of scratch per meter). */
constexpr int laneChunkFrames = 256;

/** The two-stage filter over n frames of eight channels held lane-wise (frames[8 i + lane]), with
    the states s1/s2 of both stages as four groups of eight floats, in vectors of type V (eight
    lanes as 8 / lanesOf<V> vectors). Every lane goes through exactly the operations of
    filterStrided, so each channel's result is the same as the serial loop's. */
template <typename V>
inline __attribute__ ((always_inline)) void filterLanes (float* frames, int n, const float* c, float* state) noexcept
{
    constexpr int width = lanesOf<V>;
    constexpr int N = laneCount / width;
    const V b10 = V{} + c[0], b11 = V{} + c[1], b12 = V{} + c[2];
    const V b20 = V{} + c[3], b21 = V{} + c[4], b22 = V{} + c[5];
    const V f11 = V{} + c[6], f12 = V{} + c[7];
    const V f21 = V{} + c[8], f22 = V{} + c[9];
    V s11[N], s12[N], s21[N], s22[N];
    for (int k = 0; k < N; ++k)
    {
        std::memcpy (&s11[k], state + k * width, sizeof (V));
        std::memcpy (&s12[k], state + laneCount + k * width, sizeof (V));
        std::memcpy (&s21[k], state + 2 * laneCount + k * width, sizeof (V));
        std::memcpy (&s22[k], state + 3 * laneCount + k * width, sizeof (V));
    }
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < N; ++k)
        {
            V x;
            std::memcpy (&x, frames + laneCount * i + k * width, sizeof (V));
            const V w1 = x + f11 * s11[k] + f12 * s12[k];
            const V y1 = b10 * w1 + b11 * s11[k] + b12 * s12[k];
            s12[k] = s11[k];
            s11[k] = w1;
            const V w2 = y1 + f21 * s21[k] + f22 * s22[k];
            const V y = b20 * w2 + b21 * s21[k] + b22 * s22[k];
            s22[k] = s21[k];
            s21[k] = w2;
            std::memcpy (frames + laneCount * i + k * width, &y, sizeof (V));
        }
    for (int k = 0; k < N; ++k)
    {
        std::memcpy (state + k * width, &s11[k], sizeof (V));
        std::memcpy (state + laneCount + k * width, &s12[k], sizeof (V));
        std::memcpy (state + 2 * laneCount + k * width, &s21[k], sizeof (V));
        std::memcpy (state + 3 * laneCount + k * width, &s22[k], sizeof (V));
    }
}

void filterLanesBaseline (float* frames, int n, const float* c, float* state) noexcept
{
    filterLanes<LaneVector4> (frames, n, c, state);
}

#if TNV_HAVE_AVX2_KERNELS
/** Turns eight rows of eight floats into eight columns in registers. */
TNV_AVX2_KERNEL inline __attribute__ ((always_inline)) void transpose8x8 (__m256* r) noexcept
{
    const __m256 t0 = _mm256_unpacklo_ps (r[0], r[1]), t1 = _mm256_unpackhi_ps (r[0], r[1]);
    const __m256 t2 = _mm256_unpacklo_ps (r[2], r[3]), t3 = _mm256_unpackhi_ps (r[2], r[3]);
    const __m256 t4 = _mm256_unpacklo_ps (r[4], r[5]), t5 = _mm256_unpackhi_ps (r[4], r[5]);
    const __m256 t6 = _mm256_unpacklo_ps (r[6], r[7]), t7 = _mm256_unpackhi_ps (r[6], r[7]);
    const __m256 u0 = _mm256_shuffle_ps (t0, t2, 0x44), u1 = _mm256_shuffle_ps (t0, t2, 0xee);
    const __m256 u2 = _mm256_shuffle_ps (t1, t3, 0x44), u3 = _mm256_shuffle_ps (t1, t3, 0xee);
    const __m256 u4 = _mm256_shuffle_ps (t4, t6, 0x44), u5 = _mm256_shuffle_ps (t4, t6, 0xee);
    const __m256 u6 = _mm256_shuffle_ps (t5, t7, 0x44), u7 = _mm256_shuffle_ps (t5, t7, 0xee);
    r[0] = _mm256_permute2f128_ps (u0, u4, 0x20);
    r[1] = _mm256_permute2f128_ps (u1, u5, 0x20);
    r[2] = _mm256_permute2f128_ps (u2, u6, 0x20);
    r[3] = _mm256_permute2f128_ps (u3, u7, 0x20);
    r[4] = _mm256_permute2f128_ps (u0, u4, 0x31);
    r[5] = _mm256_permute2f128_ps (u1, u5, 0x31);
    r[6] = _mm256_permute2f128_ps (u2, u6, 0x31);
    r[7] = _mm256_permute2f128_ps (u3, u7, 0x31);
}

/** The coefficients and state of filterLanes for eight lanes in AVX registers. */
struct LaneBiquads
{
    __m256 b10, b11, b12, b20, b21, b22, f11, f12, f21, f22;
    __m256 s11, s12, s21, s22;

    /** One frame through both stages: exactly filterLanes's operations, lane by lane. */
    TNV_AVX2_KERNEL inline __attribute__ ((always_inline)) __m256 step (__m256 x) noexcept
    {
        const __m256 w1 = x + f11 * s11 + f12 * s12;
        const __m256 y1 = b10 * w1 + b11 * s11 + b12 * s12;
        s12 = s11;
        s11 = w1;
        const __m256 w2 = y1 + f21 * s21 + f22 * s22;
        const __m256 y = b20 * w2 + b21 * s21 + b22 * s22;
        s22 = s21;
        s21 = w2;
        return y;
    }
};

/** The ChannelFilter for AVX2: eight frames at a time are loaded per channel, turned into frames
    of eight lanes in registers, filtered, turned back and stored, so the samples never pass
    through a scratch buffer. Every lane goes through exactly filterLanes's operations. */
TNV_AVX2_KERNEL void filterChannelsAvx2 (const float* const* in, float* const* out, int lanes, int count,
                                         const float* noise, const float* c, float* state) noexcept
{
    using V = __m256;
    LaneBiquads q;
    q.b10 = V{} + c[0], q.b11 = V{} + c[1], q.b12 = V{} + c[2];
    q.b20 = V{} + c[3], q.b21 = V{} + c[4], q.b22 = V{} + c[5];
    q.f11 = V{} + c[6], q.f12 = V{} + c[7];
    q.f21 = V{} + c[8], q.f22 = V{} + c[9];
    q.s11 = _mm256_loadu_ps (state), q.s12 = _mm256_loadu_ps (state + laneCount);
    q.s21 = _mm256_loadu_ps (state + 2 * laneCount), q.s22 = _mm256_loadu_ps (state + 3 * laneCount);
    constexpr int tile = laneCount;
    V r[tile];
    int i0 = 0;
    for (; i0 + tile <= count; i0 += tile)
    {
        // i0 is a multiple of eight, so the eight noise values never wrap around the table.
        const V nv = noise != nullptr ? _mm256_loadu_ps (noise + (i0 & (CMetering::noiseTableSize - 1))) : V{};
#pragma GCC unroll 8
        for (int lane = 0; lane < tile; ++lane)
        {
            if (lane < lanes)
            {
                const V x = _mm256_loadu_ps (in[lane] + i0);
                r[lane] = noise != nullptr ? x + nv : x;
            }
            else
                r[lane] = V{};
        }
        transpose8x8 (r);
#pragma GCC unroll 8
        for (int i = 0; i < tile; ++i)
            r[i] = q.step (r[i]);
        transpose8x8 (r);
#pragma GCC unroll 8
        for (int lane = 0; lane < tile; ++lane)
            if (lane < lanes)
                _mm256_storeu_ps (out[lane] + i0, r[lane]);
    }
    if (i0 < count)
    {
        // The last frames, fewer than eight, through a small tile on the stack.
        const int n = count - i0;
        alignas (32) float rows[tile][tile] = {};
        for (int lane = 0; lane < lanes; ++lane)
            for (int i = 0; i < n; ++i)
                rows[lane][i] = noise != nullptr ? in[lane][i0 + i] + noise[(i0 + i) & (CMetering::noiseTableSize - 1)]
                                                 : in[lane][i0 + i];
        for (int lane = 0; lane < tile; ++lane)
            r[lane] = _mm256_load_ps (rows[lane]);
        transpose8x8 (r);
        for (int i = 0; i < n; ++i)
            r[i] = q.step (r[i]);
        transpose8x8 (r);
        for (int lane = 0; lane < lanes; ++lane)
        {
            _mm256_store_ps (rows[lane], r[lane]);
            for (int i = 0; i < n; ++i)
                out[lane][i0 + i] = rows[lane][i];
        }
    }
    _mm256_storeu_ps (state, q.s11);
    _mm256_storeu_ps (state + laneCount, q.s12);
    _mm256_storeu_ps (state + 2 * laneCount, q.s21);
    _mm256_storeu_ps (state + 3 * laneCount, q.s22);
}

#endif

/** The channel filter the processor runs, or null where the lanes go through a scratch buffer. */
CWeightedLeqMeter::ChannelFilter chooseChannelFilter()
{
#if TNV_HAVE_AVX2_KERNELS
    if (hasAvx2())
        return filterChannelsAvx2;
#endif
    return nullptr;
}

/** Stores a design in the layout of the coefficient array: the feedback terms negated. */
void store (float* c, const tenvar::Metering::KWeightingDesign& design)
{
    for (int i = 0; i < 3; ++i)
    {
        c[i] = static_cast<float> (design.shelf.b[i]);
        c[3 + i] = static_cast<float> (design.highPass.b[i]);
    }
    c[6] = static_cast<float> (-design.shelf.a[1]);
    c[7] = static_cast<float> (-design.shelf.a[2]);
    c[8] = static_cast<float> (-design.highPass.a[1]);
    c[9] = static_cast<float> (-design.highPass.a[2]);
}
} // namespace

CWeightedLeqMeter::CWeightedLeqMeter (int sampleRateHz, int channels, int meterType)
    : CMetering (sampleRateHz, channels, meterType)
{
    setParam (0, integrationTimeMs);
    setParam (1, 0.0f);
    channelFilter = chooseChannelFilter();
    try
    {
        for (auto*& s : filterState)
        {
            s = tenvar::vectorAlloc (numChannels > 0 ? numChannels : 1);
            tenvar::vectorZero (s, numChannels);
        }
        if (numChannels > 1)
        {
            laneScratch = tenvar::vectorAlloc (laneChunkFrames * laneCount);
            tenvar::vectorZero (laneScratch, laneChunkFrames * laneCount); // lanes without a channel
        }
    }
    catch (const std::bad_alloc&)
    {
        for (auto*& s : filterState)
            tenvar::vectorFree (&s);
        tenvar::vectorFree (&laneScratch);
        throw;
    }
}

CWeightedLeqMeter::~CWeightedLeqMeter()
{
    for (auto*& s : filterState)
        tenvar::vectorFree (&s);
    tenvar::vectorFree (&laneScratch);
}

void CWeightedLeqMeter::filterStrided (float* samples, int count, int stride, int channel)
{
    const float b10 = coefficients[0], b11 = coefficients[1], b12 = coefficients[2];
    const float b20 = coefficients[3], b21 = coefficients[4], b22 = coefficients[5];
    const float f11 = coefficients[6], f12 = coefficients[7];
    const float f21 = coefficients[8], f22 = coefficients[9];
    float s11 = filterState[0][channel], s12 = filterState[1][channel];
    float s21 = filterState[2][channel], s22 = filterState[3][channel];

    for (int i = 0; i < count; ++i)
    {
        float& x = samples[i * stride];
        const float w1 = x + f11 * s11 + f12 * s12;
        const float y1 = b10 * w1 + b11 * s11 + b12 * s12;
        s12 = s11;
        s11 = w1;
        const float w2 = y1 + f21 * s21 + f22 * s22;
        x = b20 * w2 + b21 * s21 + b22 * s22;
        s22 = s21;
        s21 = w2;
    }

    filterState[0][channel] = s11;
    filterState[1][channel] = s12;
    filterState[2][channel] = s21;
    filterState[3][channel] = s22;
}

void CWeightedLeqMeter::filterChannel (float* samples, int count, int channel)
{
    filterStrided (samples, count, 1, channel);
}

void CWeightedLeqMeter::filterInterleaved (float* buf, int frames)
{
    // Each channel's recursion is independent, so running them one after the other gives the same
    // result as frame-by-frame order.
    for (int c = 0; c < numChannels; ++c)
        filterStrided (buf + c, frames, numChannels, c);
}

int CWeightedLeqMeter::prefilterInterleaved (const float* in, float* out, int frames)
{
    copyWithNoise (in, out, numChannels * frames);
    filterInterleaved (out, frames);
    return resultOk;
}

int CWeightedLeqMeter::prefilterNonInterleaved (const float* const* in, float* const* out, int count)
{
    if (laneScratch == nullptr)
    {
        for (int c = 0; c < numChannels; ++c)
        {
            copyWithNoise (in[c], out[c], count);
            filterChannel (out[c], count, c);
        }
        return resultOk;
    }
    // A recursive filter cannot be vectorised along time, but the channels are independent: up to
    // eight of them run side by side through one vector recursion. Samples are gathered with the
    // noise (index counted from 0 in every call, as copyWithNoise does) into lane order, filtered,
    // and scattered back; in and out may be the same arrays.
    float laneState[4 * laneCount];
    for (int first = 0; first < numChannels; first += laneCount)
    {
        const int lanes = std::min (laneCount, numChannels - first);
        for (int s = 0; s < 4; ++s)
            for (int lane = 0; lane < laneCount; ++lane)
                laneState[s * laneCount + lane] = lane < lanes ? filterState[s][first + lane] : 0.0f;

        if (channelFilter != nullptr)
            channelFilter (in + first, out + first, lanes, count, addNoise ? noise : nullptr, coefficients, laneState);
        else
            for (int pos = 0; pos < count; pos += laneChunkFrames)
            {
                const int n = std::min (laneChunkFrames, count - pos);
                for (int lane = 0; lane < lanes; ++lane)
                {
                    const float* __restrict src = in[first + lane] + pos;
                    float* __restrict dst = laneScratch + lane;
                    if (addNoise)
                        for (int i = 0; i < n; ++i)
                            dst[laneCount * i] = src[i] + noise[(pos + i) & (noiseTableSize - 1)];
                    else
                        for (int i = 0; i < n; ++i)
                            dst[laneCount * i] = src[i];
                }
                filterLanesBaseline (laneScratch, n, coefficients, laneState);
                for (int lane = 0; lane < lanes; ++lane)
                {
                    const float* __restrict src = laneScratch + lane;
                    float* __restrict dst = out[first + lane] + pos;
                    for (int i = 0; i < n; ++i)
                        dst[i] = src[laneCount * i];
                }
            }
        for (int s = 0; s < 4; ++s)
            for (int lane = 0; lane < lanes; ++lane)
                filterState[s][first + lane] = laneState[s * laneCount + lane];
    }
    return resultOk;
}

int CWeightedLeqMeter::reset (bool keepState)
{
    CMetering::reset (keepState);
    if (! keepState)
        for (auto* s : filterState)
            tenvar::vectorZero (s, numChannels);
    return resultOk;
}

CLeq1770::CLeq1770 (int sampleRateHz, int channels, int meterType)
    : CWeightedLeqMeter (sampleRateHz, channels, meterType)
{
    designKWeighting (sampleRate, coefficients);
}

void CLeq1770::designKWeighting (int sampleRateHz, float* c)
{
    store (c, tenvar::Metering::designKWeighting (static_cast<double> (sampleRateHz), sampleRateHz == 48000));
}

int CLeq1770::rectifyInterleaved (float* buf, int frames)
{
    filterInterleaved (buf, frames);
    const int n = numChannels * frames;
    for (int i = 0; i < n; ++i)
        buf[i] = buf[i] * buf[i];
    return resultOk;
}

int CLeq1770::rectifyNonInterleaved (float* const* bufs, int count)
{
    for (int c = 0; c < numChannels; ++c)
    {
        float* __restrict x = bufs[c];
        filterChannel (x, count, c);
        for (int i = 0; i < count; ++i)
            x[i] = x[i] * x[i];
    }
    return resultOk;
}

CLEQA::CLEQA (int sampleRateHz, int channels, int meterType) : CWeightedLeqMeter (sampleRateHz, channels, meterType)
{
    designAWeighting (sampleRate, coefficients);
}

void CLEQA::designAWeighting (int sampleRateHz, float* c)
{
    const float fs = static_cast<float> (sampleRateHz);

    const float omega1 = 16964.602f / fs; // 2 pi 2700 Hz
    const float alpha1 = 2.0f * std::sin (omega1);
    const float n1 = 1.0f / (1.0f + alpha1);
    c[0] = 1.1614486f * alpha1 * n1; // +1.3 dB
    c[1] = 0.0f;
    c[2] = -1.1614486f * alpha1 * n1;
    c[6] = 2.0f * std::cos (omega1) * n1;
    c[7] = -(1.0f - alpha1) * n1;

    const float omega2 = 753.98224f / fs; // 2 pi 120 Hz
    const float alpha2 = std::sin (omega2) / 1.4142135f;
    const float n2 = 1.0f / (1.0f + alpha2);
    const float cosine2 = std::cos (omega2);
    c[3] = (1.0f + cosine2) / 2.0f * n2;
    c[4] = -(1.0f + cosine2) * n2;
    c[5] = c[3];
    c[8] = 2.0f * cosine2 * n2;
    c[9] = -(1.0f - alpha2) * n2;
}

namespace
{
constexpr float aWeightingOffset = 1e-17f;
constexpr float tenOverLnTen = 4.3429446f;
constexpr float logOffset = 1e-34f;

void squareWithOffset (float* __restrict x, int n)
{
    for (int i = 0; i < n; ++i)
    {
        const float magnitude = std::fabs (x[i]) + aWeightingOffset;
        x[i] = magnitude * magnitude;
    }
}
} // namespace

int CLEQA::rectifyInterleaved (float* buf, int frames)
{
    filterInterleaved (buf, frames);
    squareWithOffset (buf, numChannels * frames);
    return resultOk;
}

int CLEQA::rectifyNonInterleaved (float* const* bufs, int count)
{
    for (int c = 0; c < numChannels; ++c)
    {
        filterChannel (bufs[c], count, c);
        squareWithOffset (bufs[c], count);
    }
    return resultOk;
}

void CLEQA::applyOutputLaw (float* values, int count) const
{
    // The gain field is not applied by this meter.
    if (outputInDb)
    {
        for (int i = 0; i < count; ++i)
            values[i] = tenOverLnTen * std::log (values[i] + logOffset);
    }
    else
    {
        tenvar::vectorSqrt (values, count);
    }
}

int CLEQA::applyGainInterleaved (float* buf, int frames)
{
    applyOutputLaw (buf, numChannels * frames);
    return resultOk;
}

int CLEQA::applyGainNonInterleaved (float* const* bufs, int count)
{
    for (int c = 0; c < numChannels; ++c)
        applyOutputLaw (bufs[c], count);
    return resultOk;
}

} // namespace tnvMetering
