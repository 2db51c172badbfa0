/*
 * Builds and lays out the routing grid of the audio page: headings in a column beside one strip
 * per meter channel, each strip holding a number label, an input button and a label editor. The
 * area owns strips and headings in OwnedArrays and rebuilds them together when the channel count
 * is set, or from a 100 ms timer when the owner view's input channel names change. The input
 * button and the label editor write straight into the owner's MeterSettings and call
 * updateSettings. The strip's button listener runs after the button's own modal menu, so it sees
 * the input already chosen.
 */
#include "preferences/ChannelMaskArea.h"

#include "display/OvnComponent.h"
#include "settings/MeterSettings.h"

namespace
{
// Polling period of the input-name watch; each tick compares the whole name list.
constexpr int watchIntervalMs = 100;
const juce::Colour buttonBackground{0xFFD3D3D3};
const juce::Colour buttonInk{0xFF000000};
const juce::Colour customLabelBackground{0xFF808080};
constexpr float frameThickness = 2.0f;
constexpr float inputNameFontHeight = 13.0f;

bool isCustomPresetCurrent (const MeterSettings& settings)
{
    return settings.channelRoutingPresetName ==
           juce::String (ChannelRoutingPreset::getDisplayName (customChannelRoutingPreset));
}

/** The meter channel a strip shows: the entry at `index` modulo the list's length (none for an
    empty list). */
ChannelDisplaySettings* wrappedEntry (MeterSettings& settings, int index)
{
    const auto count = settings.channelDisplays.size();
    // Example: with 6 entries, index 7 maps to entry 1, so strips past the list's end still show
    // an existing entry.
    return count > 0 ? settings.channelDisplays[index % count] : nullptr;
}
} // namespace

//==============================================================================
AudioPage::ChannelMaskArea::ChannelMaskArea (OvnComponent& ownerView)
    : owner (ownerView), knownInputNames (ownerView.getInputChannelNames())
{
    // knownInputNames is seeded from the owner in the initialiser, so the first tick does not
    // rebuild unless the names have changed since.
    startTimer (watchIntervalMs);
}

AudioPage::ChannelMaskArea::~ChannelMaskArea()
{
    // Stopping the timer first means no further timerCallback runs for this area while its arrays
    // are emptied.
    stopTimer();
    for (int i = strips.size(); --i >= 0;)
        strips.remove (i);
    for (int i = headings.size(); --i >= 0;)
        headings.remove (i);
}

void AudioPage::ChannelMaskArea::rebuildStrips (int numChannels)
{
    JUCE_ASSERT_MESSAGE_THREAD
    for (int i = headings.size(); --i >= 0;)
        headings.remove (i);

    // A lambda, so the same three headings can be added a second time for the second row of
    // strips.
    const auto addHeadings = [this]
    {
        const std::pair<const char*, juce::String> texts[] = {
            {"order", "channel number:"},
            {"input", owner.isPluginMode() ? "plugin input:" : "hardware input:"},
            {"label", "channel label:"},
        };
        for (const auto& [name, text] : texts)
        {
            auto* heading = headings.add (new juce::Label (name, text));
            heading->setJustificationType (juce::Justification::centredRight);
            addAndMakeVisible (heading);
        }
    };
    addHeadings();
    // Example: 8 channels exceed stripsPerRow (6), so six headings are made, three beside each
    // row.
    if (numChannels > stripsPerRow)
        addHeadings();

    for (int i = strips.size(); --i >= 0;)
        strips.remove (i);
    // Strip i shows meter channel i; the number label shows i + 1.
    for (int i = 0; i < numChannels; ++i)
        addAndMakeVisible (strips.add (new ChannelStrip (owner, i)));

    // Lays out at once, since the new children have no bounds yet.
    resized();
}

void AudioPage::ChannelMaskArea::timerCallback()
{
    const auto& names = owner.getInputChannelNames();
    // Only a change in the names rebuilds; the strip count stays the same, so the strips are
    // recreated with the new names.
    if (names == knownInputNames)
        return;
    knownInputNames = names;
    rebuildStrips (strips.size());
}

void AudioPage::ChannelMaskArea::resized()
{
    const auto n = strips.size();
    if (n == 0)
        return;

    const auto w = getWidth(), h = getHeight();
    // Example: w = 600 gives headWidth 239 and stripsWidth 361; 8 strips make 2 rows of up to 6
    // cells, each 60 wide, sharing the full height. With 6 strips or fewer, h = 200 leaves
    // usedHeight 100 for the single row.
    const auto headWidth = w / 3 + 39;
    const auto stripsWidth = std::max (w - headWidth, 0);
    const auto rows = (n + stripsPerRow - 1) / stripsPerRow;
    const auto perRow = std::min (n, stripsPerRow);

    // Up to one row of strips takes the upper half of the grid.
    const auto usedHeight = n > stripsPerRow ? h : std::max (h - juce::roundToInt (0.5 * h), 0);
    const auto rowHeight = usedHeight / rows;
    const auto cellWidth = stripsWidth / perRow;

    for (int i = 0; i < n; ++i)
    {
        const auto row = i / stripsPerRow, column = i % stripsPerRow;
        const auto x = headWidth + column * cellWidth;
        // Clamps the last cell to the grid's right edge. Each strip is then inset by 2 px on every
        // side, and the width is raised to at least 4 first, so the inset never makes it negative.
        const auto width = std::min (cellWidth, std::max (headWidth + stripsWidth - x, 0));
        strips[i]->setBounds (x + 2, row * rowHeight + 2, std::max (width, 4) - 4, std::max (rowHeight - 4, 0));
    }

    const auto numHeadings = headings.size();
    auto y = 0;
    for (auto* heading : headings)
    {
        // Headings share usedHeight evenly, three per row of strips, so each set lines up with its
        // row; the min keeps the last heading inside usedHeight.
        const auto height = std::min (usedHeight / numHeadings, std::max (usedHeight - y, 0));
        heading->setBounds (0, y, headWidth, height);
        y += height;
    }
}

//==============================================================================
AudioPage::ChannelNameComp::ChannelNameComp (OvnComponent& ownerView, int meterChannel)
    : juce::Button ({}), owner (ownerView), index (meterChannel)
{
}

void AudioPage::ChannelNameComp::clicked()
{
    // Opens no menu for a meter channel without an entry, as with an empty list.
    if (wrappedEntry (owner.getSettings(), index) == nullptr)
        return;

    juce::PopupMenu menu;
    menu.addItem (noneItemId, "<none>");
    menu.addSeparator();
    const auto names = owner.getInputChannelNames();
    for (int c = 0; c < names.size(); ++c)
        menu.addItem (c + firstInputItemId, names[c]);

    const juce::Component::SafePointer<ChannelNameComp> self (this);
    // showMenu runs a modal loop, and the button may be deleted meanwhile, for example by a grid
    // rebuild, so the SafePointer is checked before any member is touched.
    const auto result = menu.showMenu (juce::PopupMenu::Options().withTargetComponent (this));
    if (self != nullptr)
        applyMenuResult (result);
}

void AudioPage::ChannelNameComp::applyMenuResult (int result)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto& settings = owner.getSettings();
    auto* entry = wrappedEntry (settings, index);
    if (entry == nullptr)
        return;

    // Example: result 1 gives input -1 (none); result 5 gives input 3.
    if (result != 0)
    {
        const auto oldInput = entry->channelNum;
        const auto newInput = result - firstInputItemId;
        entry->channelNum = newInput;
        // A stereo or phase pair field that named the old input follows to the new one: chan1 = 3
        // becomes 5 when this channel moves from input 3 to 5. Fields naming other inputs are left
        // as they are.
        for (auto* pairField : {&settings.chan1, &settings.chan2, &settings.phaseChan1, &settings.phaseChan2})
            if (*pairField == oldInput)
                *pairField = newInput;
    }
    // Repaint and rebuild run even for a dismissed menu.
    repaint();
    owner.updateSettings();
}

void AudioPage::ChannelNameComp::paintButton (juce::Graphics& g, bool, bool)
{
    auto& settings = owner.getSettings();
    // Indexes the list directly, without wrapping, and paints nothing past its end.
    if (index >= settings.channelDisplays.size() || settings.channelDisplays[index] == nullptr)
        return;

    const auto w = getWidth(), h = getHeight();
    g.fillAll (buttonBackground);
    g.setColour (buttonInk);
    g.drawRect (getLocalBounds().toFloat(), frameThickness);

    const auto input = settings.channelDisplays[index]->channelNum;
    const auto& names = owner.getInputChannelNames();
    // An input outside the owner's current names, including -1 for none, draws a cross instead of
    // a name.
    if (input >= 0 && input < names.size())
    {
        g.setFont (inputNameFontHeight);
        // At most two lines of text, inside a 4 px margin.
        g.drawFittedText (names[input], 4, 4, std::max (w - 8, 0), std::max (h - 8, 0), juce::Justification::centred,
                          2);
    }
    else
    {
        g.drawLine (0.0f, 0.0f, (float)w, (float)h, frameThickness);
        g.drawLine ((float)w, 0.0f, 0.0f, (float)h, frameThickness);
    }
}

//==============================================================================
AudioPage::ChannelStrip::ChannelStrip (OvnComponent& ownerView, int meterChannel)
    : index (meterChannel), owner (ownerView), inputButton (ownerView, meterChannel)
{
    numberLabel.setText (juce::String (index + 1), juce::dontSendNotification);
    numberLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (numberLabel);

    // Opens the menu on press rather than on release.
    inputButton.setTriggeredOnMouseDown (true);
    inputButton.addListener (this);
    addAndMakeVisible (inputButton);

    auto& settings = owner.getSettings();
    labelEditor.addListener (this);
    // Labels can be typed only under the custom preset, with a single click. Under a named preset
    // the labels come from the preset, so they are shown read-only and centred.
    if (isCustomPresetCurrent (settings))
    {
        labelEditor.setEditable (true, false, false);
        labelEditor.setColour (juce::Label::backgroundColourId, customLabelBackground);
    }
    else
    {
        labelEditor.setEditable (false, false, false);
        labelEditor.setJustificationType (juce::Justification::centred);
    }
    addAndMakeVisible (labelEditor);

    if (const auto* entry = wrappedEntry (settings, index))
        labelEditor.setText (entry->label, juce::dontSendNotification);
}

AudioPage::ChannelStrip::~ChannelStrip()
{
    inputButton.removeListener (this);
    labelEditor.removeListener (this);
}

void AudioPage::ChannelStrip::resized()
{
    const auto w = getWidth();
    // Three equal rows for number, input and label, each with a 1 px margin.
    const auto third = std::max (juce::roundToInt (getHeight() / 3.0), 0);
    const auto width = std::max (w - 2, 0);
    const auto height = std::max (third - 2, 0);
    numberLabel.setBounds (1, 1, width, height);
    inputButton.setBounds (1, third + 1, width, height);
    labelEditor.setBounds (1, 2 * third + 1, width, height);
}

void AudioPage::ChannelStrip::buttonClicked (juce::Button*)
{
    const auto* entry = wrappedEntry (owner.getSettings(), index);
    // Example: the strip numbered 3 (index 2), given an input while its label is empty, gets "In
    // 3". Sending the notification synchronously runs labelTextChanged at once, which stores the
    // label and rebuilds the meters.
    if (entry != nullptr && entry->label->isEmpty() && entry->channelNum != -1)
        labelEditor.setText ("In " + juce::String (index + 1), juce::sendNotificationSync);
}

void AudioPage::ChannelStrip::labelTextChanged (juce::Label* label)
{
    auto& settings = owner.getSettings();
    if (index >= settings.channelDisplays.size() || settings.channelDisplays[index] == nullptr)
        return;
    // Stores the typed text in the settings entry and rebuilds the meters at once.
    settings.channelDisplays[index]->label = label->getText();
    owner.updateSettings();
}
