/*
 * Wraps a TimeAlignedLoudnessMeter child so that callers can feed blocks of 1 to maxInputBlockSize
 * samples and say where on an absolute sample timeline each block starts. Samples collect in
 * inputBuffer, and each complete hop is read into hopBuffer and processed by the child, which
 * indexes its results by hop. setStartTimeOfNextInput maps a jump in time onto the hop grid: it
 * gives the child the next whole hop's index, drops the partial hop and skips input up to that
 * hop. Results are forwarded under this meter's names, with hop-index ranges converted to seconds
 * through grid.
 */
#include "metering/loudness/LoudnessMeterWithHistory.h"

#include "framework/vector/VectorOperations.h"

#include <cstdint>
#include <stdexcept>

namespace tenvar
{
namespace Metering
{
namespace
{
const int historyVectorLibraryInitialised = (initVectorLibrary (-1), 0);

using Child = TimeAlignedLoudnessMeter;
using Base = Algorithm<MultiChannel<Vector<float>>, NoInputOrOutput_t>;
} // namespace

// --- keys ---------------------------------------------------------------------------------------
const Parameter<float>& LoudnessMeterWithHistory::sampleRateKey()
{
    // The sample rate must be above 0. Each key is built once, on first call, and shared by every
    // instance.
    static const Parameter<float> key ("sampleRate", new IsGreaterThan<float> (0.0f));
    return key;
}

const Parameter<LoudnessMeterWithHistory::SurroundLayoutReference>& LoudnessMeterWithHistory::channelLayoutKey()
{
    static const Parameter<SurroundLayoutReference> key (
        "channelLayout", new NumChannelsIsGreaterOrEqualThan<const SurroundChannelLayout> (1));
    return key;
}

const Parameter<unsigned int>& LoudnessMeterWithHistory::hopSizeKey()
{
    static const Parameter<unsigned int> key ("hopSize", new IsGreaterThan<unsigned int> (0u));
    return key;
}

const Parameter<unsigned int>& LoudnessMeterWithHistory::numHopsPerBlockKey()
{
    static const Parameter<unsigned int> key ("numHopsPerBlock", new IsGreaterThan<unsigned int> (0u));
    return key;
}

const Parameter<unsigned int>& LoudnessMeterWithHistory::maxInputBlockSizeKey()
{
    static const Parameter<unsigned int> key ("maxInputBlockSize", new IsGreaterThan<unsigned int> (0u));
    return key;
}

const Parameter<float>& LoudnessMeterWithHistory::absoluteGatingThresholdKey()
{
    // The gating thresholds carry no validator here, so any float passes this meter's checks.
    static const Parameter<float> key ("absoluteGatingThresholdInLUFS");
    return key;
}

const Parameter<float>& LoudnessMeterWithHistory::relativeGatingThresholdKey()
{
    static const Parameter<float> key ("relativeGatingThresholdInLU");
    return key;
}

const OptionalParameter<unsigned int>& LoudnessMeterWithHistory::resultResolutionKey()
{
    // Defaults to 1 decimal place when it is not given; the validator refuses 0.
    static const OptionalParameter<unsigned int> key ("resultResolutionInDecimalPlaces", 1u,
                                                      new IsGreaterThan<unsigned int> (0u));
    return key;
}

const OptionalParameter<bool>& LoudnessMeterWithHistory::disableKFilterKey()
{
    static const OptionalParameter<bool> key ("disableKFilter", false);
    return key;
}

const Parameter<long long>& LoudnessMeterWithHistory::startTimeOfNextInputKey()
{
    static const Parameter<long long> key ("startTimeOfNextInputInSamples");
    return key;
}

const Parameter<bool>& LoudnessMeterWithHistory::resetModifiedRangeKey()
{
    // The two reset keys are only forwarded to the child by setParameterImpl; this meter keeps no
    // state for them.
    static const Parameter<bool> key ("resetTimeStampRangeOfModifiedInstantaneousLoudness");
    return key;
}

const Parameter<bool>& LoudnessMeterWithHistory::resetContinuousRangeKey()
{
    static const Parameter<bool> key ("resetTimeStampRangeOfContinuousModifiedInstantaneousLoudness");
    return key;
}

const Parameter<float>& LoudnessMeterWithHistory::integratedLoudnessKey()
{
    static const Parameter<float> key ("integratedLoudnessInLUFS");
    return key;
}

const Parameter<float>& LoudnessMeterWithHistory::gatingThresholdKey()
{
    static const Parameter<float> key ("gatingThresholdInLUFS");
    return key;
}

const Parameter<Range<float>>& LoudnessMeterWithHistory::loudnessRangeKey()
{
    static const Parameter<Range<float>> key ("loudnessRangeInLUFS");
    return key;
}

const Parameter<float>& LoudnessMeterWithHistory::latestLoudnessKey()
{
    static const Parameter<float> key ("latestInstantaneousLoudnessInLUFS");
    return key;
}

const Parameter<float>& LoudnessMeterWithHistory::maxLoudnessKey()
{
    static const Parameter<float> key ("maxInstantaneousLoudnessInLUFS");
    return key;
}

const Parameter<LoudnessMeterWithHistory::HistogramReference>& LoudnessMeterWithHistory::histogramKey()
{
    static const Parameter<HistogramReference> key ("loudnessHistogram");
    return key;
}

const Parameter<LoudnessMeterWithHistory::TimeRange>& LoudnessMeterWithHistory::modifiedTimeRangeKey()
{
    static const Parameter<TimeRange> key ("timeStampRangeOfModifiedInstantaneousLoudnessInS");
    return key;
}

const Parameter<LoudnessMeterWithHistory::TimeRange>& LoudnessMeterWithHistory::continuousTimeRangeKey()
{
    static const Parameter<TimeRange> key ("timeStampRangeOfContinuousModifiedInstantaneousLoudnessInS");
    return key;
}

namespace
{
// Calls every key accessor during static initialisation, so each key is constructed when the
// library loads rather than on first use.
const bool historyKeysBuilt =
    (LoudnessMeterWithHistory::sampleRateKey(), LoudnessMeterWithHistory::channelLayoutKey(),
     LoudnessMeterWithHistory::hopSizeKey(), LoudnessMeterWithHistory::numHopsPerBlockKey(),
     LoudnessMeterWithHistory::maxInputBlockSizeKey(), LoudnessMeterWithHistory::absoluteGatingThresholdKey(),
     LoudnessMeterWithHistory::relativeGatingThresholdKey(), LoudnessMeterWithHistory::resultResolutionKey(),
     LoudnessMeterWithHistory::disableKFilterKey(), LoudnessMeterWithHistory::startTimeOfNextInputKey(),
     LoudnessMeterWithHistory::resetModifiedRangeKey(), LoudnessMeterWithHistory::resetContinuousRangeKey(),
     LoudnessMeterWithHistory::integratedLoudnessKey(), LoudnessMeterWithHistory::gatingThresholdKey(),
     LoudnessMeterWithHistory::loudnessRangeKey(), LoudnessMeterWithHistory::latestLoudnessKey(),
     LoudnessMeterWithHistory::maxLoudnessKey(), LoudnessMeterWithHistory::histogramKey(),
     LoudnessMeterWithHistory::modifiedTimeRangeKey(), LoudnessMeterWithHistory::continuousTimeRangeKey(), true);
} // namespace

// --- life cycle ---------------------------------------------------------------------------------
LoudnessMeterWithHistory::LoudnessMeterWithHistory (const std::string& algorithmInstanceName)
    : Base ("LoudnessMeterWithHistory", algorithmInstanceName), meter (std::string())
{
    // grid stays cleared, with hop 0, until prepareImpl sets it; until then blockIndexOf on it
    // throws.
    grid.clear();
    // meter is a member built with an empty instance name. It is registered as a child here and
    // removed in the destructor body, which runs before the member is destroyed.
    addChild (&meter, noChildOptions(), -1);

    declareRuntimeParameter (sampleRateKey());
    declareRuntimeParameter (channelLayoutKey());
    declareRuntimeParameter (hopSizeKey());
    declareRuntimeParameter (numHopsPerBlockKey());
    declareRuntimeParameter (maxInputBlockSizeKey());
    declareRuntimeParameter (absoluteGatingThresholdKey());
    declareRuntimeParameter (relativeGatingThresholdKey());
    declareRuntimeParameter (startTimeOfNextInputKey());
    declareRuntimeParameter (resetModifiedRangeKey());
    declareRuntimeParameter (resetContinuousRangeKey());
    declareParameter (resultResolutionKey());
    declareAuxOutput (integratedLoudnessKey());
    declareAuxOutput (gatingThresholdKey());
    declareAuxOutput (loudnessRangeKey());
    declareAuxOutput (latestLoudnessKey());
    declareAuxOutput (maxLoudnessKey());
    declareAuxOutput (histogramKey());
    declareAuxOutput (modifiedTimeRangeKey());
    declareAuxOutput (continuousTimeRangeKey());
}

LoudnessMeterWithHistory::~LoudnessMeterWithHistory()
{
    removeChild (&meter);
}

ValidationResult LoudnessMeterWithHistory::checkParameters (const ParameterMap& parameterMap)
{
    ValidationResult result = Base::checkParameters (parameterMap);
    // maxInputBlockSize is checked on top of the base checks and combined with their result.
    result &= checkParameter (parameterMap, maxInputBlockSizeKey(), this);
    return result;
}

void LoudnessMeterWithHistory::prepareChild (const ParameterMap& parameterMap, AlgorithmBase* child)
{
    // Only the meter child receives this meter's parameters; any other child goes through the base
    // preparation.
    if (child != &meter)
    {
        Base::prepareChild (parameterMap, child);
        return;
    }

    // The child gets a fresh map, filled key by key from this meter's values under the child's own
    // keys. maxInputBlockSize and the time keys stay here, because this meter does the buffering
    // and the time mapping.
    ParameterMap childParameters;
    setParameterValue (childParameters, Child::sampleRateKey(),
                       getParameterValue (parameterMap, sampleRateKey(), this));
    setParameterValue (childParameters, Child::channelLayoutKey(),
                       getParameterValue (parameterMap, channelLayoutKey(), this));
    setParameterValue (childParameters, Child::hopSizeKey(), getParameterValue (parameterMap, hopSizeKey(), this));
    setParameterValue (childParameters, Child::numHopsPerBlockKey(),
                       getParameterValue (parameterMap, numHopsPerBlockKey(), this));
    setParameterValue (childParameters, Child::absoluteGatingThresholdKey(),
                       getParameterValue (parameterMap, absoluteGatingThresholdKey(), this));
    setParameterValue (childParameters, Child::relativeGatingThresholdKey(),
                       getParameterValue (parameterMap, relativeGatingThresholdKey(), this));
    setParameterValue (childParameters, Child::resultResolutionKey(),
                       getParameterValue (parameterMap, resultResolutionKey(), this));
    setParameterValue (childParameters, Child::disableKFilterKey(),
                       getParameterValue (parameterMap, disableKFilterKey(), this));
    meter.prepare (childParameters, true);
}

void LoudnessMeterWithHistory::prepareImpl (const ParameterMap& parameterMap)
{
    const float sampleRate = getParameterValue (parameterMap, sampleRateKey(), this);
    const unsigned int hop = getParameterValue (parameterMap, hopSizeKey(), this);
    (void)getParameterValue (parameterMap, numHopsPerBlockKey(), this);
    const unsigned int maxBlock = getParameterValue (parameterMap, maxInputBlockSizeKey(), this);
    const SurroundChannelLayout& layout = getParameterValue (parameterMap, channelLayoutKey(), this).get();

    // A partial hop (at most hop - 1 samples) plus a whole input. Lengths beyond the int range are
    // refused by create ("bufferLength must be greater than 0").
    const std::int64_t length = static_cast<std::int64_t> (hop) + static_cast<std::int64_t> (maxBlock) - 1;
    // Example: hop 4800 and maxInputBlockSize 512 give 5311 samples, enough for the 4799 samples a
    // partial hop can leave plus 512 new ones.
    inputBuffer.create (length < INT32_MAX ? static_cast<int> (length) : -1, layout.getNumChannels(), 0);
    // hopBuffer is sized to one hop per channel, the amount processImpl waits for before each
    // read.
    allocateChannels (hopBuffer, layout, static_cast<int> (hop));
    // Hop 0 starts at sample 0 until a first start time after a reset moves the offset.
    grid.set (sampleRate, static_cast<double> (hop), 0.0);
    hopSize = hop;
}

void LoudnessMeterWithHistory::resetImpl()
{
    // A reset starts a fresh timeline: the partial hop is dropped, hop 0 moves back to sample 0,
    // and the first setStartTimeOfNextInput before any input redefines the offset.
    inputBuffer.setLatency (0);
    grid.setOffset (0.0);
    startTimeOfNextInput = 0;
    samplesToSkip = 0;
    firstInputPending = true;
}

void LoudnessMeterWithHistory::releaseImpl()
{
    inputBuffer.clear();
    allocateChannels (hopBuffer, MultiChannelLayout::none, 0);
}

Specification<MultiChannel<Vector<float>>>
LoudnessMeterWithHistory::withChannels (const NumElementsSpecification& elements) const
{
    Specification<MultiChannel<Vector<float>>> specification;
    specification.elements = Specification<Vector<float>> (elements);
    const MultiChannelLayout& layout = hopBuffer.getLayout();
    // A generic layout is described only by its channel count; any other layout is given to the
    // specification by reference.
    if (layout.isGeneric())
        specification.numChannels.setFixedNumElements (layout.getNumChannels());
    else
        specification.channelLayout = ReferenceWrapper<const MultiChannelLayout> (layout);
    return specification;
}

Specification<MultiChannel<Vector<float>>> LoudnessMeterWithHistory::getMaxInputSpecification()
{
    // The inverse of the length set in prepareImpl: buffer length - hop + 1 gives
    // maxInputBlockSize again, for example 5311 - 4800 + 1 = 512.
    const int maxBlock = inputBuffer.getBufferLength() - static_cast<int> (hopSize) + 1;
    return withChannels (NumElementsSpecification (maxBlock));
}

Specification<MultiChannel<Vector<float>>> LoudnessMeterWithHistory::getInputSpecification()
{
    const int maxBlock = inputBuffer.getBufferLength() - static_cast<int> (hopSize) + 1;
    // Blocks of 1 up to that maximum; the upper end is kept at least 1 so the range never ends
    // below its start.
    return withChannels (NumElementsSpecification (optional<int> (1), optional<int> (maxBlock > 1 ? maxBlock : 1)));
}

// --- processing ---------------------------------------------------------------------------------
void LoudnessMeterWithHistory::processImpl (const MultiChannel<Vector<float>>& block, NoInputOrOutput_t&)
{
    const int n = block.getNumElements();
    firstInputPending = false;
    // Samples before samplesToSkip belong to a hop that setStartTimeOfNextInput dropped, so only
    // the rest of the block is buffered. Example: skip 100 and a block of 256 write samples 100 ..
    // 255 and end the skipping.
    if (samplesToSkip < n)
    {
        const auto kept = block.getSection (samplesToSkip, n - samplesToSkip);
        inputBuffer.write (kept.getView());
        samplesToSkip = 0;
        NoInputOrOutput_t nothing;
        // Drains every complete hop, so at most hop - 1 samples stay buffered between calls, which
        // is the room the buffer length in prepareImpl allows for.
        while (inputBuffer.hasAtLeast (static_cast<int> (hopSize)))
        {
            inputBuffer.read (hopBuffer);
            meter.process (hopBuffer, nothing);
        }
    }
    else
    {
        // The whole block lies before the next hop boundary.
        samplesToSkip -= n;
    }
    // The timeline advances by the whole block, skipped samples included, so a later start time
    // equal to this value counts as contiguous input.
    startTimeOfNextInput += n;
}

SetParameterResult LoudnessMeterWithHistory::setParameterImpl (const std::string& parameterName, const any& value)
{
    if (parameterName == startTimeOfNextInputKey().getName())
    {
        setStartTimeOfNextInput (any_cast<long long> (value));
        return SetParameterResult::handled (ValidationResult (true), true);
    }
    if (parameterName == resetModifiedRangeKey().getName())
    {
        // Reset requests go to the child under its own names, with the same bool value.
        meter.setParameter (Child::resetModifiedRangeKey().getName(), any (any_cast<bool> (value)));
        return SetParameterResult::handled (ValidationResult (true), true);
    }
    if (parameterName == resetContinuousRangeKey().getName())
    {
        meter.setParameter (Child::resetContinuousRangeKey().getName(), any (any_cast<bool> (value)));
        return SetParameterResult::handled (ValidationResult (true), true);
    }
    return SetParameterResult::notHandled (true);
}

void LoudnessMeterWithHistory::setStartTimeOfNextInput (long long time)
{
    // A start time equal to where the timeline already stands means contiguous input, so nothing
    // is dropped or skipped.
    if (time == startTimeOfNextInput)
        return;

    startTimeOfNextInput = time;
    if (firstInputPending)
        grid.setOffset (static_cast<double> (time)); // the first input after a reset defines hop 0

    double remainder = 0.0;
    // Example: hop 480, offset 0, time 1000 give block 2 with remainder 40. The next hop is 3,
    // which starts at 1440, and 440 samples are skipped.
    const int block = grid.blockIndexOf (static_cast<double> (time), remainder);
    std::int64_t nextHop = block;
    if (remainder > 0.0)
    {
        // Inside a hop: drop its rest and continue with the first hop that begins after it.
        nextHop = static_cast<std::int64_t> (block) + 1;
        // The + 1 can leave the int range even when blockIndexOf did not, so it is checked again
        // with the same message.
        if (nextHop > INT32_MAX)
            throw std::invalid_argument ("timeInSamples causes block index overflow");
        // The remainder is a whole number of samples here, because the time, the offset and the
        // hop are whole samples that doubles hold exactly up to 2^53.
        samplesToSkip = static_cast<std::int32_t> (hopSize) - static_cast<std::int32_t> (remainder);
    }
    else
    {
        samplesToSkip = 0;
    }
    // toSeconds later maps the child's hop indices back through grid, so this must be the grid
    // index of the hop that starts next.
    meter.setTimeIndexOfNextInput (static_cast<int> (nextHop));
    inputBuffer.setLatency (0); // the partial hop gathered so far belongs to the old timeline
}

// --- results ------------------------------------------------------------------------------------
namespace
{
/** This meter's output name -> the child's output name and value type; null for unknown names. */
const ParameterBase* childOutputFor (const std::string& name)
{
    using M = LoudnessMeterWithHistory;
    if (name == M::integratedLoudnessKey().getName())
        return &Child::integratedLoudnessKey();
    if (name == M::gatingThresholdKey().getName())
        return &Child::gatingThresholdKey();
    if (name == M::loudnessRangeKey().getName())
        return &Child::loudnessRangeKey();
    if (name == M::latestLoudnessKey().getName())
        return &Child::latestLoudnessKey();
    if (name == M::maxLoudnessKey().getName())
        return &Child::maxLoudnessKey();
    if (name == M::histogramKey().getName())
        return &Child::histogramKey();
    if (name == M::modifiedTimeRangeKey().getName())
        return &Child::modifiedRangeKey();
    if (name == M::continuousTimeRangeKey().getName())
        return &Child::continuousRangeKey();
    return nullptr;
}
} // namespace

AuxOutputQuery LoudnessMeterWithHistory::canComputeAuxOutputImpl (const std::string& outputName, const std::type_info*)
{
    const ParameterBase* childKey = childOutputFor (outputName);
    if (childKey == nullptr)
        return AuxOutputQuery::notSupported();
    // The child is asked under its own name and type. Its answer is passed on as a supported query
    // that carries the child's validation result.
    const AuxOutputQuery answer = meter.canComputeAuxOutput (childKey->getName(), &childKey->getType());
    return AuxOutputQuery::supported (static_cast<const ValidationResult&> (answer));
}

LoudnessMeterWithHistory::TimeRange
LoudnessMeterWithHistory::toSeconds (const TimeAlignedLoudnessMeter::IndexRange& blocks) const
{
    // When the child has no range, the result is an empty TimeRange.
    if (! blocks.has_value())
        return TimeRange();
    const Range<int>& range = blocks.value();
    // An end left open is closed with the extreme int index, so an open minimum becomes the time
    // of hop INT32_MIN.
    const double first = grid.timeOfBlockInSeconds (range.minimum.has_value() ? range.minimum.value() : INT32_MIN);
    const double last = grid.timeOfBlockInSeconds (range.maximum.has_value() ? range.maximum.value() : INT32_MAX);
    // The maximum is raised to the minimum, so the range in seconds is never inverted.
    return TimeRange (Range<double> (first, last > first ? last : first));
}

any LoudnessMeterWithHistory::computeAuxOutputImpl (const std::string& outputName)
{
    if (outputName == integratedLoudnessKey().getName())
        return any (getAuxOutputValue<float> (meter, Child::integratedLoudnessKey()));
    if (outputName == gatingThresholdKey().getName())
        return any (getAuxOutputValue<float> (meter, Child::gatingThresholdKey()));
    if (outputName == loudnessRangeKey().getName())
        return any (getAuxOutputValue<Range<float>> (meter, Child::loudnessRangeKey()));
    if (outputName == latestLoudnessKey().getName())
        return any (getAuxOutputValue<float> (meter, Child::latestLoudnessKey()));
    if (outputName == maxLoudnessKey().getName())
        return any (getAuxOutputValue<float> (meter, Child::maxLoudnessKey()));
    if (outputName == histogramKey().getName())
        return any (getAuxOutputValue<HistogramReference> (meter, Child::histogramKey()));
    if (outputName == modifiedTimeRangeKey().getName())
        return any (toSeconds (getAuxOutputValue<Child::IndexRange> (meter, Child::modifiedRangeKey())));
    if (outputName == continuousTimeRangeKey().getName())
        return any (toSeconds (getAuxOutputValue<Child::IndexRange> (meter, Child::continuousRangeKey())));
    // An unknown name gives an empty any; canComputeAuxOutputImpl already reports such names as
    // not supported.
    return any();
}

} // namespace Metering
} // namespace tenvar
