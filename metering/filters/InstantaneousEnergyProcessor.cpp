#include "metering/filters/InstantaneousEnergyProcessor.h"

#include "framework/vector/VectorOperations.h"
#include "metering/filters/EnergyLanes.h"

#include <cmath>
#include <vector>

namespace tenvar
{
namespace Metering
{
namespace
{
const int instantaneousEnergyVectorLibraryInitialised = (initVectorLibrary (-1), 0);

// BS.1770-4 Table 3: channels between 60 and 120 degrees azimuth, below 30 degrees elevation.
constexpr float surroundAzimuthLow = 60.0f;
constexpr float surroundAzimuthHigh = 120.0f;
constexpr float surroundElevationLimit = 30.0f;
} // namespace

const Parameter<InstantaneousEnergyProcessor::SurroundLayoutReference>& InstantaneousEnergyProcessor::channelLayoutKey()
{
    static const Parameter<SurroundLayoutReference> key (
        "channelLayout", new NumChannelsIsGreaterOrEqualThan<const SurroundChannelLayout> (1));
    return key;
}

namespace
{
const bool instantaneousEnergyKeysBuilt = (InstantaneousEnergyProcessor::ChannelWrapper::channelLayoutKey(),
                                           InstantaneousEnergyProcessor::channelLayoutKey(), true);
} // namespace

float InstantaneousEnergyProcessor::channelWeight (const SurroundChannelLayout& channelLayout, int channelIndex)
{
    const auto& position = channelLayout.getSpeakerPosition (channelIndex);
    if (! position.has_value())
        return 0.0f;
    const float azimuth = std::fabs (position.value().azimuthInDegrees);
    const float elevation = std::fabs (position.value().elevationInDegrees);
    if (azimuth >= surroundAzimuthLow && azimuth <= surroundAzimuthHigh && elevation < surroundElevationLimit)
        return surroundChannelWeight;
    return 1.0f;
}

InstantaneousEnergyProcessor::InstantaneousEnergyProcessor (const std::string& algorithmInstanceName)
    : Algorithm<MultiChannel<Vector<float>>, float> ("InstantaneousEnergyProcessor", algorithmInstanceName),
      channelProcessors (std::string())
{
    addChild (&channelProcessors, noChildOptions(), -1);
    declareParameter (channelLayoutKey());
}

InstantaneousEnergyProcessor::~InstantaneousEnergyProcessor()
{
    removeChild (&channelProcessors);
}

ValidationResult InstantaneousEnergyProcessor::canPrepareChild (const ParameterMap& parameterMap, AlgorithmBase* child)
{
    if (child == &channelProcessors)
    {
        SingleChannelEnergyProcessor probe{std::string()};
        return probe.canPrepare (parameterMap);
    }
    return Algorithm<MultiChannel<Vector<float>>, float>::canPrepareChild (parameterMap, child);
}

void InstantaneousEnergyProcessor::prepareChild (const ParameterMap& parameterMap, AlgorithmBase* child)
{
    if (child != &channelProcessors)
    {
        Algorithm<MultiChannel<Vector<float>>, float>::prepareChild (parameterMap, child);
        return;
    }

    const SurroundChannelLayout& channelLayout = getParameterValue (parameterMap, channelLayoutKey(), this).get();
    std::vector<ChannelWrapper::PerChannelAlgorithm*> processors;
    processors.reserve (static_cast<std::size_t> (channelLayout.getNumChannels()));
    try
    {
        for (int c = 0; c < channelLayout.getNumChannels(); ++c)
            processors.push_back (new SingleChannelEnergyProcessor (std::string()));
        channelProcessors.setAlgorithms (processors, true);
    }
    catch (...)
    {
        // setAlgorithms took nothing over: free what was made here.
        if (channelProcessors.getAlgorithms() != processors)
            for (auto* processor : processors)
                delete processor;
        throw;
    }

    ParameterMap wrapperParameters;
    setParameterValue (wrapperParameters, ChannelWrapper::channelLayoutKey(),
                       ChannelWrapper::LayoutReference (static_cast<const MultiChannelLayout&> (channelLayout)));
    channelProcessors.prepare (wrapperParameters, true);
}

void InstantaneousEnergyProcessor::prepareImpl (const ParameterMap& parameterMap)
{
    const SurroundChannelLayout& channelLayout = getParameterValue (parameterMap, channelLayoutKey(), this).get();
    layout = &channelLayout;
    wideEnergyLanes = chooseEnergyLanesWide();
    energies.allocate (channelLayout);
    weights.allocate (channelLayout);
    for (int c = 0; c < channelLayout.getNumChannels(); ++c)
        weights[c] = channelWeight (channelLayout, c);
}

void InstantaneousEnergyProcessor::resetImpl() {}

void InstantaneousEnergyProcessor::releaseImpl()
{
    energies.allocate (MultiChannelLayout::none);
    weights.allocate (MultiChannelLayout::none);
}

Specification<MultiChannel<Vector<float>>>
InstantaneousEnergyProcessor::withLayout (const Specification<Vector<float>>& elements) const
{
    Specification<MultiChannel<Vector<float>>> specification;
    specification.elements = elements;
    const MultiChannelLayout& stored =
        layout != nullptr ? static_cast<const MultiChannelLayout&> (*layout) : MultiChannelLayout::none;
    if (stored.isGeneric())
        specification.numChannels.setFixedNumElements (stored.getNumChannels());
    else
        specification.channelLayout = ReferenceWrapper<const MultiChannelLayout> (stored);
    return specification;
}

Specification<MultiChannel<Vector<float>>> InstantaneousEnergyProcessor::getMaxInputSpecification()
{
    return withLayout (channelProcessors.getMaxInputSpecification().elements);
}

Specification<MultiChannel<Vector<float>>> InstantaneousEnergyProcessor::getInputSpecification()
{
    return withLayout (channelProcessors.getInputSpecification().elements);
}

Specification<float> InstantaneousEnergyProcessor::getMaxOutputSpecification()
{
    return getOutputSpecification();
}

void InstantaneousEnergyProcessor::processImpl (const MultiChannel<Vector<float>>& input, float& output)
{
    const int numInputChannels = input.getNumChannels();
    if (numInputChannels != energies.getNumChannels() || input.getNumElements() < 1)
    {
        // Let the channel processors report the mismatch as they always have.
        channelProcessors.process (input, energies);
    }
    else
    {
        // The channels' sums of squares side by side, eight channels per call at most.
        constexpr int group = 8;
        for (int first = 0; first < numInputChannels; first += group)
        {
            const int count = numInputChannels - first < group ? numInputChannels - first : group;
            const float* channels[group] = {};
            float sums[group] = {};
            for (int c = 0; c < count; ++c)
                channels[c] = input.getChannelData (first + c);
            sumSquaresSideBySide (channels, count, input.getNumElements(), sums, wideEnergyLanes);
            for (int c = 0; c < count; ++c)
                energies[first + c] = sums[c];
        }
    }
    float total = 0.0f;
    const int numChannels = energies.getNumChannels();
    for (int c = 0; c < numChannels; ++c)
    {
        if (layout != nullptr && c < layout->getNumChannels() && layout->getSpeakerPosition (c).has_value())
            total += weights[c] * energies[c];
    }
    output = total;
}

} // namespace Metering
} // namespace tenvar
