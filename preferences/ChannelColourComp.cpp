/*
 * Paints a swatch bound to one colour field of a channel entry or loudness colour entry, and lets
 * a click replace that colour from a ten-item popup menu. findColour looks the field up again on
 * each paint and each menu result, so the swatch always follows the list currently in use.
 * applyMenuResult writes the choice, copies the custom routing over the current one when it is in
 * use, and asks the owner view to rebuild its settings and display.
 */
#include "preferences/ChannelColourComp.h"

#include "display/OvnComponent.h"
#include "settings/ChannelRouting.h"
#include "settings/ChannelRoutingPreset.h"
#include "settings/MeterSettings.h"

namespace
{
// Compares the preset name as text with the custom preset's display name, the same test the
// routing grid uses.
bool isCustomRoutingInUse (const MeterSettings& s)
{
    return s.channelRoutingPresetName ==
           juce::String (ChannelRoutingPreset::getDisplayName (customChannelRoutingPreset));
}
} // namespace

ChannelColourComp::SolidColourMenuComponent::SolidColourMenuComponent (std::uint32_t c)
    : juce::PopupMenu::CustomComponent (true), colour (c)
{
}

void ChannelColourComp::SolidColourMenuComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (colour));
    if (isItemHighlighted())
    {
        g.setColour (juce::Colours::black);
        g.drawRect (getLocalBounds(), 2);
    }
}

void ChannelColourComp::SolidColourMenuComponent::getIdealSize (int& idealWidth, int& idealHeight)
{
    // Fixed item size, so every swatch in the menu has the same shape.
    idealWidth = 70;
    idealHeight = 24;
}

ChannelColourComp::ChannelColourComp (OvnComponent& o, int index, int kind, int source)
    : owner (o), channelIndex (index), colourKind (kind), colourSource (source)
{
}

SettingsField<std::uint32_t>* ChannelColourComp::findColour() const
{
    auto& s = owner.getSettings();
    ChannelDisplaySettings* entry = nullptr;

    // Chooses the list by source: the loudness colours, or for the channel list the custom
    // configuration while the custom preset is current, so edits land in the list that
    // applyCustomChannelConfiguration copies from. An unknown source leaves entry null.
    if (colourSource == loudnessColoursSource)
        entry = s.loudnessColours[channelIndex];
    else if (colourSource == channelListSource)
        entry = isCustomRoutingInUse (s) ? s.customConfiguration.channelDisplays[channelIndex]
                                         : s.channelDisplays[channelIndex];

    if (entry == nullptr)
        return nullptr;

    switch (colourKind)
    {
    case barColourKind:
        return &entry->barCol;
    case midColourKind:
        return &entry->midCol;
    case peakColourKind:
        return &entry->peakCol;
    case needleColourKind:
        return &entry->needleCol;
    default:
        return nullptr;
    }
}

juce::PopupMenu ChannelColourComp::createMenu() const
{
    juce::PopupMenu menu;
    // Item ids start at 1 because 0 is what a dismissed menu returns; id i + 1 stands for
    // menuColours[i].
    for (size_t i = 0; i < menuColours.size(); ++i)
        menu.addCustomItem (static_cast<int> (i) + 1, std::make_unique<SolidColourMenuComponent> (menuColours[i]));
    return menu;
}

void ChannelColourComp::applyMenuResult (int result)
{
    // Rejects 0 (dismissed) and anything past the ten ids.
    if (result < 1 || result > static_cast<int> (menuColours.size()))
        return;

    const auto chosen = menuColours[static_cast<size_t> (result - 1)];
    // Repaints only when the stored colour really changes; the settings are still rebuilt below
    // when it does not.
    if (auto* field = findColour(); field != nullptr && *field != chosen)
    {
        *field = chosen;
        repaint();
    }

    auto& s = owner.getSettings();
    // While the custom preset is current the edit went into the custom list, so that list is
    // copied over the current one before the owner rebuilds the meters from it.
    if (isCustomRoutingInUse (s))
        applyCustomChannelConfiguration (s);
    owner.updateSettings();
    owner.updateDisplaySettings();
}

void ChannelColourComp::mouseDown (const juce::MouseEvent&)
{
    // The menu is asynchronous, so the swatch may be deleted before the callback runs; the
    // SafePointer is null then and the result is dropped.
    juce::Component::SafePointer<ChannelColourComp> safeThis (this);
    createMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                                [safeThis] (int result)
                                {
                                    if (safeThis != nullptr)
                                        safeThis->applyMenuResult (result);
                                });
}

void ChannelColourComp::paint (juce::Graphics& g)
{
    const auto* field = findColour();
    // Paints opaque red when findColour finds no field.
    g.fillAll (juce::Colour (field != nullptr ? field->get() : 0xFFFF0000u));
    g.setColour (juce::Colours::black);
    g.drawRect (getLocalBounds(), 2);
}
