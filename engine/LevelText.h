#pragma once

#include <juce_core/juce_core.h>

/** The one text form of a level in dB, shared by the scales' read-outs and the peak log.

    dB >= 0 reads "+0.00 dB"; floor < dB < 0 reads "-6.02 dB"; dB at or below floor, and a value
    that is not a number, read "-INF dB". Two decimals, magnitude rounded half up (JUCE's fixed-point
    text). Every caller passes the floor -96. Any thread; allocates the string. */
juce::String formatLevelText (float dB, float floor);

/** A value with two decimals, the magnitude rounded half up ("-0.13" for -0.125), with a minus
    sign for every negative value ("-0.00" for -0.001). The same text on every platform, unlike the
    C library's round-half-even of exact binary ties. Any thread; allocates the string. */
juce::String formatTwoDecimals (double value);

/** 20·log10(level) for level > 0, else -100 (the scales' "no level"). */
double levelToDecibels (double linearLevel) noexcept;
