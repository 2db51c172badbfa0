#pragma once

/*  Short float vectors for the hot kernels: four floats (one SSE or NEON register), eight (one
    AVX register) and sixteen (one AVX-512 register). GCC and Clang lower the element-wise
    operations to the target's instructions, and every lane goes through the same IEEE operations in
    the same order as a scalar loop would, so results do not depend on the instruction set (the
    project compiles without floating-point contraction: no FMA, even where the target has it).
    Kernels built on them are compiled more than once on x86 (the baseline with four-float vectors,
    AVX2 with eight-float ones, and where it pays AVX-512 with sixteen) and picked with hasAvx2()
    and hasAvx512() when a meter is set up. Pass these values only inside inlined kernels: they have no stable
    calling convention across the builds. */

#include <atomic>

namespace tnvMetering
{
using LaneVector4 = float __attribute__ ((vector_size (16)));
using LaneVector8 = float __attribute__ ((vector_size (32)));
using LaneVector16 = float __attribute__ ((vector_size (64)));

/** Number of floats in a lane vector type. */
template <typename V> constexpr int lanesOf = static_cast<int> (sizeof (V) / sizeof (float));

/** Channel order to lane order: sample i0 + j of channel `lane` into rows[j][lane], for j below
    count and the first `lanes` channels of `in`; the other lanes of rows keep their values. For
    kernels that run channels side by side (inlined into each build). */
template <typename V>
inline __attribute__ ((always_inline)) void gatherLanes (V* rows, const float* const* in, int lanes, int i0,
                                                         int count) noexcept
{
    for (int lane = 0; lane < lanes; ++lane)
    {
        const float* x = in[lane] + i0;
        for (int j = 0; j < count; ++j)
            rows[j][lane] = x[j];
    }
}

/** Channels the K-weighting runs side by side. */
constexpr int laneCount = 8;

/** The widest kernel builds the meters may choose: 2 up to AVX-512, 1 up to AVX2, 0 the baseline
    only (the processor's own support applies as well). Meters choose their kernels when they are
    set up, so a change applies to those set up afterwards. All builds give the same values bit
    for bit; lowering the limit lets the tests check the narrower builds on a wide machine. */
inline std::atomic<int> kernelLevelLimit{2};

#if defined(__x86_64__) || defined(__i386__)
#define TNV_HAVE_AVX2_KERNELS 1
#define TNV_AVX2_KERNEL __attribute__ ((target ("avx2")))

/** Whether the processor runs the AVX2 builds of the kernels (and the limit allows them). */
inline bool hasAvx2()
{
    __builtin_cpu_init();
    return kernelLevelLimit.load (std::memory_order_relaxed) >= 1 && __builtin_cpu_supports ("avx2");
}

#define TNV_AVX512_KERNEL __attribute__ ((target ("avx512f")))

/** Whether the processor (and the system, which must save its registers) runs the AVX-512 builds
    (and the limit allows them). */
inline bool hasAvx512()
{
    __builtin_cpu_init();
    return kernelLevelLimit.load (std::memory_order_relaxed) >= 2 && __builtin_cpu_supports ("avx512f");
}
#else
#define TNV_HAVE_AVX2_KERNELS 0
#endif
} // namespace tnvMetering
