#include "metering/filters/KWeightingLanes.h"
#include "support/KernelLevels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

using tenvar::Metering::KFilter;
using tenvar::Metering::KWeightingLanes;

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace kweightinglanestest
{

namespace
{
constexpr unsigned int maxBlock = 1100;

std::uint32_t bitsOf (float value)
{
    std::uint32_t bits = 0;
    std::memcpy (&bits, &value, sizeof bits);
    return bits;
}

/** Channel c's signal: loud noise, silence (only the anti-denormal noise moves the filters), values
    in the denormal range, a full-scale square wave, quiet noise, alternating in that order. */
std::vector<float> channelSignal (int channel, std::size_t length)
{
    std::mt19937 random (static_cast<unsigned int> (1234 + channel));
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    std::vector<float> signal (length);
    for (std::size_t i = 0; i < length; ++i)
    {
        switch (channel % 5)
        {
        case 0:
            signal[i] = uniform (random);
            break;
        case 1:
            signal[i] = 0.0f;
            break;
        case 2:
            signal[i] = uniform (random) * 1e-39f;
            break;
        case 3:
            signal[i] = (i / 37) % 2 == 0 ? 1.0f : -1.0f;
            break;
        default:
            signal[i] = uniform (random) * 1e-6f;
            break;
        }
    }
    return signal;
}

struct StateSnapshot
{
    std::vector<float> values; // per channel: shelf s1, s2, high-pass s1, s2

    static StateSnapshot take (const std::vector<std::unique_ptr<KFilter>>& filters)
    {
        StateSnapshot snapshot;
        for (const auto& filter : filters)
            for (int stage = 0; stage < 2; ++stage)
                for (int k = 0; k < 2; ++k)
                    snapshot.values.push_back (filter->getStage (stage).getStateValues()[k]);
        return snapshot;
    }

    void restore (const std::vector<std::unique_ptr<KFilter>>& filters) const
    {
        std::size_t i = 0;
        for (const auto& filter : filters)
            for (int stage = 0; stage < 2; ++stage)
                for (int k = 0; k < 2; ++k)
                    filter->getStage (stage).getStateValues()[k] = values[i++];
    }
};
} // namespace

// Every block is run twice from the same filter state: side by side, then channel by channel
// through each filter's own process. Outputs and the filters' states must agree bit for bit, for
// every build of the kernels, 1 to 8 channels (partly filled lane groups), blocks of lengths that
// split the transposition chunks and wrap the anti-denormal noise table, and in place.
TEST (KWeightingLanesTest, SideBySideEqualsOneChannelAtATimeBitForBit)
{
    const std::vector<int> blockLengths{1, 7, 16, 33, 512, 600, 1100, 3, 513};
    std::size_t total = 0;
    for (const int n : blockLengths)
        total += static_cast<std::size_t> (n);

    struct Case
    {
        float sampleRate;
        bool inPlace;
    };
    const Case cases[] = {{48000.0f, false}, {44100.0f, true}, {96000.0f, false}};

    testsupport::forEachKernelLevel (
        [&]
        {
            for (const Case& testCase : cases)
            {
                for (int numChannels = 1; numChannels <= 8; ++numChannels)
                {
                    SCOPED_TRACE (testing::Message() << numChannels << " channels at " << testCase.sampleRate << " Hz"
                                                     << (testCase.inPlace ? ", in place" : ""));
                    tenvar::ParameterMap parameters;
                    tenvar::setParameterValue (parameters, KFilter::sampleRateKey(), testCase.sampleRate);
                    tenvar::setParameterValue (parameters, KFilter::maxInputBlockSizeKey(), maxBlock);
                    std::vector<std::unique_ptr<KFilter>> filters;
                    std::vector<KFilter*> pointers;
                    for (int c = 0; c < numChannels; ++c)
                    {
                        filters.push_back (std::make_unique<KFilter> (std::string()));
                        filters.back()->prepare (parameters, true);
                        pointers.push_back (filters.back().get());
                    }
                    KWeightingLanes lanes;
                    lanes.setUp (pointers);

                    std::vector<std::vector<float>> signals;
                    for (int c = 0; c < numChannels; ++c)
                        signals.push_back (channelSignal (c, total));

                    const tenvar::MultiChannelLayout layout (numChannels);
                    std::size_t start = 0;
                    for (const int n : blockLengths)
                    {
                        SCOPED_TRACE (testing::Message() << "block of " << n << " at " << start);
                        std::vector<std::vector<float>> in (static_cast<std::size_t> (numChannels)),
                            sideBySide (static_cast<std::size_t> (numChannels));
                        std::vector<float*> inPointers, outPointers;
                        for (std::size_t c = 0; c < in.size(); ++c)
                        {
                            in[c].assign (signals[c].begin() + static_cast<std::ptrdiff_t> (start),
                                          signals[c].begin() + static_cast<std::ptrdiff_t> (start) + n);
                            sideBySide[c] = testCase.inPlace ? in[c] : std::vector<float> (in[c].size(), -7.0f);
                            inPointers.push_back (testCase.inPlace ? sideBySide[c].data() : in[c].data());
                            outPointers.push_back (sideBySide[c].data());
                        }
                        tenvar::MultiChannel<Vector<float>> input, output;
                        input.referToChannelData (layout, n, inPointers.data(), false);
                        output.referToChannelData (layout, n, outPointers.data(), false);

                        const StateSnapshot before = StateSnapshot::take (filters);
                        lanes.process (input, output);
                        const StateSnapshot afterSideBySide = StateSnapshot::take (filters);

                        before.restore (filters);
                        for (std::size_t c = 0; c < in.size(); ++c)
                        {
                            std::vector<float> single (in[c].size());
                            Vector<float>::Section x (in[c].data(), n);
                            Vector<float>::Section y (single.data(), n);
                            filters[c]->process (x, y);
                            for (int i = 0; i < n; ++i)
                                ASSERT_EQ (bitsOf (sideBySide[c][static_cast<std::size_t> (i)]),
                                           bitsOf (single[static_cast<std::size_t> (i)]))
                                    << "channel " << c << ", sample " << i;
                        }
                        const StateSnapshot afterSingle = StateSnapshot::take (filters);
                        ASSERT_EQ (afterSideBySide.values.size(), afterSingle.values.size());
                        for (std::size_t k = 0; k < afterSingle.values.size(); ++k)
                            ASSERT_EQ (bitsOf (afterSideBySide.values[k]), bitsOf (afterSingle.values[k]))
                                << "state value " << k;
                        // The states stay normal numbers (or zero) however quiet the input.
                        for (const float value : afterSingle.values)
                            EXPECT_NE (std::fpclassify (value), FP_SUBNORMAL);
                        start += static_cast<std::size_t> (n);
                    }
                }
            }
        });
}

} // namespace kweightinglanestest
