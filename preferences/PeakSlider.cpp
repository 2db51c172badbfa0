#include "preferences/PeakSlider.h"

#include "preferences/SliderNumberText.h"

#include <cmath>

namespace
{
constexpr std::int32_t dinMode = static_cast<std::int32_t> (MeterType::TypeI_DIN);
constexpr std::int32_t bbcMode = static_cast<std::int32_t> (MeterType::TypeIIa_BBC);

// The BBC scale (IEC 60268-10 Type IIa): mark 4 at the reference level, 4 dB from mark to mark
// between marks 1 and 7; below mark 1 the scale is compressed six-fold down to mark 0.
constexpr float bbcReferenceMark = 4.0f;
constexpr float bbcDbPerMark = 4.0f;
constexpr float bbcCompression = 6.0f;
} // namespace

juce::String PeakSlider::getTextFromValue (double value)
{
    if (scaleMode == bbcMode)
    {
        auto mark = static_cast<float> (value) / bbcDbPerMark + bbcReferenceMark;
        if (mark < 1.0f)
        {
            mark = mark / bbcCompression + (bbcCompression - 1.0f) / bbcCompression;
            if (! (mark > 0.0f))
                mark = 0.0f;
        }
        return "PPM " + juce::String (mark);
    }

    const auto levelDb = scaleMode == dinMode ? value - dinZeroMarkDb : value;

    // Rounded to the shown decimals before the sign is chosen, so that a level a rounding error
    // away from 0 shows "0.0 dB" rather than "+0.0 dB" or "-0.0 dB".
    const auto decimals = getNumDecimalPlacesToDisplay();
    const auto scale = std::pow (10.0, decimals);
    auto shown = std::round (levelDb * scale) / scale;
    if (shown == 0.0)
        shown = 0.0;

    const auto number = decimals > 0 ? juce::String (shown, decimals) : juce::String (juce::roundToInt (shown));
    return (shown > 0.0 ? "+" : "") + number + " dB";
}

double PeakSlider::getValueFromText (const juce::String& text)
{
    const auto number = readSliderNumber (text.removeCharacters ("PM"));
    if (! number.has_value())
        return getValue();

    if (scaleMode == dinMode)
        return *number + dinZeroMarkDb;

    if (scaleMode == bbcMode)
    {
        auto mark = static_cast<float> (*number);
        if (mark < 1.0f)
            mark = std::max (bbcCompression * mark - (bbcCompression - 1.0f), 0.0f);
        return static_cast<double> ((mark - bbcReferenceMark) * bbcDbPerMark);
    }
    return *number;
}
