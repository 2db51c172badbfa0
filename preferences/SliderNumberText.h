#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** Reads a number typed into a slider's text box as the framework's slider reads it by default:
    leading blanks and "+" signs are dropped, then the longest leading run of the characters
    "0123456789.,-" is read as a number. Unlike the default, a text that holds no number gives
    nothing instead of 0, so that the slider can refuse it and keep its value: a run without a digit
    ("abc", "", "nan", "-"), a run followed by an exponent ("1e999" would otherwise read as 1) and a
    run that does not read as a number. A run too long for a double reads as an infinity, which the
    slider's range then clamps. Any thread. */
std::optional<double> readSliderNumber (const juce::String& text);
