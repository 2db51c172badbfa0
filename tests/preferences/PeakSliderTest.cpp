// The over-level slider's texts in the terms of the meter scales, and what it makes of typed text.

#include "preferences/PeakSlider.h"

#include "settings/MeterType.h"

#include <gtest/gtest.h>

#include <cmath>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace peakslidertest
{

namespace
{
constexpr int dbfs = static_cast<int> (MeterType::dBFS);
constexpr int din = static_cast<int> (MeterType::TypeI_DIN);
constexpr int bbc = static_cast<int> (MeterType::TypeIIa_BBC);
constexpr int loudness = static_cast<int> (MeterType::Loudness_EBU);

/** A slider set up as the meter-type page sets its over-level slider. */
void setUpAsOnThePage (PeakSlider& slider, int mode)
{
    slider.setScaleMode (mode);
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 100, 30);
    slider.setRange (-10.0, 20.0, mode == bbc ? 1.0 : 0.1);
}

juce::Label& textBoxOf (juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return *label;
    throw std::logic_error ("slider without a text box");
}
} // namespace

TEST (PeakSlider, ShowsTheLevelInTheTermsOfTheScale)
{
    struct Row
    {
        int mode;
        double step;
        double value;
        const char* text;
    };
    // BBC marks are 4 dB apart with mark 4 at the reference level; below mark 1 the scale is
    // compressed six-fold (IEC 60268-10 Type IIa). The DIN scale's 0 dB mark lies 9 dB above
    // the reference level.
    const Row rows[] = {
        {bbc, 1.0, 0.0, "PPM 4"},          {bbc, 1.0, 8.0, "PPM 6"},          {bbc, 1.0, -12.0, "PPM 1"},
        {bbc, 1.0, 9.0, "PPM 6.25"},       {bbc, 1.0, -16.0, "PPM 0.833333"}, {bbc, 1.0, -40.0, "PPM 0"},
        {din, 0.1, 9.0, "0.0 dB"},         {din, 0.1, 17.0, "+8.0 dB"},       {din, 0.1, 7.5, "-1.5 dB"},
        {din, 0.1, 9.0 + 1e-12, "0.0 dB"}, {din, 0.1, 9.0 - 1e-12, "0.0 dB"}, {dbfs, 0.1, 8.0, "+8.0 dB"},
        {dbfs, 1.0, 8.0, "+8 dB"},         {dbfs, 0.1, 0.0, "0.0 dB"},        {dbfs, 0.1, -1.5, "-1.5 dB"},
        {loudness, 0.1, -1.0, "-1.0 dB"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.mode) + " " + juce::String (row.value));
        PeakSlider slider ("peakLevel");
        slider.setScaleMode (row.mode);
        slider.setRange (-50.0, 20.0, row.step);
        EXPECT_EQ (slider.getTextFromValue (row.value), row.text);
    }
}

TEST (PeakSlider, ReadsTypedTextInTheTermsOfTheScale)
{
    struct Row
    {
        int mode;
        const char* text;
        double value;
    };
    const Row rows[] = {
        {bbc, "PPM 6", 8.0},    {bbc, "PPM 4", 0.0},       {bbc, "6", 8.0},           {bbc, "0.5", -16.0},
        {bbc, "PPM 0", -16.0},  {bbc, "PPM 0.875", -15.0}, {din, "0", 9.0},           {din, "0.0 dB", 9.0},
        {din, "+8.0 dB", 17.0}, {dbfs, "+8.0 dB", 8.0},    {dbfs, " +  -3 dB", -3.0}, {dbfs, "-1.5", -1.5},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.mode) + " '" + row.text + "'");
        PeakSlider slider ("peakLevel");
        slider.setScaleMode (row.mode);
        EXPECT_DOUBLE_EQ (slider.getValueFromText (row.text), row.value);
    }
}

// Typed into the text box: a text without a number is refused and the slider keeps its value and
// shows it again; a number beyond the range is clamped to it. Never a NaN.
TEST (PeakSlider, RefusesTextWithoutANumberAndClampsOutOfRange)
{
    struct Row
    {
        int mode;
        juce::String typed;
        double expected;
    };
    const Row rows[] = {
        {dbfs, "abc", 2.0},      {dbfs, "", 2.0},      {dbfs, "1e999", 2.0},
        {dbfs, "nan", 2.0},      {dbfs, "-", 2.0},     {bbc, "PPM", 2.0},
        {bbc, "nan", 2.0},       {din, "abc", 2.0},    {dbfs, "35", 20.0},
        {dbfs, "-80 dB", -10.0}, {bbc, "PPM 9", 20.0}, {dbfs, juce::String::repeatedString ("9", 400), 20.0},
        {dbfs, "+4.0 dB", 4.0},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.mode) + " '" + row.typed.substring (0, 20) + "'");
        PeakSlider slider ("peakLevel");
        setUpAsOnThePage (slider, row.mode);
        slider.setValue (2.0, juce::dontSendNotification);
        textBoxOf (slider).setText (row.typed, juce::sendNotificationSync);
        EXPECT_FALSE (std::isnan (slider.getValue()));
        EXPECT_DOUBLE_EQ (slider.getValue(), row.expected);
        EXPECT_EQ (textBoxOf (slider).getText(), slider.getTextFromValue (slider.getValue()));
    }
}
} // namespace peakslidertest
