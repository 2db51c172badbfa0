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

TEST (ScaleLabelPlacer, ACrowdedLabelTakesAPlaceOffItsMarkOrTheLeastGapBeforeItIsLeftOut)
{
    // Labels 10 high; the preferred gap 4, the least 2. "-50" at 12 lies 2 from "-60" (at 0)
    // and 8 from "-40" (at 30): it keeps the preferred gap only moved by 2, which its second
    // place does.
    const auto places = [] (const char* text, std::initializer_list<float> ys)
    {
        std::vector<DrawnText> list;
        for (const float y : ys)
            list.push_back (labelAt (text, y));
        return list;
    };
    {
        ScaleLabelPlacer placer (4.0f, 2.0f);
        placer.add (places ("-60", {0.0f}), true);
        placer.add (places ("-50", {12.0f, 14.0f}), false);
        placer.add (places ("-40", {30.0f}), true);
        const auto chosen = placer.choose();
        ASSERT_EQ (textsOf (chosen), juce::StringArray ({"-60", "-50", "-40"}));
        EXPECT_EQ (chosen[1].area.getCentreY(), 14.0f) << "moved to keep the preferred gap";
    }
    {
        // No place keeps the preferred gap; at its mark it keeps the least.
        ScaleLabelPlacer placer (4.0f, 2.0f);
        placer.add (places ("-60", {0.0f}), true);
        placer.add (places ("-50", {12.0f}), false);
        placer.add (places ("-40", {24.0f}), true);
        EXPECT_EQ (textsOf (placer.choose()), juce::StringArray ({"-60", "-50", "-40"}));
    }
    {
        // A label at its mark comes before a neighbour moved off its own: "-35" would fit only
        // moved to 25, where it would push "-30" (at its mark, 36) out.
        ScaleLabelPlacer placer (2.0f);
        placer.add (places ("-40", {0.0f}), true);
        placer.add (places ("-35", {10.0f, 25.0f}), false);
        placer.add (places ("-30", {36.0f}), false);
        placer.add (places ("0", {100.0f}), true);
        EXPECT_EQ (textsOf (placer.choose()), juce::StringArray ({"-40", "-30", "0"}));
    }
}
