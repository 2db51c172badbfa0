#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class OvnComponent;

/** The button that chooses the left or the right input channel of the stereo meters. It shows
    the label of the chosen channel and offers the channels of the channel list by their labels. */
class StereoChannelComp : public juce::Button
{
public:
    StereoChannelComp (OvnComponent& owner, bool isRight);

    /** The channel menu: "<none>" (id 1), a separator, then one item per distinct input channel
        of the channel list in list order (ids 2 upwards). channelForItem receives, for item id
        n + 2, the input channel at index n. */
    juce::PopupMenu createMenu (std::vector<int>& channelForItem) const;

    /** Applies a menu result: 0 (dismissed) changes nothing, 1 chooses no channel, 2 and more
        the channel of that item; then rebuilds the main view and calls onChannelChosen. */
    void applyMenuResult (int result, const std::vector<int>& channelForItem);

    /** The text the button shows: the label of the first entry reading the chosen channel, or
        "<none>" when no entry reads it. */
    juce::String getChannelText() const;

    /** Called after a choice was stored (the display page brings its controls in line). */
    std::function<void()> onChannelChosen;

    void clicked() override;
    void paintButton (juce::Graphics& g, bool isHighlighted, bool isDown) override;

private:
    OvnComponent& owner;
    const bool isRight;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StereoChannelComp)
};
