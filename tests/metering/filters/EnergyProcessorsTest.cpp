#include "metering/filters/InstantaneousEnergyProcessor.h"
#include "metering/filters/SingleChannelEnergyProcessor.h"
#include "support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace energyprocessorstest
{

using tenvar::MultiChannel;
using tenvar::SurroundChannelLayout;
using tenvar::Metering::InstantaneousEnergyProcessor;
using tenvar::Metering::SingleChannelEnergyProcessor;

namespace
{
using Position = SurroundChannelLayout::SpeakerPosition;

tenvar::ParameterMap layoutParameters (const SurroundChannelLayout& layout)
{
    tenvar::ParameterMap parameters;
    tenvar::setParameterValue (parameters, InstantaneousEnergyProcessor::channelLayoutKey(),
                               InstantaneousEnergyProcessor::SurroundLayoutReference (layout));
    return parameters;
}

/** A block in the layout, every sample of channel c equal to values[c]. */
struct Block
{
    Block (const SurroundChannelLayout& layout, int length, const std::vector<float>& values)
        : samples (values.size(), std::vector<float> (static_cast<std::size_t> (length)))
    {
        std::vector<float*> pointers;
        for (std::size_t c = 0; c < values.size(); ++c)
        {
            std::fill (samples[c].begin(), samples[c].end(), values[c]);
            pointers.push_back (samples[c].data());
        }
        container.referToChannelData (layout, length, pointers.data(), false);
    }

    std::vector<std::vector<float>> samples;
    MultiChannel<Vector<float>> container;
};

SurroundChannelLayout oneSpeaker (const tenvar::optional<Position>& position)
{
    return SurroundChannelLayout ("one", {tenvar::MultiChannelLayout::Channel ("Speaker", "S")}, {position});
}
} // namespace

TEST (EnergyProcessors, SingleChannelEnergyIsTheSumOfSquares)
{
    SingleChannelEnergyProcessor processor ("single");
    processor.prepare (tenvar::ParameterMap(), true);
    struct Row
    {
        std::vector<float> samples;
        float energy;
    };
    const Row rows[] = {{{3.0f, 4.0f}, 25.0f}, {{0.5f}, 0.25f}, {{-1.0f, 1.0f, -1.0f, 1.0f}, 4.0f}};
    for (const auto& row : rows)
    {
        std::vector<float> samples = row.samples;
        Vector<float>::Section block (samples.data(), static_cast<int> (samples.size()));
        float energy = -1.0f;
        processor.process (block, energy);
        EXPECT_FLOAT_EQ (energy, row.energy);
    }
    Vector<float>::Section empty (nullptr, 0);
    float energy = 0.0f;
    EXPECT_THROW (processor.process (empty, energy), tenvar::AlgorithmExceptions::CannotProcess);
    EXPECT_FALSE (processor.canProcess (empty, energy).isOk());
}

TEST (EnergyProcessors, FivePointOneWeightsFollowBs1770)
{
    InstantaneousEnergyProcessor processor ("5.1");
    processor.prepare (layoutParameters (SurroundChannelLayout::surround51), true);
    // BS.1770-4 Table 3: L, R, C 1.0; LFE left out; Ls, Rs 1.41 (+1.5 dB).
    const float expected[] = {1.0f, 1.0f, 1.0f, 0.0f, 1.4125376f, 1.4125376f};
    for (int c = 0; c < 6; ++c)
    {
        SCOPED_TRACE (c);
        EXPECT_EQ (processor.getWeight (c), expected[c]);
    }

    const int n = 480;
    Block block (SurroundChannelLayout::surround51, n, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f});
    float energy = 0.0f;
    {
        testsupport::AllocationGuard guard;
        processor.process (block.container, energy);
        EXPECT_EQ (guard.count(), 0u);
    }
    EXPECT_FLOAT_EQ (energy, 3.0f * n + 2.0f * 1.4125376f * n);

    // The LFE channel contributes nothing, whatever it holds.
    Block loudLfe (SurroundChannelLayout::surround51, n, {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f});
    processor.process (loudLfe.container, energy);
    EXPECT_EQ (energy, 0.0f);
}

TEST (EnergyProcessors, StereoSumsBothChannels)
{
    InstantaneousEnergyProcessor processor ("stereo");
    processor.prepare (layoutParameters (SurroundChannelLayout::stereo), true);
    Block block (SurroundChannelLayout::stereo, 100, {0.5f, 0.25f});
    float energy = 0.0f;
    processor.process (block.container, energy);
    EXPECT_FLOAT_EQ (energy, 100.0f * (0.25f + 0.0625f));
}

TEST (EnergyProcessors, SurroundWeightByAzimuthAndElevation)
{
    struct Row
    {
        tenvar::optional<Position> position;
        float weight;
    };
    const Row rows[] = {
        {Position (60.0f, 0.0f), 1.4125376f},  {Position (120.0f, 0.0f), 1.4125376f},
        {Position (-60.0f, 0.0f), 1.4125376f}, {Position (-120.0f, 0.0f), 1.4125376f},
        {Position (59.9f, 0.0f), 1.0f},        {Position (120.1f, 0.0f), 1.0f},
        {Position (-90.0f, 0.0f), 1.4125376f}, {Position (180.0f, 0.0f), 1.0f},
        {Position (90.0f, 29.9f), 1.4125376f}, {Position (90.0f, 30.0f), 1.0f},
        {Position (90.0f, -30.0f), 1.0f},      {Position (0.0f, 0.0f), 1.0f},
        {Position (-30.0f, 0.0f), 1.0f},       {tenvar::optional<Position>(), 0.0f},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.position.has_value() ? std::to_string (row.position.value().azimuthInDegrees) + " / " +
                                                     std::to_string (row.position.value().elevationInDegrees)
                                               : std::string ("no position"));
        const auto layout = oneSpeaker (row.position);
        EXPECT_EQ (InstantaneousEnergyProcessor::channelWeight (layout, 0), row.weight);

        InstantaneousEnergyProcessor processor ("one");
        processor.prepare (layoutParameters (layout), true);
        Block block (layout, 10, {1.0f});
        float energy = -1.0f;
        processor.process (block.container, energy);
        EXPECT_FLOAT_EQ (energy, 10.0f * row.weight);
    }
}

TEST (EnergyProcessors, InputMustCarryThePreparedLayout)
{
    InstantaneousEnergyProcessor processor ("layout");
    EXPECT_THROW (processor.prepare (tenvar::ParameterMap(), true), tenvar::AlgorithmExceptions::CannotPrepare);
    EXPECT_THROW (processor.prepare (layoutParameters (SurroundChannelLayout::empty), true),
                  tenvar::AlgorithmExceptions::CannotPrepare);

    processor.prepare (layoutParameters (SurroundChannelLayout::stereo), true);
    float energy = 0.0f;
    // The same channels in another layout object, and an empty block, are refused.
    const SurroundChannelLayout copy (SurroundChannelLayout::stereo);
    Block otherLayout (copy, 10, {1.0f, 1.0f});
    EXPECT_THROW (processor.process (otherLayout.container, energy), tenvar::AlgorithmExceptions::CannotProcess);
    Block empty (SurroundChannelLayout::stereo, 0, {1.0f, 1.0f});
    EXPECT_THROW (processor.process (empty.container, energy), tenvar::AlgorithmExceptions::CannotProcess);

    // A new prepare replaces the per-channel processors and the weights.
    processor.unprepare();
    processor.prepare (layoutParameters (SurroundChannelLayout::surround51), true);
    EXPECT_EQ (processor.getWeight (4), 1.4125376f);
    Block five (SurroundChannelLayout::surround51, 4, {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f});
    processor.process (five.container, energy);
    EXPECT_FLOAT_EQ (energy, 4.0f + 4.0f * 1.4125376f);
}
} // namespace energyprocessorstest
