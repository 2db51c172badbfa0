#pragma once

#include "framework/algorithm/Algorithm.h"
#include "framework/containers/MultiChannel.h"
#include "framework/containers/MultiChannelLayout.h"
#include "framework/containers/MultiMonoAlgorithmWrapper.h"
#include "framework/containers/Vector.h"
#include "metering/filters/SingleChannelEnergyProcessor.h"

#include <string>

namespace tenvar
{
namespace Metering
{

/** The channel-weighted block energy of ITU-R BS.1770 over a loudspeaker layout: the sum over
    channels of G_c times the channel's sum of squares, one float per block.

    G_c is 1.0 for a channel with a loudspeaker position, 1.4125376 (+1.5 dB) for a surround
    channel (60 <= |azimuth| <= 120 degrees and |elevation| < 30 degrees, BS.1770-4 Table 3), and
    the channel is left out when it has no position (the LFE channel).

    Prepare parameter: "channelLayout" (ReferenceWrapper<const SurroundChannelLayout>, at least one
    channel; the layout must outlive the preparation). Input: a block in that layout (or, for a
    generic layout, with its channel count) of at least one sample per channel.

    Threads: prepare allocates (owner's thread); process and reset never allocate. */
class InstantaneousEnergyProcessor : public Algorithm<MultiChannel<Vector<float>>, float>
{
public:
    using SurroundLayoutReference = ReferenceWrapper<const SurroundChannelLayout>;
    using ChannelWrapper = MultiMonoAlgorithmWrapper<Vector<float>, float>;

    /** 10^(1.5/10), the float nearest to +1.5 dB of power. */
    static constexpr float surroundChannelWeight = 1.4125376f;

    explicit InstantaneousEnergyProcessor (const std::string& algorithmInstanceName);
    ~InstantaneousEnergyProcessor() override;

    static const Parameter<SurroundLayoutReference>& channelLayoutKey();

    /** The BS.1770 weight of a channel of the layout (0 without a loudspeaker position). */
    static float channelWeight (const SurroundChannelLayout& layout, int channelIndex);

    /** The weight of channel c as computed at the last prepare. */
    float getWeight (int channelIndex) const { return weights[channelIndex]; }

    Specification<MultiChannel<Vector<float>>> getMaxInputSpecification() override;
    Specification<MultiChannel<Vector<float>>> getInputSpecification() override;
    Specification<float> getMaxOutputSpecification() override;

protected:
    ValidationResult canPrepareChild (const ParameterMap& parameterMap, AlgorithmBase* child) override;
    void prepareChild (const ParameterMap& parameterMap, AlgorithmBase* child) override;
    void prepareImpl (const ParameterMap& parameterMap) override;
    /** Nothing to clear; never allocates. */
    void resetImpl() override;
    void releaseImpl() override;
    /** Audio thread: never allocates. */
    void processImpl (const MultiChannel<Vector<float>>& input, float& output) override;

private:
    Specification<MultiChannel<Vector<float>>> withLayout (const Specification<Vector<float>>& elements) const;

    ChannelWrapper channelProcessors;
    const SurroundChannelLayout* layout = nullptr;
    MultiChannel<float> energies;
    MultiChannel<float> weights;
    bool wideEnergyLanes = false; // the build of the side-by-side sums, chosen at prepare
};

} // namespace Metering
} // namespace tenvar
