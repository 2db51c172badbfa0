// Which scale labels are drawn where marks crowd: the ends first, then the others in order, each
// only when it keeps the gap to every label kept before.

#include "display/ScaleLabelPlacer.h"

#include <gtest/gtest.h>

namespace
{
/** An upright label of height 10 centred at y. */
DrawnText labelAt (const char* text, float y)
{
    const juce::Rectangle<float> area (0.0f, y - 5.0f, 20.0f, 10.0f);
    return {text, area, 10.0f, area};
}

juce::StringArray textsOf (const std::vector<DrawnText>& labels)
{
    juce::StringArray texts;
    for (const auto& label : labels)
        texts.add (label.text);
    return texts;
}
} // namespace

TEST (ScaleLabelPlacer, KeepsTheEndsAndDropsOnlyLabelsThatWouldTouch)
{
    struct Row
    {
        const char* name;
        std::vector<std::pair<const char*, float>> labels; // top to bottom; first and last are ends
        juce::StringArray kept;
    };
    const Row rows[] = {
        {"room for all", {{"0", 0.0f}, {"-10", 20.0f}, {"-20", 40.0f}}, {"0", "-10", "-20"}},
        {"the next-to-last crowds the end",
         {{"0", 0.0f}, {"-40", 40.0f}, {"-50", 52.0f}, {"-60", 60.0f}},
         {"0", "-40", "-60"}},
        {"a run of close labels keeps every other one",
         {{"0", 0.0f}, {"-5", 8.0f}, {"-10", 16.0f}, {"-15", 24.0f}, {"-20", 32.0f}, {"-60", 80.0f}},
         {"0", "-10", "-20", "-60"}},
        {"labels exactly the gap apart stay", {{"a", 0.0f}, {"b", 12.0f}, {"c", 24.0f}}, {"a", "b", "c"}},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        ScaleLabelPlacer placer (2.0f);
        for (size_t i = 0; i < row.labels.size(); ++i)
            placer.add (labelAt (row.labels[i].first, row.labels[i].second), i == 0 || i + 1 == row.labels.size());
        const auto chosen = placer.choose();
        EXPECT_EQ (textsOf (chosen), row.kept);
        for (size_t i = 0; i < chosen.size(); ++i)
            for (size_t j = i + 1; j < chosen.size(); ++j)
                EXPECT_FALSE (chosen[i].area.intersects (chosen[j].area));
    }
}
