#pragma once

#include "framework/algorithm/Algorithm.h"
#include "framework/containers/Vector.h"

#include <string>

namespace tenvar
{
namespace Metering
{

/** The energy of one channel's block: the sum of its squared samples (not the mean; BS.1770's
    loudness divides by the block length later). Blocks of at least one sample.

    No parameters or state. process never allocates and may run on the audio thread. */
class SingleChannelEnergyProcessor : public Algorithm<Vector<float>, float>
{
public:
    explicit SingleChannelEnergyProcessor (const std::string& algorithmInstanceName);
    ~SingleChannelEnergyProcessor() override;

    /** At least 1 element, no upper bound. */
    Specification<Vector<float>> getMaxInputSpecification() override;
    Specification<Vector<float>> getInputSpecification() override;
    Specification<float> getMaxOutputSpecification() override;

protected:
    /** Nothing to rebuild; never allocates. */
    void resetImpl() override;
    void processImpl (const Vector<float>& input, float& output) override;
};

} // namespace Metering
} // namespace tenvar
