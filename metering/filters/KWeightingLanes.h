#pragma once

#include "framework/containers/MultiChannel.h"
#include "framework/containers/Vector.h"
#include "metering/filters/KFilter.h"

#include <vector>

namespace tenvar
{
namespace Metering
{

/** Runs the K-weighting of several channels side by side: each channel's KFilter in a lane of a
    short float vector (eight lanes with AVX2, four otherwise), going through exactly the
    operations of KFilter::process in the same order, so every channel's output and filter state
    equal those of its own KFilter bit for bit.

    The filters stay the owners of their coefficients and state: the state is read from them and
    written back with every block, so resetting a filter or restoring its state works as before.
    Their anti-denormal noise is copied into lane order when they are set up.

    Threads: setUp and release allocate (owner's thread); process never allocates. */
class KWeightingLanes
{
public:
    /** Takes one prepared filter per channel (borrowed: they must outlive this object or the next
        setUp) and picks the kernel build allowed by kernelLevelLimit. */
    void setUp (const std::vector<KFilter*>& channelFilters);
    void release();

    /** Channel c of input through filter c into channel c of output. Both have the filters' channel
        count and equal length, 1 to the filters' maxInputBlockSize samples; they may be the same
        container. Audio thread: never allocates. */
    void process (const MultiChannel<Vector<float>>& input, MultiChannel<Vector<float>>& output);

    int getNumChannels() const noexcept { return static_cast<int> (filters.size()); }

private:
    std::vector<KFilter*> filters;
    std::vector<float> noiseLanes; // per group: [stage][noiseLength][width]
    int width = 4;
    bool useAvx2 = false;
};

} // namespace Metering
} // namespace tenvar
