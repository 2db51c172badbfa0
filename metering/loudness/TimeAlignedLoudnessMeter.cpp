/*
 * Measures block loudness from a stream of fixed-length hops. Each hop is K-weighted by
 * per-channel filters unless that is disabled, reduced to one energy value by the energy child,
 * and stored at its hop index. Every complete block of numHopsPerBlock consecutive stored hops
 * that includes the new hop is summed into a block loudness. That value goes into a second history
 * and into the histogram, replacing any value held for that block. Integrated loudness, gating
 * threshold and loudness range are read from the histogram on request and cached until the next
 * stored block. setTimeIndexOfNextInput moves the hop index, so that after a seek earlier blocks
 * are measured again and replace their old values.
 */
#include "metering/loudness/TimeAlignedLoudnessMeter.h"

#include "framework/vector/VectorOperations.h"
#include "metering/loudness/MultiChannelRingBuffer.h"

#include <cmath>
#include <iterator>
#include <vector>

namespace tenvar
{
namespace Metering
{
namespace
{
// Calls initVectorLibrary during static initialisation of this file; the int only gives the call a
// place to run.
const int timeAlignedVectorLibraryInitialised = (initVectorLibrary (-1), 0);

// Smallest normal float: keeps the loudness of a silent block finite (about -379.99 LUFS).
constexpr float smallestNormal = 1.1754944e-38f;
// BS.1770: L = -0.691 + 10 log10(sum of weighted mean squares).
constexpr float loudnessOffsetLU = 0.691f;
// EBU Tech 3342: the loudness range runs from the 10th to the 95th percentile.
constexpr float rangeLowPercentage = 10.0f;
constexpr float rangeHighPercentage = 95.0f;

const char* const thresholdSumMessage =
    "absoluteGatingThresholdInLUFS + relativeGatingThresholdInLU must not exceed 0 LUFS";
} // namespace

// --- keys ---------------------------------------------------------------------------------------
const Parameter<float>& TimeAlignedLoudnessMeter::sampleRateKey()
{
    // Each key is a function-local static built on its first call and shared by every instance;
    // the validator given to it checks the values set for it.
    static const Parameter<float> key ("sampleRate", new IsGreaterThan<float> (0.0f));
    return key;
}

const Parameter<TimeAlignedLoudnessMeter::SurroundLayoutReference>& TimeAlignedLoudnessMeter::channelLayoutKey()
{
    static const Parameter<SurroundLayoutReference> key (
        "channelLayout", new NumChannelsIsGreaterOrEqualThan<const SurroundChannelLayout> (1));
    return key;
}

const Parameter<unsigned int>& TimeAlignedLoudnessMeter::hopSizeKey()
{
    static const Parameter<unsigned int> key ("hopSize", new IsGreaterThan<unsigned int> (0u));
    return key;
}

const Parameter<unsigned int>& TimeAlignedLoudnessMeter::numHopsPerBlockKey()
{
    static const Parameter<unsigned int> key ("numHopsPerBlock", new IsGreaterThan<unsigned int> (0u));
    return key;
}

const Parameter<float>& TimeAlignedLoudnessMeter::absoluteGatingThresholdKey()
{
    // Only the absolute gate has its own bound; the relative gate is checked only through the sum
    // test in checkParameters.
    static const Parameter<float> key ("absoluteGatingThresholdInLUFS", new IsLessThanOrEqual<float> (0.0f));
    return key;
}

const Parameter<float>& TimeAlignedLoudnessMeter::relativeGatingThresholdKey()
{
    static const Parameter<float> key ("relativeGatingThresholdInLU");
    return key;
}

const OptionalParameter<unsigned int>& TimeAlignedLoudnessMeter::resultResolutionKey()
{
    // Defaults to 1 when not given and must be above 0; prepareImpl passes it to the histogram as
    // its number of decimal places.
    static const OptionalParameter<unsigned int> key ("resultResolutionInDecimalPlaces", 1u,
                                                      new IsGreaterThan<unsigned int> (0u));
    return key;
}

const OptionalParameter<bool>& TimeAlignedLoudnessMeter::disableKFilterKey()
{
    static const OptionalParameter<bool> key ("disableKFilter", false);
    return key;
}

const Parameter<int>& TimeAlignedLoudnessMeter::timeIndexOfNextInputKey()
{
    // Has no validator: any int reaches setTimeIndexOfNextInput unchanged.
    static const Parameter<int> key ("timeIndexOfNextInput");
    return key;
}

const Parameter<bool>& TimeAlignedLoudnessMeter::resetModifiedRangeKey()
{
    static const Parameter<bool> key ("resetTimeIndexRangeOfModifiedInstantaneousLoudness");
    return key;
}

const Parameter<bool>& TimeAlignedLoudnessMeter::resetContinuousRangeKey()
{
    static const Parameter<bool> key ("resetTimeIndexRangeOfContinuousModifiedInstantaneousLoudness");
    return key;
}

const Parameter<float>& TimeAlignedLoudnessMeter::integratedLoudnessKey()
{
    static const Parameter<float> key ("integratedLoudnessInLUFS");
    return key;
}

const Parameter<float>& TimeAlignedLoudnessMeter::gatingThresholdKey()
{
    // Callers find each output by this exact string, and computeAuxOutputImpl compares against
    // getName(), so the text must stay as written.
    static const Parameter<float> key ("gatingThesholdInLUFS");
    return key;
}

const Parameter<Range<float>>& TimeAlignedLoudnessMeter::loudnessRangeKey()
{
    static const Parameter<Range<float>> key ("loudnessRangeInLUFS");
    return key;
}

const Parameter<float>& TimeAlignedLoudnessMeter::latestLoudnessKey()
{
    static const Parameter<float> key ("latestInstantaneousLoudnessInLUFS");
    return key;
}

const Parameter<float>& TimeAlignedLoudnessMeter::maxLoudnessKey()
{
    static const Parameter<float> key ("maxInstantaneousLoudnessInLUFS");
    return key;
}

const Parameter<TimeAlignedLoudnessMeter::IndexRange>& TimeAlignedLoudnessMeter::modifiedRangeKey()
{
    static const Parameter<IndexRange> key ("timeIndexRangeOfModifiedInstantaneousLoudness");
    return key;
}

const Parameter<TimeAlignedLoudnessMeter::IndexRange>& TimeAlignedLoudnessMeter::continuousRangeKey()
{
    static const Parameter<IndexRange> key ("timeIndexRangeOfContiniousModifiedInstantaneousLoudness");
    return key;
}

const Parameter<TimeAlignedLoudnessMeter::HistogramReference>& TimeAlignedLoudnessMeter::histogramKey()
{
    static const Parameter<HistogramReference> key ("loudnessHistogram");
    return key;
}

namespace
{
// Touches every key once during static initialisation, so their statics are built before any
// instance uses them rather than at a first call during processing.
const bool timeAlignedKeysBuilt =
    (TimeAlignedLoudnessMeter::KFilterWrapper::channelLayoutKey(), TimeAlignedLoudnessMeter::sampleRateKey(),
     TimeAlignedLoudnessMeter::channelLayoutKey(), TimeAlignedLoudnessMeter::hopSizeKey(),
     TimeAlignedLoudnessMeter::numHopsPerBlockKey(), TimeAlignedLoudnessMeter::absoluteGatingThresholdKey(),
     TimeAlignedLoudnessMeter::relativeGatingThresholdKey(), TimeAlignedLoudnessMeter::resultResolutionKey(),
     TimeAlignedLoudnessMeter::disableKFilterKey(), TimeAlignedLoudnessMeter::timeIndexOfNextInputKey(),
     TimeAlignedLoudnessMeter::resetModifiedRangeKey(), TimeAlignedLoudnessMeter::resetContinuousRangeKey(),
     TimeAlignedLoudnessMeter::integratedLoudnessKey(), TimeAlignedLoudnessMeter::gatingThresholdKey(),
     TimeAlignedLoudnessMeter::loudnessRangeKey(), TimeAlignedLoudnessMeter::latestLoudnessKey(),
     TimeAlignedLoudnessMeter::maxLoudnessKey(), TimeAlignedLoudnessMeter::modifiedRangeKey(),
     TimeAlignedLoudnessMeter::continuousRangeKey(), TimeAlignedLoudnessMeter::histogramKey(), true);
} // namespace

// --- life cycle ---------------------------------------------------------------------------------
TimeAlignedLoudnessMeter::TimeAlignedLoudnessMeter (const std::string& algorithmInstanceName)
    : Algorithm<MultiChannel<Vector<float>>, NoInputOrOutput_t> ("TimeAlignedLoudnessMeter", algorithmInstanceName),
      kFilters (std::string()), energyProcessor (std::string())
{
    // The K-filter wrapper is added before the energy processor; the destructor removes them in
    // the reverse order.
    addChild (&kFilters, noChildOptions(), -1);
    addChild (&energyProcessor, noChildOptions(), -1);

    declareRuntimeParameter (sampleRateKey());
    declareRuntimeParameter (channelLayoutKey());
    declareRuntimeParameter (hopSizeKey());
    declareRuntimeParameter (numHopsPerBlockKey());
    declareRuntimeParameter (absoluteGatingThresholdKey());
    declareRuntimeParameter (relativeGatingThresholdKey());
    // The three set-only keys are not stored by prepareImpl; setParameterImpl acts on them as they
    // arrive.
    declareRuntimeParameter (timeIndexOfNextInputKey());
    declareRuntimeParameter (resetModifiedRangeKey());
    declareRuntimeParameter (resetContinuousRangeKey());
    declareParameter (resultResolutionKey());
    declareParameter (disableKFilterKey());
    declareAuxOutput (integratedLoudnessKey());
    declareAuxOutput (gatingThresholdKey());
    declareAuxOutput (loudnessRangeKey());
    declareAuxOutput (latestLoudnessKey());
    declareAuxOutput (maxLoudnessKey());
    declareAuxOutput (modifiedRangeKey());
    declareAuxOutput (continuousRangeKey());
    declareAuxOutput (histogramKey());
}

TimeAlignedLoudnessMeter::~TimeAlignedLoudnessMeter()
{
    // Detaches both children before the members themselves are destroyed, in the reverse order of
    // adding them.
    removeChild (&energyProcessor);
    removeChild (&kFilters);
}

ValidationResult TimeAlignedLoudnessMeter::checkParameters (const ParameterMap& parameterMap)
{
    ValidationResult result = Algorithm<MultiChannel<Vector<float>>, NoInputOrOutput_t>::checkParameters (parameterMap);
    // No child reads the block length, so it is checked here: without it the meter could not
    // measure a single block.
    result &= checkParameter (parameterMap, numHopsPerBlockKey(), this);
    // Example: gates of -70 and -20 sum to -90 and pass, while -10 and +20 sum to +10 and fail.
    const float absolute = getParameterValue (parameterMap, absoluteGatingThresholdKey(), this);
    const float relative = getParameterValue (parameterMap, relativeGatingThresholdKey(), this);
    if (absolute + relative > 0.0f)
        result.fail (thresholdSumMessage);
    return result;
}

ValidationResult TimeAlignedLoudnessMeter::canPrepareChild (const ParameterMap& parameterMap, AlgorithmBase* child)
{
    if (child == &kFilters)
    {
        ParameterMap filterParameters;
        setParameterValue (filterParameters, KFilter::sampleRateKey(),
                           getParameterValue (parameterMap, sampleRateKey(), this));
        setParameterValue (filterParameters, KFilter::maxInputBlockSizeKey(),
                           getParameterValue (parameterMap, hopSizeKey(), this));
        KFilter probe{std::string()};
        return probe.canPrepare (filterParameters);
    }
    if (child == &energyProcessor)
    {
        ParameterMap energyParameters;
        setParameterValue (energyParameters, InstantaneousEnergyProcessor::channelLayoutKey(),
                           getParameterValue (parameterMap, channelLayoutKey(), this));
        return energyProcessor.canPrepare (energyParameters);
    }
    return Algorithm<MultiChannel<Vector<float>>, NoInputOrOutput_t>::canPrepareChild (parameterMap, child);
}

void TimeAlignedLoudnessMeter::prepareChild (const ParameterMap& parameterMap, AlgorithmBase* child)
{
    if (child != &kFilters && child != &energyProcessor)
    {
        Algorithm<MultiChannel<Vector<float>>, NoInputOrOutput_t>::prepareChild (parameterMap, child);
        return;
    }

    // Both children get the same map of sample rate and hop size as maximum block length; each
    // then adds its own layout entry below.
    const float sampleRate = getParameterValue (parameterMap, sampleRateKey(), this);
    const unsigned int hop = getParameterValue (parameterMap, hopSizeKey(), this);
    const SurroundChannelLayout& layout = getParameterValue (parameterMap, channelLayoutKey(), this).get();

    ParameterMap childParameters;
    setParameterValue (childParameters, KFilter::sampleRateKey(), sampleRate);
    setParameterValue (childParameters, KFilter::maxInputBlockSizeKey(), hop);

    if (child == &kFilters)
    {
        // One new KFilter is made per layout channel and handed to the wrapper.
        std::vector<KFilterWrapper::PerChannelAlgorithm*> filters;
        filters.reserve (static_cast<std::size_t> (layout.getNumChannels()));
        try
        {
            for (int c = 0; c < layout.getNumChannels(); ++c)
                filters.push_back (new KFilter (std::string()));
            kFilters.setAlgorithms (filters, true);
        }
        catch (...)
        {
            // If setAlgorithms threw before taking the list, these filters are held only by the
            // local vector and are deleted here; if the wrapper already holds exactly this list,
            // they are left to it.
            if (kFilters.getAlgorithms() != filters)
                for (auto* filter : filters)
                    delete filter;
            throw;
        }
        // The wrapper takes the layout as a plain MultiChannelLayout, hence the cast from the
        // surround layout.
        setParameterValue (childParameters, KFilterWrapper::channelLayoutKey(),
                           KFilterWrapper::LayoutReference (static_cast<const MultiChannelLayout&> (layout)));
        kFilters.prepare (childParameters, true);
        // Every algorithm in the wrapper was created as a KFilter just above, which makes the
        // static_cast valid. kWeighting gets direct pointers for processImpl to use on hops whose
        // channel count matches.
        std::vector<KFilter*> channelFilters;
        channelFilters.reserve (kFilters.getAlgorithms().size());
        for (auto* filter : kFilters.getAlgorithms())
            channelFilters.push_back (static_cast<KFilter*> (filter));
        kWeighting.setUp (channelFilters);
        return;
    }

    setParameterValue (childParameters, InstantaneousEnergyProcessor::channelLayoutKey(),
                       InstantaneousEnergyProcessor::SurroundLayoutReference (layout));
    energyProcessor.prepare (childParameters, true);
}

void TimeAlignedLoudnessMeter::prepareImpl (const ParameterMap& parameterMap)
{
    hopSize = getParameterValue (parameterMap, hopSizeKey(), this);
    numHopsPerBlock = getParameterValue (parameterMap, numHopsPerBlockKey(), this);
    absoluteGatingThreshold = getParameterValue (parameterMap, absoluteGatingThresholdKey(), this);
    relativeGatingThreshold = getParameterValue (parameterMap, relativeGatingThresholdKey(), this);
    disableKFilter = getParameterValue (parameterMap, disableKFilterKey(), this);
    const unsigned int resolution = getParameterValue (parameterMap, resultResolutionKey(), this);
    const SurroundChannelLayout& layout = getParameterValue (parameterMap, channelLayoutKey(), this).get();

    // Sized here to one hop per layout channel, so that processImpl writes the filtered hop
    // without allocating.
    allocateChannels (kFilteredHop, layout, static_cast<int> (hopSize));

    // Bins from one resolution step (in LU) below the lower gate up to as far above 0 LUFS, so
    // that blocks below the gates are still counted (in the lowest bins) and never pass them.
    const float gateSum = absoluteGatingThreshold + relativeGatingThreshold;
    // Example: resolution 1 with gates -70 and -20 gives gateSum -90, and setup receives 1, -91
    // and 90.
    const auto decimals = static_cast<int> (resolution);
    histogram.setup (decimals, gateSum - static_cast<float> (decimals), -gateSum);

    // Computed in double so that the product of two unsigned values cannot wrap; example: hop 4800
    // and 30 hops give 144000 samples.
    blockSizeInSamples = static_cast<double> (hopSize) * static_cast<double> (numHopsPerBlock);
    clearResults();
}

// Clears only the cached results and the latest and maximum loudness; the histories and the
// histogram are kept, and resetImpl clears those as well.
void TimeAlignedLoudnessMeter::clearResults()
{
    cachedIntegratedLoudness = optional<float>();
    cachedGatingThreshold = optional<float>();
    cachedLoudnessRange = optional<Range<float>>();
    latestLoudness = optional<float>();
    maxLoudness = optional<float>();
}

void TimeAlignedLoudnessMeter::resetImpl()
{
    // Forgets every hop, block and histogram count but keeps the sizes set by prepare; releaseImpl
    // is what frees them.
    hopEnergies.clear();
    blockLoudnessHistory.clear();
    histogram.clear();
    clearResults();
}

void TimeAlignedLoudnessMeter::releaseImpl()
{
    // Besides clearing, this frees the filtered-hop buffer and the histogram storage and drops
    // kWeighting's filter pointers, so prepare must run again before process.
    allocateChannels (kFilteredHop, MultiChannelLayout::none, 0);
    kWeighting.release();
    hopEnergies.clear();
    blockLoudnessHistory.clear();
    histogram.release();
    clearResults();
}

Specification<MultiChannel<Vector<float>>> TimeAlignedLoudnessMeter::getInputSpecification()
{
    // The channel rules come from the energy processor, and the length is fixed at exactly one hop
    // per channel.
    Specification<MultiChannel<Vector<float>>> specification = energyProcessor.getInputSpecification();
    specification.elements = Specification<Vector<float>> (static_cast<int> (hopSize));
    return specification;
}

// --- measurement --------------------------------------------------------------------------------
float TimeAlignedLoudnessMeter::blockLoudness (double energySum) const
{
    // Example: an energy sum of 1440 over 144000 samples is a mean square of 0.01; 10·log10(0.01)
    // is -20, and subtracting the offset gives -20.691 LUFS.
    const float meanSquare = static_cast<float> (energySum) / static_cast<float> (blockSizeInSamples);
    return 10.0f * std::log10 (meanSquare + smallestNormal) - loudnessOffsetLU;
}

void TimeAlignedLoudnessMeter::storeBlock (float loudness)
{
    // When set reports a value it replaced, that value is taken out of the histogram first, so a
    // block measured again after a seek is counted once with its new loudness.
    const optional<float> replaced = blockLoudnessHistory.set (loudness);
    if (replaced.has_value())
        histogram.removeLoudness (replaced.value());
    histogram.addLoudness (loudness);
}

void TimeAlignedLoudnessMeter::processImpl (const MultiChannel<Vector<float>>& hop, NoInputOrOutput_t&)
{
    // With the K-filter disabled, the raw hop goes straight to the energy processor.
    const MultiChannel<Vector<float>>* energyInput = &hop;
    if (! disableKFilter)
    {
        // The channel filters themselves report a hop whose channels do not match them.
        if (hop.getNumChannels() == kWeighting.getNumChannels())
            kWeighting.process (hop, kFilteredHop);
        else
            kFilters.process (hop, kFilteredHop);
        energyInput = &kFilteredHop;
    }
    float energy = 0.0f;
    energyProcessor.process (*energyInput, energy);

    // Read before set, which stores the energy at this index, so hopIndex names the new hop in the
    // checks below.
    const std::int32_t hopIndex = hopEnergies.getNextIndex();
    hopEnergies.set (energy);

    // Every complete block of N consecutive hops that contains the new hop.
    const auto n = static_cast<std::int64_t> (numHopsPerBlock);
    // numHopsPerBlock is unsigned and may exceed the int range, so reach is n - 1 clamped to
    // INT32_MAX; with n 30, reach is 29 and the range is requested with offsets -29 and 29.
    const int reach = n - 1 > INT32_MAX ? INT32_MAX : static_cast<int> (n - 1);
    const auto run = hopEnergies.getRange (-reach, reach);
    // With fewer than n stored hops in the run, no complete block contains the new hop. The method
    // returns before anything is stored, and the latest, maximum and cached results stay as they
    // were.
    if (std::distance (run.first, run.second) < n)
        return;

    auto blockStart = run.first;
    const std::int32_t firstBlockIndex = blockStart->index;
    // Each block is stored at the index of its first hop: the run's first block goes to
    // firstBlockIndex, and the loop below stores the later blocks after it.
    blockLoudnessHistory.setNextIndex (firstBlockIndex);

    // Long sums in double: a block of many hops keeps every hop's share.
    double sum = 0.0;
    auto blockEnd = blockStart;
    for (std::int64_t i = 0; i < n; ++i, ++blockEnd)
        sum += static_cast<double> (blockEnd->value);

    const float firstLoudness = blockLoudness (sum);
    storeBlock (firstLoudness);

    // Example with n 30 and hopIndex 100: if hops 71 to 100 are stored, the first block is 71 to
    // 100 and ends at the input. If only hops 100 to 129 are stored, the first block is 100 to
    // 129, latestLoudness becomes empty and the maximum is not raised.
    const bool endsAtInput = static_cast<std::int64_t> (firstBlockIndex) + n - 1 == hopIndex;
    latestLoudness = endsAtInput ? optional<float> (firstLoudness) : optional<float>();
    // The maximum is first taken from latestLoudness, which may still be empty. After that, only a
    // first block ending at the input can raise it, and later blocks in the run never do.
    if (! maxLoudness.has_value())
        maxLoudness = latestLoudness;
    else if (endsAtInput && firstLoudness > maxLoudness.value())
        maxLoudness = optional<float> (firstLoudness);

    // A block was just stored, so the histogram changed and every cached histogram result must be
    // worked out again.
    cachedIntegratedLoudness = optional<float>();
    cachedGatingThreshold = optional<float>();
    cachedLoudnessRange = optional<Range<float>>();

    // The later blocks of the run: slide the sum by one hop each (a negative sum from rounding
    // becomes 0; NaN stays NaN).
    for (; blockEnd != run.second; ++blockEnd, ++blockStart)
    {
        // Example: after the first block of hops 71 to 100, this step subtracts hop 71 and adds
        // hop 101, giving the block of hops 72 to 101.
        sum = sum - static_cast<double> (blockStart->value) + static_cast<double> (blockEnd->value);
        if (sum < 0.0)
            sum = 0.0;
        storeBlock (blockLoudness (sum));
    }
}

void TimeAlignedLoudnessMeter::setTimeIndexOfNextInput (int index)
{
    // The counted index means no jump, so the filters keep their state across the hop boundary.
    if (index == hopEnergies.getNextIndex())
        return;
    // The signal is not continuous across the jump: restart every channel's filter. Each filter is
    // reset directly, which clears its state in place without allocating.
    for (auto* filter : kFilters.getAlgorithms())
        filter->reset();
    hopEnergies.setNextIndex (index);
}

void TimeAlignedLoudnessMeter::useHistoryReserve (HistoryNodeReserve& reserve)
{
    // Both histories take their nodes from the same reserve.
    hopEnergies.useReserve (reserve);
    blockLoudnessHistory.useReserve (reserve);
}

SetParameterResult TimeAlignedLoudnessMeter::setParameterImpl (const std::string& parameterName, const any& value)
{
    // Each name handled here is accepted with a passing result. A reset flag set to false is
    // accepted and does nothing; unknown names are passed on as not handled.
    if (parameterName == timeIndexOfNextInputKey().getName())
    {
        setTimeIndexOfNextInput (any_cast<int> (value));
        return SetParameterResult::handled (ValidationResult (true), true);
    }
    if (parameterName == resetModifiedRangeKey().getName())
    {
        if (any_cast<bool> (value))
            blockLoudnessHistory.clearModifiedRange();
        return SetParameterResult::handled (ValidationResult (true), true);
    }
    if (parameterName == resetContinuousRangeKey().getName())
    {
        if (any_cast<bool> (value))
            blockLoudnessHistory.clearContinuousRange();
        return SetParameterResult::handled (ValidationResult (true), true);
    }
    return SetParameterResult::notHandled (true);
}

// --- results ------------------------------------------------------------------------------------
AuxOutputQuery TimeAlignedLoudnessMeter::canComputeAuxOutputImpl (const std::string& outputName, const std::type_info*)
{
    if (outputName == integratedLoudnessKey().getName() || outputName == gatingThresholdKey().getName() ||
        outputName == loudnessRangeKey().getName())
    {
        // A histogram with no bins has not been prepared; a zero count from the absolute gate's
        // bin upward means no block passes the absolute gate. Either way, the three histogram
        // results are reported as unavailable.
        if (histogram.getNumberOfBins() == 0)
            return AuxOutputQuery::supported (ValidationResult (false, "No loudness blocks in histogram"));
        if (histogram.getCountFrom (histogram.getBinIndex (absoluteGatingThreshold)) == 0)
            return AuxOutputQuery::supported (ValidationResult (false, "No loudness block above absolute threshold"));
        return AuxOutputQuery::supported (ValidationResult (true));
    }
    if (outputName == latestLoudnessKey().getName())
    {
        if (! latestLoudness.has_value())
            return AuxOutputQuery::supported (ValidationResult (
                false, "Not enough data to compute a full loudness block before the latest input hop."));
        return AuxOutputQuery::supported (ValidationResult (true));
    }
    if (outputName == maxLoudnessKey().getName())
    {
        if (! maxLoudness.has_value())
            return AuxOutputQuery::supported (
                ValidationResult (false, "Not enough data to compute a full loudness block."));
        return AuxOutputQuery::supported (ValidationResult (true));
    }
    // These three are always available, even before any block has been stored.
    if (outputName == modifiedRangeKey().getName() || outputName == continuousRangeKey().getName() ||
        outputName == histogramKey().getName())
        return AuxOutputQuery::supported (ValidationResult (true));
    return AuxOutputQuery::notSupported();
}

any TimeAlignedLoudnessMeter::computeAuxOutputImpl (const std::string& outputName)
{
    // Each histogram result is computed only on its first request after a change and cached until
    // processImpl stores a block or the results are cleared.
    if (outputName == gatingThresholdKey().getName())
    {
        if (! cachedGatingThreshold.has_value())
            cachedGatingThreshold = optional<float> (
                histogram.getRelativeGatingThreshold (absoluteGatingThreshold, relativeGatingThreshold));
        return any (cachedGatingThreshold.value());
    }
    if (outputName == integratedLoudnessKey().getName())
    {
        if (! cachedIntegratedLoudness.has_value())
        {
            // The threshold is read through the aux-output path, so this fills or reuses the same
            // gating-threshold cache.
            const float threshold = getAuxOutputValue<float> (*this, gatingThresholdKey());
            cachedIntegratedLoudness = optional<float> (histogram.getGatedLoudness (threshold));
        }
        return any (cachedIntegratedLoudness.value());
    }
    if (outputName == loudnessRangeKey().getName())
    {
        if (! cachedLoudnessRange.has_value())
            cachedLoudnessRange = optional<Range<float>> (histogram.getLoudnessRange (
                absoluteGatingThreshold, relativeGatingThreshold, rangeLowPercentage, rangeHighPercentage));
        return any (cachedLoudnessRange.value());
    }
    // The latest and maximum values are read with value(), which relies on canComputeAuxOutputImpl
    // having reported them as available.
    if (outputName == latestLoudnessKey().getName())
        return any (latestLoudness.value());
    if (outputName == maxLoudnessKey().getName())
        return any (maxLoudness.value());
    if (outputName == modifiedRangeKey().getName())
        return any (blockLoudnessHistory.getModifiedRange());
    if (outputName == continuousRangeKey().getName())
        return any (blockLoudnessHistory.getContinuousRange());
    if (outputName == histogramKey().getName())
        return any (HistogramReference (histogram));
    // Names not declared above give an empty any.
    return any();
}

} // namespace Metering
} // namespace tenvar
