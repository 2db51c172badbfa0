#include "engine/DeviceInputLevel.h"

#include <algorithm>
#include <cmath>

float DeviceInputLevel::fallPerSampleAt (double sampleRateHz) noexcept
{
    const double rate = sampleRateHz > 0.0 ? sampleRateHz : 48000.0;
    return static_cast<float> (std::pow (10.0, -static_cast<double> (fallDbPerSecond) / (20.0 * rate)));
}

void DeviceInputLevel::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    fallPerSample.store (fallPerSampleAt (device != nullptr ? device->getCurrentSampleRate() : 0.0),
                         std::memory_order_relaxed);
    restartRequested.store (true, std::memory_order_release);
    publishedLevel.store (0.0f, std::memory_order_relaxed);
}

void DeviceInputLevel::audioDeviceStopped()
{
    restartRequested.store (true, std::memory_order_release);
    publishedLevel.store (0.0f, std::memory_order_relaxed);
}

void DeviceInputLevel::audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                                         float* const* outputChannelData, int numOutputChannels,
                                                         int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    // The device manager adds every further callback's outputs to the device's.
    for (int channel = 0; channel < numOutputChannels; ++channel)
        if (outputChannelData[channel] != nullptr)
            juce::FloatVectorOperations::clear (outputChannelData[channel], numSamples);

    measure (inputChannelData, numInputChannels, numSamples);
}

void DeviceInputLevel::measure (const float* const* inputChannelData, int numInputChannels, int numSamples) noexcept
{
    if (restartRequested.exchange (false, std::memory_order_acquire))
        heldLevel = 0.0f;

    const float fall = fallPerSample.load (std::memory_order_relaxed);
    float level = heldLevel;
    for (int i = 0; i < numSamples; ++i)
    {
        float loudest = 0.0f;
        for (int channel = 0; channel < numInputChannels; ++channel)
            if (const float* samples = inputChannelData[channel])
                loudest = std::max (loudest, std::abs (samples[i]));
        level = std::max (loudest, level * fall);
    }
    if (level < silentLevel)
        level = 0.0f;

    heldLevel = level;
    publishedLevel.store (level, std::memory_order_relaxed);
}
