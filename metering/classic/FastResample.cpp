#include "metering/classic/FastResample.h"

#include "framework/vector/Allocation.h"
#include "framework/vector/VectorOperations.h"
#include "metering/classic/ResultCodes.h"

#include <cmath>
#include <new>

CFastResample::CFastResample (int channels, int maxBlock, int mode)
    : numChannels (channels > 0 ? channels : 0), maxBlockSize (maxBlock > 0 ? maxBlock : 0), hermite (mode == 1)
{
    tenvar::initVectorLibrary (-1);
}

CFastResample::~CFastResample()
{
    release();
}

int CFastResample::init()
{
    release();
    try
    {
        history = static_cast<float**> (tenvar::allocateAligned (
            sizeof (float*) * static_cast<std::size_t> (numChannels > 0 ? numChannels : 1), 8));
        for (int c = 0; c < numChannels; ++c)
            history[c] = nullptr;
        for (int c = 0; c < numChannels; ++c)
        {
            history[c] = tenvar::vectorAlloc (maxBlockSize + historyLength);
            tenvar::vectorZero (history[c], maxBlockSize + historyLength);
        }
    }
    catch (const std::bad_alloc&)
    {
        release();
        return tnvMetering::resultOutOfMemory;
    }
    position = 0.0;
    index = 0;
    return tnvMetering::resultOk;
}

void CFastResample::release()
{
    if (history != nullptr)
    {
        for (int c = 0; c < numChannels; ++c)
            tenvar::vectorFree (&history[c]);
        tenvar::deallocate (history);
        history = nullptr;
    }
    position = 0.0;
    index = 0;
}

int CFastResample::process (const float* const* in, int n, float* const* out, float step)
{
    if (history == nullptr || n < 0 || n > maxBlockSize || ! (step > 0.0f) || ! std::isfinite (step))
        return 0;

    for (int c = 0; c < numChannels; ++c)
    {
        float* x = history[c] + historyLength;
        for (int i = 0; i < n; ++i)
            x[i] = in[c][i];
    }

    int produced = 0;
    double pos = position;
    int i = index;
    while (i < n)
    {
        const float f = static_cast<float> (pos - i);
        const float f2 = f * f;
        const float f3 = f2 * f;
        coefficients[0] = f;
        coefficients[1] = f2;
        coefficients[2] = f3;
        for (int c = 0; c < numChannels; ++c)
        {
            // x[i - 3] .. x[i]; the output lies between x[i - 2] and x[i - 1].
            const float* x = history[c] + historyLength + i;
            const float xm3 = x[-3], xm2 = x[-2], xm1 = x[-1], x0 = x[0];
            float value;
            if (hermite)
            {
                const float h00 = 2.0f * f3 - 3.0f * f2 + 1.0f;
                const float h10 = f3 - 2.0f * f2 + f;
                const float h11 = f3 - f2;
                const float h01 = 3.0f * f2 - 2.0f * f3;
                const float m0 = (xm1 - xm3) / 2.0f;
                const float m1 = (x0 - xm2) / 2.0f;
                value = h00 * xm2 + h10 * m0 + h11 * m1 + h01 * xm1;
            }
            else
            {
                const float a0 = x0 - xm1 - xm3 + xm2;
                const float a1 = xm3 - xm2 - a0;
                const float a2 = xm1 - xm3;
                const float a3 = xm2;
                value = ((a0 * f + a1) * f + a2) * f + a3;
            }
            out[c][produced] = value;
        }
        ++produced;
        pos += static_cast<double> (step);
        i = static_cast<int> (pos);
    }

    position = pos - n;
    index = static_cast<int> (position);
    // The last three samples (older history too, for blocks shorter than three) stay for the next block.
    for (int c = 0; c < numChannels; ++c)
    {
        float* h = history[c];
        for (int k = 1; k < historyLength; ++k)
            h[k] = h[n + k];
    }
    coefficients[3] = static_cast<float> (position - index);
    return produced;
}
