#pragma once

#include "settings/MeterType.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

/** The over-level slider of the meter-type page: a level in dB relative to the reference level,
    shown in the terms of the current meter type's scale.

    Scale mode 3 (Type IIa BBC) shows the BBC scale mark: "PPM 4" at the reference level, 4 dB a
    mark above mark 1 and the compressed stretch below it ("PPM 0.833333" at -16 dB). Mode 2
    (Type I DIN) shows dB relative to the DIN scale's 0 dB mark, 9 dB above the reference level
    ("0.0 dB" at +9). Every other mode shows plain signed dB ("+8.0 dB"). The number of decimals
    follows the slider's step.

    Typed text is read back in the same terms ("PPM 6" gives +8); a text without a number is
    refused (the slider keeps its value) and a number beyond the range is clamped by the slider,
    so a typed text never yields a NaN. The page sets style, range and step. Message thread. */
class PeakSlider : public juce::Slider
{
public:
    explicit PeakSlider (const juce::String& name) : juce::Slider (name) {}

    /** The meter type whose scale the text follows (MeterType as an int). */
    void setScaleMode (std::int32_t mode) noexcept { scaleMode = mode; }
    std::int32_t getScaleMode() const noexcept { return scaleMode; }

    juce::String getTextFromValue (double value) override;
    double getValueFromText (const juce::String& text) override;

    /** The level of the DIN scale's 0 dB mark above the reference level. */
    static constexpr double dinZeroMarkDb = 9.0;

private:
    std::int32_t scaleMode = static_cast<std::int32_t> (MeterType::TypeIIa_BBC);
};
