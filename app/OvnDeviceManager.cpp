#include "app/OvnDeviceManager.h"

#include "engine/OvnPlugin.h"

namespace
{
/** The names of the set bits of `active`, in channel order: the device's channels as the player
    hands them to the processor. */
juce::StringArray namesOfActiveChannels (const juce::StringArray& allNames, const juce::BigInteger& active)
{
    juce::StringArray names;
    for (int channel = active.findNextSetBit (0); channel >= 0; channel = active.findNextSetBit (channel + 1))
        names.add (channel < allNames.size() ? allNames[channel] : juce::String());
    return names;
}

/** The device a set-up names on one side ("audioDeviceName" names both sides). */
juce::String deviceNameOf (const juce::XmlElement& setup, bool isInput)
{
    const auto both = setup.getStringAttribute ("audioDeviceName");
    if (both.isNotEmpty())
        return both;
    return setup.getStringAttribute (isInput ? "audioInputDeviceName" : "audioOutputDeviceName");
}

/** The device as the user knows it: its input side (what is metered), else its output side, in
    quotes, followed by its type in parentheses. */
juce::String describeDevice (const juce::XmlElement& setup)
{
    auto name = deviceNameOf (setup, true);
    if (name.isEmpty())
        name = deviceNameOf (setup, false);
    const auto type = setup.getStringAttribute ("deviceType");
    return "\"" + name + "\"" + (type.isNotEmpty() ? " (" + type + ")" : juce::String());
}

void setMainBusChannelCount (juce::AudioProcessor& processor, bool isInput, int numChannels)
{
    // A layout the processor refuses leaves the bus as it was.
    if (processor.getBusCount (isInput) > 0)
        processor.setChannelLayoutOfBus (isInput, 0, juce::AudioChannelSet::discreteChannels (numChannels));
}
} // namespace

OvnDeviceManager::OvnDeviceManager() : player (std::make_unique<juce::AudioProcessorPlayer> (false))
{
    addAudioCallback (player.get());
    addMidiInputDeviceCallback ({}, player.get());
    addChangeListener (this);
}

OvnDeviceManager::~OvnDeviceManager()
{
    stopTimer();
    removeChangeListener (this);

    // Detaching first takes the player's lock, which the device thread holds for each block: once
    // it returns, no block reaches the processor any more.
    player->setProcessor (nullptr);
    removeMidiInputDeviceCallback ({}, player.get());
    removeAudioCallback (player.get());
    player.reset();
}

void OvnDeviceManager::openStoredOrDefaultDevice (const juce::XmlElement* storedSetup)
{
    std::unique_ptr<juce::XmlElement> setup;
    if (storedSetup != nullptr && storedSetup->getTagName().equalsIgnoreCase ("DEVICESETUP"))
    {
        setup = std::make_unique<juce::XmlElement> (*storedSetup);
        setup->setTagName ("DEVICESETUP"); // the framework compares the tag with its case
        setup->removeAttribute ("audioDeviceInChans");
        setup->removeAttribute ("audioDeviceOutChans");
    }

    initialise (maxChannels, maxChannels, setup.get(), true);

    // The framework falls back to the default devices only when opening the stored device reports
    // an error; a set-up that names no device (stored while none could be opened) opens nothing
    // without one.
    if (setup != nullptr && getCurrentAudioDevice() == nullptr)
        initialise (maxChannels, maxChannels, nullptr, false);

    // Nothing opened, though a device was stored: it is opened as soon as it is there.
    if (setup != nullptr && getCurrentAudioDevice() == nullptr &&
        (deviceNameOf (*setup, true).isNotEmpty() || deviceNameOf (*setup, false).isNotEmpty()))
        startWaiting (std::move (setup), false);
}

void OvnDeviceManager::startWaiting (std::unique_ptr<juce::XmlElement> setup, bool stopped)
{
    const auto device = describeDevice (*setup);
    deviceNotice = stopped ? "The audio device " + device + " has stopped.\nIt is opened again as soon as it is back."
                           : "The audio device " + device + " is not available.\nIt is opened as soon as it is there.";
    wantedSetup = std::move (setup);
    publishNotice();
    startTimer (reopenIntervalMs);
}

void OvnDeviceManager::stopWaiting()
{
    stopTimer();
    wantedSetup.reset();
    deviceNotice.clear();
    publishNotice();
}

void OvnDeviceManager::publishNotice()
{
    if (auto* plugin = dynamic_cast<OvnPlugin*> (player->getCurrentProcessor()))
        plugin->setAudioDeviceNotice (deviceNotice);
}

void OvnDeviceManager::watchDevice()
{
    auto* device = getCurrentAudioDevice();
    if (device != nullptr && device->isOpen() && device->isPlaying())
    {
        if (wantedSetup != nullptr)
            stopWaiting();
        return;
    }

    // A device that stopped by itself (its server or interface went away) is still the current one:
    // the user did not choose another. Its set-up is kept to open it again. The test is that it no
    // longer plays, not that it is closed: JACK stops the device on the server's thread and tells
    // its callback (whose change message brings us here) before it marks the device closed, so the
    // device can still read as open now, and no further message follows.
    if (device != nullptr && ! device->isPlaying() && wantedSetup == nullptr)
    {
        const auto current = getAudioDeviceSetup();
        auto setup = std::make_unique<juce::XmlElement> ("DEVICESETUP");
        setup->setAttribute ("deviceType", getCurrentAudioDeviceType());
        setup->setAttribute ("audioOutputDeviceName", current.outputDeviceName);
        setup->setAttribute ("audioInputDeviceName", current.inputDeviceName);
        if (current.sampleRate > 0.0)
            setup->setAttribute ("audioDeviceRate", current.sampleRate);
        if (current.bufferSize > 0)
            setup->setAttribute ("audioDeviceBufferSize", current.bufferSize);
        startWaiting (std::move (setup), true);
    }
}

bool OvnDeviceManager::tryToReopenDevice()
{
    if (wantedSetup == nullptr)
        return false;

    juce::AudioIODeviceType* type = nullptr;
    const auto typeName = wantedSetup->getStringAttribute ("deviceType");
    for (auto* candidate : getAvailableDeviceTypes())
        if (candidate->getTypeName() == typeName)
            type = candidate;
    if (type == nullptr)
        return false;

    // The type's list of devices is as old as its last scan: a JACK server that came back, or an
    // interface plugged in again, shows up only in a new one.
    type->scanForDevices();
    for (const bool isInput : {false, true})
    {
        const auto name = deviceNameOf (*wantedSetup, isInput);
        if (name.isNotEmpty() && ! type->getDeviceNames (isInput).contains (name))
            return false;
    }

    // The stopped device goes first: the same set-up would otherwise count as open already.
    closeAudioDevice();
    const auto setup = std::make_unique<juce::XmlElement> (*wantedSetup);
    const auto error = initialise (maxChannels, maxChannels, setup.get(), false);
    auto* device = getCurrentAudioDevice();
    const bool isRunning = error.isEmpty() && device != nullptr && device->isOpen();
    if (isRunning)
        stopWaiting();
    return isRunning;
}

std::unique_ptr<juce::XmlElement> OvnDeviceManager::createSetupToStore() const
{
    if (wantedSetup != nullptr)
        return std::make_unique<juce::XmlElement> (*wantedSetup);
    return createStateXml();
}

void OvnDeviceManager::timerCallback()
{
    if (wantedSetup == nullptr)
    {
        stopTimer();
        return;
    }
    tryToReopenDevice();
}

void OvnDeviceManager::changeListenerCallback (juce::ChangeBroadcaster*)
{
    watchDevice();
    publishNotice();

    auto* processor = player->getCurrentProcessor();
    auto* device = getCurrentAudioDevice();
    if (processor == nullptr || device == nullptr || ! device->isOpen())
        return;

    const auto activeInputs = device->getActiveInputChannels();
    const auto activeOutputs = device->getActiveOutputChannels();

    // The device thread keeps running while the buses change; a suspended processor gets no block,
    // and the processor's callback lock orders these changes before its next block.
    const bool wasSuspended = processor->isSuspended();
    processor->suspendProcessing (true);

    // The names go first: a change of the bus layout makes the main view read them at once.
    auto* plugin = dynamic_cast<OvnPlugin*> (processor);
    bool namesChanged = false;
    if (plugin != nullptr)
    {
        const auto inputNames = namesOfActiveChannels (device->getInputChannelNames(), activeInputs);
        const auto outputNames = namesOfActiveChannels (device->getOutputChannelNames(), activeOutputs);
        namesChanged =
            inputNames != plugin->getInputChannelNames() || outputNames != plugin->getDeviceOutputChannelNames();
        plugin->setDeviceChannelNames (inputNames, outputNames);
    }

    const auto layoutBefore = processor->getBusesLayout();
    setMainBusChannelCount (*processor, true, activeInputs.countNumberOfSetBits());
    setMainBusChannelCount (*processor, false, activeOutputs.countNumberOfSetBits());

    processor->suspendProcessing (wasSuspended);

    // Same layout, other names (another device with as many channels): the listeners of the
    // layout still need to relabel their meters.
    if (plugin != nullptr && namesChanged && processor->getBusesLayout() == layoutBefore)
        plugin->processorLayoutsChanged();
}
