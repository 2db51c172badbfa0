/*
 * Checks the generic FFT made by fftCreate and released by fftDestroy against double-precision
 * references: a plain DFT of the windowed, zero-filled block and the formula of each window. A
 * block of blockLength samples is multiplied by the window, zero-filled to blockLength × factor
 * points and transformed; forward writes a packed real spectrum and inverse gives back the
 * unscaled windowed block. Each case initialises the vector library before creating, directly or
 * through FftHandle, and an AllocationGuard around forward or inverse must count zero allocations.
 * The last case swaps the global allocation hook so that creation fails at each allocation in
 * turn.
 */
#include "framework/vector/FFT.h"
#include "framework/vector/Allocation.h"
#include "framework/vector/MathConstants.h"
#include "framework/vector/VectorOperations.h"
#include "support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <new>
#include <random>
#include <vector>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace ffttest
{

using namespace tenvar;

namespace
{

/** Owns an FFT object made through the table's slots. */
struct FftHandle
{
    // Initialises the vector library and then creates; the result code is kept for the test to
    // assert on, and fft stays null when creation is refused.
    FftHandle (int blockLength, int factor, int windowType)
    {
        initVectorLibrary (-1);
        result = fftCreate (&fft, blockLength, factor, windowType);
    }
    ~FftHandle()
    {
        // The check lets a test destroy the object itself first: fftDestroy clears the pointer, so
        // the destructor then does nothing.
        if (fft != nullptr)
            fftDestroy (&fft);
    }
    CtnvfFFT_If* fft = nullptr;
    int result = -1;
};

std::vector<float> randomSignal (int length, unsigned seed)
{
    // A fixed seed gives the same signal on every run, so a failing row can be reproduced.
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> distribution (-1.0f, 1.0f);
    std::vector<float> x (static_cast<std::size_t> (length));
    for (auto& v : x)
        v = distribution (generator);
    return x;
}

/** The plain O(N^2) DFT in double of x zero-filled to n points. */
std::vector<std::complex<double>> referenceDft (const std::vector<double>& x, int n)
{
    // Only bins 0 to n/2 are computed, the non-redundant half of a real signal's spectrum; x may
    // be shorter than n, and its missing samples act as zeros by being left out of the sum.
    std::vector<std::complex<double>> spectrum (static_cast<std::size_t> (n / 2 + 1));
    for (int k = 0; k <= n / 2; ++k)
    {
        std::complex<double> sum = 0.0;
        for (std::size_t i = 0; i < x.size(); ++i)
            sum += x[i] * std::polar (1.0, -2.0 * MathConstants<double>::pi * k * static_cast<double> (i) / n);
        spectrum[static_cast<std::size_t> (k)] = sum;
    }
    return spectrum;
}

/** Unpacks the generic layout into bins 0..n/2. */
std::vector<std::complex<double>> unpack (const std::vector<float>& packed)
{
    const int n = static_cast<int> (packed.size());
    std::vector<std::complex<double>> spectrum (static_cast<std::size_t> (n / 2 + 1));
    // Bins 0 and n/2 are both real, so the layout keeps them in the first two slots and bin k in
    // slots 2k and 2k+1; for n = 8, bin 3 is (packed[6], packed[7]) and bin 4 is packed[1].
    spectrum[0] = packed[0];
    spectrum[static_cast<std::size_t> (n / 2)] = packed[1];
    for (int k = 1; k < n / 2; ++k)
        spectrum[static_cast<std::size_t> (k)] = {packed[static_cast<std::size_t> (2 * k)],
                                                  packed[static_cast<std::size_t> (2 * k + 1)]};
    return spectrum;
}

/** Each window computed in double from its textbook definition. */
double referenceWindow (int type, int i, int length)
{
    const double l = length;
    // Types 0 to 6 are rectangular, sine, Hann, Hamming, Blackman, triangle and squared triangle;
    // any other type yields zero.
    switch (type)
    {
    case 0:
        return 1.0;
    // Sine and Hann span L+1 intervals using i+1, so neither reaches zero at the block's ends,
    // while Hamming and Blackman span L-1 intervals using i.
    case 1:
        return std::sin (MathConstants<double>::pi * (i + 1) / (l + 1));
    case 2:
        return 0.5 * (1.0 - std::cos (2.0 * MathConstants<double>::pi * (i + 1) / (l + 1)));
    case 3:
        return 0.54 - 0.46 * std::cos (2.0 * MathConstants<double>::pi * i / (l - 1));
    case 4:
        return 0.42 - 0.5 * std::cos (2.0 * MathConstants<double>::pi * i / (l - 1)) +
               0.08 * std::cos (4.0 * MathConstants<double>::pi * i / (l - 1));
    case 5:
    case 6:
    {
        // j mirrors the second half onto the first: for L = 8, i = 7 gives j = 0 and i = 3 gives j
        // = 3, so rise is 3/3.5.
        const int j = i < length / 2 ? i : length - 1 - i;
        const double rise = j / ((l - 1) / 2);
        return type == 5 ? rise : rise * rise;
    }
    default:
        return 0.0;
    }
}
} // namespace

TEST (GenericFft, RefusesUnsupportedSizesAndWindowsWithoutCreatingAnything)
{
    struct Row
    {
        const char* name;
        int blockLength, factor, windowType;
    };
    // Rows cover blocks that are not a power of two or are below 4, factor 3 and non-positive
    // factors, windows outside 0 to 7, and products of 2^31 and 2^34 points.
    const Row rows[] = {
        {"block 6", 6, 1, 0},
        {"block 2", 2, 1, 0},
        {"block 0", 0, 1, 0},
        {"block -4", -4, 1, 0},
        {"block 12", 12, 1, 0},
        {"factor 3", 8, 3, 0},
        {"factor 0", 8, 0, 0},
        {"factor -2", 8, -2, 0},
        {"window -1", 8, 1, -1},
        {"window 8", 8, 1, 8},
        {"product above 2^30", 1 << 20, 1 << 11, 0},
        {"product overflowing int", 1 << 30, 1 << 4, 0},
    };
    initVectorLibrary (-1);
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // A non-null sentinel, so the check below proves that fftCreate writes null on refusal
        // rather than leaving the pointer alone.
        CtnvfFFT_If* fft = reinterpret_cast<CtnvfFFT_If*> (0x1);
        testsupport::AllocationGuard guard;
        // Every refusal returns the same code, and the guard shows no memory was taken before
        // refusing.
        EXPECT_EQ (fftCreate (&fft, row.blockLength, row.factor, row.windowType), 5000003);
        EXPECT_EQ (fft, nullptr);
        EXPECT_EQ (guard.count(), 0u);
    }
    EXPECT_EQ (fftCreate (nullptr, 8, 1, 0), 5000003);
}

TEST (GenericFft, ForwardMatchesThePlainDftForEverySizeFactorAndWindow)
{
    struct Row
    {
        int blockLength, factor, windowType;
    };
    // Both parities of log2 (N/2) (a radix-2 first stage or none), zero fill, every window.
    const Row rows[] = {
        {4, 1, 0},  {4, 2, 2},   {8, 1, 1},   {8, 2, 0},   {16, 1, 3},   {16, 4, 4},   {32, 1, 5},
        {64, 1, 6}, {128, 2, 2}, {256, 1, 0}, {512, 1, 4}, {1024, 1, 2}, {2048, 2, 3}, {256, 4, 1},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << "L " << row.blockLength << " F " << row.factor << " window "
                                         << row.windowType);
        FftHandle handle (row.blockLength, row.factor, row.windowType);
        ASSERT_EQ (handle.result, 0);
        const int n = row.blockLength * row.factor;
        // The seed n + windowType differs for every row here, so the rows draw different signals.
        const auto x = randomSignal (row.blockLength, static_cast<unsigned> (n + row.windowType));
        std::vector<double> windowed (x.size());
        double sumAbs = 0.0;
        for (int i = 0; i < row.blockLength; ++i)
        {
            windowed[static_cast<std::size_t> (i)] = static_cast<double> (x[static_cast<std::size_t> (i)]) *
                                                     referenceWindow (row.windowType, i, row.blockLength);
            sumAbs += std::abs (windowed[static_cast<std::size_t> (i)]);
        }

        std::vector<float> out (static_cast<std::size_t> (n), 777.0f); // stale values must not leak in
        {
            testsupport::AllocationGuard guard;
            handle.fft->forward (out.data(), x.data());
            EXPECT_EQ (guard.count(), 0u);
        }
        // x has blockLength samples, so the reference zero-fills it to n = blockLength × factor
        // points, matching what the transform does.
        const auto expected = referenceDft (windowed, n);
        const auto actual = unpack (out);
        double worst = 0.0;
        for (std::size_t k = 0; k < expected.size(); ++k)
            worst = std::max (worst, std::abs (actual[k] - expected[k]));
        // The bound grows with the windowed signal's sum of magnitudes and with log2 n, the depth
        // of the transform; for n = 64 it is 1.2e-5 × sumAbs.
        EXPECT_LT (worst, 2e-6 * sumAbs * std::log2 (n));
    }
}

TEST (GenericFft, ImpulseGivesAFlatSpectrumExactly)
{
    for (int n : {4, 8, 32, 256})
    {
        SCOPED_TRACE (n);
        FftHandle handle (n, 1, 0);
        ASSERT_EQ (handle.result, 0);
        std::vector<float> x (static_cast<std::size_t> (n), 0.0f);
        x[0] = 1.0f;
        // Passing the same buffer as input and output also exercises the in-place path; an impulse
        // must give every bin exactly 1 with zero imaginary part.
        handle.fft->forward (x.data(), x.data()); // in place
        EXPECT_EQ (x[0], 1.0f) << "DC";
        EXPECT_EQ (x[1], 1.0f) << "Nyquist";
        for (int k = 1; k < n / 2; ++k)
        {
            EXPECT_EQ (x[static_cast<std::size_t> (2 * k)], 1.0f) << "re of bin " << k;
            EXPECT_EQ (x[static_cast<std::size_t> (2 * k + 1)], 0.0f) << "im of bin " << k;
        }
    }
}

TEST (GenericFft, SineOfBinKLandsInBinKWithAmplitudeNOverTwo)
{
    const int n = 64;
    FftHandle handle (n, 1, 0);
    ASSERT_EQ (handle.result, 0);
    // Bin 31 is the last one below the Nyquist bin 32; a cosine of bin k puts a magnitude of n/2 =
    // 32 in that bin and nothing elsewhere.
    for (int bin : {1, 5, 31})
    {
        SCOPED_TRACE (bin);
        std::vector<float> x (n);
        for (int i = 0; i < n; ++i)
            x[static_cast<std::size_t> (i)] =
                static_cast<float> (std::cos (2.0 * MathConstants<double>::pi * bin * i / n));
        std::vector<float> out (n);
        handle.fft->forward (out.data(), x.data());
        const auto spectrum = unpack (out);
        for (int k = 0; k <= n / 2; ++k)
            EXPECT_NEAR (std::abs (spectrum[static_cast<std::size_t> (k)]), k == bin ? n / 2.0 : 0.0, 1e-4) << k;
    }
}

TEST (GenericFft, InverseOfForwardGivesNTimesTheWindowedBlock)
{
    struct Row
    {
        int blockLength, factor, windowType;
    };
    const Row rows[] = {{4, 1, 0},    {8, 1, 0},  {64, 1, 0},  {512, 1, 0},
                        {2048, 1, 0}, {16, 4, 0}, {128, 2, 2}, {1024, 1, 4}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << "L " << row.blockLength << " F " << row.factor << " window "
                                         << row.windowType);
        FftHandle handle (row.blockLength, row.factor, row.windowType);
        ASSERT_EQ (handle.result, 0);
        const int n = row.blockLength * row.factor;
        const auto x = randomSignal (row.blockLength, 7u);
        std::vector<float> spectrum (static_cast<std::size_t> (n));
        handle.fft->forward (spectrum.data(), x.data());
        const auto spectrumBefore = spectrum;
        // One sentinel sample past blockLength shows that inverse writes only blockLength samples,
        // even when n is larger.
        std::vector<float> back (static_cast<std::size_t> (row.blockLength) + 1, 555.0f);
        {
            testsupport::AllocationGuard guard;
            handle.fft->inverse (back.data(), spectrum.data());
            EXPECT_EQ (guard.count(), 0u);
        }
        EXPECT_EQ (spectrum, spectrumBefore) << "the inverse must not change its input";
        EXPECT_EQ (back.back(), 555.0f) << "only L samples are written";
        for (int i = 0; i < row.blockLength; ++i)
        {
            // inverse does not divide by n, so the expected value is n times the windowed input;
            // the tolerance scales with n log2 n.
            const double expected = n * static_cast<double> (x[static_cast<std::size_t> (i)]) *
                                    referenceWindow (row.windowType, i, row.blockLength);
            ASSERT_NEAR (back[static_cast<std::size_t> (i)], expected, 1e-5 * n * std::log2 (n)) << i;
        }
    }
}

TEST (GenericFft, EveryWindowTypeIsAppliedAsDefined)
{
    // inverse (forward (ones)) / N is the window itself, so this checks the window the transform
    // really multiplies by. The rows pin a few textbook values as well.
    const int length = 16;
    // Window types 0 to 7 are all accepted; type 7 is checked against the reference's zero.
    for (int type = 0; type <= 7; ++type)
    {
        SCOPED_TRACE (type);
        FftHandle handle (length, 1, type);
        ASSERT_EQ (handle.result, 0);
        const std::vector<float> ones (length, 1.0f);
        std::vector<float> spectrum (length), back (length);
        handle.fft->forward (spectrum.data(), ones.data());
        handle.fft->inverse (back.data(), spectrum.data());
        for (int i = 0; i < length; ++i)
            EXPECT_NEAR (back[static_cast<std::size_t> (i)] / length, referenceWindow (type, i, length), 2e-6) << i;
    }

    struct Known
    {
        int type, length, index;
        double value;
    };
    // Worked values: Hann at L = 7, i = 3 gives 0.5 (1 - cos (π × 4/8)) = 1; triangle at L = 8, i
    // = 3 gives 3/3.5; its square at i = 2 gives (2/3.5)^2.
    const Known known[] = {
        {2, 7, 3, 1.0},       // Hann over L+1 intervals peaks at 1 in the middle
        {1, 7, 3, 1.0},       // sine window likewise
        {3, 16, 0, 0.08},     // Hamming ends at 0.08
        {4, 16, 0, 0.0},      // Blackman ends at 0 (within float rounding)
        {5, 8, 3, 3.0 / 3.5}, // triangle: j / ((L-1)/2)
        {6, 8, 2, (2.0 / 3.5) * (2.0 / 3.5)},
        {5, 8, 7, 0.0}, // mirrored end
        {7, 8, 4, 0.0},
    };
    for (const auto& row : known)
    {
        SCOPED_TRACE (testing::Message() << "type " << row.type << " L " << row.length << " i " << row.index);
        std::vector<float> w (static_cast<std::size_t> (row.length));
        // computeWindow is called without any FFT object and writes length window values into w.
        CtnvfFFTGen::computeWindow (w.data(), row.length, row.type);
        EXPECT_NEAR (w[static_cast<std::size_t> (row.index)], row.value, 1e-6);
    }
}

TEST (GenericFft, ZeroWindowMakesEverySpectrumZero)
{
    FftHandle handle (32, 2, CtnvfFFTGen::windowZero);
    ASSERT_EQ (handle.result, 0);
    const auto x = randomSignal (32, 3u);
    // With the zero window all 64 outputs, though prefilled with 1, must come out 0, including the
    // zero-filled half beyond the 32-sample block.
    std::vector<float> out (64, 1.0f);
    handle.fft->forward (out.data(), x.data());
    for (float v : out)
        EXPECT_EQ (v, 0.0f);
}

TEST (GenericFft, DestroyClearsThePointerAndRefusesNullAndForeignObjects)
{
    FftHandle handle (8, 2, 0);
    ASSERT_EQ (handle.result, 0);
    // A successful destroy returns 0 and nulls the pointer, so the handle's destructor skips it; a
    // second destroy then sees null and is refused.
    EXPECT_EQ (fftDestroy (&handle.fft), 0);
    EXPECT_EQ (handle.fft, nullptr);
    EXPECT_EQ (fftDestroy (&handle.fft), 5000003);
    EXPECT_EQ (fftDestroy (nullptr), 5000003);

    // Another implementation of the same interface: fftDestroy must refuse it and leave the
    // pointer as it was.
    struct OtherFlavour final : CtnvfFFT_If
    {
        void forward (float*, const float*) override {}
        void inverse (float*, const float*) override {}
        int createSetup() override { return 0; }
        void destroySetup() override {}
        int init (int) override { return 0; }
    } other;
    CtnvfFFT_If* foreign = &other;
    EXPECT_EQ (fftDestroy (&foreign), 5000003);
    EXPECT_EQ (foreign, &other);
}

namespace
{
// -1 never reaches 0, so nothing fails; a count of n lets the next n allocations through and fails
// the one after. thread_local keeps other threads out of the count.
thread_local int allocationsBeforeFailure = -1;

void* failingAllocHook (std::size_t bytes, std::size_t alignment)
{
    if (allocationsBeforeFailure == 0)
        return nullptr;
    --allocationsBeforeFailure;
    // With a count of 2, two calls reach defaultAllocHook and the third returns nullptr.
    return defaultAllocHook (bytes, alignment);
}
} // namespace

TEST (GenericFft, ExhaustedHeapThrowsAtEveryStepAndLeavesNothingBehind)
{
    // The object, the window, the table and the scratch buffer: a failure at each one must throw
    // std::bad_alloc, leave *out null and release the rest (the address sanitizer build checks leaks).
    initVectorLibrary (-1);
    for (int failAt = 0; failAt < 4; ++failAt)
    {
        SCOPED_TRACE (failAt);
        CtnvfFFT_If* fft = nullptr;
        const auto previous = allocHook;
        allocationsBeforeFailure = failAt;
        allocHook = failingAllocHook;
        EXPECT_THROW (fftCreate (&fft, 64, 2, 2), std::bad_alloc);
        // The previous hook and count are restored before the checks, so gtest's own allocations
        // cannot fail.
        allocHook = previous;
        allocationsBeforeFailure = -1;
        EXPECT_EQ (fft, nullptr);
    }
}
} // namespace ffttest
