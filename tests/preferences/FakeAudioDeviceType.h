#pragma once

// An audio device type that lives in the process: one device, "Test Interface", with six inputs
// (or as many as the test asks for, up to six) and no outputs, that calls its callback only with
// the blocks a test hands it (on the test's thread, in place of a device thread). It lets the
// device selector be shown and tested without touching a real device.

#include <juce_audio_devices/juce_audio_devices.h>

class FakeAudioDevice : public juce::AudioIODevice
{
public:
    FakeAudioDevice (const juce::String& deviceName, const juce::String& type, int inputs = maxInputs)
        : juce::AudioIODevice (deviceName, type), numInputs (juce::jlimit (1, maxInputs, inputs))
    {
    }

    juce::StringArray getOutputChannelNames() override { return {}; }
    static constexpr int maxInputs = 6;

    juce::StringArray getInputChannelNames() override
    {
        juce::StringArray names{"Analog 1", "Analog 2", "Analog 3", "Analog 4", "Analog 5", "Analog 6"};
        names.removeRange (numInputs, maxInputs);
        return names;
    }
    juce::Array<double> getAvailableSampleRates() override { return {44100.0, 48000.0}; }
    juce::Array<int> getAvailableBufferSizes() override { return {256, 512}; }
    int getDefaultBufferSize() override { return 512; }

    juce::String open (const juce::BigInteger& inputs, const juce::BigInteger&, double rate, int bufferSize) override
    {
        activeInputs = inputs;
        activeInputs.setRange (numInputs, std::max (inputs.getHighestBit() + 1 - numInputs, 0), false);
        sampleRate = rate > 0.0 ? rate : 48000.0;
        bufferSizeSamples = bufferSize > 0 ? bufferSize : 512;
        isDeviceOpen = true;
        return {};
    }
    void close() override { isDeviceOpen = false; }
    bool isOpen() override { return isDeviceOpen; }
    void start (juce::AudioIODeviceCallback* callback) override
    {
        if (callback != nullptr)
            callback->audioDeviceAboutToStart (this);
        current = callback;
    }
    void stop() override
    {
        if (current != nullptr)
            current->audioDeviceStopped();
        current = nullptr;
    }
    bool isPlaying() override { return current != nullptr; }

    /** Hands one block of the device's inputs (one channel per active input) to the callback, as a
        device thread does; nothing while the device is stopped. */
    void deliver (const juce::AudioBuffer<float>& inputs)
    {
        if (current == nullptr)
            return;
        const juce::AudioIODeviceCallbackContext context;
        current->audioDeviceIOCallbackWithContext (inputs.getArrayOfReadPointers(), inputs.getNumChannels(), nullptr, 0,
                                                   inputs.getNumSamples(), context);
    }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return bufferSizeSamples; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 24; }
    juce::BigInteger getActiveOutputChannels() const override { return {}; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    const int numInputs;
    juce::BigInteger activeInputs;
    double sampleRate = 48000.0;
    int bufferSizeSamples = 512;
    bool isDeviceOpen = false;
    juce::AudioIODeviceCallback* current = nullptr;
};

class FakeAudioDeviceType : public juce::AudioIODeviceType
{
public:
    static constexpr const char* typeName = "Test Devices";
    static constexpr const char* deviceName = "Test Interface";

    explicit FakeAudioDeviceType (int inputs = FakeAudioDevice::maxInputs)
        : juce::AudioIODeviceType (typeName), numInputs (inputs)
    {
    }

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames) const override
    {
        return wantInputNames ? juce::StringArray (deviceName) : juce::StringArray();
    }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override
    {
        return device != nullptr && asInput && device->getName() == deviceName ? 0 : -1;
    }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String&, const juce::String& inputName) override
    {
        return inputName == deviceName ? new FakeAudioDevice (deviceName, typeName, numInputs) : nullptr;
    }

private:
    const int numInputs;
};

/** A device manager that knows only the in-process device type and has opened its device with
    every input, as the application opens the stored device. */
class FakeDeviceManager : public juce::AudioDeviceManager
{
public:
    explicit FakeDeviceManager (int inputs = FakeAudioDevice::maxInputs)
    {
        addAudioDeviceType (std::make_unique<FakeAudioDeviceType> (inputs));
        setCurrentAudioDeviceType (FakeAudioDeviceType::typeName, true);
        openError = initialise (256, 0, nullptr, true);
    }
    ~FakeDeviceManager() override { closeAudioDevice(); }

    /** The open device, to hand it blocks. */
    FakeAudioDevice* device() { return dynamic_cast<FakeAudioDevice*> (getCurrentAudioDevice()); }

    juce::String openError;
};
