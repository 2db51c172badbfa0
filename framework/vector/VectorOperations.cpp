#include "framework/vector/VectorOperations.h"

#include "framework/vector/Allocation.h"
#include "framework/vector/FFT.h"
#include "framework/vector/MathConstants.h"

#include <cmath>
#include <cstring>

namespace tenvar
{

VectorSlots::NoOp vectorNoOp = nullptr;
VectorSlots::Alloc vectorAlloc = nullptr;
VectorSlots::Free vectorFree = nullptr;
VectorSlots::Zero vectorZero = nullptr;
VectorSlots::ExtremumWithIndex vectorMaxWithIndex = nullptr;
VectorSlots::Binary vectorMaxElementwise = nullptr;
VectorSlots::Reduce vectorStandardDeviation = nullptr;
VectorSlots::Reduce vectorMean = nullptr;
VectorSlots::Reduce vectorRms = nullptr;
VectorSlots::Binary vectorAdd = nullptr;
VectorSlots::Scalar vectorAddScalar = nullptr;
VectorSlots::Binary vectorSubtract = nullptr;
VectorSlots::Binary vectorMultiply = nullptr;
VectorSlots::Scalar vectorScale = nullptr;
VectorSlots::Binary vectorDivide = nullptr;
VectorSlots::MultiplyAdd vectorMultiplyAdd = nullptr;
VectorSlots::Unary vectorAbs = nullptr;
VectorSlots::Unary vectorExp = nullptr;
VectorSlots::Unary vectorSqrt = nullptr;
void (*vectorLogWithFloor) (float*, int, float, float) = nullptr;
VectorSlots::Threshold vectorClipBelow = nullptr;
VectorSlots::Threshold vectorClipAbove = nullptr;
VectorSlots::DotProduct vectorDotProduct = nullptr;
VectorSlots::Pack vectorPackComplex = nullptr;
VectorSlots::Unpack vectorUnpackComplex = nullptr;
VectorSlots::Binary vectorComplexAdd = nullptr;
VectorSlots::Binary vectorComplexMultiply = nullptr;
VectorSlots::Binary vectorComplexNoOp = nullptr;
VectorSlots::Transform vectorComplexPhase = nullptr;
VectorSlots::MultiplyAdd vectorComplexMultiplyAdd = nullptr;
VectorSlots::Transform vectorComplexMagnitude = nullptr;
VectorSlots::Unary vectorComplexConjugate = nullptr;
VectorSlots::Transform vectorWrapPhase = nullptr;
VectorSlots::SinCos vectorSinCos = nullptr;
VectorSlots::FftCreate fftCreate = nullptr;
VectorSlots::FftDestroy fftDestroy = nullptr;
VectorSlots::ExtremumWithIndex vectorMinWithIndex = nullptr;
VectorSlots::RealIndex complexRealIndex = nullptr;
VectorSlots::ImagIndex complexImagIndex = nullptr;

namespace
{
bool isInitialised = false;
int currentLevel = -1;
PlatformVectorInstaller platformInstaller = nullptr;

// Generic flavour: plain counted loops over restrict-qualified locals so the compiler vectorises
// them; results equal the scalar formulas in float arithmetic.

constexpr std::size_t genericAlignment = 8;
constexpr float extremumStart = 1e37f;

float* genericAlloc (int n)
{
    return static_cast<float*> (allocateAligned (sizeof (float) * static_cast<std::size_t> (n), genericAlignment));
}

void genericFree (float** p)
{
    if (*p != nullptr)
        deallocate (*p);
    *p = nullptr;
}

void genericZero (float* x, int n)
{
    if (n > 0)
        std::memset (x, 0, sizeof (float) * static_cast<std::size_t> (n));
}

void genericMaxWithIndex (const float* x, float* value, std::uint32_t* index, int n)
{
    float best = -extremumStart;
    std::uint32_t bestIndex = 0;
    for (int i = 0; i < n; ++i)
        if (x[i] > best) // strict: the first of equal maxima wins, NaN never does
        {
            best = x[i];
            bestIndex = static_cast<std::uint32_t> (i);
        }
    *value = best;
    *index = bestIndex;
}

void genericMinWithIndex (const float* x, float* value, std::uint32_t* index, int n)
{
    float best = extremumStart;
    std::uint32_t bestIndex = 0;
    for (int i = 0; i < n; ++i)
        if (x[i] < best)
        {
            best = x[i];
            bestIndex = static_cast<std::uint32_t> (i);
        }
    *value = best;
    *index = bestIndex;
}

void genericMaxElementwise (float* __restrict a, const float* __restrict b, int n)
{
    for (int i = 0; i < n; ++i)
        a[i] = a[i] > b[i] ? a[i] : b[i];
}

float sum (const float* __restrict x, int n)
{
    float total = 0.0f;
    for (int i = 0; i < n; ++i)
        total += x[i];
    return total;
}

void genericMean (const float* x, float* out, int n)
{
    *out = sum (x, n) / static_cast<float> (n);
}

void genericStandardDeviation (const float* x, float* out, int n)
{
    const float mean = sum (x, n) / static_cast<float> (n);
    float squares = 0.0f;
    for (int i = 0; i < n; ++i)
        squares += (x[i] - mean) * (x[i] - mean);
    *out = std::sqrt (squares / static_cast<float> (n - 1));
}

void genericRms (const float* x, float* out, int n)
{
    float squares = 0.0f;
    for (int i = 0; i < n; ++i)
        squares += x[i] * x[i];
    *out = std::sqrt (squares / static_cast<float> (n));
}

// Binary operations accept a == b (documented), so they are written without restrict on b.
void genericAdd (float* a, const float* b, int n)
{
    for (int i = 0; i < n; ++i)
        a[i] += b[i];
}

void genericSubtract (float* a, const float* b, int n)
{
    for (int i = 0; i < n; ++i)
        a[i] -= b[i];
}

void genericMultiply (float* a, const float* b, int n)
{
    for (int i = 0; i < n; ++i)
        a[i] *= b[i];
}

void genericDivide (float* a, const float* b, int n)
{
    for (int i = 0; i < n; ++i)
        a[i] /= b[i];
}

void genericAddScalar (float* __restrict a, int n, float c)
{
    for (int i = 0; i < n; ++i)
        a[i] += c;
}

void genericScale (float* __restrict a, int n, float c)
{
    for (int i = 0; i < n; ++i)
        a[i] *= c;
}

void genericMultiplyAdd (float* d, const float* a, const float* b, int n)
{
    for (int i = 0; i < n; ++i)
        d[i] += a[i] * b[i];
}

void genericAbs (float* __restrict a, int n)
{
    for (int i = 0; i < n; ++i)
        a[i] = std::fabs (a[i]);
}

void genericExp (float* __restrict a, int n)
{
    for (int i = 0; i < n; ++i)
        a[i] = std::exp (a[i]);
}

void genericSqrt (float* __restrict a, int n)
{
    for (int i = 0; i < n; ++i)
        a[i] = std::sqrt (a[i]);
}

void genericLogWithFloor (float* __restrict a, int n, float floor, float replacement)
{
    for (int i = 0; i < n; ++i)
    {
        const float x = a[i] < floor ? replacement : a[i]; // strict: a value equal to the floor stays
        a[i] = std::log (x);
    }
}

void genericClipBelow (float* __restrict a, int n, float threshold, float value)
{
    for (int i = 0; i < n; ++i)
        a[i] = a[i] < threshold ? value : a[i];
}

void genericClipAbove (float* __restrict a, int n, float threshold, float value)
{
    for (int i = 0; i < n; ++i)
        a[i] = a[i] > threshold ? value : a[i];
}

void genericDotProduct (const float* a, const float* b, float* out, int n)
{
    float total = 0.0f;
    for (int i = 0; i < n; ++i)
        total += a[i] * b[i];
    *out = total;
}

void genericPackComplex (float* packed, const float* re, const float* im, int n)
{
    const int m = n / 2;
    packed[0] = re[0];
    packed[1] = re[m];
    for (int k = 1; k < m; ++k)
    {
        packed[2 * k] = re[k];
        packed[2 * k + 1] = im[k - 1];
    }
}

void genericUnpackComplex (float* re, float* im, const float* packed, int n)
{
    const int m = n / 2;
    re[0] = packed[0];
    re[m] = packed[1];
    for (int k = 1; k < m; ++k)
    {
        re[k] = packed[2 * k];
        im[k - 1] = packed[2 * k + 1];
    }
}

void genericComplexAdd (float* a, const float* b, int m)
{
    vectorAdd (a, b, 2 * m);
}

void genericComplexMultiply (float* a, const float* b, int m)
{
    if (m <= 0)
        return;
    a[0] *= b[0]; // DC and Nyquist are two real values
    a[1] *= b[1];
    for (int k = 1; k < m; ++k)
    {
        const float ar = a[2 * k], ai = a[2 * k + 1];
        const float br = b[2 * k], bi = b[2 * k + 1];
        a[2 * k] = ar * br - ai * bi;
        a[2 * k + 1] = ai * br + ar * bi;
    }
}

void genericComplexNoOp (float*, const float*, int) {}

void genericComplexMultiplyAdd (float* acc, const float* a, const float* b, int m)
{
    if (m <= 0)
        return;
    acc[0] += a[0] * b[0];
    acc[1] += a[1] * b[1];
    for (int k = 1; k < m; ++k)
    {
        const float ar = a[2 * k], ai = a[2 * k + 1];
        const float br = b[2 * k], bi = b[2 * k + 1];
        acc[2 * k] += ar * br - ai * bi;
        acc[2 * k + 1] += ai * br + ar * bi;
    }
}

void genericComplexPhase (float* out, const float* packed, int m)
{
    if (m <= 0)
        return;
    out[0] = packed[0] >= 0.0f ? 0.0f : MathConstants<float>::pi;
    for (int k = 1; k < m; ++k)
        out[k] = std::atan2 (packed[2 * k + 1], packed[2 * k]);
}

void genericComplexMagnitude (float* out, const float* packed, int m)
{
    if (m <= 0)
        return;
    out[0] = std::fabs (packed[0]);
    for (int k = 1; k < m; ++k)
        out[k] = std::sqrt (packed[2 * k] * packed[2 * k] + packed[2 * k + 1] * packed[2 * k + 1]);
}

void genericComplexConjugate (float* packed, int n)
{
    const int m = n / 2;
    for (int k = 1; k < m; ++k)
        packed[2 * k + 1] = -packed[2 * k + 1];
}

void genericWrapPhase (float* out, const float* in, int n)
{
    constexpr float inverseTwoPi = 0.15915494f;
    for (int i = 0; i < n; ++i)
    {
        const float y = in[i] + MathConstants<float>::pi;
        out[i] = y + MathConstants<float>::twoPi * std::floor (-y * inverseTwoPi) + MathConstants<float>::pi;
    }
}

void genericSinCos (float* sinOut, float* cosOut, const float* in, int n)
{
    for (int i = 0; i < n; ++i)
    {
        const float x = in[i];
        sinOut[i] = std::sin (x);
        cosOut[i] = std::cos (x);
    }
}

int genericRealIndex (int k)
{
    return 2 * k;
}

int genericImagIndex (int k, int /*m*/)
{
    return 2 * k + 1;
}

} // namespace

int installGenericVectorFunctions()
{
    vectorNoOp = nullptr; // the generic flavour leaves slot 0 empty
    vectorAlloc = genericAlloc;
    vectorFree = genericFree;
    vectorZero = genericZero;
    vectorMaxWithIndex = genericMaxWithIndex;
    vectorMaxElementwise = genericMaxElementwise;
    vectorStandardDeviation = genericStandardDeviation;
    vectorMean = genericMean;
    vectorRms = genericRms;
    vectorAdd = genericAdd;
    vectorAddScalar = genericAddScalar;
    vectorSubtract = genericSubtract;
    vectorMultiply = genericMultiply;
    vectorScale = genericScale;
    vectorDivide = genericDivide;
    vectorMultiplyAdd = genericMultiplyAdd;
    vectorAbs = genericAbs;
    vectorExp = genericExp;
    vectorSqrt = genericSqrt;
    vectorLogWithFloor = genericLogWithFloor;
    vectorClipBelow = genericClipBelow;
    vectorClipAbove = genericClipAbove;
    vectorDotProduct = genericDotProduct;
    vectorPackComplex = genericPackComplex;
    vectorUnpackComplex = genericUnpackComplex;
    vectorComplexAdd = genericComplexAdd;
    vectorComplexMultiply = genericComplexMultiply;
    vectorComplexNoOp = genericComplexNoOp;
    vectorComplexPhase = genericComplexPhase;
    vectorComplexMultiplyAdd = genericComplexMultiplyAdd;
    vectorComplexMagnitude = genericComplexMagnitude;
    vectorComplexConjugate = genericComplexConjugate;
    vectorWrapPhase = genericWrapPhase;
    vectorSinCos = genericSinCos;
    fftCreate = genericFftCreate;
    fftDestroy = genericFftDestroy;
    vectorMinWithIndex = genericMinWithIndex;
    return genericVectorLevel;
}

void setPlatformVectorInstaller (PlatformVectorInstaller installer)
{
    platformInstaller = installer;
}

int getVectorLibraryLevel()
{
    return currentLevel;
}

void initVectorLibrary (int level)
{
    if (isInitialised && level == -1)
        return;
    if (isInitialised && currentLevel <= level)
        return; // a later call can only lower the level
    isInitialised = true;
    complexRealIndex = genericRealIndex;
    complexImagIndex = genericImagIndex;
    currentLevel = installGenericVectorFunctions();
    if (level != genericVectorLevel && platformInstaller != nullptr)
        currentLevel = platformInstaller();
}

namespace
{
// The table is usable from the first static initialiser of any module that links this one.
const int initialisedAtStartUp = (initVectorLibrary (-1), 0);
} // namespace

} // namespace tenvar
