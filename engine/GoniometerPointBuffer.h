#pragma once

#include "engine/RelaxedAtomic.h"

#include <atomic>
#include <cstdint>
#include <vector>

/** One goniometer point: x = (L − R) × gain (the side signal, drawn across), y = (L + R) × gain
    (the mid signal, drawn upwards). */
struct GoniometerPoint
{
    float x = 0.0f;
    float y = 0.0f;
};

/** The double buffer through which the audio thread hands goniometer points to the view: two
    arrays of `capacity` points, one being written (the current one) while the reader draws the
    other.

    Exchange: one atomic word holds which array is current, how many points it holds and a swap
    generation. The writer fills the free tail of the current array and then publishes the new
    count with a compare-and-swap on that word; the reader exchanges the arrays with a
    compare-and-swap that makes the other array current with no points. When the reader swapped
    while the writer was filling, the writer's publication fails and it writes the same points
    again into the array that is now current, so no point is lost or torn: the reader only reads
    the points published before its swap, and the writer only writes behind them or into the
    array the reader gave back. The generation keeps a swap and a swap back from looking like no
    change. Neither side waits or locks; a full array drops the points that do not fit and
    counts them.

    Threads: one writer (the audio thread, or the batch worker), one reader (the view, on the
    message thread). The reader must be done with the points of one fetch before its next fetch. */
class GoniometerPointBuffer
{
public:
    static constexpr int defaultCapacity = 8192;

    /** Message thread. Allocates both arrays (all points 0); the first array is current, empty;
        gain 1. A capacity below 1 is taken as 1. */
    explicit GoniometerPointBuffer (int capacity = defaultCapacity);

    GoniometerPointBuffer (const GoniometerPointBuffer&) = delete;
    GoniometerPointBuffer& operator= (const GoniometerPointBuffer&) = delete;

    int getCapacity() const noexcept { return capacity; }

    /** Writer. Appends the points of numSamples sample pairs, x = (L − R) × gain and
        y = (L + R) × gain, in order, while the current array has room; the rest are dropped and
        counted. Returns the number of points appended. Never allocates or blocks. */
    int appendPoints (const float* left, const float* right, int numSamples, float gain) noexcept;

    /** Reader. Takes the current array with its points (returned count, `points` set to its
        first point), makes the other array current and empty. The taken points stay valid and
        unchanged until the next fetch. */
    int fetchPoints (const GoniometerPoint*& points) noexcept;

    /** Any thread. The number of points in the current array. */
    int getWriteCount() const noexcept;

    /** Any thread. True while the first array is the current one. */
    bool isFirstArrayCurrent() const noexcept;

    /** Any thread. Points dropped because the current array was full. */
    std::int64_t getNumDroppedPoints() const noexcept { return droppedPoints.load (std::memory_order_relaxed); }

    /** Factor applied to every point; set by the view, read once per block by the writer. */
    RelaxedAtomic<float> gain{1.0f};

private:
    // The exchanged word: bits 0 to 31 the point count, bit 32 the current array, bits 33 to 63
    // the swap generation.
    static constexpr std::uint64_t countMask = 0xffffffffu;
    static constexpr std::uint64_t arrayBit = std::uint64_t (1) << 32;
    static constexpr std::uint64_t generationStep = std::uint64_t (1) << 33;

    static int countOf (std::uint64_t word) noexcept { return static_cast<int> (word & countMask); }
    static int arrayOf (std::uint64_t word) noexcept { return (word & arrayBit) != 0 ? 1 : 0; }

    const int capacity;
    std::vector<GoniometerPoint> arrays[2];
    std::atomic<std::uint64_t> state{0};
    std::atomic<std::int64_t> droppedPoints{0};

    static_assert (std::atomic<std::uint64_t>::is_always_lock_free, "the exchange must be lock-free");
};
