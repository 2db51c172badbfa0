#pragma once

#include "framework/algorithm/Algorithm.h"
#include "framework/algorithm/Parameter.h"
#include "framework/algorithm/ReferenceWrapper.h"
#include "framework/containers/MultiChannel.h"
#include "framework/containers/Vector.h"

#include <memory>
#include <string>
#include <vector>

class CResampleBase;

namespace tenvar
{
namespace Resample
{

/** Block-by-block sample-rate conversion of one channel on the windowed-sinc resampler core.

    Two modes, fixed at preparation by "useFixedInputBlockSize":
    - fixed input: every input block holds blockSize samples; the output length follows from the
      conversion and varies from block to block (ask getOutputSpecification before each block);
    - fixed output: every output block holds blockSize samples; getInputSpecification says how many
      input samples the next block needs.
    blockSize starts at "maxFixedBlockSize" and changes at run time with "fixedBlockSize" (the
    length on the fixed side) or "desiredNonFixedBlockSize" (a wanted length on the other side).
    Output sample k of a stream lies exactly at input time k * inRate / outRate (plus the
    fractional offset given after a reset); the core is run at gain 1.

    Right after a reset (and only then), "fractionalInputBlockOffset" (in [0, 1]) delays the output
    grid, and "prefillSamples" hands over exactly "numberOfPrefillSamples" samples of the audio
    before the first input, in place of the initial silence. Give the offset first: it clears the
    core's history.

    Preparation, release and run-time parameters allocate (configuration thread); process and reset
    never do (processing thread). One thread at a time. */
class Resampler : public Algorithm<Vector<float>, Vector<float>>
{
public:
    using SamplesReference = ReferenceWrapper<const Vector<float>>;

    struct AuxOutputs
    {
        /** int: samples of earlier audio that "prefillSamples" must hold for the present rates. */
        static const Parameter<int>& numberOfPrefillSamples;
    };

    static const Parameter<float>& inputSampleRateKey();            ///< > 0
    static const Parameter<float>& outputSampleRateKey();           ///< > 0
    static const Parameter<bool>& useFixedInputBlockSizeKey();      ///< no default
    static const Parameter<int>& maxFixedBlockSizeKey();            ///< > 0
    static const OptionalParameter<int>& interpolatorLengthKey();   ///< default 16, in [1, 120]
    static const Parameter<int>& fixedBlockSizeKey();               ///< run-time, > 0
    static const Parameter<float>& fractionalInputBlockOffsetKey(); ///< run-time, in [0, 1]
    static const Parameter<SamplesReference>& prefillSamplesKey();  ///< run-time
    static const Parameter<int>& desiredNonFixedBlockSizeKey();     ///< run-time (not declared), > 0

    static constexpr int defaultInterpolatorLength = 16;

    explicit Resampler (const std::string& nameOfInstance);
    ~Resampler() override;

    /** Exactly blockSize samples (fixed input), or exactly what the core needs for blockSize more
        output samples (fixed output). Unbounded before preparation. */
    Specification<Vector<float>> getInputSpecification() override;
    /** Exactly what the core announces for blockSize more input samples in its present state
        (fixed input), or exactly blockSize samples (fixed output). Unbounded before preparation. */
    Specification<Vector<float>> getOutputSpecification() override;
    /** Exactly the largest input and output blocks. Unbounded before preparation. */
    Specification<Vector<float>> getMaxInputSpecification() override;
    Specification<Vector<float>> getMaxOutputSpecification() override;

    bool isUsingFixedInputBlockSize() const noexcept { return useFixedInputBlockSize; }
    int getBlockSize() const noexcept { return blockSize; }
    int getMaxInputBlockSize() const noexcept { return maxInputBlockSize; }
    int getMaxOutputBlockSize() const noexcept { return maxOutputBlockSize; }
    bool isJustReset() const noexcept { return justReset; }

    /** The run-time parameter "fixedBlockSize" without a value object: processing thread, never
        allocates when the size is accepted. "is not prepared" before preparation. */
    ValidationResult setFixedBlockSize (int value);

protected:
    /** Sizes both sides and builds the core (maxInputBlockSize of capacity, one channel). */
    void prepareImpl (const ParameterMap& parameterMap) override;
    /** Processing thread: converts the block; never allocates in fixed-input mode. */
    void processImpl (const Vector<float>& input, Vector<float>& output) override;
    /** "fixedBlockSize", "desiredNonFixedBlockSize", "fractionalInputBlockOffset" and
        "prefillSamples"; a value of another type throws bad_any_cast. A refusal changes nothing. */
    SetParameterResult setParameterImpl (const std::string& parameterName, const any& value) override;
    AuxOutputQuery canComputeAuxOutputImpl (const std::string& outputName, const std::type_info* type) override;
    any computeAuxOutputImpl (const std::string& outputName) override;
    /** Clears the core's history and pending output; the block size stays. */
    void resetImpl() override;
    /** Destroys the core. */
    void releaseImpl() override;

private:
    SetParameterResult setDesiredNonFixedBlockSize (int value);
    SetParameterResult setFractionalInputBlockOffset (float offset);
    /** "prefillSamples" given as count frames of coreChannels samples side by side. */
    SetParameterResult setPrefillFrames (const float* frames, int count);
    /** "numberOfPrefillSamples" without a value object (0 when not prepared). */
    int getNumPrefillSamples() const;
    /** Converts frames of coreChannels samples side by side (fixed input: all of them; fixed
        output: exactly outputFrames). */
    void processFrames (const float* input, float* output, int inputFrames, int outputFrames);

    friend class MultiChannelResampler;

    bool justReset = false;
    float inputSampleRate = 0.0f;
    float outputSampleRate = 0.0f;
    bool useFixedInputBlockSize = true;
    int maxInputBlockSize = 0;
    int maxOutputBlockSize = 0;
    CResampleBase* core = nullptr; ///< owned; null when not prepared
    int blockSize = 0;
    int coreChannels = 1; ///< channels the core converts together (set by MultiChannelResampler)
};

/** Every channel converted as by its own Resampler, bit for bit, by one resampler core that
    converts the channels together: the time grid, the history bookkeeping and the filter
    coefficients of each output frame are worked out once for all channels. Prepare with the
    Resampler's keys and "numChannels" (0 makes no channel). The run-time parameters are those of
    the Resampler; "prefillSamples" takes a multichannel buffer (channel c to channel c). The
    specifications are those of one channel's Resampler, for exactly numChannels channels, naming
    no layout. Threads as for Resampler. */
class MultiChannelResampler : public Algorithm<MultiChannel<Vector<float>>, MultiChannel<Vector<float>>>
{
public:
    using BufferReference = ReferenceWrapper<const MultiChannel<Vector<float>>>;

    static const Parameter<int>& numChannelsKey();                  ///< > 0 (0 accepted: no channel)
    static const Parameter<int>& fixedBlockSizeKey();               ///< run-time
    static const Parameter<int>& desiredNonFixedBlockSizeKey();     ///< run-time
    static const Parameter<float>& fractionalInputBlockOffsetKey(); ///< run-time
    static const Parameter<BufferReference>& prefillSamplesKey();   ///< run-time

    explicit MultiChannelResampler (const std::string& nameOfInstance);
    ~MultiChannelResampler() override;

    /** With no channel prepared: exactly 0 channels of 0 samples. */
    Specification<MultiChannel<Vector<float>>> getInputSpecification() override;
    Specification<MultiChannel<Vector<float>>> getOutputSpecification() override;
    Specification<MultiChannel<Vector<float>>> getMaxInputSpecification() override;
    Specification<MultiChannel<Vector<float>>> getMaxOutputSpecification() override;

    int getNumChannels() const noexcept { return numChannels; }

    /** "fixedBlockSize" for every channel without a value object (processing thread; never
        allocates when every channel accepts). "is not prepared" before preparation. */
    ValidationResult setFixedBlockSize (int value);

    /** "fractionalInputBlockOffset" without a value object (processing thread): false when the
        run-time parameter would be refused (not right after a reset, or outside its range), which
        changes nothing. Builds no message and never allocates. */
    bool setFractionalInputBlockOffset (float offset);
    /** "prefillSamples" without a value object (processing thread, right after a reset as the
        run-time parameter; never allocates once prepared). */
    ValidationResult setPrefillSamples (const MultiChannel<Vector<float>>& buffer);

    /** "numberOfPrefillSamples" without a value object; 0 before preparation or with no channel. */
    int getNumPrefillSamples() const;

protected:
    /** Reads the Resampler's keys and "numChannels" (a missing one throws MissingRequiredParameter,
        an invalid one InvalidParameterValue), then prepares one just-reset Resampler over all the
        channels and the buffers that hand it the channels' samples side by side. */
    void prepareImpl (const ParameterMap& parameterMap) override;
    /** Processing thread: every channel through the shared core; never allocates in fixed-input
        mode. */
    void processImpl (const MultiChannel<Vector<float>>& input, MultiChannel<Vector<float>>& output) override;
    /** Passes the run-time parameters on to the shared resampler (a prefill buffer side by side). */
    SetParameterResult setParameterImpl (const std::string& parameterName, const any& value) override;
    AuxOutputQuery canComputeAuxOutputImpl (const std::string& outputName, const std::type_info* type) override;
    /** "numberOfPrefillSamples" of the shared resampler. */
    any computeAuxOutputImpl (const std::string& outputName) override;
    void resetImpl() override;
    void releaseImpl() override;

private:
    template <typename Ask> Specification<MultiChannel<Vector<float>>> combine (Ask ask) const;

    std::unique_ptr<Resampler> resampler; ///< over all channels; null with no channel
    int numChannels = 0;
    std::vector<float> interleavedInput;   ///< maxInputBlockSize frames
    std::vector<float> interleavedOutput;  ///< maxOutputBlockSize frames
    std::vector<float> interleavedPrefill; ///< the prefill frames
};

} // namespace Resample
} // namespace tenvar
