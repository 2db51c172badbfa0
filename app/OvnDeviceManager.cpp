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
}

void OvnDeviceManager::changeListenerCallback (juce::ChangeBroadcaster*)
{
    auto* processor = player->getCurrentProcessor();
    auto* device = getCurrentAudioDevice();
    if (processor == nullptr || device == nullptr)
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
