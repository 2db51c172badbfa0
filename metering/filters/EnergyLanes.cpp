/*
 * Computes each channel's sum of squares by running groups of channels side by side in the lanes
 * of 4- or 8-wide float vectors. sumSquaresSideBySide splits the channels into groups of the
 * chosen width. sumGroup then moves each group's samples into lane order in 32-sample chunks and
 * accumulates the squares per lane.
 */
#include "metering/filters/EnergyLanes.h"

#include "metering/classic/LaneVector.h"

#include <algorithm>
#include <cstring>

namespace tenvar
{
namespace Metering
{
namespace
{
// Samples moved from channel order into lane order at a time.
constexpr int energyChunkLength = 32;

/** The sums of up to lanesOf<V> channels; lanes past `lanes` add zeros. */
template <typename V>
inline __attribute__ ((always_inline)) void sumGroup (const float* const* in, int lanes, int n, float* sums) noexcept
{
    // Rows start at zero, so any lane that gatherLanes leaves unwritten adds only zeros.
    V rows[energyChunkLength];
    for (auto& row : rows)
        row = V{};
    V total{};
    for (int i0 = 0; i0 < n; i0 += energyChunkLength)
    {
        // The last chunk may be short: 70 samples run as 32, 32 and 6.
        const int m = std::min (energyChunkLength, n - i0);
        tnvMetering::gatherLanes (rows, in, lanes, i0, m);
        // Each lane adds its squares in increasing sample order, which keeps it equal to the
        // scalar loop.
        for (int j = 0; j < m; ++j)
            total += rows[j] * rows[j];
    }
    for (int lane = 0; lane < lanes; ++lane)
        sums[lane] = total[lane];
}

void sumGroupBaseline (const float* const* in, int lanes, int n, float* sums) noexcept
{
    sumGroup<tnvMetering::LaneVector4> (in, lanes, n, sums);
}

#if TNV_HAVE_AVX2_KERNELS
TNV_AVX2_KERNEL void sumGroupAvx2 (const float* const* in, int lanes, int n, float* sums) noexcept
{
    sumGroup<tnvMetering::LaneVector8> (in, lanes, n, sums);
}
#endif
} // namespace

bool chooseEnergyLanesWide()
{
#if TNV_HAVE_AVX2_KERNELS
    return tnvMetering::hasAvx2();
#else
    return false;
#endif
}

void sumSquaresSideBySide (const float* const* channels, int numChannels, int numSamples, float* sums,
                           bool wide) noexcept
{
#if TNV_HAVE_AVX2_KERNELS
    const int width = wide ? 8 : 4;
#else
    const int width = 4;
    (void)wide;
#endif
    // With 10 channels, width 4 runs groups of 4, 4 and 2, and width 8 runs groups of 8 and 2.
    for (int first = 0; first < numChannels; first += width)
    {
        const int lanes = std::min (width, numChannels - first);
#if TNV_HAVE_AVX2_KERNELS
        if (wide)
        {
            sumGroupAvx2 (channels + first, lanes, numSamples, sums + first);
            continue;
        }
#endif
        sumGroupBaseline (channels + first, lanes, numSamples, sums + first);
    }
}

} // namespace Metering
} // namespace tenvar
