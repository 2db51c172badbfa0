#pragma once

#include "logging/LiveInputMute.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <memory>

/** The standalone program's audio device manager. It owns the processor player that feeds the live
    input to the processor, and on every device change (opened, closed, re-configured) it hands the
    processor the open device's channel names and gives its main buses as many discrete channels as
    the device has active inputs and outputs.

    It also watches the device in use. When the device stops by itself (a JACK server that goes
    away, an interface that is unplugged) or the stored device cannot be opened at start while no
    other device opens either, the processor gets a notice for the user (the main view and the
    audio page show it), and once a second the manager looks for that device again and reopens it
    with its set-up as soon as it is there. Any device that opens and runs (reopened, or chosen by
    the user) ends the watch and clears the notice.

    Threads: everything here on the message thread. The audio device thread calls the player (and
    through it the processor) from the moment a device is open and the player has a processor until
    the destructor has detached the processor: no block reaches the processor after that. */
class OvnDeviceManager : public juce::AudioDeviceManager,
                         public juce::ChangeListener,
                         public ProcessorPlayerOwner,
                         private juce::Timer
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

    /** A device change: see the class comment. The buses and names change only while the player
        has a processor and a device is open. */
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** How often a stopped or missing device is looked for. */
    static constexpr int reopenIntervalMs = 1000;

    /** True while a stopped or missing device is waited for. */
    bool isWaitingForDevice() const noexcept { return wantedSetup != nullptr; }

    /** The notice while a device is waited for (empty otherwise): the device's name in quotes and
        its type, that it stopped (or is not available) and that it is opened again when it is back. */
    juce::String getDeviceNotice() const { return deviceNotice; }

    /** The set-up to store at the end: the one of the device waited for while there is one (so that
        the next start looks for it too), else the framework's (only a set-up that was read or
        chosen; the default devices give none). */
    std::unique_ptr<juce::XmlElement> createSetupToStore() const;

    /** One look for the waited-for device (what the timer does once a second): rescans its type and,
        when the device is listed, opens it with its set-up. True when it is open and running. */
    bool tryToReopenDevice();

private:
    void timerCallback() override;
    void watchDevice();
    void startWaiting (std::unique_ptr<juce::XmlElement> setup, bool stopped);
    void stopWaiting();
    void publishNotice();

    std::unique_ptr<juce::AudioProcessorPlayer> player;

    // The set-up of the device waited for (null while none is), and the notice about it.
    std::unique_ptr<juce::XmlElement> wantedSetup;
    juce::String deviceNotice;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OvnDeviceManager)
};
