#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

/** The espeak-ng speech fixture (16 kHz mono) brought to rateHz by Lagrange interpolation, times
    gain; empty when the file cannot be read. The interpolation stops a few samples before the
    recording's end, so that it never reads past it. Needs QV_SPEECH_FIXTURE_DIR. */
inline std::vector<float> speechFixtureAt (double rateHz, float gain)
{
    const juce::File file (juce::String (QV_SPEECH_FIXTURE_DIR) + "/speech_16k.wav");
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return {};

    juce::AudioBuffer<float> in (1, static_cast<int> (reader->lengthInSamples));
    reader->read (&in, 0, in.getNumSamples(), 0, true, false);

    const double ratio = reader->sampleRate / rateHz;
    std::vector<float> out (static_cast<std::size_t> (in.getNumSamples() / ratio) - 16);
    juce::LagrangeInterpolator interpolator;
    interpolator.process (ratio, in.getReadPointer (0), out.data(), static_cast<int> (out.size()));
    for (auto& x : out)
        x *= gain;
    return out;
}
