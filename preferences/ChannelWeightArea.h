#pragma once

#include "preferences/TypePage.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

/** The channel weights of the meter-type page (loudness types only): one cell per meter channel
    that has an input and a weight code, its label above a button showing the channel's weight in
    the loudness sum ("   0 dB" normal, "+1.5 dB" boosted, "-inf dB" left out). A click steps the
    weight 0 -> +1.5 dB -> left out -> 0, but is refused when no shown channel would keep the normal
    weight. With the custom routing in use, every click also stores the routing as the custom one.

    The area keeps no weight of its own: its cells are rebuilt from the settings after each click.
    Six cells to a row, in reading order. Message thread only. */
class TypePage::ChannelWeightArea : public juce::Component, public juce::Button::Listener
{
public:
    explicit ChannelWeightArea (OvnComponent& owner);
    ~ChannelWeightArea() override;

    /** Rebuilds every cell from the settings' meter channels and weights. */
    void updateButtons();

    /** The number of cells shown. */
    int getNumCells() const noexcept { return weightButtons.size(); }

    /** The text of a weight code; unknown codes show as the normal weight. */
    static juce::String getWeightText (std::int8_t code);

    /** Component ids of the buttons: this prefix and the meter channel's index. */
    static constexpr const char* channelIdPrefix = "MC_IDX:";

    static constexpr int cellsPerRow = 6;

    void resized() override;
    void buttonClicked (juce::Button* button) override;

private:
    juce::OwnedArray<juce::Label> labels;
    juce::OwnedArray<juce::TextButton> weightButtons;
    juce::Array<int> shownChannels;
    OvnComponent& owner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelWeightArea)
};
