#include "logging/MutingAudioProcessor.h"

void MutingAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (buffer.hasBeenCleared())
        return;

    const int numChannels = juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels());
    for (int channel = 0; channel < numChannels; ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());
}
