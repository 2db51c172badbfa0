// The routing grid of the audio page: headings and strips, the input menu with the pair fields
// that follow a changed input, the "In n" label of custom channels, and the strips' rebuild when
// the device's inputs change.

#include "preferences/ChannelMaskArea.h"

#include "MenuRobot.h"
#include "PageFixture.h"
#include "preferences/ChannelPresetRouting.h"

namespace
{
class ChannelMaskAreaTest : public PageFixture
{
protected:
    explicit ChannelMaskAreaTest (bool isPlugin = false) : PageFixture (isPlugin)
    {
        // As the device manager tells of a device with other names: the processor notifies its
        // listeners, among them the main view.
        plugin.setDeviceChannelNames ({"In A", "In B", "In C", "In D", "In E", "In F"}, {});
        plugin.processorLayoutsChanged();
    }

    void usePreset (const ChannelRoutingPreset& preset)
    {
        applyChannelRoutingPreset (settings(), preset, juce::AudioChannelSet::create5point1());
    }

    /** A grid the size the audio page gives it on a 600 x 527 page. */
    std::unique_ptr<AudioPage::ChannelMaskArea> makeGrid (int numStrips)
    {
        auto grid = std::make_unique<AudioPage::ChannelMaskArea> (view);
        grid->setBounds (0, 0, 595, 180);
        grid->rebuildStrips (numStrips);
        return grid;
    }

    static std::vector<juce::Label*> headings (AudioPage::ChannelMaskArea& grid)
    {
        std::vector<juce::Label*> result;
        for (auto* child : grid.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                result.push_back (label);
        return result;
    }

    /** Presses a strip's input button, in a focused window, and lets the robot answer the menu. */
    static void chooseInput (AudioPage::ChannelStrip& strip, std::vector<juce::KeyPress> keys)
    {
        auto& grid = *strip.getParentComponent();
        const auto bounds = grid.getBounds();
        FocusedWindow window (grid);
        MenuRobot robot (std::move (keys));
        strip.getInputButton().triggerClick();
        EXPECT_TRUE (
            pumpUntil ([&] { return robot.isDone() && juce::Component::getCurrentlyModalComponent() == nullptr; }));
        deliverPendingMessages();
    }

    /** True when the input button shows the cross of a meter channel without (known) input: a
        point on its diagonal is black. */
    static bool showsCross (AudioPage::ChannelNameComp& button)
    {
        const auto image = button.createComponentSnapshot (button.getLocalBounds());
        return image.getPixelAt (button.getWidth() / 4, button.getHeight() / 4) == juce::Colour (0xFF000000);
    }
};

class ChannelMaskAreaInPlugin : public ChannelMaskAreaTest
{
protected:
    ChannelMaskAreaInPlugin() : ChannelMaskAreaTest (true) {}
};
} // namespace

TEST_F (ChannelMaskAreaTest, StartsEmpty)
{
    AudioPage::ChannelMaskArea grid (view);
    EXPECT_EQ (grid.getNumStrips(), 0);
    EXPECT_EQ (grid.getNumChildComponents(), 0);
}

// 595 x 180: the heading column is 595 / 3 + 39 = 237 wide; the strips share the remaining 358.
TEST_F (ChannelMaskAreaTest, LaysOutHeadingsAndStrips)
{
    struct Row
    {
        int strips;
        juce::StringArray headings;
        int headingHeight;
        std::vector<juce::Rectangle<int>> stripBounds; // the first strips, and the first of a second row
    };
    const juce::StringArray three{"channel number:", "hardware input:", "channel label:"};
    juce::StringArray six (three);
    six.addArray (three);
    const Row rows[] = {
        // Up to six strips take the upper half (90 of 180 pixels); three headings face their parts.
        {2, three, 30, {{239, 2, 175, 86}, {418, 2, 175, 86}}},
        {6, three, 30, {{239, 2, 55, 86}, {298, 2, 55, 86}}},
        // Seven to twelve: two rows over the whole height, six headings.
        {8, six, 30, {{239, 2, 55, 86}, {298, 2, 55, 86}, {239, 92, 55, 86}, {298, 92, 55, 86}}},
        {10, six, 30, {{239, 2, 55, 86}}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.strips);
        auto grid = makeGrid (row.strips);
        ASSERT_EQ (grid->getNumStrips(), row.strips);

        const auto labels = headings (*grid);
        juce::StringArray texts;
        for (size_t i = 0; i < labels.size(); ++i)
        {
            texts.add (labels[i]->getText());
            EXPECT_EQ (labels[i]->getBounds(),
                       juce::Rectangle<int> (0, (int)i * row.headingHeight, 237, row.headingHeight));
        }
        EXPECT_EQ (texts, row.headings);

        const auto secondRowStart = row.strips > 6 ? 6 : -1;
        for (size_t i = 0; i < row.stripBounds.size(); ++i)
        {
            const auto strip = i >= 2 && secondRowStart >= 0 ? secondRowStart + (int)i - 2 : (int)i;
            EXPECT_EQ (grid->getStrip (strip)->getBounds(), row.stripBounds[i]) << "strip " << strip;
        }
        EXPECT_EQ (grid->getStrip (0)->getNumberLabel().getText(), "1");
        EXPECT_EQ (grid->getStrip (row.strips - 1)->getNumberLabel().getText(), juce::String (row.strips));
    }
}

TEST_F (ChannelMaskAreaInPlugin, NamesThePluginsInputs)
{
    auto grid = makeGrid (2);
    EXPECT_EQ (headings (*grid)[1]->getText(), "plugin input:");
}

TEST_F (ChannelMaskAreaTest, LabelsCanBeTypedOnlyUnderTheCustomPreset)
{
    usePreset (createDtsAacPreset());
    {
        auto grid = makeGrid (6);
        auto& editor = grid->getStrip (5)->getLabelEditor();
        EXPECT_EQ (editor.getText(), "Lfe");
        EXPECT_FALSE (editor.isEditableOnSingleClick());
        EXPECT_FALSE (editor.isEditableOnDoubleClick());
    }
    usePreset (customChannelRoutingPreset);
    {
        auto grid = makeGrid (10);
        auto& editor = grid->getStrip (2)->getLabelEditor();
        EXPECT_TRUE (editor.isEditableOnSingleClick());
        EXPECT_FALSE (editor.isEditableOnDoubleClick());
        EXPECT_EQ (editor.findColour (juce::Label::backgroundColourId), juce::Colour (0xFF808080));

        RebuildCounter rebuilds (plugin.getOverloadHistory());
        editor.setText ("Dialog", juce::sendNotificationSync);
        EXPECT_EQ (settings().channelDisplays[2]->label, "Dialog");
        EXPECT_EQ (rebuilds.take(), 1);
    }
}

TEST_F (ChannelMaskAreaTest, ChoosingNoneCarriesThePairsAlong)
{
    SKIP_WITHOUT_DISPLAY();
    usePreset (createStereoPreset());
    ASSERT_EQ (settings().chan1, 0);
    ASSERT_EQ (settings().phaseChan1, 0);
    auto grid = makeGrid (2);
    auto& button = grid->getStrip (0)->getInputButton();
    EXPECT_FALSE (showsCross (button));

    chooseInput (*grid->getStrip (0), MenuRobot::choose (0)); // "<none>"
    EXPECT_EQ (settings().channelDisplays[0]->channelNum, -1);
    EXPECT_EQ (settings().chan1, -1);
    EXPECT_EQ (settings().phaseChan1, -1);
    EXPECT_EQ (settings().chan2, 1);
    EXPECT_TRUE (showsCross (button));
}

TEST_F (ChannelMaskAreaTest, ChoosingAnInputCarriesThePairsThatPointedAtTheOldOne)
{
    SKIP_WITHOUT_DISPLAY();
    usePreset (createStereoPreset());
    settings().chan2 = 1;
    settings().phaseChan2 = 1;
    settings().phaseChan1 = 1;
    auto grid = makeGrid (2);

    chooseInput (*grid->getStrip (1), MenuRobot::choose (5)); // "In E", input 4
    EXPECT_EQ (settings().channelDisplays[1]->channelNum, 4);
    EXPECT_EQ (settings().chan1, 0);
    EXPECT_EQ (settings().chan2, 4);
    EXPECT_EQ (settings().phaseChan1, 4);
    EXPECT_EQ (settings().phaseChan2, 4);
    EXPECT_EQ (settings().channelDisplays[1]->label, "R"); // a label is never replaced
}

TEST_F (ChannelMaskAreaTest, ACustomChannelWithoutLabelIsNamedAfterItsStrip)
{
    SKIP_WITHOUT_DISPLAY();
    usePreset (customChannelRoutingPreset);
    for (auto* entry : settings().channelDisplays)
        entry->label = juce::String();
    settings().channelDisplays[3]->label = "typed";
    // Each choice changes the channel's input, so that a menu closed without a choice shows.
    ASSERT_EQ (settings().channelDisplays[2]->channelNum, -1);
    ASSERT_EQ (settings().channelDisplays[3]->channelNum, -1);
    settings().channelDisplays[4]->channelNum = 4;
    auto grid = makeGrid (10);

    chooseInput (*grid->getStrip (2), MenuRobot::choose (3)); // "In C", input 2
    EXPECT_EQ (settings().channelDisplays[2]->channelNum, 2);
    EXPECT_EQ (settings().channelDisplays[2]->label, "In 3");
    EXPECT_EQ (grid->getStrip (2)->getLabelEditor().getText(), "In 3");

    chooseInput (*grid->getStrip (3), MenuRobot::choose (1)); // "In A", input 0
    EXPECT_EQ (settings().channelDisplays[3]->channelNum, 0);
    EXPECT_EQ (settings().channelDisplays[3]->label, "typed");

    // Without an input the channel keeps its empty label.
    chooseInput (*grid->getStrip (4), MenuRobot::choose (0)); // "<none>"
    EXPECT_EQ (settings().channelDisplays[4]->channelNum, -1);
    EXPECT_EQ (settings().channelDisplays[4]->label, "");
}

TEST_F (ChannelMaskAreaTest, DismissingTheMenuChangesNothingAndTheMetersGoOn)
{
    SKIP_WITHOUT_DISPLAY();
    usePreset (createStereoPreset());
    auto grid = makeGrid (2);
    RebuildCounter rebuilds (plugin.getOverloadHistory());
    chooseInput (*grid->getStrip (0), MenuRobot::dismiss());
    EXPECT_EQ (settings().channelDisplays[0]->channelNum, 0);
    EXPECT_EQ (settings().chan1, 0);
    EXPECT_EQ (rebuilds.take(), 0);
}

TEST_F (ChannelMaskAreaTest, RebuildsItsStripsWhenTheInputsChange)
{
    usePreset (createDolbyAc3Preset());
    auto grid = makeGrid (6);
    const juce::Component::SafePointer<AudioPage::ChannelStrip> firstStrip (grid->getStrip (0));
    EXPECT_FALSE (showsCross (grid->getStrip (5)->getInputButton())); // the LFE reads input 3

    // A device with two inputs: the strips are rebuilt, six as before; the LFE's input is gone.
    plugin.setDeviceChannelNames ({"In A", "In B"}, {});
    plugin.processorLayoutsChanged();
    ASSERT_TRUE (pumpUntil ([&] { return firstStrip == nullptr; }));
    EXPECT_EQ (grid->getNumStrips(), 6);
    EXPECT_TRUE (showsCross (grid->getStrip (5)->getInputButton()));
    EXPECT_FALSE (showsCross (grid->getStrip (0)->getInputButton()));
}
