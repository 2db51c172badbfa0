/*
 * A button that picks the left or right stereo meter channel from a menu of the channel list, then
 * stores the choice in the owner's settings and paints the chosen entry's label.
 */
#include "preferences/StereoChannelComp.h"

#include "display/OvnComponent.h"
#include "settings/MeterSettings.h"

#include <algorithm>

StereoChannelComp::StereoChannelComp (OvnComponent& o, bool right) : juce::Button ({}), owner (o), isRight (right)
{
    // The menu opens on mouse press rather than release.
    setTriggeredOnMouseDown (true);
}

juce::PopupMenu StereoChannelComp::createMenu (std::vector<int>& channelForItem) const
{
    juce::PopupMenu menu;
    menu.addItem (1, "<none>");
    menu.addSeparator();
    channelForItem.clear();

    // Entries reading channels 0, 1, 0, -1, 2 give ids 2, 3 and 4 for channels 0, 1 and 2:
    // negatives and repeats add no item.
    for (const auto* entry : owner.getSettings().channelDisplays)
    {
        if (entry == nullptr || entry->channelNum < 0)
            continue;
        if (std::find (channelForItem.begin(), channelForItem.end(), entry->channelNum) != channelForItem.end())
            continue;
        menu.addItem (static_cast<int> (channelForItem.size()) + 2, entry->label);
        channelForItem.push_back (entry->channelNum);
    }
    return menu;
}

void StereoChannelComp::applyMenuResult (int result, const std::vector<int>& channelForItem)
{
    if (result <= 0)
        return;

    int channel = -1;
    if (result >= 2)
    {
        // An id beyond the recorded channels, e.g. from a menu built on a changed list, leaves the
        // setting as it was.
        const auto item = static_cast<size_t> (result - 2);
        if (item >= channelForItem.size())
            return;
        channel = channelForItem[item];
    }

    auto& s = owner.getSettings();
    (isRight ? s.chan2 : s.chan1) = channel;
    repaint();
    owner.updateSettings();
    if (onChannelChosen != nullptr)
        onChannelChosen();
}

juce::String StereoChannelComp::getChannelText() const
{
    const auto& s = owner.getSettings();
    const int channel = isRight ? s.chan2 : s.chan1;
    for (const auto* entry : s.channelDisplays)
        if (entry != nullptr && entry->channelNum == channel)
            return entry->label;
    return "<none>";
}

void StereoChannelComp::clicked()
{
    // Shared with the callback so the id-to-channel table outlives this call, and the SafePointer
    // makes a result arriving after the button's deletion do nothing.
    auto channelForItem = std::make_shared<std::vector<int>>();
    auto menu = createMenu (*channelForItem);
    juce::Component::SafePointer<StereoChannelComp> safeThis (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                        [safeThis, channelForItem] (int result)
                        {
                            if (safeThis != nullptr)
                                safeThis->applyMenuResult (result, *channelForItem);
                        });
}

void StereoChannelComp::paintButton (juce::Graphics& g, bool, bool)
{
    const auto channelText = getChannelText();
    const auto bounds = getLocalBounds();

    g.fillAll (juce::Colour (0xFFD3D3D3));
    g.setColour (juce::Colours::black);
    g.drawRect (bounds, 2);
    g.setFont (13.0f);
    g.drawFittedText (channelText, 4, 4, juce::jmax (0, getWidth() - 8), juce::jmax (0, getHeight() - 8),
                      juce::Justification::centred, 2);

    // An entry with an empty label gets a cross over the button.
    if (channelText.isEmpty())
    {
        const auto w = static_cast<float> (getWidth());
        const auto h = static_cast<float> (getHeight());
        g.drawLine (0.0f, 0.0f, w, h, 2.0f);
        g.drawLine (0.0f, h, w, 0.0f, 2.0f);
    }
}
