#pragma once

#include "settings/SettingsField.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>

class OvnComponent;

/** A swatch of one colour of a channel entry (source 1: the channel list) or of a loudness-bar
    colour entry (source 2). A click offers ten colours; the choice is written into the entry. */
class ChannelColourComp : public juce::Component
{
public:
    enum ColourKind
    {
        barColourKind = 1,
        midColourKind = 2,
        peakColourKind = 3,
        needleColourKind = 4
    };
    enum ColourSource
    {
        channelListSource = 1,
        loudnessColoursSource = 2
    };

    /** The colours the menu offers, for the ids 1 to 10. Id 7 is green (0xFF008000) brightened
        by 0.3. */
    static constexpr std::array<std::uint32_t, 10> menuColours{0xFFFF0000, 0xFF33FF33, 0xFFFFFF00, 0xFFFFA500,
                                                               0xFF8ECACA, 0xFF0000FF, 0xFF3A9D3A, 0xFFEE82EE,
                                                               0xFFFFC0CB, 0xFFFFFFFF};

    /** A menu item that is a plain patch of colour. */
    class SolidColourMenuComponent : public juce::PopupMenu::CustomComponent
    {
    public:
        explicit SolidColourMenuComponent (std::uint32_t colour);
        void paint (juce::Graphics& g) override;
        void getIdealSize (int& idealWidth, int& idealHeight) override;

        const std::uint32_t colour;
    };

    ChannelColourComp (OvnComponent& owner, int channelIndex, int colourKind, int colourSource);

    /** The colour field the swatch stands for: under the custom routing the custom channel list,
        else the current one (or the loudness colours); null when the entry or kind is missing. */
    SettingsField<std::uint32_t>* findColour() const;

    juce::PopupMenu createMenu() const;

    /** Applies a menu result: below 1 (dismissed) changes nothing; otherwise stores the chosen
        colour, copies the custom routing over the current one when it is in use, and rebuilds
        and refreshes the main view. */
    void applyMenuResult (int result);

    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;

    int getChannelIndex() const noexcept { return channelIndex; }
    int getColourKind() const noexcept { return colourKind; }
    int getColourSource() const noexcept { return colourSource; }

private:
    OvnComponent& owner;
    const int channelIndex;
    const int colourKind;
    const int colourSource;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelColourComp)
};
