/*
 * Converts blocks of audio from one sample rate to another by driving a resampler core created by
 * the resamplerCore* functions. Resampler reads its rates, mode and sizes in prepareImpl, builds
 * the core and sets its block-size limits. It then reports block lengths through its
 * specifications and runs the core in processImpl. Its run-time parameters change the block size,
 * or set a fractional offset or prefill samples, but the last two only before the first block
 * after a reset. MultiChannelResampler owns one Resampler whose core converts all channels at
 * once, and it reorders each channel's samples so that the frames sit side by side in its own
 * buffers.
 */
#include "metering/resample/Resampler.h"

#include "framework/algorithm/AlgorithmExceptions.h"
#include "framework/algorithm/Validators.h"
#include "framework/vector/VectorOperations.h"
#include "metering/classic/Resample.h"

#include <cmath>

namespace tenvar
{
namespace Resample
{

namespace
{
constexpr int floatCore = 0;
constexpr int coreFlag = 1; // kept by the core, no effect
const std::string numberOfPrefillSamplesName = "numberOfPrefillSamples";

const Parameter<int>& numberOfPrefillSamplesKey()
{
    // Built on first call and kept for the program's lifetime, so every caller shares one key
    // object.
    static const Parameter<int> key (numberOfPrefillSamplesName);
    return key;
}

/** The key's verdict on a run-time value, as the failure "<key>: value: v; violated condition: c". */
template <typename T> ValidationResult checkRuntimeValue (const TypedParameterBase<T>& key, const T& value)
{
    // A pass names nothing: the key's name is copied only into a failure, so that a run-time value
    // set on a processing thread allocates nothing.
    ValidationResult result (true);
    // A key made without a validator accepts every value.
    const Validator<T>* validator = key.getValidator();
    if (validator != nullptr && ! validator->test (value))
        result.appendWithContext (key.getName(), TypedParameterBase<T>::checkValue (*validator, value));
    return result;
}
} // namespace

// A reference to the key object itself, so the aux output compares equal by name to
// numberOfPrefillSamplesName.
const Parameter<int>& Resampler::AuxOutputs::numberOfPrefillSamples = numberOfPrefillSamplesKey();

const Parameter<float>& Resampler::inputSampleRateKey()
{
    static const Parameter<float> key ("inputSampleRate", new IsGreaterThan<float> (0.0f));
    return key;
}

const Parameter<float>& Resampler::outputSampleRateKey()
{
    static const Parameter<float> key ("outputSampleRate", new IsGreaterThan<float> (0.0f));
    return key;
}

const Parameter<bool>& Resampler::useFixedInputBlockSizeKey()
{
    static const Parameter<bool> key ("useFixedInputBlockSize");
    return key;
}

const Parameter<int>& Resampler::maxFixedBlockSizeKey()
{
    static const Parameter<int> key ("maxFixedBlockSize", new IsGreaterThan<int> (0));
    return key;
}

// Optional: when the map lacks it, getParameterValue yields defaultInterpolatorLength, still
// subject to the inclusive range check.
const OptionalParameter<int>& Resampler::interpolatorLengthKey()
{
    static const OptionalParameter<int> key (
        "interpolatorLength", defaultInterpolatorLength,
        new IsInRange<int> (CResampleBase::minInterpolatorLength, CResampleBase::maxInterpolatorLength, true));
    return key;
}

const Parameter<int>& Resampler::fixedBlockSizeKey()
{
    static const Parameter<int> key ("fixedBlockSize", new IsGreaterThan<int> (0));
    return key;
}

const Parameter<float>& Resampler::fractionalInputBlockOffsetKey()
{
    // The final true makes both ends valid, so 0.0 and 1.0 are accepted.
    static const Parameter<float> key ("fractionalInputBlockOffset", new IsInRange<float> (0.0f, 1.0f, true));
    return key;
}

const Parameter<Resampler::SamplesReference>& Resampler::prefillSamplesKey()
{
    static const Parameter<SamplesReference> key ("prefillSamples");
    return key;
}

const Parameter<int>& Resampler::desiredNonFixedBlockSizeKey()
{
    static const Parameter<int> key ("desiredNonFixedBlockSize", new IsGreaterThan<int> (0));
    return key;
}

const Parameter<int>& MultiChannelResampler::numChannelsKey()
{
    static const Parameter<int> key ("numChannels", new IsGreaterThan<int> (0));
    return key;
}

const Parameter<int>& MultiChannelResampler::fixedBlockSizeKey()
{
    static const Parameter<int> key ("fixedBlockSize", new IsGreaterThan<int> (0));
    return key;
}

const Parameter<int>& MultiChannelResampler::desiredNonFixedBlockSizeKey()
{
    static const Parameter<int> key ("desiredNonFixedBlockSize", new IsGreaterThan<int> (0));
    return key;
}

const Parameter<float>& MultiChannelResampler::fractionalInputBlockOffsetKey()
{
    static const Parameter<float> key ("fractionalInputBlockOffset", new IsInRange<float> (0.0f, 1.0f, true));
    return key;
}

const Parameter<MultiChannelResampler::BufferReference>& MultiChannelResampler::prefillSamplesKey()
{
    static const Parameter<BufferReference> key ("prefillSamples");
    return key;
}

namespace
{
// Sets the vector library up and builds the keys when the program starts.
const bool resamplerKeysBuilt = []
{
    // Each key is a function-local static built on first call, so calling every accessor here at
    // program start means later calls only return the existing key.
    initVectorLibrary (-1);
    Resampler::inputSampleRateKey();
    Resampler::outputSampleRateKey();
    Resampler::useFixedInputBlockSizeKey();
    Resampler::maxFixedBlockSizeKey();
    Resampler::interpolatorLengthKey();
    Resampler::fixedBlockSizeKey();
    Resampler::fractionalInputBlockOffsetKey();
    Resampler::prefillSamplesKey();
    Resampler::desiredNonFixedBlockSizeKey();
    numberOfPrefillSamplesKey();
    MultiChannelResampler::numChannelsKey();
    MultiChannelResampler::fixedBlockSizeKey();
    MultiChannelResampler::desiredNonFixedBlockSizeKey();
    MultiChannelResampler::fractionalInputBlockOffsetKey();
    MultiChannelResampler::prefillSamplesKey();
    return true;
}();
} // namespace

// ---------------------------------------------------------------------------------------------------------------------

Resampler::Resampler (const std::string& nameOfInstance)
    : Algorithm<Vector<float>, Vector<float>> ("Resampler", nameOfInstance)
{
    declareParameter (inputSampleRateKey());
    declareParameter (outputSampleRateKey());
    declareParameter (useFixedInputBlockSizeKey());
    declareParameter (maxFixedBlockSizeKey());
    declareParameter (interpolatorLengthKey());
    // The run-time keys are declared separately from the preparation keys above, and
    // desiredNonFixedBlockSize is not declared at all, though setParameterImpl still answers to
    // it.
    declareRuntimeParameter (fixedBlockSizeKey());
    declareRuntimeParameter (fractionalInputBlockOffsetKey());
    declareRuntimeParameter (prefillSamplesKey());
    declareAuxOutput (AuxOutputs::numberOfPrefillSamples);
}

Resampler::~Resampler()
{
    resamplerCoreDestroy (&core);
}

void Resampler::prepareImpl (const ParameterMap& parameterMap)
{
    // Every value is read before anything changes, so an invalid or missing parameter throws while
    // the previous core and sizes stay in place.
    const float inRate = getParameterValue (parameterMap, inputSampleRateKey(), this);
    const float outRate = getParameterValue (parameterMap, outputSampleRateKey(), this);
    const bool fixedInput = getParameterValue (parameterMap, useFixedInputBlockSizeKey(), this);
    const int interpolatorLength = getParameterValue (parameterMap, interpolatorLengthKey(), this);
    const int maxFixed = getParameterValue (parameterMap, maxFixedBlockSizeKey(), this);

    int maxIn = 0;
    int maxOut = 0;
    if (fixedInput)
    {
        // In fixed-input mode, maxFixedBlockSize bounds the input side and the output bound is
        // derived from it. Example: 48000 to 44100 with 512 gives trunc (0.91875 * 512 + 0.5) + 1
        // = trunc (470.9) + 1 = 471.
        maxIn = maxFixed;
        // Outputs of one block of M inputs: at most ceil (M * out / in), so this bound always holds.
        maxOut =
            static_cast<int> (std::trunc (
                static_cast<double> (outRate) / static_cast<double> (inRate) * static_cast<double> (maxFixed) + 0.5)) +
            1;
    }
    else
    {
        // In fixed-output mode the roles swap: maxFixedBlockSize bounds the output, and the input
        // bound comes from the core.
        maxOut = maxFixed;
        // The first block needs the most input (the look-ahead comes on top); a fresh core says how much.
        CResampleBase* probe = nullptr;
        // The probe has capacity 1 and one channel; it is used only for its answer and destroyed
        // straight away.
        resamplerCoreCreate (&probe, interpolatorLength, 1, 1, floatCore, coreFlag);
        maxIn = resamplerCoreGetInputLength (probe, maxFixed, inRate, outRate);
        resamplerCoreDestroy (&probe);
    }

    CResampleBase* made = nullptr;
    // std::max keeps the capacity at least 1, even when the input bound works out to 0.
    resamplerCoreCreate (&made, interpolatorLength, std::max (maxIn, 1), coreChannels, floatCore, coreFlag);
    if (made == nullptr)
        throw AlgorithmExceptions::InvalidState (this, "the resampler core could not be made");
    resamplerCoreSetGain (made, 1.0f);

    // The old core is destroyed only after the new one exists, so a failed creation leaves the
    // instance as it was.
    resamplerCoreDestroy (&core);
    core = made;
    inputSampleRate = inRate;
    outputSampleRate = outRate;
    useFixedInputBlockSize = fixedInput;
    maxInputBlockSize = maxIn;
    maxOutputBlockSize = maxOut;
    // Preparation starts with blockSize at the maximum, on whichever side is fixed.
    blockSize = maxFixed;
}

Specification<Vector<float>> Resampler::getInputSpecification()
{
    // Before preparation, or after release, a default specification is returned with no length
    // set.
    if (core == nullptr)
        return Specification<Vector<float>>();
    if (useFixedInputBlockSize)
        return Specification<Vector<float>> (blockSize);
    // The input length depends on the core's present read position, so it can differ between
    // blocks for the same blockSize.
    return Specification<Vector<float>> (
        resamplerCoreGetInputLength (core, blockSize, inputSampleRate, outputSampleRate));
}

Specification<Vector<float>> Resampler::getOutputSpecification()
{
    if (core == nullptr)
        return Specification<Vector<float>>();
    if (useFixedInputBlockSize)
        return Specification<Vector<float>> (core->getNumOutputSamples (blockSize, inputSampleRate, outputSampleRate));
    return Specification<Vector<float>> (blockSize);
}

Specification<Vector<float>> Resampler::getMaxInputSpecification()
{
    if (core == nullptr)
        return Specification<Vector<float>>();
    return Specification<Vector<float>> (maxInputBlockSize);
}

Specification<Vector<float>> Resampler::getMaxOutputSpecification()
{
    if (core == nullptr)
        return Specification<Vector<float>>();
    return Specification<Vector<float>> (maxOutputBlockSize);
}

void Resampler::processImpl (const Vector<float>& input, Vector<float>& output)
{
    // The vectors' own sizes are passed as the frame counts; with one core channel, a frame is one
    // sample.
    processFrames (input.data, output.data, input.size, output.size);
}

void Resampler::processFrames (const float* input, float* output, int inputFrames, int outputFrames)
{
    // Any processed block closes the window in which the offset and the prefill can be set.
    justReset = false;
    if (useFixedInputBlockSize)
        core->process (input, output, coreChannels, inputFrames, inputSampleRate, outputSampleRate);
    else
        resamplerCoreProcess (core, input, output, coreChannels, inputFrames, outputFrames, inputSampleRate,
                              outputSampleRate);
}

SetParameterResult Resampler::setParameterImpl (const std::string& parameterName, const any& value)
{
    if (parameterName == fixedBlockSizeKey().getName())
    {
        // Unlike the other branches, the second argument of handled here follows the validation
        // result rather than being always true.
        const ValidationResult result = setFixedBlockSize (any_cast<int> (value));
        return SetParameterResult::handled (result, result.isOk());
    }
    if (parameterName == desiredNonFixedBlockSizeKey().getName())
        return setDesiredNonFixedBlockSize (any_cast<int> (value));
    if (parameterName == fractionalInputBlockOffsetKey().getName())
        return setFractionalInputBlockOffset (any_cast<float> (value));
    if (parameterName == prefillSamplesKey().getName())
    {
        // The reference wrapper avoids copying the vector into the any; only a pointer and a count
        // reach setPrefillFrames.
        const Vector<float>& samples = any_cast<SamplesReference> (value).get();
        return setPrefillFrames (samples.data, samples.size);
    }
    return SetParameterResult::notHandled (true);
}

ValidationResult Resampler::setFixedBlockSize (int value)
{
    if (core == nullptr)
        return ValidationResult (false, "is not prepared");
    // Only values below 1 go through the key's validator, so the failure text is built only on
    // that path.
    if (value < 1)
        return checkRuntimeValue (fixedBlockSizeKey(), value);
    // The limit is on the fixed side. Example: fixed input with maxInputBlockSize 512 accepts 512
    // but refuses 513 and keeps the old blockSize.
    if (value > (useFixedInputBlockSize ? maxInputBlockSize : maxOutputBlockSize))
        return ValidationResult (false, "fixedBlockSize is greater than the specified maxFixedBlockSize");
    blockSize = value;
    return ValidationResult (true);
}

SetParameterResult Resampler::setDesiredNonFixedBlockSize (int value)
{
    const ValidationResult valid = checkRuntimeValue (desiredNonFixedBlockSizeKey(), value);
    if (! valid.isOk())
        return SetParameterResult::handled (valid, true);
    if (useFixedInputBlockSize)
    {
        // value is a wanted output length.
        if (value > maxOutputBlockSize)
            return SetParameterResult::handled (
                ValidationResult (false, "desiredNonFixedBlockSize is greater than the maximum output block size"),
                true);
        // The core's answer for the wanted length becomes blockSize only if it fits within
        // maxInputBlockSize.
        const int needed = resamplerCoreGetOutputLength (core, value, inputSampleRate, outputSampleRate);
        if (needed > maxInputBlockSize)
            return SetParameterResult::handled (
                ValidationResult (false, "desiredNonFixedBlockSize leads to input block size greater than the "
                                         "maximum input block size"),
                true);
        blockSize = needed;
        return SetParameterResult::handled (ValidationResult (true), true);
    }
    // value is a wanted input length.
    if (value > maxInputBlockSize)
        return SetParameterResult::handled (
            ValidationResult (false, "desiredNonFixedBlockSize is greater than the maximum input block size"), true);
    // Fixed output: the number of outputs that value input samples would give, in the core's
    // current state, becomes the fixed output blockSize.
    const int produced = core->getNumOutputSamples (value, inputSampleRate, outputSampleRate);
    if (produced > maxOutputBlockSize)
        return SetParameterResult::handled (
            ValidationResult (false, "desiredNonFixedBlockSize leads to output block size greater than the maximum "
                                     "output block size"),
            true);
    blockSize = produced;
    return SetParameterResult::handled (ValidationResult (true), true);
}

SetParameterResult Resampler::setFractionalInputBlockOffset (float offset)
{
    // Checked before the value, so a call after processing fails on timing whatever the offset is.
    if (! justReset)
        return SetParameterResult::handled (
            ValidationResult (false, "fractionalInputBlockOffset can only be set when instance was just reset"), true);
    // A NaN offset would make the core's read position meaningless.
    const ValidationResult valid = checkRuntimeValue (fractionalInputBlockOffsetKey(), offset);
    if (! valid.isOk())
        return SetParameterResult::handled (valid, true);
    // Resetting the core with the offset discards its history, so a prefill given earlier is lost;
    // prefill must follow the offset.
    resamplerCoreReset (core, offset, inputSampleRate, outputSampleRate);
    return SetParameterResult::handled (ValidationResult (true), true);
}

SetParameterResult Resampler::setPrefillFrames (const float* frames, int count)
{
    if (! justReset)
        return SetParameterResult::handled (
            ValidationResult (false, "prefillSamples can only be set when instance was just reset"), true);
    // The required count depends on the rates and the core, so it is asked for again on every call
    // rather than stored.
    const int wanted = getNumPrefillSamples();
    if (count != wanted)
        return SetParameterResult::handled (ValidationResult (false,
                                                              "Number of samples must be the same as returned by "
                                                              "Resampler::AuxOutputs::numberOfPrefillSamples"),
                                            true);
    // Only wanted frames are read, and wanted equals count at this point.
    core->prefill (frames, coreChannels, wanted);
    return SetParameterResult::handled (ValidationResult (true), true);
}

AuxOutputQuery Resampler::canComputeAuxOutputImpl (const std::string& outputName, const std::type_info*)
{
    if (outputName != numberOfPrefillSamplesName)
        return AuxOutputQuery::notSupported();
    // The name is known even before preparation, so the query returns supported with a failing
    // result instead of notSupported.
    if (core == nullptr)
        return AuxOutputQuery::supported (ValidationResult (false, "was not prepared"));
    return AuxOutputQuery::supported (ValidationResult (true));
}

int Resampler::getNumPrefillSamples() const
{
    // Returns 0 rather than failing when there is no core, so setPrefillFrames then accepts only
    // an empty buffer.
    return core == nullptr ? 0 : resamplerCoreGetNumPrefillSamples (core, inputSampleRate, outputSampleRate);
}

any Resampler::computeAuxOutputImpl (const std::string& outputName)
{
    // Other names, and the unprepared case, go to the base class, which decides how to fail.
    if (outputName != numberOfPrefillSamplesName || core == nullptr)
        return Algorithm::computeAuxOutputImpl (outputName);
    return any (resamplerCoreGetNumPrefillSamples (core, inputSampleRate, outputSampleRate));
}

void Resampler::resetImpl()
{
    // Offset 0 puts the first output sample exactly on the first input sample; justReset then
    // opens the window for a different offset or a prefill.
    resamplerCoreReset (core, 0.0f, inputSampleRate, outputSampleRate);
    justReset = true;
}

void Resampler::releaseImpl()
{
    resamplerCoreDestroy (&core);
}

// ---------------------------------------------------------------------------------------------------------------------

MultiChannelResampler::MultiChannelResampler (const std::string& nameOfInstance)
    : Algorithm<MultiChannel<Vector<float>>, MultiChannel<Vector<float>>> ("MultiChannelResampler", nameOfInstance)
{
}

// Defaulted: the unique_ptr destroys the inner Resampler, whose own destructor frees the core.
MultiChannelResampler::~MultiChannelResampler() = default;

void MultiChannelResampler::prepareImpl (const ParameterMap& parameterMap)
{
    // The child gets only the Resampler's five preparation keys, so numChannels and any other
    // entries are not passed on.
    ParameterMap childMap;
    setParameterValue (childMap, Resampler::inputSampleRateKey(),
                       getParameterValue (parameterMap, Resampler::inputSampleRateKey(), this));
    setParameterValue (childMap, Resampler::outputSampleRateKey(),
                       getParameterValue (parameterMap, Resampler::outputSampleRateKey(), this));
    setParameterValue (childMap, Resampler::useFixedInputBlockSizeKey(),
                       getParameterValue (parameterMap, Resampler::useFixedInputBlockSizeKey(), this));
    setParameterValue (childMap, Resampler::maxFixedBlockSizeKey(),
                       getParameterValue (parameterMap, Resampler::maxFixedBlockSizeKey(), this));
    setParameterValue<int> (childMap, Resampler::interpolatorLengthKey(),
                            getParameterValue (parameterMap, Resampler::interpolatorLengthKey(), this));

    // No channel at all is a valid configuration (an owner whose selection is empty); below that,
    // the key's check applies.
    const auto found = findParameter<int> (parameterMap, numChannelsKey().getName(), this);
    // An explicit 0 skips the key's greater-than-zero check; a missing key, or any other value,
    // still goes through getParameterValue and its validator.
    const bool noChannels = found != parameterMap.end() && any_cast<int> (found->second) == 0;
    const int channels = noChannels ? 0 : getParameterValue (parameterMap, numChannelsKey(), this);

    std::unique_ptr<Resampler> made;
    std::vector<float> madeInput;
    std::vector<float> madeOutput;
    std::vector<float> madePrefill;
    if (channels > 0)
    {
        // The inner instance is given an empty name.
        made = std::make_unique<Resampler> ("");
        // Set before prepare, because prepareImpl passes coreChannels to the core it builds.
        made->coreChannels = channels;
        // The lambda multiplies in size_t, so buffer sizes don't overflow int. Example: 1024
        // frames of 2 channels gives 2048 floats.
        made->prepare (childMap, true);
        const auto frames = [channels] (int count)
        { return static_cast<std::size_t> (count) * static_cast<std::size_t> (channels); };
        madeInput.assign (frames (made->getMaxInputBlockSize()), 0.0f);
        madeOutput.assign (frames (made->getMaxOutputBlockSize()), 0.0f);
        // The prefill count reported by the prepared child is the number of frames; each frame
        // holds one sample per channel.
        madePrefill.assign (frames (getAuxOutputValue<int> (*made, Resampler::AuxOutputs::numberOfPrefillSamples)),
                            0.0f);
    }
    // Everything is built in locals first, so a throw during preparation leaves the previous
    // resampler and buffers untouched.
    resampler = std::move (made);
    numChannels = channels;
    interleavedInput = std::move (madeInput);
    interleavedOutput = std::move (madeOutput);
    interleavedPrefill = std::move (madePrefill);
}

template <typename Ask> Specification<MultiChannel<Vector<float>>> MultiChannelResampler::combine (Ask ask) const
{
    Specification<MultiChannel<Vector<float>>> specification;
    specification.numChannels.setFixedNumElements (getNumChannels());
    // With no inner resampler the element length is exactly 0, which together with 0 channels
    // gives the empty specification the header describes.
    specification.elements = resampler == nullptr ? Specification<Vector<float>> (0) : ask (*resampler);
    return specification;
}

Specification<MultiChannel<Vector<float>>> MultiChannelResampler::getInputSpecification()
{
    return combine ([] (Resampler& r) { return r.getInputSpecification(); });
}

Specification<MultiChannel<Vector<float>>> MultiChannelResampler::getOutputSpecification()
{
    return combine ([] (Resampler& r) { return r.getOutputSpecification(); });
}

Specification<MultiChannel<Vector<float>>> MultiChannelResampler::getMaxInputSpecification()
{
    return combine ([] (Resampler& r) { return r.getMaxInputSpecification(); });
}

Specification<MultiChannel<Vector<float>>> MultiChannelResampler::getMaxOutputSpecification()
{
    return combine ([] (Resampler& r) { return r.getMaxOutputSpecification(); });
}

void MultiChannelResampler::processImpl (const MultiChannel<Vector<float>>& input, MultiChannel<Vector<float>>& output)
{
    if (resampler == nullptr)
        return;
    // The core takes frames of every channel side by side.
    const int channels = numChannels;
    // The frame counts come from the buffers, and channels comes from preparation rather than from
    // the input.
    const int inputFrames = input.getNumElements();
    const int outputFrames = output.getNumElements();
    float* const in = interleavedInput.data();
    for (int c = 0; c < channels; ++c)
    {
        const float* source = input.getChannelData (c);
        for (int i = 0; i < inputFrames; ++i)
            in[i * channels + c] = source[i];
    }
    float* const out = interleavedOutput.data();
    // Interleaved frames pass through processFrames, which also clears the inner resampler's
    // justReset.
    resampler->processFrames (in, out, inputFrames, outputFrames);
    for (int c = 0; c < channels; ++c)
    {
        float* destination = output.getChannelData (c);
        for (int k = 0; k < outputFrames; ++k)
            destination[k] = out[k * channels + c];
    }
}

SetParameterResult MultiChannelResampler::setParameterImpl (const std::string& parameterName, const any& value)
{
    ValidationResult combined (true);
    if (parameterName == prefillSamplesKey().getName())
    {
        // The buffer is copied into the interleaved prefill before the inner resampler checks its
        // frame count.
        combined &= setPrefillSamples (any_cast<BufferReference> (value).get());
    }
    else if (parameterName == fixedBlockSizeKey().getName())
    {
        // Assignment here replaces the whole result, while the branches below combine theirs with
        // &=.
        combined = setFixedBlockSize (any_cast<int> (value));
    }
    else if (parameterName == desiredNonFixedBlockSizeKey().getName())
    {
        const int size = any_cast<int> (value);
        // With no channel prepared, the value is accepted and has no effect.
        if (resampler != nullptr)
            combined &= resampler->setParameter (parameterName, any (size));
    }
    else if (parameterName == fractionalInputBlockOffsetKey().getName())
    {
        const float offset = any_cast<float> (value);
        if (resampler != nullptr)
            combined &= resampler->setParameter (parameterName, any (offset));
    }
    else
    {
        return SetParameterResult::notHandled (true);
    }
    return SetParameterResult::handled (combined, true);
}

ValidationResult MultiChannelResampler::setPrefillSamples (const MultiChannel<Vector<float>>& buffer)
{
    const int frames = buffer.getNumElements();
    // A negative element count is clamped to 0, so nothing is copied and the inner check sees 0
    // frames.
    const auto needed = static_cast<std::size_t> (std::max (frames, 0)) * static_cast<std::size_t> (numChannels);
    // The buffer only grows, so it allocates only when given more frames than preparation sized it
    // for.
    if (interleavedPrefill.size() < needed)
        interleavedPrefill.resize (needed);
    for (int c = 0; c < numChannels; ++c)
    {
        const float* source = buffer.getChannelData (c);
        for (int i = 0; i < frames; ++i)
            interleavedPrefill[static_cast<std::size_t> (i * numChannels + c)] = source[i];
    }
    // With no inner resampler, numChannels is 0 and the loop above copied nothing, so the call
    // succeeds.
    if (resampler == nullptr)
        return ValidationResult (true);
    // Only the pass/fail of the inner result is kept; its message is dropped.
    return ValidationResult (resampler->setPrefillFrames (interleavedPrefill.data(), frames).isOk());
}

bool MultiChannelResampler::setFractionalInputBlockOffset (float offset)
{
    if (resampler == nullptr)
        return true;
    // The checks of the run-time parameter, without the failure's text.
    const auto* validator = fractionalInputBlockOffsetKey().getValidator();
    // Both refusals are checked here, so the inner call, which would build a failure message, runs
    // only when it will succeed.
    if (! resampler->justReset || (validator != nullptr && ! validator->test (offset)))
        return false;
    return resampler->setFractionalInputBlockOffset (offset).isOk();
}

int MultiChannelResampler::getNumPrefillSamples() const
{
    if (resampler == nullptr)
        return 0;
    return resampler->getNumPrefillSamples();
}

ValidationResult MultiChannelResampler::setFixedBlockSize (int value)
{
    // Prepared with zero channels is different from unprepared: it has no resampler but accepts
    // any size.
    if (! isPrepared())
        return ValidationResult (false, "is not prepared");
    if (resampler == nullptr)
        return ValidationResult (true);
    return resampler->setFixedBlockSize (value);
}

AuxOutputQuery MultiChannelResampler::canComputeAuxOutputImpl (const std::string& outputName, const std::type_info*)
{
    if (outputName != numberOfPrefillSamplesName)
        return AuxOutputQuery::notSupported();
    if (resampler == nullptr)
        return AuxOutputQuery::supported (ValidationResult (false, "no channel was prepared"));
    return AuxOutputQuery::supported (ValidationResult (true));
}

any MultiChannelResampler::computeAuxOutputImpl (const std::string& outputName)
{
    if (outputName != numberOfPrefillSamplesName || resampler == nullptr)
        return Algorithm::computeAuxOutputImpl (outputName);
    // Goes through the inner instance's public aux-output path, so its canCompute check applies
    // there too.
    return resampler->getAuxOutput (outputName);
}

void MultiChannelResampler::resetImpl()
{
    // The inner reset re-zeroes the core's offset and sets the inner justReset, which the prefill
    // and offset setters check.
    if (resampler != nullptr)
        resampler->reset();
}

void MultiChannelResampler::releaseImpl()
{
    // Destroying the inner Resampler frees its core through its destructor.
    resampler.reset();
    numChannels = 0;
    // clear() empties the buffers but, as usual for std::vector, keeps their capacity.
    interleavedInput.clear();
    interleavedOutput.clear();
    interleavedPrefill.clear();
}

} // namespace Resample
} // namespace tenvar
