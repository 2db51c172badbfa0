#include "metering/classic/Resample.h"
#include "framework/vector/MathConstants.h"
#include "support/AllocationGuard.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace resampletest
{

using namespace tenvar::Resample;
using tenvar::MathConstants;

namespace
{

struct CoreHandle
{
    CoreHandle (int length, int maxBlock, int channels, int type = coreFloat)
    {
        result = resamplerCoreCreate (&core, length, maxBlock, channels, type, 1);
    }
    ~CoreHandle() { resamplerCoreDestroy (&core); }
    CResampleBase* core = nullptr;
    int result = -1;
};

/** Streams a mono signal through process in blocks of blockSize; checks every block's count
    against getNumOutputSamples asked just before it. */
std::vector<float> convert (CResampleBase& core, const std::vector<float>& in, int blockSize, float inRate,
                            float outRate, bool* countsMatched = nullptr)
{
    std::vector<float> out;
    std::vector<float> block (static_cast<std::size_t> (blockSize) * 4 + 16);
    bool matched = true;
    for (std::size_t start = 0; start < in.size(); start += static_cast<std::size_t> (blockSize))
    {
        const int count = static_cast<int> (std::min (in.size() - start, static_cast<std::size_t> (blockSize)));
        const int announced = core.getNumOutputSamples (count, inRate, outRate);
        const int produced = core.process (in.data() + start, block.data(), 1, count, inRate, outRate);
        matched = matched && announced == produced;
        out.insert (out.end(), block.begin(), block.begin() + produced);
    }
    if (countsMatched != nullptr)
        *countsMatched = matched;
    return out;
}
} // namespace

TEST (ResamplerCore, RefusesBadSettings)
{
    struct Row
    {
        const char* name;
        int length, maxBlock, channels, type;
    };
    const Row rows[] = {
        {"length 0", 0, 64, 1, coreFloat}, {"length 121", 121, 64, 1, coreFloat}, {"type 2", 3, 64, 1, 2},
        {"type -1", 3, 64, 1, -1},         {"block 0", 3, 0, 1, coreFloat},       {"channels 0", 3, 64, 0, coreFloat},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        CResampleBase* core = reinterpret_cast<CResampleBase*> (0x1);
        EXPECT_EQ (resamplerCoreCreate (&core, row.length, row.maxBlock, row.channels, row.type, 1), 5000003);
        EXPECT_EQ (core, nullptr);
    }

    CoreHandle handle (3, 64, 1);
    ASSERT_EQ (handle.result, 0);
    EXPECT_EQ (resamplerCoreSetGain (handle.core, 0.0f), 5000003);
    EXPECT_EQ (resamplerCoreSetGain (handle.core, -1.0f), 5000003);
    EXPECT_EQ (resamplerCoreSetGain (handle.core, std::nanf ("")), 5000003);
    EXPECT_FLOAT_EQ (handle.core->getGain(), 0.99f);
    EXPECT_EQ (resamplerCoreSetGain (handle.core, 1.0f), 0);
    EXPECT_EQ (handle.core->getGain(), 1.0f);

    // Calls outside the contract produce nothing instead of writing out of bounds.
    std::vector<float> in (200, 1.0f), out (2000, 0.0f);
    EXPECT_EQ (handle.core->process (in.data(), out.data(), 1, 65, 48000.0f, 16000.0f), 0) << "block above the maximum";
    EXPECT_EQ (handle.core->process (in.data(), out.data(), 2, 10, 48000.0f, 16000.0f), 0) << "more channels";
    EXPECT_EQ (handle.core->process (in.data(), out.data(), 1, 10, 0.0f, 16000.0f), 0) << "rate 0";
    EXPECT_EQ (handle.core->process (in.data(), out.data(), 1, 10, 48000000.0f, 16000.0f), 0) << "ratio above 1000";
}

TEST (ResamplerCore, TableRolloffAndReachFollowTheInterpolatorLength)
{
    struct Row
    {
        int length, tableLength, reachAtStart, reachFor48To16;
        float rolloff;
    };
    const Row rows[] = {{3, 768, 8, 13, 0.90234375f},
                        {1, 256, 4, 7, 0.90078125f},
                        {16, 4096, 34, 52, 0.9125f},
                        {120, 30720, 242, 364, 0.99375f}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.length);
        CoreHandle handle (row.length, 4800, 1);
        ASSERT_EQ (handle.result, 0);
        EXPECT_EQ (handle.core->getTableLength(), row.tableLength);
        EXPECT_EQ (handle.core->getReach(), row.reachAtStart);
        EXPECT_FLOAT_EQ (handle.core->getRolloff(), row.rolloff);
        EXPECT_EQ (resamplerCoreGetNumPrefillSamples (handle.core, 48000.0f, 16000.0f), row.reachFor48To16);
        std::vector<float> in (10, 0.0f), out (64);
        handle.core->process (in.data(), out.data(), 1, 10, 48000.0f, 16000.0f);
        EXPECT_EQ (handle.core->getReach(), row.reachFor48To16);
        resamplerCoreReset (handle.core, 0.0f, 16000.0f, 48000.0f);
        EXPECT_EQ (handle.core->getReach(), row.reachAtStart) << "upsampling needs no more than the start reach";
    }

    // The wing: rolloff at the centre, zero crossings every 256 entries (at multiples of 1/rolloff
    // input samples), windowed down towards the end.
    CoreHandle handle (3, 64, 1);
    const auto* table = static_cast<const CResampleFloat*> (handle.core)->getTable();
    EXPECT_FLOAT_EQ (table[0], 0.90234375f);
    const double firstZero = 256.0 / 0.90234375;
    const int below = static_cast<int> (firstZero), above = below + 1;
    EXPECT_GT (table[below], 0.0f);
    EXPECT_LT (table[above], 0.0f);
    EXPECT_LT (std::abs (table[767]), 1e-3f);
}

TEST (ResamplerCore, ConstantSettlesToOneAndSinesKeepTheirAmplitudeAndPhase)
{
    // The conversion adds no phase shift: output k lies at input time k * inRate / outRate.
    struct Row
    {
        float inRate, outRate;
        int length, blockSize;
        double frequencyHz;
    };
    const Row rows[] = {
        {48000.0f, 16000.0f, 3, 4800, 1000.0},  {48000.0f, 16000.0f, 16, 1, 1000.0},
        {44100.0f, 16000.0f, 16, 509, 1000.0},  {16000.0f, 48000.0f, 8, 333, 1000.0},
        {44100.0f, 48000.0f, 16, 4096, 5000.0}, {96000.0f, 16000.0f, 16, 960, 3000.0},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << row.inRate << " -> " << row.outRate << " length " << row.length << " block "
                                         << row.blockSize);
        const int inFrames = static_cast<int> (row.inRate); // one second
        {
            CoreHandle handle (row.length, std::max (row.blockSize, 16), 1);
            ASSERT_EQ (resamplerCoreSetGain (handle.core, 1.0f), 0);
            const std::vector<float> ones (static_cast<std::size_t> (inFrames), 1.0f);
            const auto out = convert (*handle.core, ones, row.blockSize, row.inRate, row.outRate);
            const std::size_t settled = static_cast<std::size_t> (row.outRate / 10);
            ASSERT_GT (out.size(), settled);
            for (std::size_t k = settled; k < out.size(); k += 7)
                ASSERT_NEAR (out[k], 1.0f, 1e-3f) << k;
        }
        {
            CoreHandle handle (row.length, std::max (row.blockSize, 16), 1);
            ASSERT_EQ (resamplerCoreSetGain (handle.core, 1.0f), 0);
            const auto sine = testsupport::sine (row.frequencyHz, row.inRate, 0.5, inFrames);
            bool countsMatched = false;
            const auto out = convert (*handle.core, sine, row.blockSize, row.inRate, row.outRate, &countsMatched);
            EXPECT_TRUE (countsMatched);
            // Within 0.1 dB of the input amplitude, at the right phase, after the start-up.
            const double tolerance = 0.5 * (testsupport::dbToGain (0.1) - 1.0);
            const std::size_t from = static_cast<std::size_t> (row.outRate / 10);
            double worst = 0.0;
            for (std::size_t k = from; k < out.size(); ++k)
            {
                const double expected = 0.5 * std::sin (MathConstants<double>::twoPi * row.frequencyHz *
                                                        static_cast<double> (k) / static_cast<double> (row.outRate));
                worst = std::max (worst, std::abs (static_cast<double> (out[k]) - expected));
            }
            EXPECT_LT (worst, tolerance);
        }
    }
}

TEST (ResamplerCore, OutputCountsFollowTheLookAheadAndMatchTheAnnouncement)
{
    CoreHandle handle (3, 4800, 1);
    ASSERT_EQ (handle.result, 0);
    std::vector<float> in (4800, 0.25f), out (2000);
    // Fewer frames than the reach on the first call: nothing yet.
    EXPECT_EQ (handle.core->getNumOutputSamples (10, 48000.0f, 16000.0f), 0);
    EXPECT_EQ (handle.core->process (in.data(), out.data(), 1, 10, 48000.0f, 16000.0f), 0);
    resamplerCoreReset (handle.core, 0.0f, 48000.0f, 16000.0f);

    // 4800 frames at 3:1: the first block waits for 13 frames of look-ahead, later blocks give 1600.
    const int expected[] = {1596, 1600, 1600, 1600};
    for (int block = 0; block < 4; ++block)
    {
        SCOPED_TRACE (block);
        const int announced = handle.core->getNumOutputSamples (4800, 48000.0f, 16000.0f);
        testsupport::AllocationGuard guard;
        const int produced = handle.core->process (in.data(), out.data(), 1, 4800, 48000.0f, 16000.0f);
        EXPECT_EQ (guard.count(), 0u);
        EXPECT_EQ (produced, expected[block]);
        EXPECT_EQ (produced, announced);
    }

    // Odd block lengths at 44.1 -> 16 kHz: every block as announced, never above the block
    // resampler's bound trunc (out / in * M + 0.5) + 1.
    CoreHandle odd (16, 1000, 1);
    int total = 0;
    for (int block = 0; block < 200; ++block)
    {
        const int length = 1000 - (block * 37) % 500;
        const int announced = odd.core->getNumOutputSamples (length, 44100.0f, 16000.0f);
        const int produced = odd.core->process (in.data(), out.data(), 1, length, 44100.0f, 16000.0f);
        ASSERT_EQ (produced, announced) << block;
        ASSERT_LE (produced, static_cast<int> (16000.0 / 44100.0 * length + 0.5) + 1) << block;
        total += produced;
    }
    EXPECT_GT (total, 0);
}

TEST (ResamplerCore, FixedOutputDeliveryKeepsTheStreamIntact)
{
    // resamplerCoreProcess with the input length it asks for delivers exactly the requested frames,
    // and the delivered stream equals the one process produces directly.
    const float inRate = 44100.0f, outRate = 16000.0f;
    const auto sine = testsupport::sine (440.0, inRate, 0.7, 44100);

    CoreHandle direct (16, 2048, 1);
    const auto reference = convert (*direct.core, sine, 1024, inRate, outRate);

    CoreHandle fixed (16, 2048, 1);
    std::vector<float> delivered;
    std::vector<float> block (512);
    std::size_t position = 0;
    for (int call = 0; call < 40; ++call)
    {
        const int wanted = 320;
        const int needed = resamplerCoreGetInputLength (fixed.core, wanted, inRate, outRate);
        ASSERT_LE (needed, 2048);
        ASSERT_LE (position + static_cast<std::size_t> (needed), sine.size());
        const int got =
            resamplerCoreProcess (fixed.core, sine.data() + position, block.data(), 1, needed, wanted, inRate, outRate);
        ASSERT_EQ (got, wanted) << call;
        position += static_cast<std::size_t> (needed);
        delivered.insert (delivered.end(), block.begin(), block.begin() + got);
    }
    ASSERT_LE (delivered.size(), reference.size());
    for (std::size_t k = 0; k < delivered.size(); ++k)
        ASSERT_NEAR (delivered[k], reference[k], 1e-5f) << k;
}

TEST (ResamplerCore, PrefillReplacesTheInitialSilenceAndOffsetsShiftTheGrid)
{
    const float inRate = 48000.0f, outRate = 16000.0f;
    const double frequency = 500.0;
    const int prefillCount = 64;
    // The stream starts prefillCount samples before time 0.
    const auto whole =
        testsupport::sine (frequency, inRate, 0.5, 4800 + prefillCount,
                           -MathConstants<double>::twoPi * frequency * prefillCount / static_cast<double> (inRate));

    CoreHandle handle (16, 4800, 1);
    resamplerCoreSetGain (handle.core, 1.0f);
    resamplerCoreReset (handle.core, 0.0f, inRate, outRate);
    const int wanted = resamplerCoreGetNumPrefillSamples (handle.core, inRate, outRate);
    ASSERT_LE (wanted, prefillCount);
    handle.core->prefill (whole.data() + (prefillCount - wanted), 1, wanted);
    const std::vector<float> rest (whole.begin() + prefillCount, whole.end());
    const auto out = convert (*handle.core, rest, 4800, inRate, outRate);
    ASSERT_GT (out.size(), 10u);
    // With real history in place the very first outputs are already the sine.
    for (std::size_t k = 0; k < 10; ++k)
        EXPECT_NEAR (out[k],
                     0.5 * std::sin (MathConstants<double>::twoPi * frequency * static_cast<double> (k) * 3.0 /
                                     static_cast<double> (inRate)),
                     2e-3)
            << k;

    // A fractional offset delays the output grid: output k lies at input time k * 3 + 0.5.
    CoreHandle shifted (16, 4800, 1);
    resamplerCoreSetGain (shifted.core, 1.0f);
    resamplerCoreReset (shifted.core, 0.5f, inRate, outRate);
    const auto sine = testsupport::sine (frequency, inRate, 0.5, 9600);
    const auto shiftedOut = convert (*shifted.core, sine, 4800, inRate, outRate);
    for (std::size_t k = 400; k < shiftedOut.size(); k += 13)
        ASSERT_NEAR (shiftedOut[k],
                     0.5 * std::sin (MathConstants<double>::twoPi * frequency * (static_cast<double> (k) * 3.0 + 0.5) /
                                     static_cast<double> (inRate)),
                     2e-3)
            << k;
}

TEST (ResamplerCore, IntegerVariantConvertsSixteenBitSamples)
{
    CoreHandle handle (16, 4800, 2, coreInt16);
    ASSERT_EQ (handle.result, 0);
    // Stereo: a constant in the left channel, a 1 kHz sine in the right.
    std::vector<std::int16_t> in (2 * 4800);
    for (int i = 0; i < 4800; ++i)
    {
        in[static_cast<std::size_t> (2 * i)] = 16000;
        in[static_cast<std::size_t> (2 * i + 1)] = static_cast<std::int16_t> (
            std::lround (20000.0 * std::sin (MathConstants<double>::twoPi * 1000.0 * i / 48000.0)));
    }
    std::vector<std::int16_t> out (2 * 1700);
    int produced = 0;
    for (int block = 0; block < 3; ++block)
        produced = handle.core->process (in.data(), out.data(), 2, 4800, 48000.0f, 16000.0f);
    ASSERT_EQ (produced, 1600);
    int peak = 0;
    for (int k = 100; k < produced; ++k)
    {
        // The default output scale is 0.99.
        EXPECT_NEAR (out[static_cast<std::size_t> (2 * k)], 16000 * 0.99, 20.0) << k;
        peak = std::max (peak, std::abs (static_cast<int> (out[static_cast<std::size_t> (2 * k + 1)])));
    }
    EXPECT_NEAR (peak, 20000 * 0.99, 60.0);

    // Full-scale square edges overshoot (Gibbs); the output saturates instead of wrapping.
    std::vector<std::int16_t> square (2 * 4800);
    for (int i = 0; i < 4800; ++i)
        square[static_cast<std::size_t> (2 * i)] = square[static_cast<std::size_t> (2 * i + 1)] =
            (i / 48) % 2 == 0 ? 32767 : -32768;
    CoreHandle loud (16, 4800, 2, coreInt16);
    resamplerCoreSetGain (loud.core, 1.0f);
    std::vector<std::int16_t> loudOut (2 * 1700);
    const int count = loud.core->process (square.data(), loudOut.data(), 2, 4800, 48000.0f, 16000.0f);
    int highest = 0, lowest = 0;
    for (int k = 0; k < 2 * count; ++k)
    {
        highest = std::max<int> (highest, loudOut[static_cast<std::size_t> (k)]);
        lowest = std::min<int> (lowest, loudOut[static_cast<std::size_t> (k)]);
    }
    EXPECT_EQ (highest, 32767);
    EXPECT_EQ (lowest, -32768);
}

TEST (ResamplerCore, ExhaustedHeapThrowsAndLeavesNoCore)
{
    for (int failAt = 0; failAt < 6; ++failAt)
    {
        SCOPED_TRACE (failAt);
        CResampleBase* core = nullptr;
        {
            testsupport::FailingLibraryAllocations failing (failAt);
            EXPECT_THROW (resamplerCoreCreate (&core, 8, 256, 2, coreFloat, 1), std::bad_alloc);
        }
        EXPECT_EQ (core, nullptr);
    }
}
} // namespace resampletest
