// How much of one core live metering takes: the processor fed 8 channels at 48 kHz in blocks of
// 512 samples through processBlock, as the audio device's callback feeds it, for each meter type
// (dBFS, the four peak programme meters, true peak, EBU R 128 loudness with and without speech
// gating). Run it on one core:
//
//     taskset -c 0 build-bench/bench/processor_bench [seconds of audio] [repetitions]
//
// Each type meters `seconds` (default 60) of material `repetitions` times (default 3); the best
// run counts. The fraction of one core is the processing time (the thread's CPU time) over the
// audio's duration. The measurers are those the main view builds for the type: one per channel
// (the loudness types: one loudness measurer over all eight), with the type's default ballistics,
// plus the goniometer on channels 1 and 2; the message thread's share (ticks and drawing) is not
// included.

#include "BenchMaterial.h"
#include "engine/ChannelMeasurers.h"
#include "engine/DbfsScale.h"
#include "engine/LoudnessLevelMeasurer.h"
#include "engine/OvnPlugin.h"
#include "engine/PeakProgrammeScales.h"
#include "settings/MeterTypeSettings.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int numChannels = 8;
constexpr int blockSize = 512;
constexpr int loopSeconds = 10; // distinct material, repeated
using benchmaterial::pi;

/** This thread's CPU time in seconds: on a loaded machine the wall clock also counts the time other
    processes take the core away, the thread's CPU time does not. */
double threadCpuSeconds()
{
    timespec t{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) + 1e-9 * static_cast<double> (t.tv_nsec);
}

/** A dBFS scale that asks for true-peak detection: the true-peak meter's measuring path (the
    true-peak scale itself only draws differently and lives with the views). */
class TruePeakScale : public LevelMeasurerScale_dBFS
{
public:
    std::unique_ptr<LevelMeasurerScale> clone() const override { return std::make_unique<TruePeakScale>(); }
    bool isTruePeakScale() const noexcept override { return true; }
};

/** Per channel a low-passed noise and a tone under a slow level contour of about 20 dB. */
juce::AudioBuffer<float> makeMaterial()
{
    const int frames = loopSeconds * static_cast<int> (sampleRate);
    juce::AudioBuffer<float> material (numChannels, frames);
    benchmaterial::LowPassedNoise noise;
    for (int c = 0; c < numChannels; ++c)
    {
        noise.restartFilter();
        for (int i = 0; i < frames; ++i)
        {
            const float lowPassed = noise.next();
            const double t = i / sampleRate;
            const double gain = benchmaterial::contourGain (t, loopSeconds, c, -6.0);
            const double tone = 0.3 * std::sin (2.0 * pi * (220.0 + 110.0 * c) * t);
            material.setSample (c, i, static_cast<float> (gain * (static_cast<double> (lowPassed) + tone)));
        }
    }
    return material;
}

/** The ballistics of a meter type's default settings, as the main view hands them to the group. */
LevelMeasurerParameters parametersOf (MeterType type)
{
    const MeterTypeSettings s (type);
    LevelMeasurerParameters p;
    p.integrationTime = s.integrationTime;
    p.integrationReference = s.integrationReference;
    p.fallbackTime = s.fallbackTime;
    p.referenceLevel = static_cast<float> (s.referenceLevel);
    p.overLevel = static_cast<float> (s.overLevel);
    p.adjustBelowPPM1 = s.adjustBelowPPM1;
    p.peakHoldTime = static_cast<int32_t> (s.peakHoldTime * 1000.0);
    p.overHoldTime = static_cast<int32_t> (s.overHoldTime * 1000.0);
    p.phaseOverLevel = s.phaseOverLevel;
    p.phaseOverTime = s.phaseOverTime;
    return p;
}

struct MeterSetup
{
    const char* name;
    MeterType type;
    std::function<std::unique_ptr<LevelMeasurerScale>()> makeScale; // null: a loudness type
    bool speechGating = false;
};

/** One measurer per channel with the type's scale, or one loudness measurer over all channels. */
juce::Array<LevelMeasurer*> makeMeasurers (const MeterSetup& setup, const MeterSettings& settings)
{
    juce::Array<LevelMeasurer*> measurers;
    if (setup.makeScale == nullptr)
    {
        measurers.add (new LoudnessLevelMeasurer ("EBU", numChannels, setup.speechGating, &settings, 86400.0));
    }
    else
    {
        for (int pair = 0; pair < numChannels / 2; ++pair)
            createLevelMeasurers (0, 2 * pair, 2 * pair + 1, measurers);
    }

    for (auto* m : measurers)
    {
        if (setup.makeScale != nullptr)
            m->setScale (setup.makeScale());
        m->setSampleRate (sampleRate);
        m->setParameters (parametersOf (setup.type));
        m->reset();
        m->prepare();
    }
    return measurers;
}

/** Seconds of processing time for `seconds` of audio through processBlock. */
double run (const MeterSetup& setup, const juce::AudioBuffer<float>& material, int seconds)
{
    OvnPlugin plugin (nullptr, OvnPlugin::Hosting::standalone);
    plugin.setPlayConfigDetails (numChannels, numChannels, sampleRate, blockSize);
    plugin.prepareToPlay (sampleRate, blockSize);

    auto& settings = plugin.getSettings();
    for (int c = 0; c < numChannels; ++c)
    {
        while (settings.channelDisplays.size() <= c)
            settings.channelDisplays.add (new ChannelDisplaySettings());
        settings.channelDisplays[c]->channelNum = c;
    }
    settings.channelWeights = std::vector<std::int8_t> (numChannels, 0);

    auto& group = plugin.getMeasurerGroup();
    group.meterType = static_cast<int> (setup.type);
    group.swapMeasurers (makeMeasurers (setup, settings));
    if (auto* loudness = dynamic_cast<LoudnessLevelMeasurer*> (group.getMeasurer (0)))
        if (loudness->hasConfigurationFailed())
            std::fprintf (stderr, "%s: %s\n", setup.name, loudness->getConfigurationError().toRawUTF8());

    juce::AudioBuffer<float> block (numChannels, blockSize);
    juce::MidiBuffer midi;
    const long total = static_cast<long> (seconds * sampleRate);
    const int framesPerTick = static_cast<int> (sampleRate / 30.0);
    int offset = 0, sinceTick = 0;
    double processing = 0.0;

    for (long done = 0; done < total; done += blockSize)
    {
        for (int c = 0; c < numChannels; ++c)
            block.copyFrom (c, 0, material, c, offset, blockSize);
        offset = (offset + blockSize) % (material.getNumSamples() - blockSize);

        const double start = threadCpuSeconds();
        plugin.processBlock (block, midi);
        processing += threadCpuSeconds() - start;

        // What the views do 30 times a second, outside the timed part: take the goniometer's
        // points and age the readings.
        sinceTick += blockSize;
        if (sinceTick >= framesPerTick)
        {
            sinceTick -= framesPerTick;
            const GoniometerPoint* points = nullptr;
            group.getGoniometer()->getPointBuffer().fetchPoints (points);
            group.tick (juce::Time::getMillisecondCounter());
        }
    }

    if (plugin.hasProcessingFailed())
        std::fprintf (stderr, "%s: processing failed\n", setup.name);
    return processing;
}
} // namespace

int main (int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max (1, std::atoi (argv[1])) : 60;
    const int repetitions = argc > 2 ? std::max (1, std::atoi (argv[2])) : 3;
    const juce::ScopedJuceInitialiser_GUI juce;

    const MeterSetup setups[] = {
        {"dBFS", MeterType::dBFS, [] { return std::make_unique<LevelMeasurerScale_dBFS>(); }},
        {"Type I Nordic", MeterType::TypeI_Nordic, [] { return std::make_unique<LevelMeasurerScale_TypeI_Nordic>(); }},
        {"Type I DIN", MeterType::TypeI_DIN, [] { return std::make_unique<LevelMeasurerScale_TypeI_DIN>(); }},
        {"Type IIa BBC", MeterType::TypeIIa_BBC, [] { return std::make_unique<LevelMeasurerScale_TypeIIa_BBC>(); }},
        {"Type IIb EBU", MeterType::TypeIIb_EBU, [] { return std::make_unique<LevelMeasurerScale_TypeIIb_EBU>(); }},
        {"true peak", MeterType::TruePeak_ITU, [] { return std::make_unique<TruePeakScale>(); }},
        {"EBU R 128 loudness", MeterType::Loudness_EBU, nullptr, false},
        {"EBU R 128 loudness, speech-gated", MeterType::Loudness_EBU, nullptr, true},
    };

    const auto material = makeMaterial();
    std::printf ("%d channels, %.0f Hz, blocks of %d, %d s of audio, best of %d\n", numChannels, sampleRate, blockSize,
                 seconds, repetitions);
    std::printf ("%-34s %16s %14s\n", "meter type", "share of a core", "x real time");

    for (const auto& setup : setups)
    {
        double best = 1e30;
        for (int r = 0; r < repetitions; ++r)
            best = std::min (best, run (setup, material, seconds));
        const double share = best / seconds;
        std::printf ("%-34s %15.3f%% %14.0f\n", setup.name, 100.0 * share, 1.0 / share);
    }
    return 0;
}
