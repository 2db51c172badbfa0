// The hold-time slider: seconds with one decimal, "infinite" above 5.0 s, and what it makes of
// typed text.

#include "preferences/HoldTimeSlider.h"

#include <gtest/gtest.h>

#include <cmath>

TEST (HoldTimeSlider, ShowsSecondsAndInfiniteAboveFiveSeconds)
{
    const std::pair<double, const char*> rows[] = {
        {5.1, "infinite"}, {5.05, "infinite"}, {5.0, "5.0s"}, {2.0, "2.0s"}, {0.5, "0.5s"}, {0.0, "0.0s"},
    };
    HoldTimeSlider slider ("peak hold:");
    for (const auto& [value, text] : rows)
    {
        SCOPED_TRACE (value);
        EXPECT_EQ (slider.getTextFromValue (value), text);
    }
}

TEST (HoldTimeSlider, ReadsTypedTextWithinItsRange)
{
    struct Row
    {
        const char* typed;
        double expected;
    };
    // The slider stands at 2.0 s: refused texts keep it there.
    const Row rows[] = {
        {"infinite", 5.1}, {"7", 5.0}, {"-3s", 0.0},   {"2.5s", 2.5}, {"0.5", 0.5},      {"5.0s", 5.0},
        {"abc", 2.0},      {"", 2.0},  {"1e999", 2.0}, {"nan", 2.0},  {"Infinite", 2.0}, {"s", 2.0},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String ("'") + row.typed + "'");
        HoldTimeSlider slider ("peak hold:");
        slider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 100, 30);
        slider.setRange (0.0, 5.1, 0.1);
        slider.setValue (2.0, juce::dontSendNotification);
        EXPECT_DOUBLE_EQ (slider.getValueFromText (row.typed), row.expected);
        EXPECT_FALSE (std::isnan (slider.getValueFromText (row.typed)));
    }
}
