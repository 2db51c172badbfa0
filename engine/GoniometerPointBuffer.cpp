#include "engine/GoniometerPointBuffer.h"

#include <algorithm>

GoniometerPointBuffer::GoniometerPointBuffer (int capacityInPoints) : capacity (std::max (1, capacityInPoints))
{
    for (auto& a : arrays)
        a.assign (static_cast<std::size_t> (capacity), GoniometerPoint());
}

int GoniometerPointBuffer::appendPoints (const float* left, const float* right, int numSamples, float g) noexcept
{
    if (numSamples <= 0)
        return 0;

    auto word = state.load (std::memory_order_acquire);

    for (;;)
    {
        const int start = countOf (word);
        const int n = std::min (numSamples, capacity - start);
        if (n <= 0)
        {
            droppedPoints.fetch_add (numSamples, std::memory_order_relaxed);
            return 0;
        }

        // Only behind the published count: the reader never looks there before the next swap.
        GoniometerPoint* const out = arrays[arrayOf (word)].data() + start;
        for (int i = 0; i < n; ++i)
        {
            out[i].x = (left[i] - right[i]) * g;
            out[i].y = (left[i] + right[i]) * g;
        }

        const auto published = word + static_cast<std::uint64_t> (n);
        if (state.compare_exchange_strong (word, published, std::memory_order_acq_rel, std::memory_order_acquire))
        {
            if (n < numSamples)
                droppedPoints.fetch_add (numSamples - n, std::memory_order_relaxed);
            return n;
        }
        // The reader swapped meanwhile (word now holds the new state): write into the new array.
    }
}

int GoniometerPointBuffer::fetchPoints (const GoniometerPoint*& points) noexcept
{
    auto word = state.load (std::memory_order_acquire);
    std::uint64_t swapped;
    do
    {
        const auto generation = (word & ~(countMask | arrayBit)) + generationStep;
        swapped = generation | (arrayOf (word) == 0 ? arrayBit : 0);
    } while (! state.compare_exchange_weak (word, swapped, std::memory_order_acq_rel, std::memory_order_acquire));

    points = arrays[arrayOf (word)].data();
    return countOf (word);
}

int GoniometerPointBuffer::getWriteCount() const noexcept
{
    return countOf (state.load (std::memory_order_acquire));
}

bool GoniometerPointBuffer::isFirstArrayCurrent() const noexcept
{
    return arrayOf (state.load (std::memory_order_acquire)) == 0;
}
