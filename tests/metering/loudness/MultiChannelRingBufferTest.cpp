#include "metering/loudness/MultiChannelRingBuffer.h"
#include "metering/loudness/MixDownToMono.h"
#include "support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace multichannelringbuffertest
{

using tenvar::MultiChannel;
using tenvar::MultiChannelLayout;
using tenvar::MultiChannelRingBuffer;

namespace
{
/** A generic-layout block of numChannels channels; channel c holds start + 100 c + i. */
struct Block
{
    Block (int numChannels, int length, float start = 0.0f)
    {
        tenvar::allocateChannels (container, MultiChannelLayout::getGenericLayout (numChannels), length);
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < length; ++i)
                container.getChannelData (c)[i] = start + 100.0f * static_cast<float> (c) + static_cast<float> (i);
    }

    std::vector<float> channel (int c) const
    {
        const float* data = container.getChannelData (c);
        return std::vector<float> (data, data + container.getNumElements());
    }

    MultiChannel<Vector<float>> container;
};

template <typename Call> void expectRuntimeError (Call&& call, const std::string& text)
{
    try
    {
        call();
        ADD_FAILURE() << "no exception, expected: " << text;
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_EQ (std::string (e.what()), text);
    }
}
} // namespace

TEST (MultiChannelRingBuffer, CreateChecksChannelsFirstThenLength)
{
    MultiChannelRingBuffer buffer;
    EXPECT_EQ (buffer.getBufferLength(), 0);
    expectRuntimeError ([&] { buffer.create (0, 0, 0); }, "numChannels must be greater than 0");
    expectRuntimeError ([&] { buffer.create (0, 2, 0); }, "bufferLength must be greater than 0");
    expectRuntimeError ([&] { buffer.setLatency (0); }, "instance is not initialized");
    buffer.create (4, 2, 0);
    EXPECT_EQ (buffer.getBufferLength(), 4);
    EXPECT_EQ (buffer.numAvailable(), 0);
    expectRuntimeError ([&] { buffer.create (4, 2, 4); },
                        "initialLatency must be equal or greater than 0 and less than bufferLength");
    buffer.clear();
    EXPECT_EQ (buffer.getBufferLength(), 0);
    expectRuntimeError ([&] { buffer.setLatency (0); }, "instance is not initialized");
}

TEST (MultiChannelRingBuffer, HoldsExactlyItsLength)
{
    MultiChannelRingBuffer buffer;
    buffer.create (4, 2, 0);
    Block four (2, 4);
    buffer.write (four.container);
    EXPECT_EQ (buffer.numAvailable(), 4);
    Block one (2, 1);
    expectRuntimeError ([&] { buffer.write (one.container); }, "Block is too big to copy it to the buffer.");
    Block five (2, 5);
    expectRuntimeError ([&] { buffer.read (five.container); }, "Not enough samples to fill the block.");
    EXPECT_EQ (buffer.numAvailable(), 4);

    Block wrongChannels (3, 1);
    expectRuntimeError ([&] { buffer.write (wrongChannels.container); }, "Block has incorrect number of channels.");
    expectRuntimeError ([&] { buffer.read (wrongChannels.container); }, "Block has incorrect number of channels.");
    Block emptyWrong (3, 0);
    expectRuntimeError ([&] { buffer.read (emptyWrong.container); }, "Block has incorrect number of channels.");
    Block empty (2, 0);
    buffer.read (empty.container);
    EXPECT_EQ (buffer.numAvailable(), 4);
}

TEST (MultiChannelRingBuffer, LatencyAddsLeadingZeros)
{
    MultiChannelRingBuffer buffer;
    buffer.create (4, 2, 0);
    Block two (2, 2, 5.0f);
    buffer.write (two.container);
    buffer.setLatency (3); // drops what was held
    EXPECT_EQ (buffer.numAvailable(), 3);
    Block out (2, 3, 9.0f);
    buffer.read (out.container);
    EXPECT_EQ (out.channel (0), (std::vector<float>{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ (out.channel (1), (std::vector<float>{0.0f, 0.0f, 0.0f}));
    expectRuntimeError ([&] { buffer.setLatency (4); },
                        "initialLatency must be equal or greater than 0 and less than bufferLength");
    expectRuntimeError ([&] { buffer.setLatency (-1); },
                        "initialLatency must be equal or greater than 0 and less than bufferLength");
}

TEST (MultiChannelRingBuffer, WrapsAroundInOrder)
{
    // Writes and reads of several lengths; the samples come out in order across the storage end.
    struct Row
    {
        int writeLength, readLength;
    };
    const Row rows[] = {{3, 2}, {3, 4}, {4, 4}, {1, 3}, {5, 5}, {2, 1}};
    MultiChannelRingBuffer buffer;
    buffer.create (7, 2, 0);
    float nextWritten = 0.0f, nextRead = 0.0f;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (std::to_string (row.writeLength) + "/" + std::to_string (row.readLength));
        Block in (2, row.writeLength, nextWritten);
        buffer.write (in.container);
        nextWritten += static_cast<float> (row.writeLength);
        while (buffer.hasAtLeast (row.readLength))
        {
            Block out (2, row.readLength, -1.0f);
            {
                testsupport::AllocationGuard guard;
                buffer.read (out.container);
                EXPECT_EQ (guard.count(), 0u);
            }
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < row.readLength; ++i)
                    ASSERT_EQ (out.channel (c)[static_cast<std::size_t> (i)],
                               nextRead + 100.0f * static_cast<float> (c) + static_cast<float> (i));
            nextRead += static_cast<float> (row.readLength);
        }
    }
}

TEST (MultiChannelRingBuffer, WritesAndReadsSectionsOfABlock)
{
    MultiChannelRingBuffer buffer;
    buffer.create (8, 1, 0);
    Block in (1, 6);
    buffer.write (in.container.getSection (2, 3)); // samples 2, 3, 4
    Block out (1, 5, -1.0f);
    auto middle = out.container.getSection (1, 3);
    buffer.read (middle);
    EXPECT_EQ (out.channel (0), (std::vector<float>{-1.0f, 2.0f, 3.0f, 4.0f, 3.0f}));
}

TEST (MixDownToMono, AveragesTheChannels)
{
    struct Row
    {
        int numChannels;
        std::vector<float> expected;
    };
    // Channel c holds 100 c + i.
    const Row rows[] = {
        {1, {0.0f, 1.0f, 2.0f}},
        {2, {50.0f, 51.0f, 52.0f}},
        {3, {100.0f, 101.0f, 102.0f}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.numChannels);
        Block in (row.numChannels, 3);
        std::vector<float> samples (3, -7.0f);
        Vector<float>::Section out (samples.data(), 3);
        tenvar::mixDownToMono (in.container, out);
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ (samples[i], row.expected[i]);
    }

    Block in (2, 3);
    std::vector<float> samples (4);
    Vector<float>::Section tooLong (samples.data(), 4);
    expectRuntimeError ([&] { tenvar::mixDownToMono (in.container, tooLong); },
                        "Number of samples in of input and output must match.");

    MultiChannel<Vector<float>> none;
    Vector<float>::Section empty (samples.data(), 0);
    samples[0] = 5.0f;
    tenvar::mixDownToMono (none, empty);
    EXPECT_EQ (samples[0], 5.0f);
}
} // namespace multichannelringbuffertest
