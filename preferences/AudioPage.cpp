/*
 * Builds the "Audio" preferences page. It always has a routing grid (ChannelMaskArea) and a
 * channel-preset list. When the processor has a device manager, it also has a device selector and
 * input-level lamps, fed by a DeviceInputLevel registered as an audio callback for the page's
 * lifetime. The preset list's item ids are one more than the index into
 * createChannelRoutingPresetArray, which is rebuilt on each use, so ids and array order must stay
 * in step. The page listens to the main view's change broadcasts to show or hide the device
 * notice. When the page closes under the custom preset, it commits the routing.
 */
#include "preferences/AudioPage.h"

#include "display/OvnComponent.h"
#include "engine/DeviceInputLevel.h"
#include "preferences/ChannelMaskArea.h"
#include "preferences/ChannelPresetRouting.h"
#include "preferences/InputLevelLamps.h"
#include "settings/ChannelRouting.h"
#include "settings/MeterSettings.h"

namespace
{
// With every input channel as the minimum, all of the device's inputs stay active and the
// selector offers no choice of single channels: the grid routes them.
constexpr int allInputChannels = 256;

// The device notice: black on amber, two lines, between the device selector and the presets.
const juce::Colour noticeBackground{0xffffc040};
const juce::Colour noticeInk{0xff000000};
constexpr int noticeHeight = 40, noticeInset = 16, gap = 10;

juce::String customPresetName()
{
    return ChannelRoutingPreset::getDisplayName (customChannelRoutingPreset);
}

juce::AudioChannelSet mainInputLayout (OvnPlugin& plugin)
{
    // A processor without input buses gives an empty channel set.
    return plugin.getBusCount (true) > 0 ? plugin.getChannelLayoutOfBus (true, 0) : juce::AudioChannelSet();
}
} // namespace

AudioPage::AudioPage (OvnComponent& ownerView) : owner (ownerView)
{
    // The grid must exist before updateDeviceNotice below, because that calls resized, which sets
    // the grid's bounds.
    maskArea = std::make_unique<ChannelMaskArea> (owner);

    if (auto* manager = owner.getPlugin().getDeviceManager())
    {
        // Minimum and maximum inputs are both allChannels, with no output channels. In JUCE's
        // parameter order, the four false flags mean: no MIDI input options, no MIDI output
        // selector, channels not shown as stereo pairs, and advanced options not hidden behind a
        // button.
        deviceSelector = std::make_unique<juce::AudioDeviceSelectorComponent> (
            *manager, allInputChannels, allInputChannels, 0, 0, false, false, false, false);
        addAndMakeVisible (*deviceSelector);

        // The manager is kept so that the destructor can remove the same callback it added here.
        levelManager = manager;
        inputLevel = std::make_unique<DeviceInputLevel>();
        manager->addAudioCallback (inputLevel.get());
        inputLamps = std::make_unique<InputLevelLamps> (*inputLevel, *deviceSelector);
    }

    deviceNotice.setColour (juce::Label::backgroundColourId, noticeBackground);
    deviceNotice.setColour (juce::Label::textColourId, noticeInk);
    deviceNotice.setJustificationType (juce::Justification::centred);
    deviceNotice.setFont (juce::Font (14.0f));
    deviceNotice.setMinimumHorizontalScale (1.0f);
    // The notice starts hidden; updateDeviceNotice shows it only when the processor reports text.
    addChildComponent (deviceNotice);
    updateDeviceNotice();
    owner.addChangeListener (this);

    addAndMakeVisible (*maskArea);
    addAndMakeVisible (presetCombo);
    presetCombo.addListener (this);
    presetCombo.setTextWhenNothingSelected (nothingSelectedText);
    presetLabel = std::make_unique<juce::Label> ("resetLabel", "channel preset:");
    presetLabel->attachToComponent (&presetCombo, true);
    addAndMakeVisible (*presetLabel);

    const auto presets = createChannelRoutingPresetArray();
    for (int k = 0; k < presets.size(); ++k)
        presetCombo.addItem (getPresetItemText (presets.getReference (k)), k + 1);

    // Shows the stored preset without applying it again: applying would reset the user's channel
    // weights, and a routing stored under a name no preset has would turn into "Stereo".
    const auto& storedName = owner.getSettings().channelRoutingPresetName;
    // When the stored name matches no preset, the grid keeps the current number of meter channels
    // and the list shows nothingSelectedText.
    int numChannels = owner.getSettings().channelDisplays.size();
    for (int k = 0; k < presets.size(); ++k)
    {
        const auto& preset = presets.getReference (k);
        if (juce::String (ChannelRoutingPreset::getDisplayName (preset)) == storedName)
        {
            presetCombo.setSelectedId (k + 1, juce::dontSendNotification);
            numChannels = (int)preset.layout.speakers.size();
            break;
        }
    }
    maskArea->rebuildStrips (numChannels);

    owner.updateSettings();
}

AudioPage::~AudioPage()
{
    owner.removeChangeListener (this);

    auto& settings = owner.getSettings();
    if (settings.channelRoutingPresetName == customPresetName())
        commitChannelRouting (settings);

    presetLabel.reset();
    presetCombo.removeListener (this);
    maskArea.reset();
    // The lamps refer to both the level and the selector, so they go first. The callback is
    // removed before inputLevel is destroyed with the members.
    inputLamps.reset();
    if (levelManager != nullptr)
        levelManager->removeAudioCallback (inputLevel.get());
    deviceSelector.reset();
}

void AudioPage::comboBoxChanged (juce::ComboBox* box)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (box != &presetCombo)
        return;

    const auto presets = createChannelRoutingPresetArray();
    // The selected id is clamped to the array's range, so an id of 0 maps to the first preset.
    const auto k = juce::jlimit (1, presets.size(), presetCombo.getSelectedId());
    const auto& preset = presets.getReference (k - 1);

    applyChannelRoutingPreset (owner.getSettings(), preset, mainInputLayout (owner.getPlugin()));
    maskArea->rebuildStrips ((int)preset.layout.speakers.size());
    owner.updateSettings();
}

void AudioPage::changeListenerCallback (juce::ChangeBroadcaster*)
{
    updateDeviceNotice();
}

void AudioPage::updateDeviceNotice()
{
    const auto text = owner.getPlugin().getAudioDeviceNotice();
    // A repeated broadcast with the same text and visibility leaves the layout untouched.
    if (text == deviceNotice.getText() && text.isNotEmpty() == deviceNotice.isVisible())
        return;
    deviceNotice.setText (text, juce::dontSendNotification);
    deviceNotice.setVisible (text.isNotEmpty());
    resized();
}

void AudioPage::resized()
{
    const auto w = getWidth();
    auto top = 15;
    if (deviceSelector != nullptr)
    {
        // The selector takes the top 40% of the page's height and is shifted left by 5% of its
        // width.
        deviceSelector->setBoundsRelative (-0.05f, 0.0f, 1.0f, 0.4f);
        top = deviceSelector->getBottom() + gap;
    }

    if (deviceNotice.isVisible())
    {
        deviceNotice.setBounds (noticeInset, top, juce::jmax (0, w - 2 * noticeInset), noticeHeight);
        top = deviceNotice.getBottom() + gap;
    }

    // For a width of 600: comboX = 200 - 30 + 8 = 178, and the list is 357 wide. Its label is
    // attached to its left side.
    const auto comboX = w / 3 - w / 20 + 8;
    presetCombo.setBounds (comboX, top, w - comboX - 65, 20);
    // The grid starts a tenth of the width to the left of the page (-60 for a width of 600) and
    // sits 20 below the preset list.
    maskArea->setBounds (-(w / 10), presetCombo.getBottom() + 20, w - 5, 180);
}
