#include "framework/vector/VectorOperations.h"
#include "framework/vector/Allocation.h"
#include "framework/vector/MathConstants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace vectoroperationstest
{

using namespace tenvar;

namespace
{
const float sentinel = 12345.0f;

struct ElementwiseCase
{
    const char* name;
    void (*call) (float* a, int n);
};
} // namespace

TEST (VectorOperations, ZeroCountLeavesEveryArrayUntouched)
{
    initVectorLibrary (-1);
    float a[2] = {sentinel, sentinel};
    const float b[2] = {1.0f, 2.0f};
    float out = sentinel;
    const ElementwiseCase cases[] = {
        {"zero", [] (float* x, int n) { vectorZero (x, n); }},
        {"add",
         [] (float* x, int n)
         {
             const float y[2] = {1, 1};
             vectorAdd (x, y, n);
         }},
        {"addScalar", [] (float* x, int n) { vectorAddScalar (x, n, 1.0f); }},
        {"subtract",
         [] (float* x, int n)
         {
             const float y[2] = {1, 1};
             vectorSubtract (x, y, n);
         }},
        {"multiply",
         [] (float* x, int n)
         {
             const float y[2] = {2, 2};
             vectorMultiply (x, y, n);
         }},
        {"scale", [] (float* x, int n) { vectorScale (x, n, 3.0f); }},
        {"divide",
         [] (float* x, int n)
         {
             const float y[2] = {2, 2};
             vectorDivide (x, y, n);
         }},
        {"abs", [] (float* x, int n) { vectorAbs (x, n); }},
        {"exp", [] (float* x, int n) { vectorExp (x, n); }},
        {"sqrt", [] (float* x, int n) { vectorSqrt (x, n); }},
        {"logWithFloor", [] (float* x, int n) { vectorLogWithFloor (x, n, 1e-17f, 1e-17f); }},
        {"clipBelow", [] (float* x, int n) { vectorClipBelow (x, n, 1e9f, 0.0f); }},
        {"clipAbove", [] (float* x, int n) { vectorClipAbove (x, n, 0.0f, 0.0f); }},
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE (row.name);
        row.call (a, 0);
        EXPECT_EQ (a[0], sentinel);
        EXPECT_EQ (a[1], sentinel);
    }

    vectorDotProduct (a, b, &out, 0);
    EXPECT_EQ (out, 0.0f);

    std::uint32_t index = 99;
    vectorMaxWithIndex (a, &out, &index, 0);
    EXPECT_EQ (out, -1e37f);
    EXPECT_EQ (index, 0u);
    vectorMinWithIndex (a, &out, &index, 0);
    EXPECT_EQ (out, 1e37f);
    EXPECT_EQ (index, 0u);
}

TEST (VectorOperations, ExtremaTakeTheFirstOfEqualValuesAndIgnoreNaN)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row
    {
        std::vector<float> x;
        float maxValue;
        std::uint32_t maxIndex;
        float minValue;
        std::uint32_t minIndex;
    };
    const Row rows[] = {
        {{0.0f, 1.0f, 7.0f, -3.0f, 2.0f, 7.0f}, 7.0f, 2, -3.0f, 3},
        {{nan, 1.0f, nan, 1.0f}, 1.0f, 1, 1.0f, 1},
        {{-2.0f, -5.0f, -5.0f}, -2.0f, 0, -5.0f, 1},
    };
    for (std::size_t r = 0; r < std::size (rows); ++r)
    {
        SCOPED_TRACE (r);
        const auto& row = rows[r];
        float value = 0.0f;
        std::uint32_t index = 0;
        vectorMaxWithIndex (row.x.data(), &value, &index, static_cast<int> (row.x.size()));
        EXPECT_EQ (value, row.maxValue);
        EXPECT_EQ (index, row.maxIndex);
        vectorMinWithIndex (row.x.data(), &value, &index, static_cast<int> (row.x.size()));
        EXPECT_EQ (value, row.minValue);
        EXPECT_EQ (index, row.minIndex);
    }
}

TEST (VectorOperations, LogWithFloorGivesMinus340DbForZeroAndTheFloor)
{
    float x[4] = {0.0f, 1e-17f, 1.0f, 0.5f};
    vectorLogWithFloor (x, 4, 1e-17f, 1e-17f);
    EXPECT_NEAR (x[0], -39.144f, 1e-3f);
    EXPECT_EQ (x[0], x[1]); // a value equal to the floor is left as it is: the same result
    EXPECT_NEAR (x[0] * 8.685889f, -340.0f, 1e-3f);
    EXPECT_EQ (x[2], 0.0f);
    EXPECT_NEAR (x[3] * 8.685889f, -6.0206f, 1e-4f);
}

TEST (VectorOperations, ClipsLeaveAValueAtTheThreshold)
{
    float below[3] = {0.5f, 1.0f, 2.0f};
    vectorClipBelow (below, 3, 1.0f, -7.0f);
    EXPECT_EQ (below[0], -7.0f);
    EXPECT_EQ (below[1], 1.0f);
    EXPECT_EQ (below[2], 2.0f);

    float above[3] = {0.5f, 1.0f, 2.0f};
    vectorClipAbove (above, 3, 1.0f, 9.0f);
    EXPECT_EQ (above[0], 0.5f);
    EXPECT_EQ (above[1], 1.0f);
    EXPECT_EQ (above[2], 9.0f);
}

TEST (VectorOperations, ArithmeticAndReductions)
{
    float a[5] = {1.0f, -2.0f, 3.0f, -4.0f, 5.0f};
    float out = 0.0f;
    vectorDotProduct (a, a, &out, 5); // the same array twice: sum of squares
    EXPECT_EQ (out, 55.0f);
    vectorMean (a, &out, 5);
    EXPECT_FLOAT_EQ (out, 0.6f);
    vectorRms (a, &out, 5);
    EXPECT_FLOAT_EQ (out, std::sqrt (11.0f));
    vectorStandardDeviation (a, &out, 5);
    EXPECT_NEAR (out, std::sqrt (53.2f / 4.0f), 1e-6f); // sample deviation (n - 1)

    float d[2] = {1.0f, 1.0f};
    const float b[2] = {2.0f, 3.0f};
    vectorMultiplyAdd (d, b, b, 2);
    EXPECT_EQ (d[0], 5.0f);
    EXPECT_EQ (d[1], 10.0f);
    vectorMaxElementwise (d, b, 2);
    EXPECT_EQ (d[0], 5.0f);
}

TEST (VectorOperations, WrapPhaseGivesThePrincipalValue)
{
    const float in[] = {-MathConstants<float>::pi,
                        MathConstants<float>::pi,
                        0.0f,
                        3.0f * MathConstants<float>::pi / 2.0f,
                        -3.0f * MathConstants<float>::pi / 2.0f,
                        7.0f};
    const float expected[] = {
        MathConstants<float>::pi,         MathConstants<float>::pi,        0.0f,
        -MathConstants<float>::pi / 2.0f, MathConstants<float>::pi / 2.0f, 7.0f - 2.0f * MathConstants<float>::pi};
    float out[6];
    vectorWrapPhase (out, in, 6);
    for (int i = 0; i < 6; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_NEAR (out[i], expected[i], 2e-6f);
    }
}

TEST (VectorOperations, PackedSpectrumRoundTripsAndMultipliesBinByBin)
{
    const int n = 8; // m = 4 bins
    const float re[5] = {1, 2, 3, 4, 5};
    const float im[3] = {-1, -2, -3};
    float packed[8];
    vectorPackComplex (packed, re, im, n);
    const float expected[8] = {1, 5, 2, -1, 3, -2, 4, -3};
    for (int i = 0; i < n; ++i)
        EXPECT_EQ (packed[i], expected[i]);
    EXPECT_EQ (complexRealIndex (2), 4);
    EXPECT_EQ (complexImagIndex (2, 4), 5);

    float re2[5] = {}, im2[3] = {};
    vectorUnpackComplex (re2, im2, packed, n);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (re2[i], re[i]);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (im2[i], im[i]);

    float product[8];
    std::copy (packed, packed + 8, product);
    vectorComplexMultiply (product, packed, 4);
    EXPECT_EQ (product[0], 1.0f);               // DC as a real
    EXPECT_EQ (product[1], 25.0f);              // Nyquist as a real
    EXPECT_EQ (product[2], 2.0f * 2.0f - 1.0f); // (2 - i)^2 = 3 - 4i
    EXPECT_EQ (product[3], -4.0f);

    float magnitude[4];
    vectorComplexMagnitude (magnitude, packed, 4);
    EXPECT_EQ (magnitude[0], 1.0f);
    EXPECT_FLOAT_EQ (magnitude[1], std::sqrt (5.0f));

    vectorComplexConjugate (packed, n);
    EXPECT_EQ (packed[3], 1.0f);
    EXPECT_EQ (packed[1], 5.0f); // Nyquist untouched
}

TEST (VectorOperations, FreeClearsThePointerAndToleratesNull)
{
    float* p = vectorAlloc (16);
    ASSERT_NE (p, nullptr);
    vectorFree (&p);
    EXPECT_EQ (p, nullptr);
    vectorFree (&p);
    EXPECT_EQ (p, nullptr);
}

TEST (VectorOperations, NullAllocationHookThrowsBadAlloc)
{
    const AllocHook previous = allocHook;
    allocHook = [] (std::size_t, std::size_t) -> void* { return nullptr; };
    EXPECT_THROW (vectorAlloc (8), std::bad_alloc);
    EXPECT_THROW (allocateAligned (8, 8), std::bad_alloc);
    allocHook = previous;

    const ReallocHook previousRealloc = reallocHook;
    reallocHook = [] (void*, std::size_t) -> void* { return nullptr; };
    EXPECT_THROW (reallocate (nullptr, 8), std::bad_alloc);
    reallocHook = previousRealloc;
}

namespace
{
int platformInstallCount = 0;
int fakePlatformFlavour()
{
    ++platformInstallCount;
    return 10;
}
} // namespace

TEST (VectorOperations, LevelRulesOnlyEverLowerTheLevel)
{
    // Simulate a platform flavour being installed, then walk the documented rules.
    setPlatformVectorInstaller (fakePlatformFlavour);
    initVectorLibrary (0); // already at 0: a request for 0 changes nothing
    EXPECT_EQ (getVectorLibraryLevel(), 0);
    initVectorLibrary (-1);
    EXPECT_EQ (getVectorLibraryLevel(), 0);
    initVectorLibrary (10); // can never raise the level
    EXPECT_EQ (getVectorLibraryLevel(), 0);
    EXPECT_EQ (platformInstallCount, 0);
    setPlatformVectorInstaller (nullptr);
    EXPECT_NE (vectorAlloc, nullptr);
}
} // namespace vectoroperationstest
