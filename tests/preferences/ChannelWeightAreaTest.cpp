// The channel weight area of the meter-type page: its cells, the weight cycle, the refusal that
// keeps one channel at the normal weight, and the custom routing it keeps up to date.

#include "preferences/ChannelWeightArea.h"

#include "PageFixture.h"
#include "settings/ChannelRouting.h"

namespace
{
// Builds the meter channels directly in the settings, so each test decides which channels have an
// input and a weight code.
class ChannelWeightAreaTest : public PageFixture
{
protected:
    /** Meter channels with these inputs (-1: none) and these weight codes. */
    void setChannels (std::initializer_list<int> inputs, std::vector<std::int8_t> weights)
    {
        // Clears the list first, so each row of a looping test starts from only its own channels.
        settings().channelDisplays.clear();
        for (auto input : inputs)
        {
            auto* entry = settings().channelDisplays.add (new ChannelDisplaySettings());
            entry->channelNum = input;
            // Named from the size after the add, so labels are 1-based: the seventh entry is
            // "ch7".
            entry->label = "ch" + juce::String (settings().channelDisplays.size());
        }
        settings().channelWeights = std::move (weights);
    }

    // Finds a cell's button by the prefix and the meter channel index. It returns nullptr when
    // that channel has no cell.
    static juce::TextButton* button (TypePage::ChannelWeightArea& area, int channel)
    {
        for (auto* child : area.getChildren())
            if (child->getComponentID() == TypePage::ChannelWeightArea::channelIdPrefix + juce::String (channel))
                return dynamic_cast<juce::TextButton*> (child);
        return nullptr;
    }

    static void click (TypePage::ChannelWeightArea& area, int channel)
    {
        auto* b = button (area, channel);
        ASSERT_NE (b, nullptr);
        b->triggerClick();
        // Handles whatever the click posted to the message queue before the caller checks the
        // settings and texts.
        deliverPendingMessages();
    }

    // Button texts in child order, i.e. one per shown cell.
    static juce::StringArray texts (TypePage::ChannelWeightArea& area)
    {
        juce::StringArray result;
        for (auto* child : area.getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*> (child))
                result.add (b->getButtonText());
        return result;
    }
};
} // namespace

// A click steps a code 0 → 1 → 2 → 0, shown as "   0 dB", "+1.5 dB" and "-inf dB". A step is
// refused when no channel would stay at code 0.
TEST_F (ChannelWeightAreaTest, StepsTheWeightAndKeepsOneChannelAtTheNormalWeight)
{
    setChannels ({0, 1}, {0, 0});
    TypePage::ChannelWeightArea area (view);
    RebuildCounter rebuilds (plugin.getOverloadHistory());

    struct Step
    {
        int clicked;
        juce::StringArray shown;
        std::vector<std::int8_t> stored;
        int rebuilds;
    };
    // In the third step channel 1 is at -inf. Stepping channel 0 to +1.5 would leave no channel at
    // 0 dB, so nothing changes and no rebuild is counted. Once channel 1 is back at 0 dB, channel
    // 0 may step.
    const Step steps[] = {
        {1, {"   0 dB", "+1.5 dB"}, {0, 1}, 1}, {1, {"   0 dB", "-inf dB"}, {0, 2}, 1},
        {0, {"   0 dB", "-inf dB"}, {0, 2}, 0}, // refused: no channel would stay at 0 dB; the meters go on
        {1, {"   0 dB", "   0 dB"}, {0, 0}, 1}, {0, {"+1.5 dB", "   0 dB"}, {1, 0}, 1},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.shown.joinIntoString ("|"));
        click (area, step.clicked);
        EXPECT_EQ (texts (area), step.shown);
        EXPECT_EQ (settings().channelWeights, step.stored);
        EXPECT_EQ (rebuilds.take(), step.rebuilds);
    }
}

// Channel 1 has no input and gets no cell. Stepping the only channel would leave none at 0 dB, so
// every click is refused; three clicks cover the whole cycle.
TEST_F (ChannelWeightAreaTest, ASingleChannelKeepsItsWeight)
{
    setChannels ({0, -1}, {0, 0});
    TypePage::ChannelWeightArea area (view);
    for (int i = 0; i < 3; ++i)
    {
        click (area, 0);
        EXPECT_EQ (texts (area), juce::StringArray ({"   0 dB"}));
        EXPECT_EQ (settings().channelWeights, (std::vector<std::int8_t>{0, 0}));
    }
}

// Code 7 is shown as 0 dB and, like 0, steps to 1.
TEST_F (ChannelWeightAreaTest, UnknownCodesShowAsNormalAndStepToBoosted)
{
    setChannels ({0, 1}, {7, 0});
    TypePage::ChannelWeightArea area (view);
    EXPECT_EQ (texts (area), juce::StringArray ({"   0 dB", "   0 dB"}));
    click (area, 0);
    EXPECT_EQ (settings().channelWeights, (std::vector<std::int8_t>{1, 0}));
}

// A cell exists only for an index that has both an input other than -1 and a weight code. For
// example, four entries with two codes give two cells, and each cell holds one label and one
// button.
TEST_F (ChannelWeightAreaTest, ShowsOnlyChannelsWithAnInputAndACode)
{
    struct Row
    {
        const char* name;
        std::initializer_list<int> inputs;
        std::vector<std::int8_t> weights;
        juce::StringArray ids;
    };
    const Row rows[] = {
        {"an entry without input", {0, -1, 2}, {0, 0, 1}, {"MC_IDX:0", "MC_IDX:2"}},
        {"more codes than entries", {0, 1}, {0, 1, 2, 0}, {"MC_IDX:0", "MC_IDX:1"}},
        {"more entries than codes", {0, 1, 2, 3}, {2, 0}, {"MC_IDX:0", "MC_IDX:1"}},
        {"no codes", {0, 1}, {}, {}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        setChannels (row.inputs, row.weights);
        TypePage::ChannelWeightArea area (view);
        juce::StringArray ids, labels;
        for (auto* child : area.getChildren())
        {
            if (dynamic_cast<juce::TextButton*> (child) != nullptr)
                ids.add (child->getComponentID());
            else if (auto* label = dynamic_cast<juce::Label*> (child))
                labels.add (label->getText());
        }
        EXPECT_EQ (ids, row.ids);
        EXPECT_EQ (labels.size(), ids.size());
        EXPECT_EQ (area.getNumCells(), ids.size());
    }
}

TEST_F (ChannelWeightAreaTest, SevenChannelsTakeTwoRowsOfSixCells)
{
    setChannels ({0, 1, 2, 3, 4, 5, 6}, {0, 0, 0, 0, 0, 0, 0});
    TypePage::ChannelWeightArea area (view);
    // A height of 70 gives two rows of 35, and 600 pixels give six columns of 100.
    area.setBounds (0, 0, 600, 2 * 22 + 26);

    // Each cell is a sixth of the width and half the height (two rows); the label takes the
    // upper half of the cell, the button the lower.
    for (int k = 0; k < 7; ++k)
    {
        SCOPED_TRACE (k);
        auto* b = button (area, k);
        ASSERT_NE (b, nullptr);
        const auto column = k % 6, row = k / 6;
        EXPECT_EQ (b->getX(), column * 100);
        EXPECT_EQ (b->getWidth(), 100);
        // The half-cell split falls at 17.5, so the button's top may round either way.
        EXPECT_NEAR (b->getY(), row * 35 + 17.5, 0.5);
        EXPECT_EQ (b->getBottom(), (row + 1) * 35);
    }
    for (auto* child : area.getChildren())
    {
        if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->getText() == "ch7")
        {
            // ch7 is the seventh cell (k = 6): column 0 of the second row, starting at y 35 and
            // ending at half its height, 52.5.
            EXPECT_EQ (label->getPosition(), juce::Point<int> (0, 35));
            EXPECT_NEAR (label->getBottom(), 52.5, 0.5);
        }
    }
}

// Under both presets the live weights change. The stored custom weights {2, 2} take the change
// only when Custom is the current preset.
TEST_F (ChannelWeightAreaTest, AWeightChangeIsKeptInTheCustomRoutingOnlyWhileItIsInUse)
{
    const auto customName = juce::String (ChannelRoutingPreset::getDisplayName (customChannelRoutingPreset));
    const auto stereoName = juce::String (ChannelRoutingPreset::getDisplayName (createStereoPreset()));
    for (const auto& preset : {customName, stereoName})
    {
        SCOPED_TRACE (preset);
        setChannels ({0, 1}, {0, 0});
        settings().channelRoutingPresetName = preset;
        settings().customConfiguration.channelWeights = {2, 2};
        TypePage::ChannelWeightArea area (view);
        click (area, 1);
        EXPECT_EQ (settings().channelWeights, (std::vector<std::int8_t>{0, 1}));
        const auto expectedCustom =
            preset == customName ? std::vector<std::int8_t>{0, 1} : std::vector<std::int8_t>{2, 2};
        EXPECT_EQ (settings().customConfiguration.channelWeights, expectedCustom);
    }
}
