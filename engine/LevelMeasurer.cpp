// GCC 12 mistakes juce::ListenerList's iterator, which registers itself with the list for the
// length of a call loop and unregisters at its end, for a dangling pointer.
#if defined(__GNUC__) && ! defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif

#include "engine/LevelMeasurer.h"

#include "engine/ChannelMeasurers.h"
#include "engine/DbfsScale.h"
#include "framework/vector/MathConstants.h"

#include <algorithm>
#include <cmath>

namespace
{
/** 10^(-24/20): the fall-back law counts the time for 24 dB. */
constexpr double minus24Db = 0.06309573444801933;

/** Attack constants: with 80 % a tone burst of the integration time reads 2 dB (80 %) below the
    steady reading, the definition of integration time in IEC 60268-10; the other constant is for
    the 90 % (-1 dB) reference. Both include the shape of the rectified sine, which charges the
    reading only near its crests. */
constexpr double attackConstantFor80Percent = -3.951;
constexpr double attackConstantOtherwise = -7.22;

// The self-calibration: a 1 kHz tone at 48 kHz, 50 ms of tone per ms of integration time.
constexpr double calibrationRateHz = 48000.0;
constexpr double calibrationToneHz = 1000.0;
constexpr juce::int64 calibrationSamplesPerMs = 2400;
constexpr int calibrationChunk = 4800;
} // namespace

LevelMeasurer::LevelMeasurer (const juce::String& nameText, int kindCode)
    : scale (std::make_unique<LevelMeasurerScale_dBFS>()), kind (kindCode)
{
    juce::StringArray lines;
    lines.addLines (nameText);
    name = lines.isEmpty() ? juce::String() : lines[lines.size() - 1];
    longName = lines.isEmpty() ? juce::String() : lines[0];
}

LevelMeasurer::~LevelMeasurer()
{
    listeners.call ([this] (LevelMeasurerListener& l) { l.levelMeasurerDeleted (this); });
}

float LevelMeasurer::getPeakLevel() const
{
    return static_cast<float> (peak.get());
}

juce::String LevelMeasurer::getName() const
{
    return name;
}

float LevelMeasurer::getLevel() const
{
    return static_cast<float> (level.get());
}

void LevelMeasurer::restartHeldPeak()
{
    request (heldPeakRestartRequest);
}

void LevelMeasurer::reset()
{
    request (resetRequest);
}

void LevelMeasurer::clearOvers()
{
    request (overCountClearRequest | overStateClearRequest);
}

void LevelMeasurer::clearOverState()
{
    request (overStateClearRequest);
}

void LevelMeasurer::resetOvers()
{
    restartHeldPeak();
    clearOvers();
}

void LevelMeasurer::expireHeldPeak (juce::uint32 nowMs)
{
    restartHeldPeak();
    requestedHeldPeakMs = nowMs;
    request (heldPeakStampRequest);
}

void LevelMeasurer::expireHeldOver (juce::uint32 observedOverMs)
{
    expiringOverMs = observedOverMs;
    request (heldOverExpiryRequest);
}

void LevelMeasurer::request (juce::uint32 requests) noexcept
{
    // Published with release: the feeder's acquiring exchange sees the stamps stored before.
    pendingRequests.fetch_or (requests, std::memory_order_acq_rel);

    if (! isFedByAnotherThread())
        if (const auto taken = pendingRequests.exchange (0, std::memory_order_acq_rel))
            carryOut (taken);
}

void LevelMeasurer::takeRequests (juce::uint32 clockMs) noexcept
{
    feederThread.store (juce::Thread::getCurrentThreadId(), std::memory_order_relaxed);
    feederClockMs = clockMs;

    if (const auto taken = pendingRequests.exchange (0, std::memory_order_acq_rel))
        carryOut (taken);
}

bool LevelMeasurer::isFedByAnotherThread() const noexcept
{
    const auto feeder = feederThread.load (std::memory_order_acquire);
    if (feeder == nullptr || feeder == juce::Thread::getCurrentThreadId())
        return false;

    // Unsigned difference: right across the counter's wrap.
    return juce::Time::getMillisecondCounter() - feederClockMs.get() < feederIdleAfterMs;
}

void LevelMeasurer::carryOut (juce::uint32 requests) noexcept
{
    if ((requests & resetRequest) != 0)
    {
        level = 0.0;
        heldPeak = 0.0;
        overCount = 0;
        overState = noOver;
        clipRunLength = 0;
    }

    if ((requests & heldPeakRestartRequest) != 0)
        heldPeak = static_cast<double> (getLevel());

    if ((requests & heldPeakStampRequest) != 0)
        heldPeakMs = requestedHeldPeakMs.get();

    if ((requests & overCountClearRequest) != 0)
        overCount = 0;

    if ((requests & overStateClearRequest) != 0)
        overState = noOver;

    // A newer over, or one going on now, outlives the expiry the tick saw.
    if ((requests & heldOverExpiryRequest) != 0 && overState.get() == overHeld && overMs.get() == expiringOverMs.get())
        overState = noOver;
}

void LevelMeasurer::setScale (std::unique_ptr<LevelMeasurerScale> newScale)
{
    if (newScale != nullptr)
        scale = std::move (newScale);
}

void LevelMeasurer::addListener (LevelMeasurerListener* listener)
{
    if (listener != nullptr)
        listeners.add (listener); // adds only when not yet registered
}

void LevelMeasurer::removeListener (LevelMeasurerListener* listener)
{
    listeners.remove (listener);
}

void LevelMeasurer::notifyListenersChanged()
{
    listeners.call ([this] (LevelMeasurerListener& l) { l.levelMeasurerChanged (this); });
}

void LevelMeasurer::callListeners (const std::function<void (LevelMeasurerListener&)>& call)
{
    listeners.call (call);
}

void LevelMeasurer::setParameters (const LevelMeasurerParameters& p)
{
    parameters.store (p);

    const double rate = sampleRate;

    fallbackCoefficient =
        (p.fallbackTime >= 1 && rate > 0.0) ? std::pow (minus24Db, 1.0 / (rate * p.fallbackTime / 1000.0)) : 0.0;

    secondFallbackCoefficient = (rate > 0.0 && p.secondFallbackTime >= 1)
                                    ? std::pow (minus24Db, 1.0 / (rate * p.secondFallbackTime / 1000.0))
                                    : 0.0;

    double newCalibrationGain = 1.0;

    if (rate == 0.0 || p.integrationTime <= 0)
    {
        attackCoefficient = 1.0;
    }
    else
    {
        const double k = p.integrationReference == 80 ? attackConstantFor80Percent : attackConstantOtherwise;
        attackCoefficient = 1.0 - std::exp (k / (rate * p.integrationTime / 1000.0));

        if (p.calibrate)
            newCalibrationGain = runCalibration (p); // may throw std::bad_alloc: gains stay as they were
    }

    calibrationGain = newCalibrationGain;
    monoGain = p.monoGainDb > -100.0f ? std::pow (10.0f, p.monoGainDb * 0.05f) : 0.0f;
}

double LevelMeasurer::runCalibration (const LevelMeasurerParameters& p) const
{
    const float amplitude = p.referenceLevel > -100.0f ? std::pow (10.0f, p.referenceLevel * 0.05f) : 0.0f;

    auto probeParameters = p;
    probeParameters.calibrate = false; // no recursion

    SingleChannelLevelMeasurer probe ({}, 0);
    probe.setParameters (probeParameters);
    probe.setSampleRate (calibrationRateHz);
    probe.setParameters (probeParameters);
    probe.reset();
    probe.prepare();
    probe.setScale (scale->clone()); // fall back and detect peaks as this measurer does

    probe.level = 0.0;
    probe.heldPeak = 0.0;
    probe.overCount = 0;
    probe.overState = noOver;
    probe.clipRunLength = 0;
    probe.lastUpdateMs = juce::Time::getMillisecondCounter();
    const auto msCounter = probe.lastUpdateMs.get();

    // The tone as juce::ToneGeneratorAudioSource makes it (phase from 0, float amplitude times the
    // float sine), fed in chunks: the true-peak path measures at most 48,000 samples per call.
    juce::AudioBuffer<float> chunk (1, calibrationChunk);
    const double phasePerSample = tenvar::MathConstants<double>::twoPi / (calibrationRateHz / calibrationToneHz);
    double tonePhase = 0.0;
    const juce::int64 totalSamples = static_cast<juce::int64> (p.integrationTime) * calibrationSamplesPerMs;

    for (juce::int64 done = 0; done < totalSamples;)
    {
        const int n = static_cast<int> (std::min<juce::int64> (calibrationChunk, totalSamples - done));
        auto* samples = chunk.getWritePointer (0);
        for (int i = 0; i < n; ++i)
        {
            samples[i] = amplitude * static_cast<float> (std::sin (tonePhase));
            tonePhase += phasePerSample;
        }
        probe.process (chunk, 0, n, msCounter);
        done += n;
    }

    const float probePeak = static_cast<float> (probe.heldPeak.get());

    // A silent burst (reference at or below -100 dB) has no finite gain: leave the level as is.
    if (! (probePeak > 0.0f))
        return 1.0;

    const double gain = static_cast<double> (amplitude) / static_cast<double> (probePeak);
    return std::isfinite (gain) ? gain : 1.0;
}

LevelMeasurer::BlockSettings LevelMeasurer::readBlockSettings() const noexcept
{
    return {parameters.load(),         attackCoefficient.get(),
            fallbackCoefficient.get(), secondFallbackCoefficient.get(),
            calibrationGain.get(),     static_cast<double> (monoGain.get())};
}

LevelMeasurer::Block LevelMeasurer::beginBlock() const noexcept
{
    const auto settings = readBlockSettings();
    const double reading = level.get();
    return {settings, getScale(), reading, reading};
}

LevelMeasurer::PairBlock LevelMeasurer::beginPairBlock (const juce::AudioBuffer<float>& buffer, int channelA,
                                                        int channelB, int startSample) const noexcept
{
    const auto block = beginBlock();
    const int numChannels = buffer.getNumChannels();
    const float* inputA = nullptr;
    const float* inputB = nullptr;

    if (numChannels > 0)
    {
        inputA = buffer.getReadPointer (std::clamp (channelA, 0, numChannels - 1), startSample);
        inputB = buffer.getReadPointer (std::clamp (channelB, 0, numChannels - 1), startSample);
    }

    return {block, inputA, inputB, static_cast<float> (block.settings.monoGain)};
}

void LevelMeasurer::endEmptyBlock() noexcept
{
    level = 0.0;
    peak = 0.0;
}

void LevelMeasurer::endBlock (double reading, double blockPeak, bool isOver, juce::uint32 msCounter) noexcept
{
    level = static_cast<double> (static_cast<float> (reading));
    peak = blockPeak;

    if (blockPeak > heldPeak.get())
    {
        heldPeak = static_cast<double> (static_cast<float> (blockPeak));
        heldPeakMs = msCounter;
    }

    if (isOver)
    {
        overState = overNow;
        overMs = msCounter;
    }
    else if (overState.get() == overNow)
    {
        overState = overHeld;
    }
}
