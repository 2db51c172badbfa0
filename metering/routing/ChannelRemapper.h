#pragma once

#include "framework/algorithm/Algorithm.h"
#include "framework/algorithm/Parameter.h"
#include "framework/algorithm/ReferenceWrapper.h"
#include "framework/containers/MultiChannel.h"
#include "framework/containers/MultiChannelLayout.h"
#include "framework/containers/Vector.h"

#include <string>
#include <vector>

namespace tenvar
{
namespace Metering
{

/** Builds a signal in one channel layout from a signal in another: output channel c is a copy of
    input channel routing[c], or silence where the entry is -1. Channels are never mixed; one input
    channel may feed several outputs or none.

    Prepare (message thread, allocates) with "inputChannelLayout" and "outputChannelLayout"
    (references to layouts that must outlive the prepared remapper) and "channelRouting" (one entry
    per output channel, each in -1 .. input channels - 1). Process on the processing thread: input
    and output must hold the same number of samples per channel; nothing is allocated. One thread at
    a time. */
class ChannelRemapper : public Algorithm<MultiChannel<Vector<float>>, MultiChannel<Vector<float>>>
{
public:
    using LayoutReference = ReferenceWrapper<const MultiChannelLayout>;

    static const Parameter<LayoutReference>& inputChannelLayoutKey();
    static const Parameter<LayoutReference>& outputChannelLayoutKey();
    static const Parameter<std::vector<int>>& channelRoutingKey();

    /** Routing entry of an output channel that stays silent. */
    static constexpr int silentChannel = -1;

    explicit ChannelRemapper (const std::string& nameOfInstance);
    ~ChannelRemapper() override;

    /** Any number of samples. A generic input layout asks for exactly its channel count, any other
        layout for that very layout object. Unbounded before preparation. */
    Specification<MultiChannel<Vector<float>>> getMaxInputSpecification() override;
    Specification<MultiChannel<Vector<float>>> getInputSpecification() override;
    /** The same for the output layout. */
    Specification<MultiChannel<Vector<float>>> getMaxOutputSpecification() override;
    Specification<MultiChannel<Vector<float>>> getOutputSpecification() override;

    /** The base checks, then "Input and output must contain the same number of elements." when the
        sample counts differ. Never throws. */
    ValidationResult canProcess (const MultiChannel<Vector<float>>& input,
                                 const MultiChannel<Vector<float>>& output) override;

    /** The routing of the last preparation (empty before). */
    const std::vector<int>& getRouting() const noexcept { return routing; }

protected:
    /** The declared keys, then the routing against the layouts: "Channel routing must contain one
        entry per output channel." or "Output channel routings contain invalid input channel
        indices.". A missing or wrongly typed key throws MissingRequiredParameter (canPrepare turns
        it into its message). */
    ValidationResult checkParameters (const ParameterMap& parameterMap) override;
    void prepareImpl (const ParameterMap& parameterMap) override;
    /** The remapper has no signal state: a reset leaves the prepared layouts and routing as they
        are (what preparing again from the stored parameters would give), without allocating. */
    void resetImpl() override {}
    /** Processing thread: copies or silences each output channel. */
    void processImpl (const MultiChannel<Vector<float>>& input, MultiChannel<Vector<float>>& output) override;

private:
    static Specification<MultiChannel<Vector<float>>> specificationFor (const MultiChannelLayout* layout);

    const MultiChannelLayout* inputLayout = nullptr;  ///< not owned; null until prepared
    const MultiChannelLayout* outputLayout = nullptr; ///< not owned; null until prepared
    std::vector<int> routing;
};

} // namespace Metering
} // namespace tenvar
