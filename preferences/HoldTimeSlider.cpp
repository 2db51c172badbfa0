/*
 * Converts hold times between slider values and text: values above 5.0 show as "infinite", and
 * typed "infinite" maps back to the endless-hold value.
 */
#include "preferences/HoldTimeSlider.h"

#include "preferences/SliderNumberText.h"

juce::String HoldTimeSlider::getTextFromValue (double value)
{
    if (value > longestHoldSeconds)
        return "infinite";
    return juce::String (value, 1) + "s";
}

double HoldTimeSlider::getValueFromText (const juce::String& text)
{
    if (text == "infinite")
        return infiniteHoldValue;

    const auto number = readSliderNumber (text.removeCharacters ("s"));
    // Text without a number returns the current value, so the slider keeps it.
    if (! number.has_value())
        return getValue();
    // Typed numbers above 5.0 stop at 5.0: "7s" gives 5.0, never infinite.
    return juce::jlimit (0.0, longestHoldSeconds, *number);
}
