#pragma once

#include "ProductVersion.h"
#include "preferences/HoldTimeSlider.h"
#include "preferences/PeakSlider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class OvnComponent;
class MeterSettings;
struct MeterTypeSettings;

/** The "Type" page of the preferences: the meter type and the ballistics and alarm values of the
    current type (integration and fall-back time, slow fall-back below mark 1 on the Type II
    scales, over level, peak and over hold), speech gating and channel weights for the loudness
    types, a reset of the current type to its defaults, the window's always-on-top flag and a
    button that quits the application.

    Every value is read from the settings by updateOptionLists and written back by the handlers;
    apart from the meter type, the always-on-top flag and the channel weights, the page edits only
    the record of the current type, looked up anew at each use. Every change that touches the
    meters rebuilds them through the main view.

    Opening the page writes nothing: the controls are set without notification, so a stored value
    that no list offers (a fall-back time of 1500 ms, say) stays until the user chooses an item.

    Message thread only. */
class TypePage : public juce::Component,
                 public juce::ComboBox::Listener,
                 public juce::Button::Listener,
                 public juce::Slider::Listener
{
public:
    class ChannelWeightArea;

    explicit TypePage (OvnComponent& owner);
    ~TypePage() override;

    /** Brings every control in line with the settings for the current meter type: which controls
        show, their texts with the "(default)" marks, the selections and the slider values; then
        lays the page out. */
    void updateOptionLists();

    void paint (juce::Graphics& g) override;
    void resized() override;
    void comboBoxChanged (juce::ComboBox* box) override;
    void sliderValueChanged (juce::Slider* slider) override;
    void buttonClicked (juce::Button* button) override;

    /** What the quit button does; by default it posts a call that stops the message loop, which
        ends the application in its normal way. */
    std::function<void()> quitApplication;

    /** The version line's colour: light grey, which reads on the dialog's dark grey background
        (a dark grey would vanish into it). */
    static constexpr juce::uint32 versionTextArgb = 0xffd3d3d3;

    /** The application version shown under the banner. */
    static constexpr const char* versionText = ProductVersion::text;

    /** Integration-time items: the id is the time in ms, except "10 ms |90%". */
    static constexpr int integrationZeroId = 1;
    static constexpr int integrationTenMs90PercentId = 11;

private:
    void repaintWholeWindow();
    MeterSettings& getSettings() const;
    MeterTypeSettings& getCurrentRecord() const;
    void setItemText (juce::ComboBox& box, int itemId, const juce::String& text);

    OvnComponent& owner;
    juce::Image banner;
    juce::ComboBox meterTypeBox{"meter type:"};
    juce::ToggleButton speechGatingToggle;
    PeakSlider overLevelSlider{"peakLevel"};
    juce::Label overLevelLabel;
    juce::ComboBox integrationBox{"integration time:"};
    juce::ComboBox fallbackBox{"fallback time:"};
    juce::ToggleButton slowFallbackToggle{"slow fallback"};
    std::unique_ptr<ChannelWeightArea> channelWeightArea;
    HoldTimeSlider peakHoldSlider{"peak hold:"};
    HoldTimeSlider overHoldSlider{"over hold:"};
    juce::TextButton restoreButton{"Restore defaults..."};
    juce::ToggleButton alwaysOnTopToggle{"always on top"};
    juce::TextButton quitButton{"Quit the application"};
    juce::OwnedArray<juce::Label> attachedLabels;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TypePage)
};
