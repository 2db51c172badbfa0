/*
 * Reads typed slider text: " + -3.5dB" trims to "-3.5dB", the run "-3.5" is followed by "dB", not
 * "e", so it gives -3.5.
 */
#include "preferences/SliderNumberText.h"

#include <cmath>

std::optional<double> readSliderNumber (const juce::String& text)
{
    auto t = text.trimStart();
    while (t.startsWithChar ('+'))
        t = t.substring (1).trimStart();

    const auto run = t.initialSectionContainingOnly ("0123456789.,-");
    if (! run.containsAnyOf ("0123456789"))
        return std::nullopt;

    const auto next = t.substring (run.length()).trimStart();
    if (next.startsWithIgnoreCase ("e"))
        return std::nullopt;

    const auto value = run.getDoubleValue();
    if (std::isnan (value))
        return std::nullopt;
    return value;
}
