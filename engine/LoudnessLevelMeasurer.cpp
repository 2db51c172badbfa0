// GCC 12 mistakes juce::ListenerList's iterator, which registers itself with the list for the
// length of a call loop and unregisters at its end, for a dangling pointer.
#if defined(__GNUC__) && ! defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif

#include "engine/LoudnessLevelMeasurer.h"

#include "settings/MeterSettings.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace
{
/** The measurer's name in the peak log, made once when the library loads. */
const juce::String truePeakName ("True-Peak");

// The two integrating meters after ITU-R BS.1770-4 and EBU Tech 3341/3342.
constexpr float absoluteGateLufs = -70.0f;
constexpr float programmeRelativeGateLu = -10.0f; // BS.1770-4 section 2.8
constexpr float rangeRelativeGateLu = -20.0f;     // EBU Tech 3342
constexpr float momentaryWindowMs = 400.0f;
constexpr float shortTermWindowMs = 3000.0f;
constexpr float hopMs = 100.0f;
constexpr int rangeBinDecimals = 3; // histogram bins of 0.001 LU

/** The true-peak detector only checks that its second rate is positive; these factors are what the
    oversampled rate is announced as (2x above 80 kHz, 4x otherwise). */
constexpr double highRateLimitHz = 80000.0;
constexpr double highRateHintFactor = 2.131313131313;
constexpr double hintFactor = 4.131313131313;

juce::AudioBuffer<float> makeSilence (int numChannels, int numSamples)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    buffer.clear();
    return buffer;
}

bool isLoadedAsPlugIn()
{
    return juce::JUCEApplicationBase::getInstance() == nullptr;
}

float truePeakDb (float linear) noexcept
{
    if (! (linear > 0.0f))
        return LoudnessLevelMeasurer::underRangeLimit;
    return std::max (20.0f * std::log10 (linear), LoudnessLevelMeasurer::underRangeLimit);
}

/** maxDurationSeconds × rate + 1 samples, truncated; a negative or unusable duration stores one
    sample, a duration beyond 64 bits is capped. */
std::uint64_t durationLimitSamples (double maxDurationSeconds, double sampleRate)
{
    const double samples = std::max (0.0, maxDurationSeconds) * sampleRate + 1.0;
    constexpr double cap = 9.2e18;
    if (! (samples >= 1.0))
        return 1;
    return static_cast<std::uint64_t> (std::min (samples, cap));
}
} // namespace

LoudnessLevelMeasurer::LoudnessLevelMeasurer (const juce::String& nameText, int channelCount, bool speechGatingOn,
                                              const MeterSettings* meterSettings, double maxDuration)
    : LevelMeasurer (nameText, monoSum), numChannels (std::max (channelCount, 0)),
      silence (makeSilence (1, maxBlockSize)), channelPointers (static_cast<std::size_t> (numChannels), nullptr),
      maxDurationSeconds (maxDuration), speechGatedPath (numChannels, maxBlockSize),
      lockedToHostTransport (isLoadedAsPlugIn()), speechGatingEnabled (speechGatingOn), settings (meterSettings),
      routedInputChannels (static_cast<std::size_t> (numChannels), -1),
      channelTypes (static_cast<std::size_t> (numChannels), 0)
{
    // The level is a loudness here: the base's 0 would read as 0 LUFS (and be taken over by the
    // held peak at configuration), so it starts without a value like the held peak.
    level = static_cast<double> (noValue());
    heldPeak = static_cast<double> (noValue());
}

LoudnessLevelMeasurer::~LoudnessLevelMeasurer() = default;

float LoudnessLevelMeasurer::getPeakLevel() const
{
    return lastTruePeak.get();
}

juce::String LoudnessLevelMeasurer::getName() const
{
    // A copy of a text made at load time shares it: the peak log takes the name on the audio thread
    // without allocating.
    return truePeakName;
}

bool LoudnessLevelMeasurer::isMeasuring() const
{
    return programmeMeter.isRunning();
}

void LoudnessLevelMeasurer::setMeasuring (bool shouldRun)
{
    programmeMeter.setRunning (shouldRun);
    rangeMeter.setRunning (shouldRun);
}

void LoudnessLevelMeasurer::resetOverloads()
{
    // The true-peak maximum has one writer, the audio thread: it restarts it before its next block.
    truePeakResetPending.store (true, std::memory_order_release);
    resetOvers();
}

void LoudnessLevelMeasurer::tickedByGroup()
{
    if (speechGatingEnabled)
        speechGatedPath.topUpHistoryReserve();
}

void LoudnessLevelMeasurer::restartHeldPeak()
{
    // The held maxima have one writer, the audio thread: it restarts them before its next block.
    heldMaximaRestartPending.store (true, std::memory_order_release);
    LevelMeasurer::restartHeldPeak();
}

//==============================================================================
void LoudnessLevelMeasurer::prepare()
{
    configured = false;
    configurationFailed.store (false, std::memory_order_release);
    configurationError.clear();

    try
    {
        configure();
        configured = true;
    }
    catch (const std::exception& e)
    {
        failConfiguration (e.what());
    }
    catch (...)
    {
        failConfiguration ("configuring loudness units failed");
    }
}

void LoudnessLevelMeasurer::failConfiguration (const juce::String& reason) noexcept
{
    bool expected = false;
    configurationFailed.compare_exchange_strong (expected, true, std::memory_order_acq_rel);
    configurationError = reason;
}

void LoudnessLevelMeasurer::configure()
{
    // The routing and the weights are copied here, on the message thread: the audio thread never
    // reads the settings, which the message thread may replace at any time.
    std::vector<std::int8_t> weightCodes;
    std::fill (routedInputChannels.begin(), routedInputChannels.end(), -1);
    if (settings != nullptr)
    {
        const int entries = std::min (numChannels, settings->channelDisplays.size());
        for (int c = 0; c < entries; ++c)
            if (const auto* entry = settings->channelDisplays[c])
                routedInputChannels[static_cast<std::size_t> (c)] = entry->channelNum;
        weightCodes = settings->channelWeights;
    }

    const double rate = getSampleRate();

    classicloudness::GatedMeterSetup setup;
    setup.sampleRateHz = juce::roundToInt (rate);
    setup.numChannels = numChannels;
    setup.maxDurationSamples = durationLimitSamples (maxDurationSeconds, rate);
    setup.maxBlockSize = maxBlockSize;
    setup.absoluteGateLufs = absoluteGateLufs;
    setup.hopMs = hopMs;

    setup.relativeGateLu = programmeRelativeGateLu;
    setup.windowMs = momentaryWindowMs;
    if (classicloudness::initProgrammeMeter (programmeMeter, setup) != tnvMetering::resultOk)
        throw std::runtime_error ("configuring program loudness unit failed");

    setup.relativeGateLu = rangeRelativeGateLu;
    setup.windowMs = shortTermWindowMs;
    if (classicloudness::initRangeMeter (rangeMeter, setup, rangeBinDecimals) != tnvMetering::resultOk)
        throw std::runtime_error ("configuring range loudness unit failed");

    // ITU-R BS.1770-4 channel weights: 0 normal (1.0), 1 surround (+1.5 dB), 2 LFE (left out).
    // Without a code for every channel all channels weigh 1.0; an unknown code weighs 1.0.
    std::fill (channelTypes.begin(), channelTypes.end(), 0);
    if (weightCodes.size() >= static_cast<std::size_t> (numChannels))
        for (std::size_t c = 0; c < channelTypes.size(); ++c)
            if (weightCodes[c] >= 0 && weightCodes[c] <= 2)
                channelTypes[c] = weightCodes[c];
    programmeMeter.setChannelWeights (channelTypes.data());
    rangeMeter.setChannelWeights (channelTypes.data());

    try
    {
        // Only a path that is fed needs its backlog's reserve.
        speechGatedPath.prepare (rate, weightCodes,
                                 speechGatingEnabled ? SpeechGatedLoudnessPath::defaultReserveSeconds : 0.0);
    }
    catch (...)
    {
        // Without speech gating the speech-gated meter is never fed: a routing it refuses (no
        // speech channel, for instance only surround channels) must not stop the loudness
        // measurement; the dialogue values then read no value.
        if (speechGatingEnabled)
            throw;
    }
    restartRequests.fetch_add (1, std::memory_order_acq_rel);

    classicloudness::TruePeakSetup truePeakSetup;
    truePeakSetup.numChannels = numChannels;
    truePeakSetup.maxBlockSize = maxBlockSize;
    truePeakSetup.sampleRateHz = static_cast<float> (rate);
    truePeakSetup.oversampledRateHintHz =
        static_cast<float> (rate > highRateLimitHz ? rate * highRateHintFactor : rate * hintFactor);
    if (classicloudness::initTruePeakDetector (truePeakDetector, truePeakSetup) != tnvMetering::resultOk)
        throw std::runtime_error ("configuring true peak unit failed");

    heldPeak = level.get();
    lastTruePeak = noTruePeakYet;
    maxTruePeakDb = noTruePeakYet;
    heldShortTermMax = noValue();
    heldMomentaryMax = noValue();
    heldMaximaRestartPending.store (false, std::memory_order_relaxed);
}

//==============================================================================
void LoudnessLevelMeasurer::process (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                                     juce::uint32 msCounter)
{
    if (configurationFailed.load (std::memory_order_acquire) || ! configured.get())
        return;

    // Audio after a gap: a new measurement, started before this block is metered.
    if (restartAfterGap.load (std::memory_order_acquire) && restartAfterGap.exchange (false, std::memory_order_acq_rel))
        performReset();

    if (resetPending.load (std::memory_order_acquire))
        reset(); // performs the pending reset before this block is metered

    const int available = buffer.getNumSamples() - startSample;
    const int total = std::min (numSamples, available);
    if (startSample < 0 || total <= 0)
        return;

    if (heldMaximaRestartPending.exchange (false, std::memory_order_acquire))
    {
        // The hold time ran out: the held maxima start again from the loudness now.
        heldMomentaryMax = noValue();
        heldShortTermMax = noValue();
        trackHeldMaxima();
    }

    if (truePeakResetPending.load (std::memory_order_acquire))
    {
        lastTruePeak = noTruePeakYet;
        maxTruePeakDb = noTruePeakYet;
        truePeakResetPending.store (false, std::memory_order_release);
    }

    float blockTruePeak = 0.0f;
    for (int offset = 0; offset < total; offset += maxBlockSize)
        processPiece (buffer, startSample + offset, std::min (maxBlockSize, total - offset), blockTruePeak);

    // The level follows the momentary or the short-term loudness.
    const int selected = displayValueIndex.get();
    float selectedLoudness = noValue();
    if (! readsNoValue())
        selectedLoudness =
            selected == momentary ? programmeMeter.getCurrentLoudness() : rangeMeter.getCurrentLoudness();
    level = static_cast<double> (selectedLoudness);

    // Held peak: the held maximum of the selected loudness; a switch of the selection takes the
    // newly selected maximum even when it is lower.
    const float candidate = selected == momentary ? heldMomentaryMax.get() : heldShortTermMax.get();
    if (heldPeak.get() < static_cast<double> (candidate) || selected != lastDisplayValueIndex)
    {
        heldPeak = static_cast<double> (candidate);
        heldPeakMs = msCounter;
    }
    lastDisplayValueIndex = selected;

    // True peak: the highest of every channel and piece of the block; one over at most per block.
    lastTruePeak = blockTruePeak;
    if (programmeMeter.isRunning())
        maxTruePeakDb = std::max (maxTruePeakDb.get(), truePeakDb (blockTruePeak));

    if (blockTruePeak > getScale().getOverThreshold (getParameters()))
    {
        overCount = overCount.get() + 1;
        overState = overNow;
        overMs = msCounter;
    }
    else if (overState.get() == overNow)
    {
        overState = overHeld;
    }
}

void LoudnessLevelMeasurer::finishStream (juce::uint32 msCounter)
{
    if (configurationFailed.load (std::memory_order_acquire) || ! configured.get())
        return;

    truePeakDetector.finishStream (nullptr);
    float tailTruePeak = 0.0f;
    for (int c = 0; c < numChannels; ++c)
        tailTruePeak = std::max (tailTruePeak, truePeakDetector.getPeak (c));

    // The held samples belong to the block just processed: its true peak rises to theirs, and its
    // over, when the block already was over, is not counted again.
    lastTruePeak = std::max (lastTruePeak.get(), tailTruePeak);
    if (programmeMeter.isRunning())
        maxTruePeakDb = std::max (maxTruePeakDb.get(), truePeakDb (tailTruePeak));

    if (tailTruePeak > getScale().getOverThreshold (getParameters()) && overState.get() != overNow)
    {
        overCount = overCount.get() + 1;
        overState = overNow;
        overMs = msCounter;
    }
}

void LoudnessLevelMeasurer::processPiece (const juce::AudioBuffer<float>& buffer, int startSample, int n,
                                          float& blockTruePeak)
{
    const int bufferChannels = buffer.getNumChannels();
    const float* const silent = silence.getReadPointer (0);
    for (std::size_t c = 0; c < channelPointers.size(); ++c)
    {
        const int input = routedInputChannels[c];
        channelPointers[c] =
            (input >= 0 && input < bufferChannels) ? buffer.getReadPointer (input, startSample) : silent;
    }

    programmeMeter.process (channelPointers.data(), n);
    rangeMeter.process (channelPointers.data(), n);
    if (enginesClearing.load (std::memory_order_acquire))
        enginesClearing.store (false, std::memory_order_release); // the engines have cleared

    if (speechGatingEnabled && speechGatedPath.hasFailed())
    {
        // A reader could not feed the speech-gated meter what waited for it: the measurement has
        // lost audio; it fails as if this block had failed, without throwing on.
        bool expected = false;
        configurationFailed.compare_exchange_strong (expected, true, std::memory_order_acq_rel);
    }
    else if (speechGatingEnabled && programmeMeter.isRunning())
    {
        // Each request is handed to the path once, with the first block after it; a later one
        // while a reader holds the meter moves the path's mark, so the latest request holds.
        const std::uint32_t requests = restartRequests.load (std::memory_order_acquire);
        const bool restart = requests != restartRequestsGiven;
        restartRequestsGiven = requests;
        try
        {
            if (speechGatedPath.process (channelPointers.data(), n, restart, feederMayWait))
                restartRequestsDone.store (requests, std::memory_order_release);
        }
        catch (...)
        {
            bool expected = false;
            configurationFailed.compare_exchange_strong (expected, true, std::memory_order_acq_rel);
            throw; // the process core stops metering and reports an internal error
        }
    }

    trackHeldMaxima();

    truePeakDetector.process (channelPointers.data(), n, nullptr);
    for (int c = 0; c < numChannels; ++c)
        blockTruePeak = std::max (blockTruePeak, truePeakDetector.getPeak (c));
}

//==============================================================================
void LoudnessLevelMeasurer::reset()
{
    bool expected = false;
    if (resetPending.compare_exchange_strong (expected, true, std::memory_order_acq_rel))
        return; // the next block (or a second request) performs it

    performReset();
}

void LoudnessLevelMeasurer::audioHasStopped()
{
    // Not a reset request: a pending reset reads no value, and a second request would perform it at
    // once, which shows the old values again until the engines clear with their next block. Repeated
    // every stale limit, that made the read-outs alternate between the values and no value.
    restartAfterGap.store (true, std::memory_order_release);

    // An over lamp does not stay lit as "over now" for audio that has stopped; the count stays.
    clearOverState();
}

void LoudnessLevelMeasurer::trackHeldMaxima() noexcept
{
    // Held loudness maxima since the last peak-hold refresh.
    if (readsNoValue())
        return;
    heldMomentaryMax = std::max (heldMomentaryMax.get(), programmeMeter.getCurrentLoudness());
    heldShortTermMax = std::max (heldShortTermMax.get(), rangeMeter.getCurrentLoudness());
}

void LoudnessLevelMeasurer::performReset() noexcept
{
    // The engines clear with their next block: until then their old values must not show (a reset
    // performed while no audio comes would otherwise bring them back).
    enginesClearing.store (true, std::memory_order_release);
    programmeMeter.requestReset();
    rangeMeter.requestReset();
    level = static_cast<double> (noValue());
    heldPeak = static_cast<double> (noValue());
    overCount = 0;
    overState = noOver;
    clipRunLength = 0;
    lastTruePeak = noTruePeakYet;
    maxTruePeakDb = noTruePeakYet;
    heldShortTermMax = noValue();
    heldMomentaryMax = noValue();
    restartRequests.fetch_add (1, std::memory_order_acq_rel);
    resetPending.store (false, std::memory_order_release);
}

void LoudnessLevelMeasurer::restartHeldValues() noexcept
{
    heldPeak = level.get();
    lastTruePeak = noTruePeakYet;
    maxTruePeakDb = noTruePeakYet;
    heldShortTermMax = noValue();
    heldMomentaryMax = noValue();
}

void LoudnessLevelMeasurer::transportStarted (int)
{
    if (! lockedToHostTransport.get())
        return;

    if (! programmeMeter.isRunning())
    {
        // A start after a pause begins a new measurement.
        programmeMeter.requestReset();
        rangeMeter.requestReset();
        restartRequests.fetch_add (1, std::memory_order_acq_rel);
    }

    restartHeldValues();
    setMeasuring (true);
    notifyMeasuringStateChanged();
}

void LoudnessLevelMeasurer::transportStopped (int)
{
    if (! lockedToHostTransport.get())
        return;

    setMeasuring (false);
    notifyMeasuringStateChanged();
}

void LoudnessLevelMeasurer::finishMeasurement()
{
    if (! speechGatingEnabled || ! configured.get() || configurationFailed.load (std::memory_order_acquire))
        return;

    try
    {
        const std::uint32_t requests = restartRequests.load (std::memory_order_acquire);
        const bool restart = requests != restartRequestsGiven;
        speechGatedPath.finish (restart);
        if (! restart) // a request after the last block stays for the next one
            restartRequestsDone.store (requests, std::memory_order_release);
    }
    catch (const std::exception& e)
    {
        failConfiguration (e.what());
    }
}

void LoudnessLevelMeasurer::setLockedToHostTransport (bool locked)
{
    lockedToHostTransport = locked;
    notifyMeasuringStateChanged();
}

void LoudnessLevelMeasurer::notifyMeasuringStateChanged()
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        callListeners ([this] (LevelMeasurerListener& l) { l.measuringStateChanged (this); });
}

//==============================================================================
bool LoudnessLevelMeasurer::readsNoValue() const noexcept
{
    return resetPending.load (std::memory_order_acquire) || enginesClearing.load (std::memory_order_acquire) ||
           (speechGatingEnabled &&
            restartRequests.load (std::memory_order_acquire) != restartRequestsDone.load (std::memory_order_acquire)) ||
           configurationFailed.load (std::memory_order_acquire);
}

float LoudnessLevelMeasurer::readClassicValue (int index) noexcept
{
    switch (index)
    {
    case momentary:
        return programmeMeter.getCurrentLoudness();
    case shortTerm:
        return rangeMeter.getCurrentLoudness();
    case integrated:
        return programmeMeter.getIntegratedLoudness();
    case maxMomentary:
        return programmeMeter.getMaxLoudness();
    case maxShortTerm:
        return rangeMeter.getMaxLoudness();
    case loudnessRange:
        return rangeMeter.getLoudnessRange (nullptr, nullptr);
    default:
        return tnvMetering::noLoudnessValue;
    }
}

float LoudnessLevelMeasurer::getLoudnessValue (int index, bool* underRange, bool* invalid)
{
    const float none = noValue();
    float value = none;

    if (! readsNoValue() && index >= 0 && index < numValues)
    {
        if (index == dialogueIntegrated)
            value = speechGatedPath.getIntegratedLoudness (none);
        else if (index == dialogueRange)
            value = speechGatedPath.getLoudnessRange (none);
        else
            value = readClassicValue (index);
    }

    // The engines' other ways of saying "no value" become the one marker: no block above both
    // gates (the programme meter's -120) and a dialogue range open at one end (the largest float).
    const bool noGatedBlock = index == integrated && value == tnvMetering::noGatedBlockLoudness;
    const bool openRange = index == dialogueRange && value >= std::numeric_limits<float>::max();
    if (noGatedBlock || openRange || ! (value > none))
        value = none;

    if (underRange != nullptr)
        *underRange = value <= underRangeLimit;
    if (invalid != nullptr)
        *invalid = ! hasValue (value);
    return value;
}

juce::String LoudnessLevelMeasurer::getLoudnessValueName (int index)
{
    static const char* const names[numValues] = {
        "Momentary Loudness",       "Short-Term Loudness", "Integrated Loudness", "Max. Momentary Loudness",
        "Max. Short-Term Loudness", "Loudness Range",      "Dialog IL",           "Dialog LRA",
    };
    return index >= 0 && index < numValues ? juce::String (names[index]) : juce::String();
}

juce::String LoudnessLevelMeasurer::getLoudnessValueShortName (int index)
{
    static const char* const names[numValues] = {"M", "S", "IL", "Max. M", "Max. S", "LRA", "IL", "LRA"};
    if (index < 0 || index >= numValues)
        return {};
    const juce::String prefix = index >= dialogueIntegrated ? "DIA " : "";
    return prefix + names[index];
}

juce::String LoudnessLevelMeasurer::getSpeechPercentageText()
{
    return formatSpeechPercentage (speechGatingEnabled ? speechGatedPath.getSpeechContentPercent (0.0f) : 0.0f);
}

juce::String LoudnessLevelMeasurer::formatSpeechPercentage (float percent)
{
    if (! std::isfinite (percent))
        return "0%";

    // std::nearbyint rounds in the default mode, to nearest with halves to even.
    const double clamped = std::clamp (static_cast<double> (percent), -1.0e15, 1.0e15);
    const auto rounded = static_cast<long long> (std::nearbyint (clamped));
    return juce::String (rounded) + "%";
}
