/*
 * Shows one cell per meter channel that has an input and a stored weight code: a label above a
 * button, and turns clicks on the buttons into new weight codes in the owner's settings.
 * updateButtons deletes every cell, rebuilds the cells from the settings and records in
 * shownChannels the channel indices that got one. resized lays the cells out in rows of
 * cellsPerRow. buttonClicked reads the channel index back from the button's component id and steps
 * a copy of the weights. It stores that copy only if a shown channel keeps the normal weight, then
 * has the owner apply the settings and rebuilds the cells.
 */
#include "preferences/ChannelWeightArea.h"

#include "display/OvnComponent.h"
#include "settings/ChannelRouting.h"
#include "settings/MeterSettings.h"

#include <algorithm>

TypePage::ChannelWeightArea::ChannelWeightArea (OvnComponent& ownerView) : owner (ownerView)
{
    updateButtons();
}

TypePage::ChannelWeightArea::~ChannelWeightArea()
{
    // Deletes from the last element down, so no remaining element shifts on each removal.
    for (int i = weightButtons.size(); --i >= 0;)
        weightButtons.remove (i);
    for (int i = labels.size(); --i >= 0;)
        labels.remove (i);
}

// Every code other than boosted and discarded, unknown ones included, reads as the normal "   0
// dB".
juce::String TypePage::ChannelWeightArea::getWeightText (std::int8_t code)
{
    switch (code)
    {
    case ChannelWeight::boosted:
        return "+1.5 dB";
    case ChannelWeight::discarded:
        return "-inf dB";
    default:
        return "   0 dB";
    }
}

void TypePage::ChannelWeightArea::updateButtons()
{
    JUCE_ASSERT_MESSAGE_THREAD
    for (int i = weightButtons.size(); --i >= 0;)
        weightButtons.remove (i);
    for (int i = labels.size(); --i >= 0;)
        labels.remove (i);
    // Cleared together with the cells, so it lists exactly the channels whose buttons exist now.
    shownChannels.clear();

    const auto& settings = owner.getSettings();
    const auto weights = settings.channelWeights;
    for (int k = 0; k < settings.channelDisplays.size(); ++k)
    {
        const auto* entry = settings.channelDisplays[k];
        // Entries without a channel, and entries past the end of the weights, get no cell. Cell i
        // and channel k can therefore differ, which is why k travels in the button's component id
        // and in shownChannels.
        if (entry == nullptr || entry->channelNum == -1 || k >= (int)weights.size())
            continue;

        auto* label = labels.add (new juce::Label ("name", entry->label));
        label->setJustificationType (juce::Justification::centred);
        addAndMakeVisible (label);

        auto* button = weightButtons.add (new juce::TextButton ("weight"));
        button->addListener (this);
        // For example, channel 3 gets the id "MC_IDX:3", which buttonClicked turns back into 3.
        button->setComponentID (channelIdPrefix + juce::String (k));
        button->setButtonText (getWeightText (weights[(size_t)k]));
        addAndMakeVisible (button);

        shownChannels.add (k);
    }
    // Places the freshly made cells at once, since no size change may follow.
    resized();
}

void TypePage::ChannelWeightArea::resized()
{
    const auto n = labels.size();
    // Without cells there would be zero rows to divide the height by.
    if (n == 0)
        return;

    // Rounds up: 7 cells at six per row give 2 rows, and cell 6 lands in column 0 of row 1.
    const auto rows = (n + cellsPerRow - 1) / cellsPerRow;
    const auto area = getLocalBounds().toFloat();
    const auto cellWidth = area.getWidth() / cellsPerRow;
    const auto rowHeight = area.getHeight() / (float)rows;
    for (int i = 0; i < n; ++i)
    {
        const auto cell = juce::Rectangle<float> ((float)(i % cellsPerRow) * cellWidth,
                                                  (float)(i / cellsPerRow) * rowHeight, cellWidth, rowHeight);
        // The upper half of each cell holds the label and the lower half holds the button.
        labels[i]->setBounds (cell.withHeight (rowHeight / 2.0f).toNearestIntEdges());
        weightButtons[i]->setBounds (cell.withTrimmedTop (rowHeight / 2.0f).toNearestIntEdges());
    }
}

void TypePage::ChannelWeightArea::buttonClicked (juce::Button* button)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto& settings = owner.getSettings();
    // Strips the prefix and parses the rest as the channel index, which is then checked against
    // the channel list.
    const auto k = button->getComponentID().replace (channelIdPrefix, "").getIntValue();
    if (k < 0 || k >= settings.channelDisplays.size())
        return;

    // Works on a copy, so a refused step leaves the stored weights untouched.
    std::vector<std::int8_t> weights = settings.channelWeights;
    if (k < (int)weights.size())
    {
        auto& code = weights[(size_t)k];
        switch (code)
        {
        case ChannelWeight::normal:
            code = ChannelWeight::boosted;
            break;
        case ChannelWeight::boosted:
            code = ChannelWeight::discarded;
            break;
        case ChannelWeight::discarded:
            code = ChannelWeight::normal;
            break;
        default:
            // An unknown code restarts the cycle at boosted.
            code = ChannelWeight::boosted;
            break;
        }

        // At least one shown channel keeps the normal weight, or the loudness sum would hold no
        // channel at its plain level.
        const auto keepsANormalChannel =
            std::any_of (shownChannels.begin(), shownChannels.end(),
                         [&] (int channel) {
                             return channel < (int)weights.size() && weights[(size_t)channel] == ChannelWeight::normal;
                         });
        if (keepsANormalChannel)
            settings.channelWeights = weights;
    }

    // Runs whether or not the step was stored. With the custom routing preset selected, the
    // routing is committed again.
    if (settings.channelRoutingPresetName ==
        juce::String (ChannelRoutingPreset::getDisplayName (customChannelRoutingPreset)))
        commitChannelRouting (settings);

    owner.updateSettings();
    // Rebuilds the cells so that the button texts show the weights actually stored; a refused
    // click therefore shows no change.
    updateButtons();
}
