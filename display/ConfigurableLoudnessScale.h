#pragma once

#include "display/LoudnessScales.h"

#include <cstdint>

class BlackOverlay;
struct MeterTypeSettings;

/** The configurable loudness view's bits in a meter type record's additionalViewFlags (the view
    state the scale reports and the display page edits). */
namespace ConfigurableLoudnessViewFlags
{
constexpr int absoluteUnit = 0x01; ///< the unit is LUFS rather than LU
constexpr int momentaryBar = 0x02; ///< the bar shows momentary loudness
constexpr int wideRange = 0x10;    ///< the wide scale range

/** Sets or clears `bit` of the flags (a number, or the setting that holds it); clearing keeps only
    the low 16 bits of the word (the range the settings store). */
template <typename Flags> constexpr void write (Flags& flags, int bit, bool set) noexcept
{
    const std::int32_t value = flags;
    flags = set ? (value | bit) : (value & (0xFFFF & ~bit));
}
} // namespace ConfigurableLoudnessViewFlags

/** The scale of the configurable EBU R 128 view (meter type 7): the EBU loudness bar without
    numeric read-outs, with a black backing panel, a clipping lamp and a switch box for the
    quantity and the unit. Its hidden results cells give the results text (getScaleName:
    "IL: ... LU, LRA: ... LU, Max. TP: ... dBTP").

    Every switch made on the meter (quantity, unit, range) is written at once into the current
    meter type's record of the settings the measurer was built with (the display page edits the
    same fields); without settings nothing is written. The view state is made of the
    ConfigurableLoudnessViewFlags bits.

    Threads: getScaleName on any non-audio thread (it only reads the measurer); the audio-thread
    operations as on every loudness scale; everything else on the message thread. */
class LevelMeasurerScale_Loudness_ConfEBU : public LevelMeasurerScale_Loudness_EBU
{
public:
    /** The scale with its overlays: black panel, lamp and switch box visible, results hidden. */
    static std::unique_ptr<LevelMeasurerScale_Loudness_ConfEBU> create (LoudnessLevelMeasurer* measurer);

    /** Narrow range, relative units, no overlays. */
    explicit LevelMeasurerScale_Loudness_ConfEBU (LoudnessLevelMeasurer* measurer);
    ~LevelMeasurerScale_Loudness_ConfEBU() override;

    std::unique_ptr<LevelMeasurerScale> clone() const override;
    /** The range switch is offered only while the record's enableScaleSwitch is on. */
    bool isLoudnessScale() const override;
    /** Flips the range; the record's scale item becomes 32 (wide) or 16. */
    void toggleScaleRange() override;
    /** Sets the unit; the record's unit item becomes 32 (LUFS) or 16 and the absoluteUnit view flag
        follows. */
    void setAbsoluteUnit (bool shouldBeAbsolute) override;
    void setUnitSwitchEnabled (bool enabled) override;
    void setIntegrationSwitchEnabled (bool enabled) override;
    /** Index outside 0..10: 1.0, label and size untouched. */
    float getMark (int index, bool barView, juce::String& label, float& size, bool& emphasised) const override;
    /** Black panel, lamp, switch box. */
    juce::Array<Overlay*> getOverlays() const override;
    int getViewState() const override;
    /** Sets the unit (the record is not written), the quantity (the switch box's record write
        follows) and the range that wideRange asks for (a change of it writes the record's scale
        item, as toggleScaleRange does). */
    void setViewState (int flags) override;

    BlackOverlay* getBlackOverlay() const noexcept { return black.get(); }

    /** The record of the current meter type in the measurer's settings; null without settings. */
    MeterTypeSettings* getCurrentRecord() const;

private:
    std::unique_ptr<BlackOverlay> black;
};
