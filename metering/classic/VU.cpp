#include "metering/classic/VU.h"

#include "framework/vector/Allocation.h"
#include "framework/vector/VectorOperations.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace tnvMetering
{
namespace
{
constexpr float twoPiTimesCornerHz = 13.194689f; // 2 pi 2.1 Hz
constexpr double twoQ = 1.24;                    // Q = 0.62

double* allocateStates (int channels)
{
    const int count = std::max (channels, 1);
    auto* p = static_cast<double*> (tenvar::allocateAligned (sizeof (double) * static_cast<std::size_t> (count), 8));
    std::fill_n (p, count, 0.0);
    return p;
}
} // namespace

CVU::CVU (int sampleRateHz, int channels, int meterType) : CMetering (sampleRateHz, channels, meterType)
{
    setParam (0, needleIntegrationTimeMs);
    setParam (1, 0.0f);
    try
    {
        s1 = allocateStates (numChannels);
        s2 = allocateStates (numChannels);
    }
    catch (const std::bad_alloc&)
    {
        tenvar::deallocate (s1);
        s1 = nullptr;
        throw;
    }
    design();
}

CVU::~CVU()
{
    tenvar::deallocate (s1);
    tenvar::deallocate (s2);
}

void CVU::design()
{
    // Second-order low-pass by the bilinear transform (the RBJ cookbook form).
    const float omega = twoPiTimesCornerHz / static_cast<float> (sampleRate);
    const double w = static_cast<double> (omega);
    const double alpha = std::sin (w) / twoQ;
    const double norm = 1.0 / (1.0 + alpha);
    const double cosW = std::cos (w);
    b0 = static_cast<float> ((1.0 - cosW) / 2.0 * norm);
    b1 = static_cast<float> ((1.0 - cosW) * norm);
    b2 = b0;
    f1 = 2.0 * cosW * norm;
    f2 = -(1.0 - alpha) * norm;
}

void CVU::getCoefficients (float* b, double* f) const
{
    b[0] = b0;
    b[1] = b1;
    b[2] = b2;
    f[0] = f1;
    f[1] = f2;
}

int CVU::reset (bool keepState)
{
    CMetering::reset (keepState);
    if (! keepState)
    {
        std::fill_n (s1, std::max (numChannels, 0), 0.0);
        std::fill_n (s2, std::max (numChannels, 0), 0.0);
    }
    return resultOk;
}

int CVU::rectifyInterleaved (float* buf, int frames)
{
    tenvar::vectorAbs (buf, numChannels * frames);
    return resultOk;
}

int CVU::rectifyNonInterleaved (float* const* bufs, int count)
{
    for (int c = 0; c < numChannels; ++c)
        tenvar::vectorAbs (bufs[c], count);
    return resultOk;
}

void CVU::runLowPass (float* x, int count, int stride, int channel)
{
    const double c0 = b0, c1 = b1, c2 = b2, r1 = f1, r2 = f2;
    double w1 = s1[channel], w2 = s2[channel];
    for (int i = 0; i < count; ++i)
    {
        float& sample = x[i * stride];
        const double w = static_cast<double> (sample) + r1 * w1 + r2 * w2;
        const double y = c0 * w + c1 * w1 + c2 * w2;
        w2 = w1;
        w1 = w;
        sample = static_cast<float> (std::max (y, 0.0));
    }
    s1[channel] = w1;
    s2[channel] = w2;
}

void CVU::runOnePole (float* x, int count, int stride, int channel)
{
    const float coefficient = attackCoefficient;
    float s = state[channel];
    for (int i = 0; i < count; ++i)
    {
        float& sample = x[i * stride];
        s = s + coefficient * (sample - s);
        sample = s;
    }
    state[channel] = s;
    if (count > 0)
        s1[channel] = static_cast<double> (s);
}

int CVU::applyBallisticsInterleaved (float* buf, int frames)
{
    for (int c = 0; c < numChannels; ++c)
    {
        if (usesLowPass())
            runLowPass (buf + c, frames, numChannels, c);
        else
            runOnePole (buf + c, frames, numChannels, c);
    }
    return resultOk;
}

int CVU::applyBallisticsNonInterleaved (float* const* bufs, int count)
{
    for (int c = 0; c < numChannels; ++c)
    {
        if (usesLowPass())
            runLowPass (bufs[c], count, 1, c);
        else
            runOnePole (bufs[c], count, 1, c);
    }
    return resultOk;
}

} // namespace tnvMetering
