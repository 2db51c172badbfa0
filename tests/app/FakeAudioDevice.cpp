#include "FakeAudioDevice.h"

#include <chrono>
#include <cmath>
#include <vector>

FakeAudioDevice::FakeAudioDevice (const juce::String& deviceName, juce::StringArray inputs, juce::StringArray outputs)
    : juce::AudioIODevice (deviceName, FakeAudioDeviceType::typeName), inputNames (std::move (inputs)),
      outputNames (std::move (outputs))
{
}

FakeAudioDevice::~FakeAudioDevice()
{
    close();
}

juce::String FakeAudioDevice::open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                                    double, int)
{
    close();
    activeInputs = inputChannels;
    activeInputs.setRange (inputNames.size(), juce::jmax (0, activeInputs.getHighestBit() + 1), false);
    activeOutputs = outputChannels;
    activeOutputs.setRange (outputNames.size(), juce::jmax (0, activeOutputs.getHighestBit() + 1), false);
    opened = true;
    return {};
}

void FakeAudioDevice::close()
{
    stop();
    opened = false;
}

void FakeAudioDevice::start (juce::AudioIODeviceCallback* newCallback)
{
    if (! opened || newCallback == nullptr || running.load())
        return;

    callback = newCallback;
    callback->audioDeviceAboutToStart (this);
    running = true;
    thread = std::thread ([this] { run(); });
}

void FakeAudioDevice::stop()
{
    if (! running.exchange (false))
        return;

    pauseCondition.notify_all();
    thread.join();
    callback->audioDeviceStopped();
    callback = nullptr;
}

void FakeAudioDevice::stopOnServerThread()
{
    std::thread server ([this] { stop(); });
    server.join();
}

void FakeAudioDevice::run()
{
    const int numInputs = activeInputs.countNumberOfSetBits();
    const int numOutputs = activeOutputs.countNumberOfSetBits();
    juce::AudioBuffer<float> inputs (juce::jmax (1, numInputs), blockSize),
        outputs (juce::jmax (1, numOutputs), blockSize);
    std::vector<int> deviceChannel;
    for (int c = activeInputs.findNextSetBit (0); c >= 0; c = activeInputs.findNextSetBit (c + 1))
        deviceChannel.push_back (c);

    constexpr double toneHz = 1000.0;
    juce::int64 position = 0;
    while (running.load())
    {
        for (int i = 0; i < numInputs; ++i)
        {
            const float amplitude = amplitudeOfInput (deviceChannel[static_cast<size_t> (i)]);
            auto* samples = inputs.getWritePointer (i);
            for (int n = 0; n < blockSize; ++n)
                samples[n] =
                    amplitude * static_cast<float> (std::sin (juce::MathConstants<double>::twoPi * toneHz *
                                                              static_cast<double> (position + n) / sampleRateHz));
        }
        position += blockSize;

        callback->audioDeviceIOCallbackWithContext (inputs.getArrayOfReadPointers(), numInputs,
                                                    outputs.getArrayOfWritePointers(), numOutputs, blockSize, {});
        ++numBlocks;

        // A device paces its blocks; stop() wakes the thread at once.
        std::unique_lock<std::mutex> lock (pauseMutex);
        pauseCondition.wait_for (lock, std::chrono::milliseconds (1), [this] { return ! running.load(); });
    }
}

//==============================================================================
FakeAudioDeviceType::FakeAudioDeviceType (juce::StringArray inputs, juce::StringArray outputs)
    : juce::AudioIODeviceType (typeName), inputNames (std::move (inputs)), outputNames (std::move (outputs))
{
}

void FakeAudioDeviceType::scanForDevices()
{
    scannedNames = present ? juce::StringArray{defaultDevice, secondDevice} : juce::StringArray();
}

juce::StringArray FakeAudioDeviceType::getDeviceNames (bool) const
{
    return scannedNames;
}

int FakeAudioDeviceType::getDefaultDeviceIndex (bool) const
{
    return 0;
}

int FakeAudioDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool) const
{
    return device != nullptr ? getDeviceNames().indexOf (device->getName()) : -1;
}

juce::AudioIODevice* FakeAudioDeviceType::createDevice (const juce::String& outputDeviceName,
                                                        const juce::String& inputDeviceName)
{
    const auto name = outputDeviceName.isNotEmpty() ? outputDeviceName : inputDeviceName;
    if (! present || ! getDeviceNames().contains (name))
        return nullptr;
    lastDevice = new FakeAudioDevice (name, inputNames, outputNames);
    return lastDevice;
}

juce::StringArray eightInputNames()
{
    return {"Mic 1", "Mic 2", "Line 3", "Line 4, left", "Line 5", "ADAT 6", "ADAT 7", "ADAT 8"};
}

juce::StringArray twoOutputNames()
{
    return {"Main L", "Main R"};
}
