#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

/** An audio interface in the test process: a device thread that hands blocks of a sine on every
    input channel (channel i at amplitude 0.05 * (i + 1)) to the callback, as fast as the callback
    takes them with a short pause between blocks. */
class FakeAudioDevice : public juce::AudioIODevice
{
public:
    static constexpr double sampleRateHz = 48000.0;
    static constexpr int blockSize = 256;

    FakeAudioDevice (const juce::String& name, juce::StringArray inputNames, juce::StringArray outputNames);
    ~FakeAudioDevice() override;

    static float amplitudeOfInput (int channel) noexcept { return 0.05f * static_cast<float> (channel + 1); }

    juce::StringArray getOutputChannelNames() override { return outputNames; }
    juce::StringArray getInputChannelNames() override { return inputNames; }
    juce::Array<double> getAvailableSampleRates() override { return {sampleRateHz}; }
    juce::Array<int> getAvailableBufferSizes() override { return {blockSize}; }
    int getDefaultBufferSize() override { return blockSize; }

    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels, double sampleRate,
                       int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override { return opened; }
    void start (juce::AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override { return running.load(); }
    juce::String getLastError() override { return {}; }

    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return sampleRateHz; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    /** Blocks handed to the callback so far. */
    int getNumBlocks() const noexcept { return numBlocks.load(); }

    /** The interface goes away while it runs (a JACK server that quits, an unplugged interface):
        the device stops, tells its callback, and closes; it stays the device manager's current
        device. */
    void vanish() { close(); }

    /** The interface goes away as a JACK server does: on the server's thread (here one that is
        joined before this returns) the device stops and tells its callback, while it still reads
        as open; it reads as closed only later, when finishClosing() is called. It stays the device
        manager's current device. */
    void stopOnServerThread();
    void finishClosing() { opened = false; }

private:
    void run();

    juce::StringArray inputNames, outputNames;
    juce::BigInteger activeInputs, activeOutputs;
    bool opened = false;

    juce::AudioIODeviceCallback* callback = nullptr;
    std::atomic<bool> running{false};
    std::atomic<int> numBlocks{0};
    std::mutex pauseMutex;
    std::condition_variable pauseCondition;
    std::thread thread;
};

/** A device type "Fake" with two interfaces, "Fake Interface" (the default) and "Second
    Interface", each with the input and output names given. The interfaces can be taken away and
    brought back (setPresent): as with a real device type, the list of devices changes only with the
    next scan, and a device that is not there cannot be created. */
class FakeAudioDeviceType : public juce::AudioIODeviceType
{
public:
    static constexpr const char* typeName = "Fake";
    static constexpr const char* defaultDevice = "Fake Interface";
    static constexpr const char* secondDevice = "Second Interface";

    FakeAudioDeviceType (juce::StringArray inputNames, juce::StringArray outputNames);

    void scanForDevices() override;
    juce::StringArray getDeviceNames (bool wantInputNames = false) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName,
                                       const juce::String& inputDeviceName) override;

    /** The device created last (null before the first; it may have been deleted since). */
    FakeAudioDevice* getLastDevice() const noexcept { return lastDevice; }

    void setPresent (bool isPresent) noexcept { present = isPresent; }

private:
    juce::StringArray inputNames, outputNames;
    bool present = true;
    juce::StringArray scannedNames{defaultDevice, secondDevice};
    FakeAudioDevice* lastDevice = nullptr;
};

/** Eight named inputs and two outputs; the fourth input name holds a comma. */
juce::StringArray eightInputNames();
juce::StringArray twoOutputNames();
