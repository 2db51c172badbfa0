#include "metering/classic/RMS.h"

#include "framework/vector/VectorOperations.h"

#include <cmath>

namespace tnvMetering
{
namespace
{
constexpr float rmsIntegrationTimeMs = 300.0f;
constexpr float rmsTenOverLnTen = 4.3429446f; // 10*log10 (x) = 4.3429446 ln (x)
constexpr float meanSquareFloor = 1e-34f;     // keeps silence finite: about -340 dB
} // namespace

CRMS::CRMS (int sampleRateHz, int channels, int meterType) : CMetering (sampleRateHz, channels, meterType)
{
    setParam (0, rmsIntegrationTimeMs);
    setParam (1, 0.0f);
}

int CRMS::rectifyInterleaved (float* buf, int frames)
{
    const int count = numChannels * frames;
    for (int i = 0; i < count; ++i)
        buf[i] = buf[i] * buf[i];
    return resultOk;
}

int CRMS::rectifyNonInterleaved (float* const* bufs, int count)
{
    for (int c = 0; c < numChannels; ++c)
        tenvar::vectorMultiply (bufs[c], bufs[c], count);
    return resultOk;
}

void CRMS::applyOutputLaw (float* values, int count) const
{
    if (outputInDb)
    {
        for (int i = 0; i < count; ++i)
            values[i] = rmsTenOverLnTen * std::log (values[i] + meanSquareFloor);
    }
    else
    {
        tenvar::vectorSqrt (values, count);
    }
}

int CRMS::applyGainInterleaved (float* buf, int frames)
{
    applyOutputLaw (buf, numChannels * frames);
    return resultOk;
}

int CRMS::applyGainNonInterleaved (float* const* bufs, int count)
{
    for (int c = 0; c < numChannels; ++c)
        applyOutputLaw (bufs[c], count);
    return resultOk;
}

} // namespace tnvMetering
