// The level of the device's loudest input for the audio page's lamps: the loudest input counts
// (not the average of all), the level falls 80 dB a second of audio time whatever the rate and
// the block size, so that a second of silence takes even a full-scale signal below the first lamp,
// a stopped device reads silence at once, and the callback's outputs stay silent.

#include "engine/DeviceInputLevel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// The first of the page's 10 lamps lights from the level whose cube root is half a lamp, 0.05:
// 1.25e-4, 78 dB below full scale.
constexpr float firstLampLevel = 0.05f * 0.05f * 0.05f;

/** Blocks of a tone (997 Hz, given peak) on some inputs of a device, the others silent. */
class Feed
{
public:
    Feed (DeviceInputLevel& levelToFeed, int inputs, double rateHz, int blockLength)
        : level (levelToFeed), numInputs (inputs), sampleRateHz (rateHz), blockSize (blockLength),
          block (static_cast<std::size_t> (inputs), std::vector<float> (static_cast<std::size_t> (blockLength)))
    {
    }

    void play (const std::vector<int>& toneInputs, float peak, double seconds)
    {
        const auto total = static_cast<int> (std::lround (seconds * sampleRateHz));
        for (int done = 0; done < total; done += blockSize)
        {
            const int length = std::min (blockSize, total - done);
            for (auto& channel : block)
                std::fill (channel.begin(), channel.end(), 0.0f);
            for (const int input : toneInputs)
                for (int i = 0; i < length; ++i)
                    block[static_cast<std::size_t> (input)][static_cast<std::size_t> (i)] =
                        peak * static_cast<float> (std::sin (2.0 * 3.14159265358979 * 997.0 *
                                                             static_cast<double> (position + i) / sampleRateHz));
            std::vector<const float*> pointers;
            for (const auto& channel : block)
                pointers.push_back (channel.data());
            level.measure (pointers.data(), numInputs, length);
            position += length;
        }
    }

private:
    DeviceInputLevel& level;
    const int numInputs;
    const double sampleRateHz;
    const int blockSize;
    std::vector<std::vector<float>> block;
    long position = 0;
};

/** A device that only reports its rate, for audioDeviceAboutToStart. */
class RateOnlyDevice : public juce::AudioIODevice
{
public:
    explicit RateOnlyDevice (double rateHz) : juce::AudioIODevice ("rate", "test"), rate (rateHz) {}
    juce::StringArray getOutputChannelNames() override { return {}; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return {rate}; }
    juce::Array<int> getAvailableBufferSizes() override { return {512}; }
    int getDefaultBufferSize() override { return 512; }
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return 512; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return {}; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    double rate;
};

float decibelsOf (float level)
{
    return 20.0f * std::log10 (level);
}
} // namespace

// Any block length, any rate that matters: a full-scale tone, then silence. The level falls
// 80 dB a second of audio time: 40 dB after half a second, below the first lamp after one.
TEST (DeviceInputLevel, FallsEightyDecibelsASecondOfAudioTimeAtAnyRateAndBlockLength)
{
    for (const double rate : {44100.0, 48000.0, 96000.0})
        for (const int blockSize : {1, 127, 4096})
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, blocks of " + juce::String (blockSize));
            DeviceInputLevel level;
            RateOnlyDevice device (rate);
            level.audioDeviceAboutToStart (&device);
            Feed feed (level, 2, rate, blockSize);

            feed.play ({0, 1}, 1.0f, 0.1);
            EXPECT_NEAR (level.getLevel(), 1.0f, 0.01f);

            feed.play ({}, 0.0f, 0.5);
            EXPECT_NEAR (decibelsOf (level.getLevel()), -40.0f, 0.5f);

            feed.play ({}, 0.0f, 0.5);
            EXPECT_LT (level.getLevel(), firstLampLevel) << decibelsOf (level.getLevel()) << " dBFS after a second";
        }
}

// The loudest input sets the level: a tone on two of six inputs, or on one, reads as on both
// inputs of a stereo device.
TEST (DeviceInputLevel, ReadsTheLoudestInputWhateverTheOthersCarry)
{
    const float peak = std::pow (10.0f, -18.0f / 20.0f);
    struct Row
    {
        const char* name;
        int inputs;
        std::vector<int> toneInputs;
    };
    const Row rows[] = {
        {"stereo, both", 2, {0, 1}},
        {"six, inputs 2 and 5", 6, {1, 4}},
        {"six, input 6 alone", 6, {5}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        DeviceInputLevel level;
        RateOnlyDevice device (48000.0);
        level.audioDeviceAboutToStart (&device);
        Feed feed (level, row.inputs, 48000.0, 512);
        feed.play (row.toneInputs, peak, 0.25);
        // The level is the tone's peak, less at most the fall between two of its peaks (1 ms).
        EXPECT_LE (level.getLevel(), peak);
        EXPECT_GT (level.getLevel(), peak * 0.99f);
    }
}

// A device that stops reads silence at once, and a restart begins from silence; the outputs that
// the device manager adds to the device's are cleared.
TEST (DeviceInputLevel, AStoppedDeviceReadsSilenceAndTheOutputsStaySilent)
{
    DeviceInputLevel level;
    RateOnlyDevice device (48000.0);
    level.audioDeviceAboutToStart (&device);

    std::vector<float> input (256, 0.5f), outputA (256, 0.25f), outputB (256, -0.25f);
    const float* inputs[] = {input.data()};
    float* outputs[] = {outputA.data(), nullptr, outputB.data()};
    level.audioDeviceIOCallbackWithContext (inputs, 1, outputs, 3, 256, {});
    EXPECT_FLOAT_EQ (level.getLevel(), 0.5f);
    for (const auto* output : {&outputA, &outputB})
        for (const float sample : *output)
            ASSERT_EQ (sample, 0.0f);

    level.audioDeviceStopped();
    EXPECT_EQ (level.getLevel(), 0.0f);

    level.audioDeviceAboutToStart (&device);
    std::vector<float> quiet (256, 0.001f);
    const float* quietInputs[] = {quiet.data()};
    level.measure (quietInputs, 1, 256);
    EXPECT_FLOAT_EQ (level.getLevel(), 0.001f) << "the level before the stop came back";
}
