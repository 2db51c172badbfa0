#pragma once

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class DeviceInputLevel;
class InputLevelLamps;
class OvnComponent;

/** The "Audio" page of the preferences: which inputs of the audio device the meters show, in which
    order and under which names. From the top: the framework's device selector (only in the
    standalone application, where the processor has a device manager), the channel-preset list and
    the routing grid, one strip per meter channel.

    Choosing a preset rewrites the routing (applyChannelRoutingPreset) and rebuilds the meters; the
    "Custom" preset keeps the routing the user makes in the grid, which is stored when the page
    closes while it is current and comes back when the user returns to it.

    Opening the page changes nothing: it shows the stored preset (or, for a preset name it does not
    know, "(choose a preset to replace your current channel routing)") and builds the grid for it,
    but applies a preset only when the user chooses one, so the user's channel weights and a
    routing of an unknown preset survive a look at the page.

    While the application waits for a device that stopped (or was not there at start), a notice
    below the device selector says so (the processor's audio device notice); it goes when the
    device runs again.

    The lamps beside the input device show the level of the device's loudest input and go dark
    within a second of silence (InputLevelLamps, fed by a DeviceInputLevel that the page adds to
    the device manager as an audio callback while it lives).

    The page keeps no routing of its own: everything lives in the settings. Message thread only. */
class AudioPage : public juce::Component, public juce::ComboBox::Listener, private juce::ChangeListener
{
public:
    class ChannelMaskArea;
    class ChannelStrip;
    class ChannelNameComp;

    explicit AudioPage (OvnComponent& owner);

    /** Stores the routing as the custom one while the custom preset is current. */
    ~AudioPage() override;

    void resized() override;

    /** Applies the preset the user chose in the preset list. */
    void comboBoxChanged (juce::ComboBox* box) override;

    static constexpr const char* nothingSelectedText = "(choose a preset to replace your current channel routing)";

    /** The notice about the audio device (hidden while there is none). */
    const juce::Label& getDeviceNoticeLabel() const noexcept { return deviceNotice; }

    /** The input level lamps; null without a device manager. */
    InputLevelLamps* getInputLevelLamps() const noexcept { return inputLamps.get(); }

private:
    /** The main view tells of a changed channel layout or device notice. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void updateDeviceNotice();

    OvnComponent& owner;
    std::unique_ptr<ChannelMaskArea> maskArea;
    std::unique_ptr<juce::AudioDeviceSelectorComponent> deviceSelector;
    // The level is an audio callback of this manager while the page lives.
    juce::AudioDeviceManager* levelManager = nullptr;
    std::unique_ptr<DeviceInputLevel> inputLevel;
    std::unique_ptr<InputLevelLamps> inputLamps;
    juce::ComboBox presetCombo{"resetCombo"};
    std::unique_ptr<juce::Label> presetLabel;
    juce::Label deviceNotice{"deviceNotice"};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioPage)
};
