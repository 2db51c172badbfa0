/*
 * Builds, checks and prepares a meter that measures loudness only where a speech classifier hears
 * speech, by chaining child algorithms: a channel remapper, one speech classifier per picked
 * channel, a resampler to 16000 Hz, a time-aligned integrated loudness meter and a loudness range
 * meter. The parameter keys are function-local statics, built once at program start. The
 * constructor registers the children in a fixed order. canPrepareChild checks each child on a
 * throwaway probe, so a check changes no prepared state. prepareChild hands each child to its own
 * prepare function. Each of these reads members written by the ones before it: remapper, then
 * classifiers, resampler, integrated meter and range meter.
 */
#include "metering/speech/SpeechGatedLoudnessMeterWithHistory.h"

#include "framework/algorithm/AlgorithmExceptions.h"
#include "framework/algorithm/Validators.h"
#include "framework/vector/VectorOperations.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace tenvar
{
namespace Metering
{

namespace
{
using Samples = Vector<float>;
using Block = MultiChannel<Vector<float>>;
using LayoutReference = ReferenceWrapper<const MultiChannelLayout>;
using Resample::MultiChannelResampler;
using Resample::Resampler;

// The speech path: interpolator length of the 16000 Hz resampler (a short, cheap filter suffices
// for a classifier).
constexpr int resamplerInterpolatorLength = 3;
// EBU Tech 3342 loudness range: 3 s blocks of 30 hops of 100 ms, gates -70 LUFS and -20 LU.
constexpr float rangeHopSeconds = 0.1f;
constexpr unsigned int rangeHopsPerBlock = 30;
constexpr float rangeAbsoluteGateLUFS = -70.0f;
constexpr float rangeRelativeGateLU = -20.0f;
// Used only by the range meter's preparation check, which probes at the classifier rate;
// prepareRangeMeter takes its hop from the real sample rate instead.
constexpr unsigned int rangeCheckHopSize = 1600; // 100 ms at 16000 Hz

// canProcess reports this while justFlushed is set.
const char* const justFlushedMessage = "Instance was just flushed. New start time needs to be provided.";
const char* const resamplerNeedsClassifierMessage =
    "Resampler cannot be prepared when SpeechClassifier cannot be prepared.";
const char* const meterNeedsClassifierMessage =
    "TimeAlignedLoudnessMeter cannot be prepared when SpeechClassifier cannot be prepared.";
// Both the check and prepareRemapper use this text, so a short mask is described the same way
// whether it is found early or at preparation.
const char* const maskTooShortMessage = "speechChannelMask must contain one entry per channel of channelLayout";
// Only canPrepareRemapper reports this, and never for the predefined stereo layout.
const char* const maskSelectsNothingMessage = "speechChannelMask must select at least one channel";

/** A classifier algorithm prepared as the real ones will be, for the checks before preparation. */
std::unique_ptr<SpeechClassifier> makePreparedProbe (const ParameterMap& classifierParameters)
{
    // The probe is prepared so that its input specification reports the fixed frame length the
    // real classifiers will use.
    auto probe = std::make_unique<SpeechClassifier> ("");
    probe->prepare (classifierParameters, false);
    return probe;
}
} // namespace

// --- keys ---

const Parameter<float>& SpeechGatedLoudnessMeterWithHistory::sampleRateKey()
{
    // A function-local static is built once on first call, and that first call is made during
    // static initialisation below; the validator rejects 0 and negative rates.
    static const Parameter<float> key ("sampleRate", new IsGreaterThan<float> (0.0f));
    return key;
}

const Parameter<SpeechGatedLoudnessMeterWithHistory::SurroundLayoutReference>&
SpeechGatedLoudnessMeterWithHistory::channelLayoutKey()
{
    // The validator rejects a layout with no channels.
    static const Parameter<SurroundLayoutReference> key (
        "channelLayout", new NumChannelsIsGreaterOrEqualThan<const SurroundChannelLayout> (1));
    return key;
}

const Parameter<std::vector<bool>>& SpeechGatedLoudnessMeterWithHistory::speechChannelMaskKey()
{
    // Has no validator; its length is checked against the layout in canPrepareRemapper and
    // prepareRemapper.
    static const Parameter<std::vector<bool>> key ("speechChannelMask");
    return key;
}

const Parameter<SpeechGatedLoudnessMeterWithHistory::ClassifierFactory>&
SpeechGatedLoudnessMeterWithHistory::classifierFactoryKey()
{
    static const Parameter<ClassifierFactory> key ("classifierFactory");
    return key;
}

const Parameter<unsigned int>& SpeechGatedLoudnessMeterWithHistory::maxInputBlockSizeKey()
{
    // Sizes remappedBlock, the resampler's fixed input block and loudnessRing, so 0 is rejected.
    static const Parameter<unsigned int> key ("maxInputBlockSize", new IsGreaterThan<unsigned int> (0u));
    return key;
}

const Parameter<float>& SpeechGatedLoudnessMeterWithHistory::absoluteGatingThresholdKey()
{
    // Rejects only minus infinity.
    static const Parameter<float> key ("absoluteGatingThresholdInLUFS",
                                       new IsGreaterThan<float> (-std::numeric_limits<float>::infinity()));
    return key;
}

const OptionalParameter<unsigned int>& SpeechGatedLoudnessMeterWithHistory::resultResolutionKey()
{
    // Defaults to 1 decimal place; 0 is rejected.
    static const OptionalParameter<unsigned int> key ("resultResolutionInDecimalPlaces", 1u,
                                                      new IsGreaterThan<unsigned int> (0u));
    return key;
}

const OptionalParameter<bool>& SpeechGatedLoudnessMeterWithHistory::disableKFilterKey()
{
    static const OptionalParameter<bool> key ("disableKFilter", false);
    return key;
}

const OptionalParameter<bool>& SpeechGatedLoudnessMeterWithHistory::disableSpeechClassifierKey()
{
    static const OptionalParameter<bool> key ("disableSpeechClassifier", false);
    return key;
}

const Parameter<long long>& SpeechGatedLoudnessMeterWithHistory::startTimeOfFirstBlockKey()
{
    static const Parameter<long long> key ("startTimeOfFirstBlockInSamples");
    return key;
}

const Parameter<long long>& SpeechGatedLoudnessMeterWithHistory::startTimeOfNextInputKey()
{
    static const Parameter<long long> key ("startTimeOfNextInputInSamples");
    return key;
}

const Parameter<float>& SpeechGatedLoudnessMeterWithHistory::integratedLoudnessKey()
{
    static const Parameter<float> key ("integratedLoudnessInLUFS");
    return key;
}

const Parameter<Range<float>>& SpeechGatedLoudnessMeterWithHistory::loudnessRangeKey()
{
    static const Parameter<Range<float>> key ("loudnessRangeInLUFS");
    return key;
}

const Parameter<float>& SpeechGatedLoudnessMeterWithHistory::speechContentKey()
{
    static const Parameter<float> key ("speechContentInPercent");
    return key;
}

namespace
{
// Sets the vector library up and builds the keys when the program starts.
const bool speechGatedMeterKeysBuilt = []
{
    // Runs during static initialisation of this file, so each key below is constructed before any
    // caller, including a processing thread, first asks for it.
    initVectorLibrary (-1);
    using Meter = SpeechGatedLoudnessMeterWithHistory;
    Meter::sampleRateKey();
    Meter::channelLayoutKey();
    Meter::speechChannelMaskKey();
    Meter::classifierFactoryKey();
    Meter::maxInputBlockSizeKey();
    Meter::absoluteGatingThresholdKey();
    Meter::resultResolutionKey();
    Meter::disableKFilterKey();
    Meter::disableSpeechClassifierKey();
    Meter::startTimeOfFirstBlockKey();
    Meter::startTimeOfNextInputKey();
    Meter::integratedLoudnessKey();
    Meter::loudnessRangeKey();
    Meter::speechContentKey();
    Meter::ClassifierWrapper::channelLayoutKey();
    return true;
}();
} // namespace

// --- construction ---

SpeechGatedLoudnessMeterWithHistory::SpeechGatedLoudnessMeterWithHistory (const std::string& nameOfInstance)
    : Algorithm<MultiChannel<Vector<float>>, NoInputOrOutput_t> ("SpeechGatedLoudnessMeterWithHistory", nameOfInstance),
      remappedChannelLayout (SurroundChannelLayout::empty), channelRemapper (""), resampler (""),
      speechClassifiers (""), integratedLoudnessMeter ("IntegratedLoudnessMeter"),
      loudnessRangeMeter ("LoudnessRangeMeter")
{
    // Stays empty until prepareIntegratedMeter sets the grid.
    blockTimeGrid.clear();
    // The speech history and both loudness meters take entries from one shared reserve;
    // historyReserve is the first member, so it is constructed before them and destroyed after
    // them.
    speechHistory.useReserve (historyReserve);
    integratedLoudnessMeter.useHistoryReserve (historyReserve);
    loudnessRangeMeter.useHistoryReserve (historyReserve);
    // The order matters: preparing the resampler reads the classifiers' frame, preparing the
    // integrated meter the resampler's prefill.
    addChild (&channelRemapper, noChildOptions(), -1);
    // The remapper comes first because every later prepare function reads remappedChannelLayout or
    // isStereoInput, which prepareRemapper sets.
    addChild (&speechClassifiers, noChildOptions(), -1);
    addChild (&resampler, noChildOptions(), -1);
    addChild (&integratedLoudnessMeter, noChildOptions(), -1);
    // Last, because prepareRangeMeter reads frameLengthInSamples, which prepareIntegratedMeter
    // sets.
    addChild (&loudnessRangeMeter, noChildOptions(), -1);

    declareRuntimeParameter (sampleRateKey());
    declareRuntimeParameter (channelLayoutKey());
    declareRuntimeParameter (speechChannelMaskKey());
    declareRuntimeParameter (classifierFactoryKey());
    declareRuntimeParameter (maxInputBlockSizeKey());
    declareRuntimeParameter (absoluteGatingThresholdKey());
    declareRuntimeParameter (resultResolutionKey());
    declareRuntimeParameter (disableKFilterKey());
    declareRuntimeParameter (disableSpeechClassifierKey());
    // The two start times have no default; they move the meter in time while it runs.
    declareRuntimeParameter (startTimeOfFirstBlockKey());
    declareRuntimeParameter (startTimeOfNextInputKey());
    // Results are read as aux outputs rather than through the output type, which is
    // NoInputOrOutput_t.
    declareAuxOutput (integratedLoudnessKey());
    declareAuxOutput (loudnessRangeKey());
    declareAuxOutput (speechContentKey());
}

SpeechGatedLoudnessMeterWithHistory::~SpeechGatedLoudnessMeterWithHistory() = default;

// --- helpers ---

SurroundChannelLayout
SpeechGatedLoudnessMeterWithHistory::makeRemappedChannelLayout (const SurroundChannelLayout& layout,
                                                                const std::vector<bool>& mask)
{
    std::vector<MultiChannelLayout::Channel> channels;
    std::vector<optional<SurroundChannelLayout::SpeakerPosition>> positions;
    // Taking the smaller count keeps a long mask's extra entries unused and a short mask from
    // being read past its end. For example, 6 channels with mask {true, false, true, false, false,
    // false} give a 2-channel layout made of channels 0 and 2.
    const int count = std::min (layout.getNumChannels(), static_cast<int> (mask.size()));
    for (int i = 0; i < count; ++i)
        if (mask[static_cast<std::size_t> (i)])
        {
            channels.push_back (layout.getChannel (i));
            positions.push_back (layout.getSpeakerPosition (i));
        }
    return SurroundChannelLayout ("remappedChannelLayout", channels, positions);
}

std::vector<int> SpeechGatedLoudnessMeterWithHistory::makeChannelRouting (const SurroundChannelLayout& layout,
                                                                          const std::vector<bool>& mask)
{
    std::vector<int> routing;
    // This is the same loop as makeRemappedChannelLayout, so routing[k] is the input index of the
    // picked layout's channel k; the example above gives {0, 2}.
    const int count = std::min (layout.getNumChannels(), static_cast<int> (mask.size()));
    for (int i = 0; i < count; ++i)
        if (mask[static_cast<std::size_t> (i)])
            routing.push_back (i);
    return routing;
}

ParameterMap SpeechGatedLoudnessMeterWithHistory::makeClassifierParameters (const ParameterMap& parameters)
{
    ParameterMap map;
    // Only the factory comes from the caller's map; the classifier rate is always 16000 Hz,
    // whatever the input rate.
    setParameterValue (map, SpeechClassifier::classifierFactoryKey(),
                       getParameterValue (parameters, classifierFactoryKey(), nullptr));
    setParameterValue (map, SpeechClassifier::sampleRateKey(), classifierSampleRate);
    return map;
}

int SpeechGatedLoudnessMeterWithHistory::getClassifierLatencyInSamples() const
{
    // Before prepareClassifiers the wrapper holds no algorithms, and this returns 0.
    return speechClassifiers.getAlgorithms().empty() ? 0 : speechClassifiers.getLatency();
}

int SpeechGatedLoudnessMeterWithHistory::getFrameLengthInSamples (int frameIndex) const
{
    // The whole sample times t with t (i) <= t < t (i + 1).
    const double start = blockTimeGrid.timeOfBlock (frameIndex);
    const double end = blockTimeGrid.timeOfBlock (frameIndex + 1);
    // Counts the whole numbers in [start, end); an integer end is excluded. With t (0) = 0 and t
    // (1) = 22579.2 (hop at 44100 Hz with F = 8192): 22579 - 0 + 1 = 22580. For the next frame,
    // 45158 - 22580 + 1 = 22579. At 48000 Hz the hop is exactly 24576, which gives 24576 - 0 + 0 =
    // 24576.
    const double count = std::floor (end) - std::ceil (start) + (end == std::floor (end) ? 0.0 : 1.0);
    return static_cast<int> (count);
}

// --- specifications ---

Specification<MultiChannel<Vector<float>>> SpeechGatedLoudnessMeterWithHistory::getInputSpecification()
{
    Specification<Block> specification;
    // inputLayout is null before prepareRemapper and after releaseImpl, and the default
    // specification leaves everything open.
    if (inputLayout == nullptr)
        return specification;
    // A generic layout fixes only the channel count; any other layout must match itself.
    if (inputLayout->isGeneric())
        specification.numChannels.setFixedNumElements (inputLayout->getNumChannels());
    else
        specification.channelLayout = LayoutReference (*inputLayout);
    // 0 samples are allowed, so an empty block is a valid input.
    specification.elements = Specification<Samples> (optional<int> (0), optional<int> (maxInputBlockSize));
    return specification;
}

Specification<MultiChannel<Vector<float>>> SpeechGatedLoudnessMeterWithHistory::getMaxInputSpecification()
{
    Specification<Block> specification = getInputSpecification();
    // Only the length changes: the largest block is exactly maxInputBlockSize samples.
    if (inputLayout != nullptr)
        specification.elements = Specification<Samples> (maxInputBlockSize);
    return specification;
}

ValidationResult SpeechGatedLoudnessMeterWithHistory::canProcess (const MultiChannel<Vector<float>>& input,
                                                                  const NoInputOrOutput_t& output)
{
    ValidationResult result = Algorithm::canProcess (input, output);
    // After flush, processing is refused here until justFlushed is cleared.
    if (justFlushed)
        result.fail (justFlushedMessage);
    return result;
}

// --- preparation ---

ValidationResult SpeechGatedLoudnessMeterWithHistory::canPrepareChild (const ParameterMap& parameterMap,
                                                                       AlgorithmBase* child)
{
    // Each child is checked on a fresh probe rather than on the child itself, so checking leaves
    // the prepared children untouched.
    if (child == &channelRemapper)
        return canPrepareRemapper (parameterMap);
    if (child == &speechClassifiers)
    {
        SpeechClassifier probe ("");
        return probe.canPrepare (makeClassifierParameters (parameterMap));
    }
    // All three depend on the classifier's frame length, so they fail first when the classifier
    // cannot be prepared.
    if (child == &resampler || child == &integratedLoudnessMeter || child == &loudnessRangeMeter)
        return canPrepareAfterClassifier (parameterMap, child);
    return Algorithm::canPrepareChild (parameterMap, child);
}

ValidationResult SpeechGatedLoudnessMeterWithHistory::canPrepareRemapper (const ParameterMap& parameterMap)
{
    // .get () gives the caller's layout object itself; its address matters in the stereo test
    // below.
    const SurroundChannelLayout& layout = getParameterValue (parameterMap, channelLayoutKey(), this).get();
    const std::vector<bool> mask = getParameterValue (parameterMap, speechChannelMaskKey(), this);
    // A mask shorter than the layout would leave channels undecided (and be read past its end).
    if (static_cast<int> (mask.size()) < layout.getNumChannels())
        return ValidationResult (false, maskTooShortMessage);
    // With nothing selected there would be nothing to classify or measure.
    if (&layout != &SurroundChannelLayout::stereo && makeChannelRouting (layout, mask).empty())
        return ValidationResult (false, maskSelectsNothingMessage);

    // Only the predefined stereo object is exempt from the empty-selection test, because the test
    // compares addresses; prepareRemapper replaces the mask with all true for that object alone.
    // The remapper map built here matches the one prepareRemapper builds.
    const SurroundChannelLayout picked = makeRemappedChannelLayout (layout, mask);
    ParameterMap map;
    setParameterValue (map, ChannelRemapper::inputChannelLayoutKey(), LayoutReference (layout));
    setParameterValue (map, ChannelRemapper::outputChannelLayoutKey(), LayoutReference (picked));
    setParameterValue (map, ChannelRemapper::channelRoutingKey(), makeChannelRouting (layout, mask));
    ChannelRemapper probe ("");
    return probe.canPrepare (map);
}

ValidationResult SpeechGatedLoudnessMeterWithHistory::canPrepareAfterClassifier (const ParameterMap& parameterMap,
                                                                                 AlgorithmBase* child)
{
    // This reuses the classifier check and reports its failure with a message naming the child
    // that depends on it.
    if (! canPrepareChild (parameterMap, &speechClassifiers).isOk())
        return ValidationResult (false,
                                 child == &resampler ? resamplerNeedsClassifierMessage : meterNeedsClassifierMessage);

    if (child == &resampler)
    {
        const float sampleRate = getParameterValue (parameterMap, sampleRateKey(), this);
        const unsigned int maxBlock = getParameterValue (parameterMap, maxInputBlockSizeKey(), this);
        const auto probe = makePreparedProbe (makeClassifierParameters (parameterMap));
        ParameterMap map;
        setParameterValue (map, Resampler::inputSampleRateKey(), sampleRate);
        setParameterValue (map, Resampler::outputSampleRateKey(), classifierSampleRate);
        setParameterValue (map, Resampler::useFixedInputBlockSizeKey(), true);
        setParameterValue (map, Resampler::maxFixedBlockSizeKey(), static_cast<int> (maxBlock));
        // The channel count comes from the member that prepareRemapper sets, so it reflects the
        // remapper as last prepared when this check runs.
        setParameterValue (map, MultiChannelResampler::numChannelsKey(), remappedChannelLayout.getNumChannels());
        MultiChannelResampler check ("");
        return check.canPrepare (map);
    }

    const float sampleRate = getParameterValue (parameterMap, sampleRateKey(), this);
    const SurroundChannelLayout& layout = getParameterValue (parameterMap, channelLayoutKey(), this).get();
    const std::vector<bool> mask = getParameterValue (parameterMap, speechChannelMaskKey(), this);
    const SurroundChannelLayout picked = makeRemappedChannelLayout (layout, mask);
    const auto probe = makePreparedProbe (makeClassifierParameters (parameterMap));
    // F is the classifier's fixed input length in 16000 Hz samples.
    const auto frame = static_cast<unsigned int> (probe->getInputSpecification().getFixedNumElements());

    ParameterMap map;
    if (child == &integratedLoudnessMeter)
    {
        const float unbounded = -std::numeric_limits<float>::infinity();
        setParameterValue (map, TimeAlignedLoudnessMeter::sampleRateKey(), sampleRate);
        setParameterValue (map, TimeAlignedLoudnessMeter::channelLayoutKey(), SurroundLayoutReference (picked));
        setParameterValue (map, TimeAlignedLoudnessMeter::hopSizeKey(), frame);
        setParameterValue (map, TimeAlignedLoudnessMeter::numHopsPerBlockKey(), 1u);
        setParameterValue (map, TimeAlignedLoudnessMeter::absoluteGatingThresholdKey(), unbounded);
        setParameterValue (map, TimeAlignedLoudnessMeter::relativeGatingThresholdKey(), unbounded);
        TimeAlignedLoudnessMeter check ("");
        return check.canPrepare (map);
    }
    // The range meter is probed at 16000 Hz with 1600-sample hops and F as its largest input.
    setParameterValue (map, LoudnessMeterWithHistory::sampleRateKey(), classifierSampleRate);
    setParameterValue (map, LoudnessMeterWithHistory::channelLayoutKey(), SurroundLayoutReference (picked));
    setParameterValue (map, LoudnessMeterWithHistory::hopSizeKey(), rangeCheckHopSize);
    setParameterValue (map, LoudnessMeterWithHistory::numHopsPerBlockKey(), rangeHopsPerBlock);
    setParameterValue (map, LoudnessMeterWithHistory::maxInputBlockSizeKey(), frame);
    setParameterValue (map, LoudnessMeterWithHistory::absoluteGatingThresholdKey(), rangeAbsoluteGateLUFS);
    setParameterValue (map, LoudnessMeterWithHistory::relativeGatingThresholdKey(), rangeRelativeGateLU);
    LoudnessMeterWithHistory check ("");
    return check.canPrepare (map);
}

void SpeechGatedLoudnessMeterWithHistory::prepareChild (const ParameterMap& parameterMap, AlgorithmBase* child)
{
    // The children are prepared in the order addChild gave them, so each branch can rely on the
    // members set by the branches before it.
    if (child == &channelRemapper)
        prepareRemapper (parameterMap);
    else if (child == &speechClassifiers)
        prepareClassifiers (parameterMap);
    else if (child == &resampler)
        prepareResampler (parameterMap);
    else if (child == &integratedLoudnessMeter)
        prepareIntegratedMeter (parameterMap);
    else if (child == &loudnessRangeMeter)
        prepareRangeMeter (parameterMap);
    else
        Algorithm::prepareChild (parameterMap, child);
}

void SpeechGatedLoudnessMeterWithHistory::prepareRemapper (const ParameterMap& parameterMap)
{
    const SurroundChannelLayout& layout = getParameterValue (parameterMap, channelLayoutKey(), this).get();
    // This compares identity, not content: a copy of the stereo layout is treated as an ordinary
    // layout and needs its mask.
    const bool stereo = &layout == &SurroundChannelLayout::stereo;
    // The stereo layout is classified as a whole (both channels gated by one decision).
    const std::vector<bool> mask = stereo ? std::vector<bool> (static_cast<std::size_t> (layout.getNumChannels()), true)
                                          : getParameterValue (parameterMap, speechChannelMaskKey(), this);
    // Only a non-stereo mask can be short here, because the stereo mask is built to the layout's
    // length.
    if (static_cast<int> (mask.size()) < layout.getNumChannels())
        throw AlgorithmExceptions::InvalidParameterValue (this, speechChannelMaskKey().getName(), maskTooShortMessage);
    const unsigned int maxBlock = getParameterValue (parameterMap, maxInputBlockSizeKey(), this);

    // Stored in a member so that the reference passed to the remapper stays valid after this
    // function returns.
    remappedChannelLayout = makeRemappedChannelLayout (layout, mask);
    ParameterMap map;
    setParameterValue (map, ChannelRemapper::inputChannelLayoutKey(), LayoutReference (layout));
    setParameterValue (map, ChannelRemapper::outputChannelLayoutKey(), LayoutReference (remappedChannelLayout));
    setParameterValue (map, ChannelRemapper::channelRoutingKey(), makeChannelRouting (layout, mask));
    channelRemapper.prepare (map, true);
    // Holds the picked channels of the largest input block.
    allocateChannels (remappedBlock, remappedChannelLayout, static_cast<int> (maxBlock));

    // These are copies for the processing path; inputLayout points to the caller's layout object,
    // which getInputSpecification then describes.
    inputLayout = &layout;
    isStereoInput = stereo;
    maxInputBlockSize = static_cast<std::int32_t> (maxBlock);
}

void SpeechGatedLoudnessMeterWithHistory::prepareClassifiers (const ParameterMap& parameterMap)
{
    disableSpeechClassifier = getParameterValue (parameterMap, disableSpeechClassifierKey(), this);
    // Stereo gets one mono classifier; any other layout gets one classifier per picked channel,
    // for example 3 for a mask selecting 3 channels.
    const SurroundChannelLayout& classifierLayout = isStereoInput ? SurroundChannelLayout::mono : remappedChannelLayout;

    std::vector<std::unique_ptr<SpeechClassifier>> made;
    for (int c = 0; c < classifierLayout.getNumChannels(); ++c)
        made.push_back (std::make_unique<SpeechClassifier> (""));
    std::vector<ClassifierWrapper::PerChannelAlgorithm*> classifiers;
    for (auto& classifier : made)
        classifiers.push_back (classifier.get());
    // Ownership passes to the wrapper here. The unique_ptrs are released only afterwards, so if
    // setAlgorithms throws they still free the classifiers.
    speechClassifiers.setAlgorithms (classifiers, true);
    for (auto& classifier : made)
        classifier.release(); // owned by the wrapper now

    ParameterMap map = makeClassifierParameters (parameterMap);
    setParameterValue (map, ClassifierWrapper::channelLayoutKey(), LayoutReference (classifierLayout));
    speechClassifiers.prepare (map, true);

    const auto inputSpecification = speechClassifiers.getInputSpecification();
    // F is read from the prepared wrapper and sizes every later frame buffer.
    classifierFrameLength = inputSpecification.elements.getFixedNumElements();
    allocateChannels (classifierInput, inputSpecification.getChannelLayout(), classifierFrameLength);
    speechClasses.allocate (classifierLayout);
    // Every channel's class starts as speech, so it holds a defined value before the first
    // classifier result.
    for (int c = 0; c < speechClasses.getNumChannels(); ++c)
        speechClasses[c] = SpeechClassifierBase::speech;
    // The latency is rounded up to whole frames. For example, with F = 8192, 12000 samples give
    // ceil (1.46) = 2 frames, 8192 give 1 frame and 0 give 0.
    classifierLatencyInFrames = static_cast<std::int32_t> (
        std::ceil (static_cast<float> (speechClassifiers.getLatency()) / static_cast<float> (classifierFrameLength)));
}

void SpeechGatedLoudnessMeterWithHistory::prepareResampler (const ParameterMap& parameterMap)
{
    const float sampleRate = getParameterValue (parameterMap, sampleRateKey(), this);
    const int numChannels = remappedChannelLayout.getNumChannels();
    ParameterMap map;
    setParameterValue (map, Resampler::inputSampleRateKey(), sampleRate);
    setParameterValue (map, Resampler::outputSampleRateKey(), classifierSampleRate);
    setParameterValue (map, Resampler::useFixedInputBlockSizeKey(), true);
    // This is the member set by prepareRemapper, so the resampler's fixed block matches the
    // largest input.
    setParameterValue (map, Resampler::maxFixedBlockSizeKey(), static_cast<int> (maxInputBlockSize));
    setParameterValue (map, MultiChannelResampler::numChannelsKey(), numChannels);
    setParameterValue<int> (map, Resampler::interpolatorLengthKey(), resamplerInterpolatorLength);
    resampler.prepare (map, true);

    // This is the most 16000 Hz samples one full input block can yield.
    const int largestOutput = resampler.getMaxOutputSpecification().elements.getFixedNumElements();
    // The capacity holds up to F - 1 samples that fall short of a frame plus one full resampler
    // output; with F = 8192 and a largest output of 1600 that is 9791.
    resampledRing.create (classifierFrameLength - 1 + largestOutput, numChannels, 0);
    // P, the number of samples the resampler needs as prefill.
    numPrefillSamples = getAuxOutputValue<int> (resampler, Resampler::AuxOutputs::numberOfPrefillSamples);
    allocateChannels (prefillBuffer, remappedChannelLayout, numPrefillSamples);
    allocateChannels (resampledBlock, remappedChannelLayout, largestOutput);
    // Holds one frame of F samples per picked channel.
    allocateChannels (stereoFrame, remappedChannelLayout, classifierFrameLength);
}

void SpeechGatedLoudnessMeterWithHistory::prepareIntegratedMeter (const ParameterMap& parameterMap)
{
    const float sampleRate = getParameterValue (parameterMap, sampleRateKey(), this);
    // The hop is one classifier frame in full-rate samples, left unrounded: 8192 / 16000 * 44100 =
    // 22579.2, and 24576 exactly at 48000 Hz.
    const double hop = static_cast<double> (classifierFrameLength) / static_cast<double> (classifierSampleRate) *
                       static_cast<double> (sampleRate);
    // The loudness meters receive floor (hop) samples per frame, which is 22579 in the 44100 Hz
    // example.
    frameLengthInSamples = static_cast<std::int32_t> (std::floor (hop));
    absoluteGatingThreshold = getParameterValue (parameterMap, absoluteGatingThresholdKey(), this);

    ParameterMap map;
    setParameterValue (map, TimeAlignedLoudnessMeter::sampleRateKey(), sampleRate);
    setParameterValue (map, TimeAlignedLoudnessMeter::channelLayoutKey(),
                       SurroundLayoutReference (remappedChannelLayout));
    setParameterValue (map, TimeAlignedLoudnessMeter::hopSizeKey(), static_cast<unsigned int> (frameLengthInSamples));
    // One hop per block makes each meter block exactly one classifier frame.
    setParameterValue (map, TimeAlignedLoudnessMeter::numHopsPerBlockKey(), 1u);
    setParameterValue (map, TimeAlignedLoudnessMeter::absoluteGatingThresholdKey(), absoluteGatingThreshold);
    setParameterValue (map, TimeAlignedLoudnessMeter::relativeGatingThresholdKey(), 0.0f);
    setParameterValue<unsigned int> (map, TimeAlignedLoudnessMeter::resultResolutionKey(),
                                     getParameterValue (parameterMap, resultResolutionKey(), this));
    setParameterValue<bool> (map, TimeAlignedLoudnessMeter::disableKFilterKey(),
                             getParameterValue (parameterMap, disableKFilterKey(), this));
    integratedLoudnessMeter.prepare (map, true);

    // This leaves room for a full input block, a frame of up to floor (hop) + 1 samples and the P
    // prefill samples.
    loudnessRing.create (maxInputBlockSize + frameLengthInSamples + numPrefillSamples + 1,
                         remappedChannelLayout.getNumChannels(), 0);
    // The + 1 is there because a frame covers floor (hop) or floor (hop) + 1 whole samples (22579
    // or 22580 at 44100 Hz).
    allocateChannels (loudnessBlock, remappedChannelLayout, frameLengthInSamples + 1);
    // Frame starts follow the unrounded hop from offset 0, so rounding errors do not build up over
    // time.
    blockTimeGrid.set (sampleRate, hop, 0.0);
}

void SpeechGatedLoudnessMeterWithHistory::prepareRangeMeter (const ParameterMap& parameterMap)
{
    const float sampleRate = getParameterValue (parameterMap, sampleRateKey(), this);
    ParameterMap map;
    setParameterValue (map, LoudnessMeterWithHistory::sampleRateKey(), sampleRate);
    setParameterValue (map, LoudnessMeterWithHistory::channelLayoutKey(),
                       SurroundLayoutReference (remappedChannelLayout));
    // The hop is sampleRate * 0.1, truncated: 4410 at 44100 Hz and 4800 at 48000 Hz.
    setParameterValue (map, LoudnessMeterWithHistory::hopSizeKey(),
                       static_cast<unsigned int> (static_cast<int> (sampleRate * rangeHopSeconds)));
    setParameterValue (map, LoudnessMeterWithHistory::numHopsPerBlockKey(), rangeHopsPerBlock);
    // The range meter receives at most the floor (hop) samples of one frame at a time.
    setParameterValue (map, LoudnessMeterWithHistory::maxInputBlockSizeKey(),
                       static_cast<unsigned int> (frameLengthInSamples));
    setParameterValue (map, LoudnessMeterWithHistory::absoluteGatingThresholdKey(), rangeAbsoluteGateLUFS);
    setParameterValue (map, LoudnessMeterWithHistory::relativeGatingThresholdKey(), rangeRelativeGateLU);
    setParameterValue<unsigned int> (map, LoudnessMeterWithHistory::resultResolutionKey(),
                                     getParameterValue (parameterMap, resultResolutionKey(), this));
    setParameterValue<bool> (map, LoudnessMeterWithHistory::disableKFilterKey(),
                             getParameterValue (parameterMap, disableKFilterKey(), this));
    loudnessRangeMeter.prepare (map, true);

    // Per classifier frame a speech decision and the integrated meter's hop and block; per range
    // hop the range meter's hop and block.
    const double framesPerSecond = static_cast<double> (classifierSampleRate) / classifierFrameLength;
    const double rangeHopsPerSecond =
        static_cast<double> (sampleRate) / std::max (1, static_cast<int> (sampleRate * rangeHopSeconds));
    // With F = 8192 at 48000 Hz: 3 * 16000 / 8192 + 2 * 48000 / 4800 = 5.86 + 20 = about 26.
    historyEntriesPerSecond = 3.0 * framesPerSecond + 2.0 * rangeHopsPerSecond;
}

double SpeechGatedLoudnessMeterWithHistory::getHistoryEntriesPerSecond() const noexcept
{
    // This is 0 before prepareRangeMeter and after releaseImpl.
    return historyEntriesPerSecond;
}

void SpeechGatedLoudnessMeterWithHistory::releaseImpl()
{
    // Reset together with the buffers below, which are reallocated to zero samples on the empty
    // layout.
    remappedChannelLayout = SurroundChannelLayout::empty;
    allocateChannels (remappedBlock, SurroundChannelLayout::empty, 0);
    allocateChannels (prefillBuffer, SurroundChannelLayout::empty, 0);
    allocateChannels (resampledBlock, SurroundChannelLayout::empty, 0);
    allocateChannels (stereoFrame, SurroundChannelLayout::empty, 0);
    allocateChannels (loudnessBlock, SurroundChannelLayout::empty, 0);
    allocateChannels (classifierInput, SurroundChannelLayout::empty, 0);
    resampledRing.clear();
    loudnessRing.clear();
    speechClasses.allocate (SurroundChannelLayout::empty);
    // With inputLayout null, getInputSpecification is unbounded again until the next preparation.
    inputLayout = nullptr;
    isStereoInput = false;
    historyEntriesPerSecond = 0.0;
}

} // namespace Metering
} // namespace tenvar
