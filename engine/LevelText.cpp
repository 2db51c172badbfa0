#include "engine/LevelText.h"

#include <cmath>

juce::String formatTwoDecimals (double value)
{
    const double magnitude = std::abs (value);
    if (! std::isfinite (magnitude) || magnitude >= 1.0e15)
        return juce::String (value, 2);

    const auto hundredths = static_cast<juce::int64> (std::floor (magnitude * 100.0 + 0.5));
    const auto fraction = static_cast<int> (hundredths % 100);
    return (value < 0.0 ? "-" : "") + juce::String (hundredths / 100) + (fraction < 10 ? ".0" : ".") +
           juce::String (fraction);
}

juce::String formatLevelText (float dB, float floor)
{
    if (std::isnan (dB) || dB <= floor)
        return "-INF dB";

    if (dB >= 0.0f)
        return "+" + formatTwoDecimals (dB) + " dB";

    return formatTwoDecimals (dB) + " dB";
}

double levelToDecibels (double linearLevel) noexcept
{
    return linearLevel > 0.0 ? 20.0 * std::log10 (linearLevel) : -100.0;
}
