#pragma once

#include "engine/LevelMeasurer.h"

#include <algorithm>
#include <vector>

/** Feeds x to both channels of a stereo measurer in blocks of blockSize (the last one shorter). */
inline void feedStereo (LevelMeasurer& m, const std::vector<float>& x, int blockSize, juce::uint32 msCounter = 1000)
{
    juce::AudioBuffer<float> block (2, blockSize);
    for (std::size_t offset = 0; offset < x.size(); offset += static_cast<std::size_t> (blockSize))
    {
        const int n =
            static_cast<int> (std::min<std::size_t> (static_cast<std::size_t> (blockSize), x.size() - offset));
        block.copyFrom (0, 0, x.data() + offset, n);
        block.copyFrom (1, 0, x.data() + offset, n);
        m.process (block, 0, n, msCounter);
    }
}
