#pragma once

#include "preferences/ChannelColourComp.h"
#include "preferences/StereoChannelComp.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class OvnComponent;
class MeterSettings;
struct MeterTypeSettings;

/** The "Display" page of the preferences: how the current meter type is drawn. The display type
    and orientation, peak needles, the stereo input pair, the colours and labels of the channels of
    a multi-channel meter, the phase meter with its correlation pair and alarm, the goniometer, the
    true-peak scale size and, for the loudness types, the segment colours and ranges, the limits of
    the text view and the options of the configurable loudness view.

    Every change is written into the settings at once (the current meter type's record unless the
    value is global); the page then brings its controls in line (updateControls) and has the main
    view rebuilt or, for most sliders, refreshed more lightly. Message thread only; the settings are
    written without a lock, as on every preferences page. */
class DisplayPage : public juce::Component,
                    public juce::ComboBox::Listener,
                    public juce::Button::Listener,
                    public juce::Label::Listener,
                    public juce::Slider::Listener,
                    public juce::Timer
{
public:
    // The page's own components (the input-channel button and the colour swatch).
    using StereoChannelComp = ::StereoChannelComp;
    using ChannelColourComp = ::ChannelColourComp;

    /** The components of one channel entry; owned by the page as children. */
    struct ChannelRow
    {
        ChannelColourComp* barColour = nullptr;
        ChannelColourComp* midColour = nullptr;
        ChannelColourComp* peakColour = nullptr;
        ChannelColourComp* needleColour = nullptr;
        juce::Label* labelText = nullptr;
    };

    explicit DisplayPage (OvnComponent& owner);
    ~DisplayPage() override;

    /** The combo-box id of a display type with its orientation and block flags: the code itself
        for the needle layouts 10 to 60, else the code plus 3000 (block), 2000 (vertical) or 1000. */
    static int encodeDisplayId (int displayType, bool isVertical, bool isBlock);

    /** Writes the display type and both flags that a display-type id stands for. */
    static void decodeDisplayId (int id, MeterTypeSettings& record);

    /** Brings visibility, enabled items and values of every control in line with the settings. */
    void updateControls();

    /** Shows the combo box, attaches a label with its component name and listens to it. */
    void addComboBoxWithLabel (juce::ComboBox& box);

    void resized() override;
    void timerCallback() override;
    void comboBoxChanged (juce::ComboBox* box) override;
    void buttonClicked (juce::Button* button) override;
    void labelTextChanged (juce::Label* label) override;
    void sliderValueChanged (juce::Slider* slider) override;

    // The controls, in construction order (public for the panel's tests).
    juce::ComboBox displayTypeBox{"display type:"};
    juce::ComboBox barOrientationBox{"display type:"};
    juce::Label segmentColourLabel{{}, "Color selection for segmented bargraph:"};
    juce::OwnedArray<ChannelColourComp> segmentSwatches;
    juce::Slider lowerLimitSlider{"ValidRangeLowerLimit"};
    juce::Slider upperLimitSlider{"ValidRangeUpperLimit"};
    juce::ComboBox bargraphItemBox{"bargraph shows:"};
    juce::ComboBox unitItemBox{"show unit:"};
    juce::ComboBox scaleItemBox{"show scale:"};
    juce::ToggleButton unitSwitchToggle{"enable switchable units (LU/LUFS)"};
    juce::ToggleButton scaleSwitchToggle{"enable switchable scale"};
    juce::ToggleButton bargraphSwitchToggle{"enable switchable bargraph display"};
    juce::ComboBox truePeakScaleBox{"scale size:"};
    juce::ToggleButton showPeaksToggle{"show peak needles"};
    std::unique_ptr<StereoChannelComp> leftChannelButton, rightChannelButton;
    juce::ToggleButton showPhaseToggle{"show phase meter"};
    juce::Label phaseOverLevelLabel{"PhaseOverLevelLabel", "phase over level:"};
    juce::Label phaseOverTimeLabel{"PhaseOverTimeLabel", "phase over time (ms):"};
    juce::Slider phaseOverLevelSlider{"phase limit"};
    juce::Slider phaseOverTimeSlider{"phase limit"};
    juce::ComboBox correlationBox1{"show correlation between: "};
    juce::ComboBox correlationBox2{"and "};
    juce::TextButton resetButton{"Reset multi-channel settings to default"};
    juce::ToggleButton goniometerToggle{"show goniometer"};
    juce::ComboBox goniometerPlacementBox{"goniometer placement:"};
    juce::Label decayLabel{"decay label", "decay      :"};
    juce::Slider decaySlider{"decay slider"};
    juce::Label brightnessLabel{"brightness label", "brightness:"};
    juce::Slider brightnessSlider{"brightness slider"};
    juce::Label loudnessLimitsLabel{"loudnessLimits", "permitted limits (used for color coding in the text view)"};
    juce::Slider loudnessRangeSlider{"loudness range:"};
    juce::Slider momentaryLimitSlider{"momentary loudness:"};
    juce::Slider shortTermLimitSlider{"short-term loudness:"};

    const juce::StringArray& getCorrelationNames() const noexcept { return correlationNames; }
    const juce::OwnedArray<ChannelRow>& getChannelRows() const noexcept { return channelRows; }

private:
    MeterSettings& settings() const;
    MeterTypeSettings& currentRecord() const;
    bool isMultiChannelLayout() const;
    void refreshCorrelationNames();

    // The construction, one group of controls each, in the order the controls are added.
    void addDisplayTypeBoxes();
    void addSegmentedBarControls();
    void addConfigurableViewControls();
    void addChannelRows();
    ChannelColourComp* addChannelSwatch (int entryIndex, int kind);
    void addRowCaptions (const ChannelRow& row);
    void addStereoAndPhaseControls();
    void addGoniometerControls();
    void addLoudnessLimitSliders();

    // The parts of updateControls, in the order it runs them.
    void updateDisplayTypeBoxes();
    void updateChannelRows();
    void updateStereoAndPhaseControls();
    void updateGoniometerControls();
    void updateLoudnessControls();
    void layoutChannelRows (int& y);
    void layoutPhaseAndGoniometer (int& y, int X, int W);
    void setupSlider (juce::Slider& slider, juce::Slider::TextEntryBoxPosition box, int boxWidth, int boxHeight,
                      bool onlyOnRelease);
    juce::Label& attachLabel (juce::Component& control, const juce::String& text);

    OvnComponent& owner;
    juce::StringArray correlationNames;
    juce::OwnedArray<ChannelRow> channelRows;
    juce::OwnedArray<juce::Component> ownedParts; // attached labels, row captions and row components

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DisplayPage)
};
