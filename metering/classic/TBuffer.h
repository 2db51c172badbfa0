#pragma once

#include "framework/vector/Allocation.h"
#include "framework/vector/VectorOperations.h"

#include <type_traits>

/** Per-channel float arrays of one length, allocated from the vector table.

    Message thread (or whoever prepares): setSize allocates. Any thread may then read and write the
    samples; the arrays never move until the next setSize or destruction. */
template <typename T> class CTBuffer
{
    static_assert (std::is_same<T, float>::value, "the vector table allocates float arrays only");

public:
    CTBuffer() = default;
    virtual ~CTBuffer() { release(); }

    CTBuffer (const CTBuffer&) = delete;
    CTBuffer& operator= (const CTBuffer&) = delete;

    /** Releases every existing array, then allocates channelCount arrays of lengthSamples values
        (zeroed when zeroFill is set). Throws std::bad_alloc with nothing left allocated. Negative
        counts are treated as 0. */
    void setSize (int channelCount, int lengthSamples, bool zeroFill)
    {
        release();
        const int count = channelCount > 0 ? channelCount : 0;
        const int samples = lengthSamples > 0 ? lengthSamples : 0;
        if (count == 0)
            return;
        channels = static_cast<T**> (tenvar::allocateAligned (sizeof (T*) * static_cast<std::size_t> (count), 8));
        for (int c = 0; c < count; ++c)
            channels[c] = nullptr;
        numChannels = count;
        try
        {
            for (int c = 0; c < count; ++c)
            {
                channels[c] = tenvar::vectorAlloc (samples > 0 ? samples : 1);
                if (zeroFill)
                    tenvar::vectorZero (channels[c], samples);
            }
        }
        catch (...)
        {
            release();
            throw;
        }
        length = samples;
    }

    T* getChannel (int channel) const { return channels[channel]; }
    T* const* getArrayOfChannels() const { return channels; }
    int getNumChannels() const { return numChannels; }
    int getLength() const { return length; }

private:
    void release()
    {
        if (channels != nullptr)
            for (int c = 0; c < numChannels; ++c)
                tenvar::vectorFree (&channels[c]);
        tenvar::deallocate (channels);
        channels = nullptr;
        numChannels = 0;
        length = 0;
    }

    T** channels = nullptr;
    int numChannels = 0;
    int length = 0;
};
