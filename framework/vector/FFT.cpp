#include "framework/vector/FFT.h"

#include "framework/vector/Allocation.h"
#include "framework/vector/MathConstants.h"
#include "framework/vector/VectorOperations.h"

#include <cmath>
#include <new>
#include <utility>

namespace
{
constexpr int invalidArgument = 5000003;
constexpr int objectAlignment = 8;

// The largest transform: 5N/4 + 1 table entries must still be countable in an int.
constexpr long long maxTransformLength = 1LL << 30;

// Windows are computed in float with float constants, so every platform computes the same window.
using tenvar::MathConstants;

bool isPowerOfTwo (int value)
{
    return value > 0 && (value & (value - 1)) == 0;
}

template <typename T> T* allocateArray (int count)
{
    return static_cast<T*> (tenvar::allocateAligned (sizeof (T) * static_cast<std::size_t> (count), objectAlignment));
}
} // namespace

void* CtnvfFFTGen::operator new (std::size_t bytes)
{
    return tenvar::allocateAligned (bytes, objectAlignment);
}

void CtnvfFFTGen::operator delete (void* block) noexcept
{
    tenvar::deallocate (block);
}

CtnvfFFTGen::CtnvfFFTGen (int blockLengthIn, int factor, int windowTypeIn)
    : transformLength (blockLengthIn * factor), blockLength (blockLengthIn), windowType (windowTypeIn)
{
    tenvar::initVectorLibrary (-1);
}

CtnvfFFTGen::~CtnvfFFTGen()
{
    releaseBuffers();
}

void CtnvfFFTGen::releaseBuffers()
{
    tenvar::vectorFree (&window);
    tenvar::deallocate (cosineTable);
    cosineTable = nullptr;
    tenvar::deallocate (scratch);
    scratch = nullptr;
}

int CtnvfFFTGen::init (int n)
{
    releaseBuffers();
    transformLength = n;
    window = tenvar::vectorAlloc (blockLength);
    cosineTable = allocateArray<float> (transformLength / 4 * 5 + 1);
    scratch = allocateArray<float> (transformLength);
    computeWindow (window, blockLength, windowType);
    // The table depends only on N; computing it here keeps the first transform as cheap as the rest.
    computeTable();
    return 0;
}

void CtnvfFFTGen::computeWindow (float* w, int length, int type)
{
    const float lengthPlusOne = static_cast<float> (length + 1);
    const float lengthMinusOne = static_cast<float> (length - 1);
    switch (type)
    {
    case windowSine:
        for (int i = 0; i < length; ++i)
            w[i] = std::sin (MathConstants<float>::pi * static_cast<float> (i + 1) / lengthPlusOne);
        break;
    case windowHann:
        for (int i = 0; i < length; ++i)
            w[i] = 0.5f * (1.0f - std::cos (MathConstants<float>::twoPi * static_cast<float> (i + 1) / lengthPlusOne));
        break;
    case windowHamming:
        for (int i = 0; i < length; ++i)
            w[i] = 0.54f - 0.46f * std::cos (MathConstants<float>::twoPi * static_cast<float> (i) / lengthMinusOne);
        break;
    case windowBlackman:
        for (int i = 0; i < length; ++i)
        {
            const float x = static_cast<float> (i) / lengthMinusOne;
            w[i] = 0.42f - 0.5f * std::cos (MathConstants<float>::twoPi * x) +
                   0.08f * std::cos (2.0f * MathConstants<float>::twoPi * x);
        }
        break;
    case windowTriangle:
    case windowTriangleSquared:
    {
        const float h = lengthMinusOne / 2.0f;
        for (int j = 0; j < length / 2; ++j)
        {
            const float rise = static_cast<float> (j) / h;
            w[j] = w[length - 1 - j] = type == windowTriangle ? rise : rise * rise;
        }
        break;
    }
    case windowZero:
        for (int i = 0; i < length; ++i)
            w[i] = 0.0f;
        break;
    default:
        for (int i = 0; i < length; ++i)
            w[i] = 1.0f;
        break;
    }
}

void CtnvfFFTGen::computeTable()
{
    // cos (2 pi j / N) over five quarter periods, built from the first quarter by symmetry so that
    // 0, +-1 and the mirrored values are exact. -sin (2 pi j / N) is read at j + N/4.
    const int n = transformLength;
    const int quarter = n / 4;
    const double step = MathConstants<double>::twoPi / static_cast<double> (n);
    for (int j = 0; j <= quarter; ++j)
    {
        const double value = 2 * j <= quarter ? std::cos (step * j) : std::sin (step * (quarter - j));
        cosineTable[j] = static_cast<float> (value);
    }
    for (int j = quarter + 1; j <= 2 * quarter; ++j)
        cosineTable[j] = -cosineTable[2 * quarter - j];
    for (int j = 2 * quarter + 1; j <= 4 * quarter; ++j)
        cosineTable[j] = cosineTable[4 * quarter - j];
    for (int j = 4 * quarter + 1; j <= 5 * quarter; ++j)
        cosineTable[j] = cosineTable[j - 4 * quarter];
}

void CtnvfFFTGen::complexTransform (float* data, bool isInverse) const
{
    // In-place complex FFT of m = N/2 points, interleaved re/im. Forward twiddles are
    // e^(-2 pi i t / m) = cos + i (-sin); the inverse uses their conjugates.
    const int m = transformLength / 2;
    const int quarter = transformLength / 4;
    const float* table = cosineTable;
    const float sign = isInverse ? -1.0f : 1.0f;

    for (int i = 0, j = 0; i < m; ++i)
    {
        if (i < j)
        {
            std::swap (data[2 * i], data[2 * j]);
            std::swap (data[2 * i + 1], data[2 * j + 1]);
        }
        int bit = m >> 1;
        while (bit > 0 && (j & bit) != 0)
        {
            j ^= bit;
            bit >>= 1;
        }
        j |= bit;
    }

    int span = 1;
    int log2m = 0;
    while ((1 << log2m) < m)
        ++log2m;
    if ((log2m & 1) != 0)
    {
        for (int p = 0; p < m; p += 2)
        {
            float* a = data + 2 * p;
            const float br = a[2], bi = a[3];
            a[2] = a[0] - br;
            a[3] = a[1] - bi;
            a[0] += br;
            a[1] += bi;
        }
        span = 2;
    }

    // Radix-4 stages on bit-reversed input: four neighbouring sub-transforms of length span
    // become one of length 4 * span. In bit-reversed order the second block carries the twiddle
    // W^2k and the third W^k.
    for (; span < m; span *= 4)
    {
        const int stride = m / (4 * span); // twiddle step in units of 2 pi / m
        for (int start = 0; start < m; start += 4 * span)
        {
            for (int k = 0; k < span; ++k)
            {
                const int t1 = 2 * k * stride; // table index of W^k: 2 pi (k * stride) / m = 2 pi (2 k stride) / N
                const int t2 = 2 * t1;
                const int t3 = 3 * t1;
                const float w1r = table[t1], w1i = sign * table[t1 + quarter];
                const float w2r = table[t2], w2i = sign * table[t2 + quarter];
                const float w3r = table[t3], w3i = sign * table[t3 + quarter];

                float* d0 = data + 2 * (start + k);
                float* d1 = d0 + 2 * span;
                float* d2 = d1 + 2 * span;
                float* d3 = d2 + 2 * span;

                const float a0r = d0[0], a0i = d0[1];
                const float a1r = w2r * d1[0] - w2i * d1[1], a1i = w2r * d1[1] + w2i * d1[0];
                const float a2r = w1r * d2[0] - w1i * d2[1], a2i = w1r * d2[1] + w1i * d2[0];
                const float a3r = w3r * d3[0] - w3i * d3[1], a3i = w3r * d3[1] + w3i * d3[0];

                const float sum01r = a0r + a1r, sum01i = a0i + a1i;
                const float dif01r = a0r - a1r, dif01i = a0i - a1i;
                const float sum23r = a2r + a3r, sum23i = a2i + a3i;
                const float dif23r = a2r - a3r, dif23i = a2i - a3i;
                // W^span is -i forward and +i inverse: (-i)(x + iy) = y - ix.
                const float rotr = sign * dif23i, roti = -sign * dif23r;

                d0[0] = sum01r + sum23r;
                d0[1] = sum01i + sum23i;
                d1[0] = dif01r + rotr;
                d1[1] = dif01i + roti;
                d2[0] = sum01r - sum23r;
                d2[1] = sum01i - sum23i;
                d3[0] = dif01r - rotr;
                d3[1] = dif01i - roti;
            }
        }
    }
}

void CtnvfFFTGen::forward (float* out, const float* in)
{
    const int n = transformLength;
    const int m = n / 2;
    const int quarter = n / 4;
    if (out != in)
        for (int i = 0; i < blockLength; ++i)
            out[i] = in[i];
    tenvar::vectorZero (out + blockLength, n - blockLength);
    if (windowType != windowRectangular)
        tenvar::vectorMultiply (out, window, blockLength);

    // The even and odd samples form one complex signal of m points.
    complexTransform (out, false);

    // Real split: X[k] = E[k] + W_N^k O[k] and X[m-k] = conj (E[k] - W_N^k O[k]).
    const float z0r = out[0], z0i = out[1];
    out[0] = z0r + z0i;
    out[1] = z0r - z0i;
    for (int k = 1; k <= m / 2; ++k)
    {
        float* zk = out + 2 * k;
        float* zmk = out + 2 * (m - k);
        const float a = zk[0], b = zk[1], c = zmk[0], d = zmk[1];
        const float er = 0.5f * (a + c), ei = 0.5f * (b - d);
        const float orr = 0.5f * (b + d), oi = -0.5f * (a - c);
        const float wr = cosineTable[k], wi = cosineTable[k + quarter];
        const float vr = wr * orr - wi * oi, vi = wr * oi + wi * orr;
        zk[0] = er + vr;
        zk[1] = ei + vi;
        zmk[0] = er - vr;
        zmk[1] = vi - ei;
    }
}

void CtnvfFFTGen::inverse (float* out, const float* in)
{
    const int n = transformLength;
    const int m = n / 2;
    const int quarter = n / 4;
    float* z = scratch;
    for (int i = 0; i < n; ++i)
        z[i] = in[i];

    // Undo the real split: Z[k] = E[k] + i O[k], with O[k] = conj (W_N^k) (X[k] - conj X[m-k]) / 2.
    const float x0 = z[0], xm = z[1];
    z[0] = 0.5f * (x0 + xm);
    z[1] = 0.5f * (x0 - xm);
    for (int k = 1; k <= m / 2; ++k)
    {
        float* zk = z + 2 * k;
        float* zmk = z + 2 * (m - k);
        const float a = zk[0], b = zk[1], c = zmk[0], d = zmk[1];
        const float er = 0.5f * (a + c), ei = 0.5f * (b - d);
        const float vr = 0.5f * (a - c), vi = 0.5f * (b + d);
        const float wr = cosineTable[k], wi = cosineTable[k + quarter];
        const float orr = wr * vr + wi * vi, oi = wr * vi - wi * vr;
        zk[0] = er - oi;
        zk[1] = ei + orr;
        zmk[0] = er + oi;
        zmk[1] = orr - ei;
    }

    // The unnormalised inverse of m points gives m = N/2 times the signal; doubling makes it N.
    complexTransform (z, true);
    for (int i = 0; i < blockLength; ++i)
        out[i] = z[i];
    tenvar::vectorScale (out, blockLength, 2.0f);
}

namespace tenvar
{
int genericFftCreate (CtnvfFFT_If** out, int blockLength, int factor, int windowType)
{
    if (out == nullptr)
        return invalidArgument;
    *out = nullptr;
    if (blockLength < 4 || ! isPowerOfTwo (blockLength) || ! isPowerOfTwo (factor))
        return invalidArgument;
    if (static_cast<long long> (blockLength) * factor > maxTransformLength)
        return invalidArgument;
    if (windowType < CtnvfFFTGen::windowRectangular || windowType > CtnvfFFTGen::windowZero)
        return invalidArgument;

    auto* fft = new CtnvfFFTGen (blockLength, factor, windowType);
    try
    {
        fft->init (blockLength * factor);
    }
    catch (...)
    {
        delete fft;
        throw;
    }
    *out = fft;
    return 0;
}

int genericFftDestroy (CtnvfFFT_If** p)
{
    if (p == nullptr || *p == nullptr || dynamic_cast<CtnvfFFTGen*> (*p) == nullptr)
        return invalidArgument;
    delete *p;
    *p = nullptr;
    return 0;
}
} // namespace tenvar
