#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>

/** The level of the audio device's loudest input, for the lamps beside the input device on the
    audio page. Added to the device manager as one more audio callback while the page shows: every
    block it takes the largest magnitude of any input sample and lets the level fall by
    fallDbPerSecond of audio time, counted in samples, so the lamps go dark within a second of
    silence whatever the block size and the rate. Its outputs stay silent.

    Unlike the framework's own input level (AudioDeviceManager::LevelMeter), which averages the
    inputs sample by sample, a tone on two inputs of a six-input device reads as high as on a
    stereo device, and the fall does not depend on the rate.

    Threads: the device calls the callbacks (audioDeviceAboutToStart and audioDeviceStopped while
    no block runs); getLevel on any thread. The audio thread stores one atomic per block and
    neither allocates nor locks. */
class DeviceInputLevel : public juce::AudioIODeviceCallback
{
public:
    /** How fast the level falls once the inputs are quieter. The lamps follow the cube root of the
        level (as the framework's input meter does), so the first lamp goes out 78 dB below full
        scale: even after a full-scale signal the lamps are dark 0.98 s after it stops. */
    static constexpr float fallDbPerSecond = 80.0f;

    /** Below this (-120 dBFS) the level reads as silence: no lamp lights that low, and the fall
        never reaches the denormal range. */
    static constexpr float silentLevel = 1.0e-6f;

    /** Any thread. The level, linear (1 = full scale); 0 before the first block, after the device
        stopped and once the fall reached silentLevel. */
    float getLevel() const noexcept { return publishedLevel.load (std::memory_order_relaxed); }

    /** Device thread: measures the inputs (absent channels are skipped) and clears the outputs. */
    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;

    /** Before the device's blocks: the fall per sample at the device's rate; the level starts at 0. */
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;

    /** The device stopped: the level reads 0 at once. */
    void audioDeviceStopped() override;

    /** Audio thread: the inputs of one block, as the callback measures them. */
    void measure (const float* const* inputChannelData, int numInputChannels, int numSamples) noexcept;

    /** The factor per sample of a fall of fallDbPerSecond at that rate. */
    static float fallPerSampleAt (double sampleRateHz) noexcept;

private:
    std::atomic<float> fallPerSample{fallPerSampleAt (48000.0)};
    std::atomic<bool> restartRequested{true};
    std::atomic<float> publishedLevel{0.0f};
    float heldLevel = 0.0f; // audio thread only
};
