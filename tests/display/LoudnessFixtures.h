#pragma once

#include "engine/LoudnessLevelMeasurer.h"
#include "settings/MeterSettings.h"
#include "support/Signals.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace displaytest
{
constexpr double rate = 48000.0;

/** Default settings (inputs 0 and 1 routed, stereo weights) with the given current type. */
inline std::unique_ptr<MeterSettings> makeSettings (MeterType type)
{
    auto settings = std::make_unique<MeterSettings>();
    settings->currentType = type;
    return settings;
}

/** A stereo loudness measurer at 48 kHz with the type's target and over level, configured. */
inline std::unique_ptr<LoudnessLevelMeasurer> makeMeasurer (const MeterSettings* settings,
                                                            float referenceLevel = -23.0f, float overLevel = -1.0f,
                                                            bool speechGating = false)
{
    auto m = std::make_unique<LoudnessLevelMeasurer> ("EBU", 2, speechGating, settings, 60.0);
    LevelMeasurerParameters p;
    p.calibrate = false;
    p.referenceLevel = referenceLevel;
    p.overLevel = overLevel;
    m->setParameters (p);
    m->setSampleRate (rate);
    m->prepare();
    return m;
}

/** A 1 kHz sine of the given peak level on both channels for the given time, in 100 ms blocks. A
    -23 dBFS tone on both channels reads -23 LUFS (EBU Tech 3341, case 1). */
inline void feedStereoTone (LevelMeasurer& m, double dbfs, double seconds, juce::uint32 msCounter = 1000)
{
    const int blockSize = 4800;
    const auto total = static_cast<int> (seconds * rate);
    const auto samples = testsupport::sine (1000.0, rate, testsupport::dbToGain (dbfs), total);
    juce::AudioBuffer<float> block (2, blockSize);
    for (int offset = 0; offset < total; offset += blockSize)
    {
        const int n = std::min (blockSize, total - offset);
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, samples.data() + offset, n);
        m.process (block, 0, n, msCounter);
    }
}
/** One 100 ms block of a -23 dBFS tone on both channels with the burst written into its middle
    (from sample 2,000 on), so that the true-peak detector's delay keeps the burst inside the block. */
inline void feedBurstBlock (LevelMeasurer& m, const std::vector<float>& burst, juce::uint32 msCounter = 1000)
{
    const int n = 4800;
    auto samples = testsupport::sine (1000.0, rate, testsupport::dbToGain (-23.0), n);
    std::copy (burst.begin(), burst.begin() + std::min<std::ptrdiff_t> ((std::ptrdiff_t)burst.size(), n - 2000),
               samples.begin() + 2000);
    juce::AudioBuffer<float> block (2, n);
    for (int c = 0; c < 2; ++c)
        block.copyFrom (c, 0, samples.data(), n);
    m.process (block, 0, n, msCounter);
}

/** 10 ms of a 1 kHz tone at the given peak level. */
inline std::vector<float> toneBurst (double dbfs)
{
    return testsupport::sine (1000.0, rate, testsupport::dbToGain (dbfs), 480);
}

/** The espeak-ng speech fixture (16 kHz) at 48 kHz with a gain on both channels, in 100 ms
    blocks; false when the fixture cannot be read. */
inline bool feedStereoSpeech (LevelMeasurer& m, float gain, juce::uint32 msCounter = 1000)
{
    const juce::File file (juce::String (QV_SPEECH_FIXTURE_DIR) + "/speech_16k.wav");
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return false;
    juce::AudioBuffer<float> in (1, static_cast<int> (reader->lengthInSamples));
    reader->read (&in, 0, in.getNumSamples(), 0, true, false);

    std::vector<float> speech (static_cast<std::size_t> (in.getNumSamples()) * 3);
    juce::LagrangeInterpolator interpolator;
    interpolator.process (reader->sampleRate / rate, in.getReadPointer (0), speech.data(),
                          static_cast<int> (speech.size()));

    const int blockSize = 4800;
    juce::AudioBuffer<float> block (2, blockSize);
    for (std::size_t offset = 0; offset < speech.size(); offset += blockSize)
    {
        const int n = static_cast<int> (std::min<std::size_t> (blockSize, speech.size() - offset));
        for (int c = 0; c < 2; ++c)
        {
            block.copyFrom (c, 0, speech.data() + offset, n);
            block.applyGain (c, 0, n, gain);
        }
        m.process (block, 0, n, msCounter);
    }
    return true;
}

/** Makes the current dialogue measurement of m lose audio, as a reader preempted past the
    speech-gated path's reserve would: a reader on another thread holds the speech-gated meter
    (waiting at most 30 s) while this thread feeds the reserve and 100 ms more of a -23 dBFS tone.
    m must have speech gating on and have metered a block since its last restart. */
inline void overflowDialogueBacklog (LoudnessLevelMeasurer& m)
{
    auto& path = m.getSpeechGatedPath();
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false, letGo = false;
    path.setReaderHoldHook (
        [&]
        {
            std::unique_lock<std::mutex> lock (mutex);
            holding = true;
            changed.notify_all();
            changed.wait_for (lock, std::chrono::seconds (30), [&] { return letGo; });
        });
    std::thread reader ([&] { m.getLoudnessValue (LoudnessLevelMeasurer::dialogueIntegrated, nullptr, nullptr); });
    {
        std::unique_lock<std::mutex> lock (mutex);
        changed.wait_for (lock, std::chrono::seconds (30), [&] { return holding; });
    }
    feedStereoTone (m, -23.0, static_cast<double> (path.getBacklogCapacity()) / rate + 0.1);
    {
        const std::lock_guard<std::mutex> lock (mutex);
        letGo = true;
    }
    changed.notify_all();
    reader.join();
    path.setReaderHoldHook (nullptr);
}

/** A click with the given buttons at the centre of c, as c's own event. */
inline juce::MouseEvent clickOn (juce::Component& c, juce::ModifierKeys mods)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const juce::Point<float> centre ((float)c.getWidth() * 0.5f, (float)c.getHeight() * 0.5f);
    return juce::MouseEvent (source, centre, mods, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c,
                             &c, juce::Time::getCurrentTime(), centre, juce::Time::getCurrentTime(), 1, false);
}

const auto leftButton = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
const auto rightButton = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
const auto ctrlLeft = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier);

} // namespace displaytest
