/*
 * Implements a fixed-size multichannel first-in first-out buffer over one owned storage container
 * holding bufferLength + 1 samples per channel. create sizes that storage, keeping it when the
 * size and layout already match, and setLatency empties it and seeds it with leading zeros. write
 * and read then move samples in at writePosition and out at readPosition. Each copy is split in
 * two where it would run past the end of the storage. numAvailable works out the fill level from
 * the two positions alone, so the spare slot is what tells a full buffer from an empty one.
 */
#include "metering/loudness/MultiChannelRingBuffer.h"

#include "framework/vector/VectorOperations.h"

#include <cstring>
#include <stdexcept>

namespace tenvar
{
namespace
{
const int ringBufferVectorLibraryInitialised = (initVectorLibrary (-1), 0);

// A count of 0 or less copies nothing, so the wrapped second part of write and read can be empty
// without a special case.
void copySamples (float* to, const float* from, int count)
{
    if (count > 0)
        std::memcpy (to, from, sizeof (float) * static_cast<std::size_t> (count));
}
} // namespace

void allocateChannels (MultiChannel<Vector<float>>& container, const MultiChannelLayout& layout, int numSamples)
{
    // Pointing the container at no caller arrays sets its layout and drops its old arrays; the
    // allocation then gives every channel numSamples zeroed samples of its own.
    container.referToChannelData (layout, 0, nullptr, false);
    container.allocate (Specification<Vector<float>> (numSamples));
}

MultiChannelRingBuffer::MultiChannelRingBuffer() = default;

void MultiChannelRingBuffer::create (int bufferLength, int numChannels, int initialLatency)
{
    if (numChannels < 1)
        throw std::runtime_error ("numChannels must be greater than 0");
    if (bufferLength <= 0)
        throw std::runtime_error ("bufferLength must be greater than 0");
    if (bufferLength == INT32_MAX)
        throw std::runtime_error ("bufferLength must be less than 2147483647");

    const int newCapacity = bufferLength + 1;
    const MultiChannelLayout& layout = MultiChannelLayout::getGenericLayout (numChannels);
    // The storage is reused only when it is owned and already has this channel count, capacity and
    // layout, so repeating create with the same arguments does not allocate; setLatency resets the
    // positions either way.
    const bool keep = storage.ownsData() && storage.getNumChannels() == numChannels &&
                      storage.getNumElements() == newCapacity && storage.getLayout() == layout;
    if (! keep)
    {
        capacity = 0;
        readPosition = 0;
        writePosition = 0;
        allocateChannels (storage, layout, newCapacity);
    }
    capacity = newCapacity;
    setLatency (initialLatency);
}

void MultiChannelRingBuffer::setLatency (int initialLatency)
{
    if (capacity == 0)
        throw std::runtime_error ("instance is not initialized");
    // capacity - 1 is bufferLength, so with bufferLength 4 the latency may be 0 to 3; a buffer
    // filled entirely with leading zeros is refused.
    if (initialLatency < 0 || initialLatency >= capacity - 1)
        throw std::runtime_error ("initialLatency must be equal or greater than 0 and less than bufferLength");

    readPosition = 0;
    writePosition = initialLatency;
    if (initialLatency >= 1)
        for (int c = 0; c < storage.getNumChannels(); ++c)
            vectorZero (storage.getChannelData (c), initialLatency);
}

void MultiChannelRingBuffer::clear()
{
    capacity = 0;
    readPosition = 0;
    writePosition = 0;
    allocateChannels (storage, MultiChannelLayout::none, 0);
}

int MultiChannelRingBuffer::numAvailable() const
{
    const int difference = writePosition - readPosition;
    // Example: capacity 5, readPosition 3 and writePosition 1 give a difference of -2, so 3
    // samples are held, in slots 3, 4 and 0.
    return difference >= 0 ? difference : difference + capacity;
}

void MultiChannelRingBuffer::write (const MultiChannel<Vector<float>>& block)
{
    const int n = block.getNumElements();
    if (block.getNumChannels() != storage.getNumChannels())
        throw std::runtime_error ("Block has incorrect number of channels.");
    if (n > getBufferLength() - numAvailable())
        throw std::runtime_error ("Block is too big to copy it to the buffer.");
    if (n < 1)
        return;

    // Example: capacity 5, writePosition 3 and n 4 give firstPart 2. That fills slots 3 and 4, the
    // other 2 samples go to slots 0 and 1, and writePosition becomes 2.
    const int firstPart = n < capacity - writePosition ? n : capacity - writePosition;
    for (int c = 0; c < storage.getNumChannels(); ++c)
    {
        const float* from = block.getChannelData (c);
        float* to = storage.getChannelData (c);
        copySamples (to + writePosition, from, firstPart);
        copySamples (to, from + firstPart, n - firstPart);
    }
    writePosition = (writePosition + n) % capacity;
}

void MultiChannelRingBuffer::read (MultiChannel<Vector<float>>& block)
{
    const int n = block.getNumElements();
    if (block.getNumChannels() != storage.getNumChannels())
        throw std::runtime_error ("Block has incorrect number of channels.");
    if (numAvailable() < n)
        throw std::runtime_error ("Not enough samples to fill the block.");
    if (n < 1)
        return;

    const int firstPart = n < capacity - readPosition ? n : capacity - readPosition;
    for (int c = 0; c < storage.getNumChannels(); ++c)
    {
        const float* from = storage.getChannelData (c);
        float* to = block.getChannelData (c);
        copySamples (to, from + readPosition, firstPart);
        copySamples (to + firstPart, from, n - firstPart);
    }
    readPosition = (readPosition + n) % capacity;
}

} // namespace tenvar
