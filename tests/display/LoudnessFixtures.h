#pragma once

#include "engine/LoudnessLevelMeasurer.h"
#include "settings/MeterSettings.h"
#include "support/Signals.h"

#include <algorithm>
#include <memory>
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
