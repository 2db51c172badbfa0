#include "metering/filters/SingleChannelEnergyProcessor.h"

#include "framework/vector/VectorOperations.h"

namespace tenvar
{
namespace Metering
{
namespace
{
const int energyProcessorVectorLibraryInitialised = (initVectorLibrary (-1), 0);
} // namespace

SingleChannelEnergyProcessor::SingleChannelEnergyProcessor (const std::string& algorithmInstanceName)
    : Algorithm<Vector<float>, float> ("SingleChannelEnergyProcessor", algorithmInstanceName)
{
}

SingleChannelEnergyProcessor::~SingleChannelEnergyProcessor() = default;

Specification<Vector<float>> SingleChannelEnergyProcessor::getMaxInputSpecification()
{
    return Specification<Vector<float>> (optional<int> (1), optional<int>());
}

Specification<Vector<float>> SingleChannelEnergyProcessor::getInputSpecification()
{
    return Specification<Vector<float>> (optional<int> (1), optional<int>());
}

Specification<float> SingleChannelEnergyProcessor::getMaxOutputSpecification()
{
    return getOutputSpecification();
}

void SingleChannelEnergyProcessor::resetImpl() {}

void SingleChannelEnergyProcessor::processImpl (const Vector<float>& input, float& output)
{
    vectorDotProduct (input.data, input.data, &output, input.size);
}

} // namespace Metering
} // namespace tenvar
