#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace benchmaterial
{
/** The recorded speech of the speech classifier's tests (a WAV file, espeak-ng at 16 kHz) at
    `sampleRate`, half scale, on both channels; empty when the file cannot be read. */
inline juce::AudioBuffer<float> readSpeech (const juce::File& file, double sampleRate)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> in (1, static_cast<int> (reader->lengthInSamples));
    reader->read (&in, 0, in.getNumSamples(), 0, true, false);
    const double ratio = reader->sampleRate / sampleRate;
    juce::AudioBuffer<float> material (2, static_cast<int> (in.getNumSamples() / ratio) - 16);
    juce::LagrangeInterpolator interpolator;
    interpolator.process (ratio, in.getReadPointer (0), material.getWritePointer (0), material.getNumSamples());
    material.applyGain (0, 0, material.getNumSamples(), 0.5f);
    material.copyFrom (1, 0, material, 0, 0, material.getNumSamples());
    return material;
}
} // namespace benchmaterial
