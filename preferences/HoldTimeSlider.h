#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A hold-time slider of the meter-type page: seconds with one decimal ("2.0s"), where any value
    above 5.0 (the page puts its range end at 5.1) means that the hold lasts until reset and shows
    "infinite".

    Typed text: exactly "infinite" gives 5.1; otherwise every "s" is dropped and the number is
    limited to 0 .. 5.0; a text without a number is refused (the slider keeps its value). Message
    thread. */
class HoldTimeSlider : public juce::Slider
{
public:
    explicit HoldTimeSlider (const juce::String& name) : juce::Slider (name) {}

    juce::String getTextFromValue (double value) override;
    double getValueFromText (const juce::String& text) override;

    /** The longest finite hold, and the slider value that stands for an endless hold. */
    static constexpr double longestHoldSeconds = 5.0;
    static constexpr double infiniteHoldValue = 5.1;
};
