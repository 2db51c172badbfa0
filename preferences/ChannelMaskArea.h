#pragma once

#include "preferences/AudioPage.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The routing grid of the audio page: beside a column of headings, one strip per meter channel,
    six to a row. Each strip shows the meter channel's number, a button that shows and chooses the
    input it reads, and its label, which can be typed while the custom preset is current.

    Every change goes straight into the settings and rebuilds the meters. The grid watches the main
    view's input channel names every 100 ms and rebuilds its strips when they change (a device
    with other channels). Message thread only. */
class AudioPage::ChannelMaskArea : public juce::Component, private juce::Timer
{
public:
    /** Starts empty (no strips) and starts watching the input names. */
    explicit ChannelMaskArea (OvnComponent& owner);
    ~ChannelMaskArea() override;

    /** Replaces headings and strips: strips for `numChannels` meter channels, three headings, or
        six when a second row of strips is needed. */
    void rebuildStrips (int numChannels);

    int getNumStrips() const noexcept { return strips.size(); }
    ChannelStrip* getStrip (int index) const noexcept { return strips[index]; }

    void resized() override;

    static constexpr int stripsPerRow = 6;

private:
    void timerCallback() override;

    OvnComponent& owner;
    juce::OwnedArray<ChannelStrip> strips;
    juce::OwnedArray<juce::Label> headings;
    juce::StringArray knownInputNames;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelMaskArea)
};

/** The input button of a strip: shows the name of the input its meter channel reads (a cross for
    none, or for an input the device no longer has) and, when pressed, offers "<none>" and every
    input. Choosing an input carries along every stereo and phase pair field that pointed at the
    old one. */
class AudioPage::ChannelNameComp : public juce::Button
{
public:
    ChannelNameComp (OvnComponent& owner, int index);

    /** Routes the meter channel as the input menu's result says: 0 (dismissed) changes nothing,
        1 is "<none>", c + 2 is input c. Then repaints and rebuilds the meters in any case. */
    void applyMenuResult (int result);

    static constexpr int noneItemId = 1;
    static constexpr int firstInputItemId = 2;

protected:
    void clicked() override;
    void paintButton (juce::Graphics& g, bool isHighlighted, bool isDown) override;

private:
    OvnComponent& owner;
    const int index;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelNameComp)
};

/** One meter channel in the grid: its number, its input button and its label. */
class AudioPage::ChannelStrip : public juce::Component, private juce::Label::Listener, private juce::Button::Listener
{
public:
    ChannelStrip (OvnComponent& owner, int index);
    ~ChannelStrip() override;

    ChannelNameComp& getInputButton() noexcept { return inputButton; }
    juce::Label& getLabelEditor() noexcept { return labelEditor; }
    juce::Label& getNumberLabel() noexcept { return numberLabel; }

    void resized() override;

private:
    void labelTextChanged (juce::Label* label) override;

    /** After an input was chosen: a meter channel with an input but no label is named "In " and
        its number. */
    void buttonClicked (juce::Button* button) override;

    const int index;
    OvnComponent& owner;
    juce::Label numberLabel{"channelIndex"};
    ChannelNameComp inputButton;
    juce::Label labelEditor{"labelEditor"};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelStrip)
};
