#pragma once

#include "framework/containers/MultiChannel.h"
#include "framework/containers/Vector.h"

#include <cstdint>

namespace tenvar
{

/** Gives a container the layout and numSamples zeroed samples per channel of its own storage
    (numSamples 0 with MultiChannelLayout::none empties it). Allocates: preparation only. */
void allocateChannels (MultiChannel<Vector<float>>& container, const MultiChannelLayout& layout, int numSamples);

/** A multichannel first-in first-out sample buffer: blocks of any length go in, blocks of any
    (other) length come out, all channels advancing together. An initial latency can be set as
    leading zeros.

    Holds at most bufferLength samples per channel (one slot of the storage always stays free, so
    that a full and an empty buffer differ). write and read check channels and sizes before they
    copy anything, so a refused call leaves the buffer as it was.

    create and clear allocate (owner's thread, preparation); write, read and setLatency never
    allocate and may run on the audio thread. One thread at a time. */
class MultiChannelRingBuffer
{
public:
    MultiChannelRingBuffer();

    /** Storage for bufferLength samples of numChannels channels, holding initialLatency zeros.
        Throws std::runtime_error "numChannels must be greater than 0" (tested first),
        "bufferLength must be greater than 0", or the setLatency error after the storage is sized. */
    void create (int bufferLength, int numChannels, int initialLatency);

    /** Empties the buffer and puts initialLatency zeros in it. Throws std::runtime_error "instance
        is not initialized" before create, "initialLatency must be equal or greater than 0 and less
        than bufferLength" outside 0 .. bufferLength - 1. */
    void setLatency (int initialLatency);

    /** Back to the state before create; the storage is released. */
    void clear();

    bool hasAtLeast (int numSamples) const { return numAvailable() >= numSamples; }
    int numAvailable() const;
    int getBufferLength() const { return capacity > 0 ? capacity - 1 : 0; }
    int getNumChannels() const { return storage.getNumChannels(); }

    /** Appends the block's samples. Throws std::runtime_error "Block has incorrect number of
        channels." or "Block is too big to copy it to the buffer." (nothing written). */
    void write (const MultiChannel<Vector<float>>& block);

    /** Removes as many samples as the block holds and writes them into it. Throws
        std::runtime_error "Block has incorrect number of channels." or "Not enough samples to fill
        the block." (nothing read). */
    void read (MultiChannel<Vector<float>>& block);

private:
    std::int32_t capacity = 0;
    std::int32_t readPosition = 0;
    std::int32_t writePosition = 0;
    MultiChannel<Vector<float>> storage;
};

} // namespace tenvar
