#pragma once

#include "framework/algorithm/Algorithm.h"
#include "framework/algorithm/Range.h"
#include "framework/containers/MultiChannel.h"
#include "framework/containers/MultiMonoAlgorithmWrapper.h"
#include "framework/containers/Vector.h"
#include "metering/filters/InstantaneousEnergyProcessor.h"
#include "metering/filters/KFilter.h"
#include "metering/filters/KWeightingLanes.h"
#include "metering/loudness/HistoryNodeReserve.h"
#include "metering/loudness/LoudnessHistogram.h"
#include "metering/loudness/TimeIndexedHistory.h"

#include <cstdint>
#include <string>

namespace tenvar
{
namespace Metering
{

/** ITU-R BS.1770 block loudness on a grid of hop indices, with the whole measurement history.

    Every process call delivers exactly one hop (hopSize samples per channel) with an implicit hop
    index that counts up by one per hop and can be moved with "timeIndexOfNextInput". The hop is
    K-weighted and its channel-weighted energy stored at its index; every complete block of
    numHopsPerBlock consecutive hops that contains the new hop is measured, stored at the index of
    its first hop and counted in a LoudnessHistogram. When the index is moved back, re-processed hops
    replace their energies and the affected blocks are measured again, their old loudness leaving
    the histogram first: results describe the programme in its current state, each stretch once.

    Settings for BS.1770 integrated loudness: hop = rate / 10, 4 hops per block, gates -70 LUFS and
    -10 LU. For the EBU Tech 3342 loudness range: 30 hops per block, gates -70 LUFS and -20 LU.

    Results are auxiliary outputs: "integratedLoudnessInLUFS", "gatingThesholdInLUFS" (the gate the
    integrated loudness applies: the relative threshold, never below the absolute one),
    "loudnessRangeInLUFS" (10 % and 95 % points), "latestInstantaneousLoudnessInLUFS",
    "maxInstantaneousLoudnessInLUFS", the block index ranges written since the reader cleared them,
    and "loudnessHistogram".

    Threads: one owner thread. process takes one history slot per new hop and block index (it
    allocates only when the histories' reserve is empty); prepare and unprepare allocate. */
class TimeAlignedLoudnessMeter : public Algorithm<MultiChannel<Vector<float>>, NoInputOrOutput_t>
{
public:
    using SurroundLayoutReference = ReferenceWrapper<const SurroundChannelLayout>;
    using HistogramReference = ReferenceWrapper<const LoudnessHistogram>;
    using IndexRange = optional<Range<int>>;
    using KFilterWrapper = MultiMonoAlgorithmWrapper<Vector<float>, Vector<float>>;

    explicit TimeAlignedLoudnessMeter (const std::string& algorithmInstanceName);
    ~TimeAlignedLoudnessMeter() override;

    // Parameters.
    static const Parameter<float>& sampleRateKey();
    static const Parameter<SurroundLayoutReference>& channelLayoutKey();
    static const Parameter<unsigned int>& hopSizeKey();
    static const Parameter<unsigned int>& numHopsPerBlockKey();
    static const Parameter<float>& absoluteGatingThresholdKey();
    static const Parameter<float>& relativeGatingThresholdKey();
    static const OptionalParameter<unsigned int>& resultResolutionKey();
    static const OptionalParameter<bool>& disableKFilterKey();
    // Run-time parameters.
    static const Parameter<int>& timeIndexOfNextInputKey();
    static const Parameter<bool>& resetModifiedRangeKey();
    static const Parameter<bool>& resetContinuousRangeKey();
    // Auxiliary outputs.
    static const Parameter<float>& integratedLoudnessKey();
    static const Parameter<float>& gatingThresholdKey();
    static const Parameter<Range<float>>& loudnessRangeKey();
    static const Parameter<float>& latestLoudnessKey();
    static const Parameter<float>& maxLoudnessKey();
    static const Parameter<IndexRange>& modifiedRangeKey();
    static const Parameter<IndexRange>& continuousRangeKey();
    static const Parameter<HistogramReference>& histogramKey();

    /** Exactly hopSize samples per channel, in the prepared layout (a generic layout fixes only
        the channel count). */
    Specification<MultiChannel<Vector<float>>> getInputSpecification() override;

    /** "timeIndexOfNextInput" without a value object (the owner's processing thread; never
        allocates): an index other than the next one restarts the K-filters. */
    void setTimeIndexOfNextInput (int index);

    /** Not while processing. The hop and block histories take their entries from reserve (not
        owned; it must outlive the meter) from now on; both are emptied. */
    void useHistoryReserve (HistoryNodeReserve& reserve);

protected:
    /** The two declared optional parameters, numHopsPerBlock, and "absoluteGatingThresholdInLUFS +
        relativeGatingThresholdInLU must not exceed 0 LUFS". */
    ValidationResult checkParameters (const ParameterMap& parameterMap) override;
    ValidationResult canPrepareChild (const ParameterMap& parameterMap, AlgorithmBase* child) override;
    void prepareChild (const ParameterMap& parameterMap, AlgorithmBase* child) override;
    void prepareImpl (const ParameterMap& parameterMap) override;
    SetParameterResult setParameterImpl (const std::string& parameterName, const any& value) override;
    AuxOutputQuery canComputeAuxOutputImpl (const std::string& outputName, const std::type_info* type) override;
    any computeAuxOutputImpl (const std::string& outputName) override;
    /** Histories and histogram emptied, results cleared; the tracked index ranges stay. */
    void resetImpl() override;
    void releaseImpl() override;
    void processImpl (const MultiChannel<Vector<float>>& hop, NoInputOrOutput_t& output) override;

private:
    float blockLoudness (double energySum) const;
    void storeBlock (float loudness);
    void clearResults();

    KFilterWrapper kFilters;
    KWeightingLanes kWeighting; // runs kFilters' channels side by side
    MultiChannel<Vector<float>> kFilteredHop;
    InstantaneousEnergyProcessor energyProcessor;
    TimeIndexedHistory<float> hopEnergies;
    TimeIndexedHistory<float> blockLoudnessHistory;
    LoudnessHistogram histogram;
    std::uint32_t hopSize = 0;
    std::uint32_t numHopsPerBlock = 0;
    double blockSizeInSamples = 0.0; // hopSize * numHopsPerBlock, exact in double
    float absoluteGatingThreshold = 0.0f;
    float relativeGatingThreshold = 0.0f;
    bool disableKFilter = false;
    optional<float> cachedIntegratedLoudness;
    optional<float> cachedGatingThreshold;
    optional<Range<float>> cachedLoudnessRange;
    optional<float> latestLoudness;
    optional<float> maxLoudness;
};

} // namespace Metering
} // namespace tenvar
