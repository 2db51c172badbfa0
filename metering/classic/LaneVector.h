#pragma once

/*  Eight floats processed as one value: one AVX register, or two SSE or NEON registers. GCC and
    Clang lower the element-wise operations to whatever the target has, and every lane goes through
    the same IEEE operations in the same order as a scalar loop would, so results do not depend on
    the instruction set. Kernels built on it are compiled twice on x86 (the baseline and AVX2,
    without FMA) and picked once with hasAvx2(). Pass LaneVector values only inside inlined kernels:
    they have no stable calling convention across the two builds. */

namespace tnvMetering
{
using LaneVector = float __attribute__ ((vector_size (32)));
constexpr int laneCount = 8;

#if defined(__x86_64__) || defined(__i386__)
#define TNV_HAVE_AVX2_KERNELS 1
#define TNV_AVX2_KERNEL __attribute__ ((target ("avx2")))

/** Whether the processor runs the AVX2 builds of the kernels. */
inline bool hasAvx2 ()
{
    __builtin_cpu_init ();
    return __builtin_cpu_supports ("avx2");
}
#else
#define TNV_HAVE_AVX2_KERNELS 0
#endif
} // namespace tnvMetering
