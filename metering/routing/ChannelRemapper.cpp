#include "metering/routing/ChannelRemapper.h"

#include "framework/vector/VectorOperations.h"

#include <algorithm>
#include <cstring>

namespace tenvar
{
namespace Metering
{

const Parameter<ChannelRemapper::LayoutReference>& ChannelRemapper::inputChannelLayoutKey()
{
    static const Parameter<LayoutReference> key ("inputChannelLayout");
    return key;
}

const Parameter<ChannelRemapper::LayoutReference>& ChannelRemapper::outputChannelLayoutKey()
{
    static const Parameter<LayoutReference> key ("outputChannelLayout");
    return key;
}

const Parameter<std::vector<int>>& ChannelRemapper::channelRoutingKey()
{
    static const Parameter<std::vector<int>> key ("channelRouting");
    return key;
}

namespace
{
// Sets the vector library up and builds the keys when the program starts.
const bool channelRemapperKeysBuilt = []
{
    initVectorLibrary (-1);
    ChannelRemapper::inputChannelLayoutKey();
    ChannelRemapper::outputChannelLayoutKey();
    ChannelRemapper::channelRoutingKey();
    return true;
}();
} // namespace

ChannelRemapper::ChannelRemapper (const std::string& nameOfInstance)
    : Algorithm<MultiChannel<Vector<float>>, MultiChannel<Vector<float>>> ("ChannelRemapper", nameOfInstance)
{
    declareParameter (inputChannelLayoutKey());
    declareParameter (outputChannelLayoutKey());
    declareParameter (channelRoutingKey());
}

ChannelRemapper::~ChannelRemapper() = default;

Specification<MultiChannel<Vector<float>>> ChannelRemapper::specificationFor (const MultiChannelLayout* layout)
{
    Specification<MultiChannel<Vector<float>>> specification;
    if (layout == nullptr)
        return specification;
    if (layout->isGeneric())
        specification.numChannels.setFixedNumElements (layout->getNumChannels());
    else
        specification.channelLayout = LayoutReference (*layout);
    return specification;
}

Specification<MultiChannel<Vector<float>>> ChannelRemapper::getMaxInputSpecification()
{
    return specificationFor (inputLayout);
}

Specification<MultiChannel<Vector<float>>> ChannelRemapper::getInputSpecification()
{
    return specificationFor (inputLayout);
}

Specification<MultiChannel<Vector<float>>> ChannelRemapper::getMaxOutputSpecification()
{
    return specificationFor (outputLayout);
}

Specification<MultiChannel<Vector<float>>> ChannelRemapper::getOutputSpecification()
{
    return specificationFor (outputLayout);
}

ValidationResult ChannelRemapper::canProcess (const MultiChannel<Vector<float>>& input,
                                              const MultiChannel<Vector<float>>& output)
{
    ValidationResult result = Algorithm::canProcess (input, output);
    if (input.getNumElements() != output.getNumElements())
        result.fail ("Input and output must contain the same number of elements.");
    return result;
}

ValidationResult ChannelRemapper::checkParameters (const ParameterMap& parameterMap)
{
    ValidationResult result = Algorithm::checkParameters (parameterMap);
    const MultiChannelLayout& input = getParameterValue (parameterMap, inputChannelLayoutKey(), this).get();
    const MultiChannelLayout& output = getParameterValue (parameterMap, outputChannelLayoutKey(), this).get();
    const std::vector<int> givenRouting = getParameterValue (parameterMap, channelRoutingKey(), this);

    if (static_cast<int> (givenRouting.size()) != output.getNumChannels())
    {
        result.fail ("Channel routing must contain one entry per output channel.");
        return result;
    }
    for (const int entry : givenRouting)
        if (entry >= input.getNumChannels() || entry < silentChannel)
        {
            result.fail ("Output channel routings contain invalid input channel indices.");
            break;
        }
    return result;
}

void ChannelRemapper::prepareImpl (const ParameterMap& parameterMap)
{
    inputLayout = &getParameterValue (parameterMap, inputChannelLayoutKey(), this).get();
    outputLayout = &getParameterValue (parameterMap, outputChannelLayoutKey(), this).get();
    routing = getParameterValue (parameterMap, channelRoutingKey(), this);
}

void ChannelRemapper::processImpl (const MultiChannel<Vector<float>>& input, MultiChannel<Vector<float>>& output)
{
    const int numSamples = output.getNumElements();
    if (numSamples < 1)
        return;
    const int numOutputs = std::min (output.getNumChannels(), static_cast<int> (routing.size()));
    for (int c = 0; c < numOutputs; ++c)
    {
        float* destination = output.getChannelData (c);
        if (destination == nullptr)
            continue;
        const int source = routing[static_cast<std::size_t> (c)];
        const float* samples = source >= 0 ? input.getChannelData (source) : nullptr;
        if (samples != nullptr)
        {
            if (samples != destination)
                std::memmove (destination, samples, sizeof (float) * static_cast<std::size_t> (numSamples));
        }
        else
        {
            // Silence: cleared, then 0 added, as a container's fill does.
            vectorZero (destination, numSamples);
            vectorAddScalar (destination, numSamples, 0.0f);
        }
    }
}

} // namespace Metering
} // namespace tenvar
