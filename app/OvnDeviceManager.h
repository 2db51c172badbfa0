#pragma once

#include "logging/LiveInputMute.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <memory>

/** The standalone program's audio device manager. It owns the processor player that feeds the live
    input to the processor, and on every device change (opened, closed, re-configured) it hands the
    processor the open device's channel names and gives its main buses as many discrete channels as
    the device has active inputs and outputs.

    Threads: everything here on the message thread. The audio device thread calls the player (and
    through it the processor) from the moment a device is open and the player has a processor until
    the destructor has detached the processor: no block reaches the processor after that. */
class OvnDeviceManager : public juce::AudioDeviceManager, public juce::ChangeListener, public ProcessorPlayerOwner
{
public:
    /** The key of the stored device set-up in the application properties. */
    static constexpr const char* deviceSetupKey = "audioV2";

    /** How many channels of a device are opened in each direction: all there are. */
    static constexpr int maxChannels = 256;

    /** Creates the player (single precision) and registers it as audio callback and as MIDI input
        callback for every MIDI input; listens to its own change messages. */
    OvnDeviceManager();

    /** Detaches the processor from the player, removes the player from the MIDI inputs and from the
        device (telling it the device stopped), deletes it, then closes the device. */
    ~OvnDeviceManager() override;

    juce::AudioProcessorPlayer& getPlayer() noexcept { return *player; }

    /** The player, for a batch run that mutes the live input while it meters files. */
    juce::AudioProcessorPlayer& getProcessorPlayer() override { return *player; }

    /** Opens the stored device set-up or, without one, the default devices. The stored channel
        selection ("audioDeviceInChans", "audioDeviceOutChans") is ignored, so the device always
        opens with all its channels. A set-up that cannot be opened (its device is gone, or it opened
        no device at all) falls back to the default devices; if none opens either, the program runs
        without a device. The error text is not shown. */
    void openStoredOrDefaultDevice (const juce::XmlElement* storedSetup);

    /** A device change: see the class comment. Nothing happens while the player has no processor or
        no device is open. */
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

private:
    std::unique_ptr<juce::AudioProcessorPlayer> player;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OvnDeviceManager)
};
