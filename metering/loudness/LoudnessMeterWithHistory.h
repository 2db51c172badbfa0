#pragma once

#include "framework/algorithm/Algorithm.h"
#include "framework/algorithm/Range.h"
#include "framework/containers/MultiChannel.h"
#include "framework/containers/Vector.h"
#include "metering/loudness/BlockTimeGrid.h"
#include "metering/loudness/MultiChannelRingBuffer.h"
#include "metering/loudness/TimeAlignedLoudnessMeter.h"

#include <cstdint>
#include <string>

namespace tenvar
{
namespace Metering
{

/** A sample-time front end for the TimeAlignedLoudnessMeter: accepts blocks of 1 to
    maxInputBlockSize samples per channel, gathers them into hops on a BlockTimeGrid and hands each
    complete hop to its child with the right hop index. The results are the child's, with the
    tracked block index ranges converted to start times in seconds.

    "startTimeOfNextInputInSamples" states the sample time of the next block. The first one after a
    reset fixes where hop 0 begins; a later one that differs from the counted time (a seek) drops
    the partial hop, skips to the next hop boundary and moves the child's hop index, so that the
    child measures that stretch again. A caller that passes the counted time causes no jump.

    EBU Tech 3342 loudness range: hop = rate / 10, 30 hops per block, gates -70 LUFS and -20 LU.

    Threads: one owner thread. process allocates only the child's history nodes; prepare, reset and
    unprepare allocate. */
class LoudnessMeterWithHistory : public Algorithm<MultiChannel<Vector<float>>, NoInputOrOutput_t>
{
public:
    using SurroundLayoutReference = ReferenceWrapper<const SurroundChannelLayout>;
    using HistogramReference = ReferenceWrapper<const LoudnessHistogram>;
    using TimeRange = optional<Range<double>>;

    explicit LoudnessMeterWithHistory (const std::string& algorithmInstanceName);
    ~LoudnessMeterWithHistory() override;

    static const Parameter<float>& sampleRateKey();
    static const Parameter<SurroundLayoutReference>& channelLayoutKey();
    static const Parameter<unsigned int>& hopSizeKey();
    static const Parameter<unsigned int>& numHopsPerBlockKey();
    static const Parameter<unsigned int>& maxInputBlockSizeKey();
    static const Parameter<float>& absoluteGatingThresholdKey();
    static const Parameter<float>& relativeGatingThresholdKey();
    static const OptionalParameter<unsigned int>& resultResolutionKey();
    static const OptionalParameter<bool>& disableKFilterKey();
    static const Parameter<long long>& startTimeOfNextInputKey();
    static const Parameter<bool>& resetModifiedRangeKey();
    static const Parameter<bool>& resetContinuousRangeKey();
    static const Parameter<float>& integratedLoudnessKey();
    static const Parameter<float>& gatingThresholdKey();
    static const Parameter<Range<float>>& loudnessRangeKey();
    static const Parameter<float>& latestLoudnessKey();
    static const Parameter<float>& maxLoudnessKey();
    static const Parameter<HistogramReference>& histogramKey();
    static const Parameter<TimeRange>& modifiedTimeRangeKey();
    static const Parameter<TimeRange>& continuousTimeRangeKey();

    /** Exactly maxInputBlockSize samples per channel. */
    Specification<MultiChannel<Vector<float>>> getMaxInputSpecification() override;
    /** 1 to maxInputBlockSize samples per channel. */
    Specification<MultiChannel<Vector<float>>> getInputSpecification() override;

    /** Samples of the coming input(s) still to be dropped to reach the next hop boundary. */
    int getSamplesToSkip() const noexcept { return samplesToSkip; }
    /** The sample time of the first sample of the next input. */
    long long getStartTimeOfNextInput() const noexcept { return startTimeOfNextInput; }
    /** Samples gathered towards the next hop. */
    int getNumBufferedSamples() const { return inputBuffer.numAvailable(); }
    int getInputBufferLength() const { return inputBuffer.getBufferLength(); }

    /** "startTimeOfNextInputInSamples" without a value object (the owner's processing thread; never
        allocates). Throws std::invalid_argument "timeInSamples causes block index overflow". */
    void setStartTimeOfNextInput (long long timeInSamples);

    /** Not while processing: the child's histories take their entries from reserve (not owned). */
    void useHistoryReserve (HistoryNodeReserve& reserve) { meter.useHistoryReserve (reserve); }

protected:
    /** The declared optional parameter and "maxInputBlockSize", so that a missing or zero block
        size is refused before anything is prepared. */
    ValidationResult checkParameters (const ParameterMap& parameterMap) override;
    void prepareChild (const ParameterMap& parameterMap, AlgorithmBase* child) override;
    void prepareImpl (const ParameterMap& parameterMap) override;
    SetParameterResult setParameterImpl (const std::string& parameterName, const any& value) override;
    AuxOutputQuery canComputeAuxOutputImpl (const std::string& outputName, const std::type_info* type) override;
    any computeAuxOutputImpl (const std::string& outputName) override;
    void resetImpl() override;
    void releaseImpl() override;
    void processImpl (const MultiChannel<Vector<float>>& block, NoInputOrOutput_t& output) override;

private:
    Specification<MultiChannel<Vector<float>>> withChannels (const NumElementsSpecification& elements) const;
    TimeRange toSeconds (const TimeAlignedLoudnessMeter::IndexRange& blocks) const;

    MultiChannelRingBuffer inputBuffer;
    TimeAlignedLoudnessMeter meter;
    BlockTimeGrid grid;
    MultiChannel<Vector<float>> hopBuffer;
    std::uint32_t hopSize = 0;
    bool firstInputPending = true;
    long long startTimeOfNextInput = 0;
    std::int32_t samplesToSkip = 0;
};

} // namespace Metering
} // namespace tenvar
