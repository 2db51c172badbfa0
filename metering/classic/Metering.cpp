#include "metering/classic/Metering.h"

#include "framework/vector/AntiDenormalNoise.h"
#include "framework/vector/VectorOperations.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

namespace tnvMetering
{
namespace
{
// Time-constant laws of setParam, with the time in milliseconds (see setParam).
constexpr float ppmAttackLaw = 3951.0f;          // 1 - exp(-3.951 / (fs * t)): the PPM integration
constexpr float defaultAttackLaw = 2200.0f;      // 1 - exp(-2.2 / (fs * t)): 10 %..90 % rise time law
constexpr float ppmReleaseFactor = 0.063095726f; // -24 dB as a gain: the PPM fall within the release time
constexpr float minimumTimeMs = 0.01f;
constexpr float dbFloor = 1e-17f;
constexpr float twentyOverLnTen = 8.685889f;

float* allocFloats (int count)
{
    return tenvar::vectorAlloc (std::max (count, 1));
}

void freeFloats (float*& p)
{
    tenvar::vectorFree (&p);
}

// The anti-denormal noise: values in [-1e-16, 1e-16), kept below hearing and measurement but above
// the denormal range so recursive filters never stall on denormals. The two draws are summed less
// 2^30 - 1 (not 2^31 - 1), so the largest sums wrap to negative values.
constexpr std::uint32_t noiseCentreOffset = 1073741823u;
constexpr float noiseAmplitude = 1e-16f;
} // namespace

CMetering::CMetering (int sampleRateHz, int channels, int meterType)
    : sampleRate (sampleRateHz), numChannels (channels), type (meterType)
{
    tenvar::initVectorLibrary (-1);
    try
    {
        state = allocFloats (numChannels);
        noise = allocFloats (noiseTableSize);
        currentLevels = allocFloats (numChannels);
        maxHoldLevels = allocFloats (numChannels);
    }
    catch (const std::bad_alloc&)
    {
        releaseArrays();
        throw;
    }
    tenvar::vectorZero (state, numChannels);
    tenvar::fillAntiDenormalNoise (noise, noiseTableSize, noiseCentreOffset, noiseAmplitude);
    std::fill_n (currentLevels, std::max (numChannels, 0), levelFloor);
    std::fill_n (maxHoldLevels, std::max (numChannels, 0), levelFloor);
}

CMetering::~CMetering()
{
    releaseArrays();
}

void CMetering::releaseArrays()
{
    freeFloats (state);
    freeFloats (noise);
    freeFloats (currentLevels);
    freeFloats (maxHoldLevels);
}

void CMetering::copyWithNoise (const float* in, float* out, int count) const
{
    if (addNoise)
    {
        const float* __restrict table = noise;
        for (int i = 0; i < count; ++i)
            out[i] = in[i] + table[i & (noiseTableSize - 1)];
    }
    else if (in != out)
    {
        for (int i = 0; i < count; ++i)
            out[i] = in[i];
    }
}

int CMetering::processInterleaved (const float* in, float* out, int frames)
{
    copyWithNoise (in, out, numChannels * frames);
    rectifyInterleaved (out, frames);
    applyBallisticsInterleaved (out, frames);
    applyGainInterleaved (out, frames);
    updateLevels (out, frames);
    return resultOk;
}

void CMetering::updateLevels (const float* interleaved, int frames)
{
    if (numChannels < 1)
        return;
    for (int c = 0; c < numChannels; ++c)
        currentLevels[c] = levelFloor;
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < numChannels; ++c)
            currentLevels[c] = std::max (currentLevels[c], interleaved[f * numChannels + c]);
    for (int c = 0; c < numChannels; ++c)
        maxHoldLevels[c] = std::max (maxHoldLevels[c], currentLevels[c]);
}

int CMetering::prefilterInterleaved (const float* in, float* out, int frames)
{
    copyWithNoise (in, out, numChannels * frames);
    return resultOk;
}

int CMetering::processNonInterleaved (const float* const* in, float* const* out, int count)
{
    for (int c = 0; c < numChannels; ++c)
        copyWithNoise (in[c], out[c], count);
    rectifyNonInterleaved (out, count);
    applyBallisticsNonInterleaved (out, count);
    applyGainNonInterleaved (out, count);
    for (int c = 0; c < numChannels; ++c)
    {
        float blockMax = levelFloor;
        std::uint32_t index = 0;
        tenvar::vectorMaxWithIndex (out[c], &blockMax, &index, count);
        currentLevels[c] = blockMax;
        maxHoldLevels[c] = std::max (maxHoldLevels[c], currentLevels[c]);
    }
    return resultOk;
}

int CMetering::prefilterNonInterleaved (const float* const* in, float* const* out, int count)
{
    for (int c = 0; c < numChannels; ++c)
        copyWithNoise (in[c], out[c], count);
    return resultOk;
}

int CMetering::setParam (int index, float valueMs)
{
    if (valueMs < 0.0f || (index != 0 && index != 1))
        return resultInvalidArgument; // a NaN is not negative and passes
    params[index] = valueMs;

    const float rate = static_cast<float> (sampleRate);
    const auto attackLaw = [&] (float law)
    { return valueMs < minimumTimeMs ? 1.0f : 1.0f - std::exp (-law / (rate * valueMs)); };

    if (index == 0)
    {
        attackCoefficient = attackLaw (type == typePpmNordic || type == typePpmDin ? ppmAttackLaw : defaultAttackLaw);
        return resultOk;
    }

    switch (type)
    {
    case typePeak:
    case typeFastTruePeak:
    case typeTruePeak:
        releaseCoefficient = attackLaw (defaultAttackLaw);
        break;
    case typePpmNordic:
    case typePpmDin:
        releaseCoefficient = std::pow (ppmReleaseFactor, 1.0f / ((valueMs / 1000.0f) * rate));
        break;
    default:
        releaseCoefficient = 0.0f;
        break;
    }
    return resultOk;
}

float CMetering::getParam (int index) const
{
    return (index == 0 || index == 1) ? params[index] : 0.0f;
}

int CMetering::setAddNoise (bool shouldAddNoise)
{
    addNoise = shouldAddNoise;
    return resultOk;
}

bool CMetering::getAddNoise() const
{
    return addNoise;
}

int CMetering::setOutputInDb (bool shouldOutputDb)
{
    outputInDb = shouldOutputDb;
    return resultOk;
}

bool CMetering::getOutputInDb() const
{
    return outputInDb;
}

int CMetering::getLevels (int which, float* out) const
{
    const float* source = which == 1 ? maxHoldLevels : currentLevels;
    std::copy_n (source, std::max (numChannels, 0), out);
    return resultOk;
}

int CMetering::reset (bool keepState)
{
    if (! keepState)
    {
        tenvar::vectorZero (state, numChannels);
        gain = 1.0f;
    }
    std::fill_n (maxHoldLevels, std::max (numChannels, 0), levelFloor);
    return resultOk;
}

int CMetering::rectifyInterleaved (float* buf, int frames)
{
    tenvar::vectorAbs (buf, numChannels * frames);
    return resultOk;
}

int CMetering::rectifyNonInterleaved (float* const* bufs, int count)
{
    for (int c = 0; c < numChannels; ++c)
        tenvar::vectorAbs (bufs[c], count);
    return resultOk;
}

int CMetering::applyBallisticsInterleaved (float* buf, int frames)
{
    const float coefficient = attackCoefficient;
    for (int c = 0; c < numChannels; ++c)
    {
        float s = state[c];
        for (int f = 0; f < frames; ++f)
        {
            float& x = buf[f * numChannels + c];
            s = s + coefficient * (x - s);
            x = s;
        }
        state[c] = s;
    }
    return resultOk;
}

int CMetering::applyBallisticsNonInterleaved (float* const* bufs, int count)
{
    const float coefficient = attackCoefficient;
    for (int c = 0; c < numChannels; ++c)
    {
        float* __restrict x = bufs[c];
        float s = state[c];
        for (int i = 0; i < count; ++i)
        {
            s = s + coefficient * (x[i] - s);
            x[i] = s;
        }
        state[c] = s;
    }
    return resultOk;
}

void CMetering::applyBaseGain (float* buf, int count) const
{
    tenvar::vectorScale (buf, count, gain);
    if (outputInDb)
    {
        tenvar::vectorLogWithFloor (buf, count, dbFloor, dbFloor);
        tenvar::vectorScale (buf, count, twentyOverLnTen);
    }
}

int CMetering::applyGainInterleaved (float* buf, int frames)
{
    applyBaseGain (buf, numChannels * frames);
    return resultOk;
}

int CMetering::applyGainNonInterleaved (float* const* bufs, int count)
{
    for (int c = 0; c < numChannels; ++c)
        applyBaseGain (bufs[c], count);
    return resultOk;
}

} // namespace tnvMetering
