#pragma once

#include "framework/algorithm/Algorithm.h"
#include "framework/algorithm/Optional.h"
#include "framework/algorithm/Parameter.h"
#include "framework/algorithm/Range.h"
#include "framework/algorithm/ReferenceWrapper.h"
#include "framework/containers/MultiChannel.h"
#include "framework/containers/MultiChannelLayout.h"
#include "framework/containers/MultiMonoAlgorithmWrapper.h"
#include "framework/containers/Vector.h"
#include "metering/loudness/BlockTimeGrid.h"
#include "metering/loudness/HistoryNodeReserve.h"
#include "metering/loudness/LoudnessMeterWithHistory.h"
#include "metering/loudness/MultiChannelRingBuffer.h"
#include "metering/loudness/TimeAlignedLoudnessMeter.h"
#include "metering/loudness/TimeIndexedHistory.h"
#include "metering/resample/Resampler.h"
#include "metering/routing/ChannelRemapper.h"
#include "metering/speech/SpeechClassifier.h"
#include "metering/speech/SpeechClassifierBase.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tenvar
{
namespace Metering
{

/** Loudness of dialogue only: a speech classifier judges the programme in frames of 512 ms, and
    only the frames (and, per channel, only the channels) that hold speech reach two ITU-R BS.1770
    loudness meters. Results: the speech-gated integrated loudness (absolute gate only, by default
    -70 LUFS), the loudness range of the speech-gated signal (EBU Tech 3342: 3 s blocks in 100 ms
    hops, gates -70 LUFS and -20 LU) and the share of measured frames that held speech.

    Signal path of one process call: the channels chosen by "speechChannelMask" are picked out
    (ChannelRemapper), brought to 16000 Hz (MultiChannelResampler) and cut into classifier frames;
    the full-rate picked channels are cut into the same frames on a time grid (frame i starts at
    offset + i * hop, hop = 8192 / 16000 * sampleRate samples, not rounded). Per frame, the
    classifiers' classes silence the channels that are not speech (with the predefined stereo
    layout one classifier hears the mean of both channels and gates both), and the frame's first
    floor (hop) samples go to the integrated and range meters.

    Time: "startTimeOfNextInputInSamples" re-synchronises the meter to the sample time of the next
    input (a value equal to the running time after processing continues). The first measured frame
    is the first one that starts after the resampler prefill and the classifier's warm-up frames;
    getLatencyCompensatedTime (t) says where to start feeding so that the frame holding t is the
    first measured one. Going back in time measures frames again: their earlier values are replaced
    in the speech counts and in both loudness meters, so each stretch of programme counts once.
    flush () completes the frame in progress with zeros; processing is then refused until a new
    start time is given or the meter is reset.

    Threads: no lock. The owner serialises preparation, processing, flushing, parameter changes
    and result reads (a read fills a cache). Preparation, run-time parameters given as value
    objects and flush allocate; reset, setStartTimeOfNextInput and process do not, except for a
    history entry when the history reserve is empty (getHistoryReserve: another thread keeps it
    topped up). */
class SpeechGatedLoudnessMeterWithHistory : public Algorithm<MultiChannel<Vector<float>>, NoInputOrOutput_t>
{
public:
    using SurroundLayoutReference = ReferenceWrapper<const SurroundChannelLayout>;
    using ClassifierFactory = SpeechClassifierBase* (*)();
    using ClassifierWrapper = MultiMonoAlgorithmWrapper<Vector<float>, SpeechClassifierBase::Class>;

    // Configuration (all declared as run-time keys; read where they are used).
    static const Parameter<float>& sampleRateKey();                      ///< > 0
    static const Parameter<SurroundLayoutReference>& channelLayoutKey(); ///< >= 1 channel
    static const Parameter<std::vector<bool>>& speechChannelMaskKey();   ///< one entry per channel
    static const Parameter<ClassifierFactory>& classifierFactoryKey();
    static const Parameter<unsigned int>& maxInputBlockSizeKey();        ///< > 0
    static const Parameter<float>& absoluteGatingThresholdKey();         ///< > -inf
    static const OptionalParameter<unsigned int>& resultResolutionKey(); ///< default 1, > 0
    static const OptionalParameter<bool>& disableKFilterKey();           ///< default false
    static const OptionalParameter<bool>& disableSpeechClassifierKey();  ///< default false
    static const Parameter<long long>& startTimeOfFirstBlockKey();       ///< run-time
    static const Parameter<long long>& startTimeOfNextInputKey();        ///< run-time
    // Results.
    static const Parameter<float>& integratedLoudnessKey();
    static const Parameter<Range<float>>& loudnessRangeKey();
    static const Parameter<float>& speechContentKey();

    /** The 16000 Hz rate at which the classifiers run. */
    static constexpr float classifierSampleRate = 16000.0f;

    explicit SpeechGatedLoudnessMeterWithHistory (const std::string& nameOfInstance);
    ~SpeechGatedLoudnessMeterWithHistory() override;

    /** The input layout (a generic layout: its channel count) and 0 to maxInputBlockSize samples.
        Unbounded before preparation. */
    Specification<MultiChannel<Vector<float>>> getInputSpecification() override;
    /** The same layout and exactly maxInputBlockSize samples. */
    Specification<MultiChannel<Vector<float>>> getMaxInputSpecification() override;

    /** The default checks, then "Instance was just flushed. New start time needs to be provided."
        after flush. */
    ValidationResult canProcess (const MultiChannel<Vector<float>>& input, const NoInputOrOutput_t& output) override;

    /** The time from which input has to be fed so that the frame holding timeInSamples is the
        first measured frame. Throws std::invalid_argument "timeInSamples causes block index
        overflow" far outside the grid. */
    long long getLatencyCompensatedTime (long long timeInSamples) const;

    /** "startTimeOfNextInputInSamples" without a value object: the owner's processing thread
        (a restart) never allocates here. */
    void setStartTimeOfNextInput (long long timeInSamples);

    /** The storage of every history entry of this meter and its two loudness meters (speech
        decisions, hop energies and block loudness values). The owner's thread takes from it; any
        other thread may top it up (HistoryNodeReserve::topUp) while the meter is fed, so that
        measuring never allocates. */
    HistoryNodeReserve& getHistoryReserve() noexcept { return historyReserve; }

    /** History entries a measurement of one second adds at most (about 26: the speech decision,
        hop energy and block loudness of each frame, the hop energy and block loudness of each
        range hop). 0 before preparation. */
    double getHistoryEntriesPerSecond() const noexcept;

    /** Measures the frame the classifier path has partly received by feeding zeros, then refuses
        processing until a new start time is given. Throws InvalidState when not prepared. */
    void flush();

    /** The picked channels' layout: copies of the chosen channels' names, labels and positions. */
    static SurroundChannelLayout makeRemappedChannelLayout (const SurroundChannelLayout& layout,
                                                            const std::vector<bool>& mask);
    /** The indices of the chosen channels, ascending. */
    static std::vector<int> makeChannelRouting (const SurroundChannelLayout& layout, const std::vector<bool>& mask);
    /** "classifierFactory" from the parameters and "sampleRate" 16000. */
    static ParameterMap makeClassifierParameters (const ParameterMap& parameters);

    // Read-outs of the prepared state.
    const SurroundChannelLayout& getRemappedChannelLayout() const noexcept { return remappedChannelLayout; }
    const std::vector<int>& getChannelRouting() const noexcept { return channelRemapper.getRouting(); }
    int getNumClassifiers() const noexcept { return static_cast<int> (speechClassifiers.getAlgorithms().size()); }
    /** The classifiers' latency in samples at 16000 Hz (0 before preparation). */
    int getClassifierLatencyInSamples() const;
    int getClassifierFrameLength() const noexcept { return classifierFrameLength; }
    int getClassifierLatencyInFrames() const noexcept { return classifierLatencyInFrames; }
    /** floor (hop): the samples of each frame that the loudness meters receive. */
    int getFrameLengthInSamples() const noexcept { return frameLengthInSamples; }
    /** The input samples that frame i covers: the whole sample times in [t (i), t (i + 1)). */
    int getFrameLengthInSamples (int frameIndex) const;
    int getNumPrefillSamples() const noexcept { return numPrefillSamples; }
    const LoudnessMeterWithHistory& getLoudnessRangeMeter() const noexcept { return loudnessRangeMeter; }
    /** Full-rate input samples waiting to complete a frame. */
    int getNumPendingInputSamples() const { return loudnessRing.numAvailable(); }
    int getNumMeasuredFrames() const noexcept { return numFrames; }
    int getNumSpeechFrames() const noexcept { return numSpeechFrames; }
    /** The index the next measured frame will have. */
    int getNextFrameIndex() const { return speechHistory.getNextIndex(); }
    long long getNextInputTimeInSamples() const noexcept { return nextInputTimeInSamples; }

protected:
    ValidationResult canPrepareChild (const ParameterMap& parameterMap, AlgorithmBase* child) override;
    void prepareChild (const ParameterMap& parameterMap, AlgorithmBase* child) override;
    SetParameterResult setParameterImpl (const std::string& parameterName, const any& value) override;
    AuxOutputQuery canComputeAuxOutputImpl (const std::string& outputName, const std::type_info* type) override;
    any computeAuxOutputImpl (const std::string& outputName) override;
    void resetImpl() override;
    void releaseImpl() override;
    void processImpl (const MultiChannel<Vector<float>>& input, NoInputOrOutput_t& output) override;

private:
    // First, so that it outlives every history that takes entries from it.
    HistoryNodeReserve historyReserve;

    ValidationResult canPrepareRemapper (const ParameterMap& parameterMap);
    ValidationResult canPrepareAfterClassifier (const ParameterMap& parameterMap, AlgorithmBase* child);
    void prepareRemapper (const ParameterMap& parameterMap);
    void prepareClassifiers (const ParameterMap& parameterMap);
    void prepareResampler (const ParameterMap& parameterMap);
    void prepareIntegratedMeter (const ParameterMap& parameterMap);
    void prepareRangeMeter (const ParameterMap& parameterMap);

    void resetState (long long startTimeInSamples);
    void flushPending (int numSamples);
    void measureFrame (MultiChannel<Vector<float>>& frame);
    void silenceChannel (MultiChannel<Vector<float>>& frame, int channel);
    void restartIntegratedMeterFilters (int frameIndex);

    std::int32_t samplesToSkip = 0;
    std::int32_t prefillSamplesPending = 0;
    std::int32_t latencyFramesPending = 0;
    std::int64_t nextInputTimeInSamples = 0;
    bool justFlushed = false;
    SurroundChannelLayout remappedChannelLayout;
    ChannelRemapper channelRemapper;
    MultiChannel<Vector<float>> remappedBlock;
    MultiChannelRingBuffer resampledRing;
    MultiChannel<Vector<float>> prefillBuffer;
    Resample::MultiChannelResampler resampler;
    MultiChannel<Vector<float>> resampledBlock;
    MultiChannel<Vector<float>> stereoFrame;
    bool disableSpeechClassifier = false;
    std::int32_t classifierLatencyInFrames = 0;
    ClassifierWrapper speechClassifiers;
    MultiChannel<Vector<float>> classifierInput;
    MultiChannel<SpeechClassifierBase::Class> speechClasses;
    MultiChannelRingBuffer loudnessRing;
    MultiChannel<Vector<float>> loudnessBlock;
    std::int32_t frameLengthInSamples = 0;
    TimeAlignedLoudnessMeter integratedLoudnessMeter;
    LoudnessMeterWithHistory loudnessRangeMeter;
    bool awaitingFirstBlock = true;
    BlockTimeGrid blockTimeGrid;
    float absoluteGatingThreshold = 0.0f;
    optional<float> cachedIntegratedLoudness;
    Range<float> cachedLoudnessRange;
    bool loudnessRangeCached = false;
    TimeIndexedHistory<bool> speechHistory;
    std::int32_t numFrames = 0;
    std::int32_t numSpeechFrames = 0;

    // Copies of prepared values that the processing path reads (no map lookups per block).
    const SurroundChannelLayout* inputLayout = nullptr;
    bool isStereoInput = false;
    std::int32_t maxInputBlockSize = 0;
    std::int32_t classifierFrameLength = 0; ///< F, in 16000 Hz samples
    std::int32_t numPrefillSamples = 0;     ///< P
    std::int64_t framesCompleted = 0;       ///< frames classified since construction (flush's progress)
    double historyEntriesPerSecond = 0.0;
};

} // namespace Metering
} // namespace tenvar
