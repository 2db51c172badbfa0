/*
 * Builds the loudness meter scales. A base maps a loudness, taken relative to the reference, onto
 * 0..1 between rangeLow and rangeHigh, draws eleven marks and owns the overlays. The EBU, extended
 * and A/85 variants differ in range, mark spacing, names and view state. Each overlay needs the
 * finished scale object, so createOverlays runs only after construction. getViewState and
 * setViewState pack the display choices into one integer of bit flags, which they share with the
 * base's big-text helpers.
 */
#include "display/LoudnessScales.h"

#include "display/BigTextOverlay.h"
#include "display/LoudnessValueDisplays.h"
#include "display/OverlayOwnerMeter.h"
#include "display/OverloadArea.h"
#include "display/StartResetControls.h"
#include "engine/LevelText.h"
#include "engine/LoudnessLevelMeasurer.h"
#include "settings/MeterSettings.h"

#include <cmath>

namespace
{
constexpr int numLoudnessMarks = 11;

// Positive values get an explicit plus sign, e.g. 3 gives "+3"; zero and negative values use
// juce::String's own form, e.g. 0 gives "0" and -6 gives "-6".
juce::String signedText (int value)
{
    return value > 0 ? "+" + juce::String (value) : juce::String (value);
}

/** "name: value unit" of each display, joined with ", "; a value that left out audio is followed
    by " (incomplete)" after its unit. */
juce::String joinTexts (TextualValueDisplay* const* displays, int count, bool shortNames)
{
    // Null entries are skipped without leaving an empty slot, so three displays with one null join
    // into two texts.
    juce::StringArray texts;
    for (int i = 0; i < count; ++i)
    {
        auto* d = displays[i];
        if (d == nullptr)
            continue;
        bool belowRange = false, invalid = false;
        const float value = d->getValue (belowRange, invalid);
        texts.add ((shortNames ? d->getShortNameText() : d->getNameText()) + ": " +
                   d->formatValue (belowRange, invalid, value) + " " + d->getUnitText() +
                   (d->isValueIncomplete() ? TextualValueDisplay::incompleteSuffix : ""));
    }
    return texts.joinIntoString (", ");
}

MeterType currentTypeOf (const LoudnessLevelMeasurer* measurer)
{
    // A missing measurer or missing settings gives dBFS, which matches no case in either
    // getSecondaryValueText, so the secondary text is then empty.
    const auto* settings = measurer != nullptr ? measurer->getSettings() : nullptr;
    return settings != nullptr ? settings->currentType.get() : MeterType::dBFS;
}

std::unique_ptr<BigTextOverlay_Base> makeEbuBigText (LevelMeasurerScale_Loudness_Base& scale,
                                                     LoudnessLevelMeasurer* measurer)
{
    return std::make_unique<BigTextOverlay_EBU> (scale, measurer);
}

std::unique_ptr<BigTextOverlay_Base> makeA85BigText (LevelMeasurerScale_Loudness_Base& scale,
                                                     LoudnessLevelMeasurer* measurer)
{
    return std::make_unique<BigTextOverlay_A85> (scale, measurer);
}

/** The bar meter above the programme read-out is lying (big text is offered only there). */
bool isInLyingMeter (const juce::Component* programme)
{
    // With no programme read-out there is no meter to look up, so big text stays hidden.
    if (programme == nullptr)
        return false;
    const auto* meter = OverlayOwnerMeter::findAbove (*programme);
    return meter != nullptr && ! meter->isVerticalMeter();
}
} // namespace

LevelMeasurerScale_Loudness_Base::LevelMeasurerScale_Loudness_Base (LoudnessLevelMeasurer* m, float low, float high)
    : measurer (m), rangeLow (low), rangeHigh (high)
{
}

LevelMeasurerScale_Loudness_Base::~LevelMeasurerScale_Loudness_Base()
{
    // The explicit resets fix the order of destruction as the reverse of createOverlays, so
    // programme, made first, goes last.
    bigText.reset();
    momentary.reset();
    overload.reset();
    border.reset();
    startReset.reset();
    programme.reset();
}

void LevelMeasurerScale_Loudness_Base::createOverlays (
    std::unique_ptr<BigTextOverlay_Base> (*makeBigText) (LevelMeasurerScale_Loudness_Base&, LoudnessLevelMeasurer*))
{
    // Each overlay is given this scale and the measurer, so this must run on a finished object,
    // and only once, since a second run replaces every overlay.
    programme = std::make_unique<ProgrammeLoudnessAndRangeDisplay> (*this, measurer);
    startReset = std::make_unique<StartResetControls> (*this, measurer);
    border = std::make_unique<RoundBorderOverlay>();
    overload = std::make_unique<OverloadArea> (*this, measurer);
    momentary = std::make_unique<MomentaryShortTermDisplay> (*this, measurer);
    bigText = makeBigText (*this, measurer);

    for (auto* overlay : std::initializer_list<juce::Component*>{programme.get(), startReset.get(), border.get(),
                                                                 overload.get(), momentary.get()})
        overlay->setVisible (true);
    // Big text starts hidden and the border starts visible; showBigText later swaps the two.
    bigText->setVisible (false);
}

void LevelMeasurerScale_Loudness_Base::showMomentary (bool momentaryShown)
{
    if (momentary != nullptr)
    {
        // The read-out's switch flag and the measurer's display value index are set together, so
        // the text and the bar show the same quantity; either of them may be absent.
        momentary->setSwitchFlag (momentaryShown);
        momentary->nameSwitched();
    }
    if (measurer != nullptr)
        measurer->setDisplayValueIndex (momentaryShown ? LoudnessLevelMeasurer::momentary
                                                       : LoudnessLevelMeasurer::shortTerm);
}

float LevelMeasurerScale_Loudness_Base::referenceLevel() const
{
    return measurer != nullptr ? measurer->getParameters().referenceLevel : 0.0f;
}

// Converts decibels to a linear amplitude, e.g. -1 dB gives 10^-0.05 ≈ 0.891; an over level of
// -100 dB or below gives 0.
float LevelMeasurerScale_Loudness_Base::getOverThreshold (const LevelMeasurerParameters& parameters) const noexcept
{
    // The over level is an absolute true-peak level here (-1 dBTP under EBU R 128), not a level
    // above the reference loudness.
    return parameters.overLevel > -100.0f ? std::pow (10.0f, parameters.overLevel * 0.05f) : 0.0f;
}

float LevelMeasurerScale_Loudness_Base::levelToPosition (const LevelMeasurerParameters& parameters,
                                                         float loudness) const
{
    // With a reference of -23 and a range of -18 to +12 LU, a loudness of -23 lands at 18/30 =
    // 0.6; values outside the range give positions below 0 or above 1, since nothing clamps them.
    return ((loudness - parameters.referenceLevel) - rangeLow) / (rangeHigh - rangeLow);
}

juce::String LevelMeasurerScale_Loudness_Base::formatValueText (const LevelMeasurerParameters&, float level)
{
    return juce::String (levelToDecibels (level), 1) + " dBTP";
}

int LevelMeasurerScale_Loudness_Base::getNumMarks (bool) const
{
    return numLoudnessMarks;
}

float LevelMeasurerScale_Loudness_Base::getMark (int index, bool, juce::String& label, float& size, bool&) const
{
    // Indices past the last mark return position 1 and leave label and size untouched.
    if (index > numLoudnessMarks - 1)
        return 1.0f;

    const float relative = markLevel (index);
    const bool absolute = isAbsoluteUnit();
    // In absolute units the rounded reference is added to the label, e.g. mark -18 with reference
    // -23 gives -41.
    int labelValue = static_cast<int> (relative);
    if (absolute)
        labelValue += static_cast<int> (std::nearbyint (referenceLevel()));

    // Only the relative 0 mark reads "Ref"; in absolute units that mark shows the reference value
    // instead.
    label = relative == 0.0f && ! absolute ? juce::String ("Ref") : signedText (labelValue);
    size = 1.0f;
    // The position comes from the relative level, so switching units changes only the labels,
    // never where the marks sit.
    return (relative - rangeLow) / (rangeHigh - rangeLow);
}

void LevelMeasurerScale_Loudness_Base::getPositionRange (bool, float range[2]) const
{
    range[0] = 0.0f;
    range[1] = 1.0f;
}

juce::Array<LevelMeasurerScale::Overlay*> LevelMeasurerScale_Loudness_Base::getOverlays() const
{
    // A scale whose overlays were never created, such as a clone, has no programme read-out and
    // reports no overlays.
    if (programme == nullptr)
        return {};
    return {startReset.get(), bigText.get(), programme.get(), border.get(), overload.get(), momentary.get()};
}

void LevelMeasurerScale_Loudness_Base::showBigText (bool shouldShow)
{
    if (bigText == nullptr)
        return;
    // Big text appears only when it is asked for and the meter above lies horizontally; the border
    // shows exactly when big text does not.
    bigText->setVisible (shouldShow && isInLyingMeter (programme.get()));
    border->setVisible (! bigText->isVisible());
}

void LevelMeasurerScale_Loudness_Base::setBigTextCellFlags (int flags)
{
    if (bigText == nullptr)
        return;
    // Bits 128, 64 and 32 belong to cells 0, 1 and 2; a big text with fewer cells uses only the
    // first of these bits.
    const int cellFlags[] = {128, 64, 32};
    for (int i = 0; i < 3 && i < bigText->getNumCells(); ++i)
    {
        auto* cell = bigText->getCell (i);
        cell->setSwitchFlag ((flags & cellFlags[i]) != 0);
        cell->nameSwitched();
    }
}

int LevelMeasurerScale_Loudness_Base::getBigTextCellFlags() const
{
    int flags = 0;
    if (bigText == nullptr)
        return flags;
    const int cellFlags[] = {128, 64, 32};
    for (int i = 0; i < 3 && i < bigText->getNumCells(); ++i)
        if (bigText->getCell (i)->getSwitchFlag())
            flags |= cellFlags[i];
    // Bit 8 records whether big text is visible and bit 256 a programme entry of 2 or more; the
    // setViewState methods read the same bits back.
    if (bigText->isVisible())
        flags |= 8;
    if (programme != nullptr && programme->getCurrentEntry() >= 2)
        flags |= 256;
    return flags;
}

juce::String LevelMeasurerScale_Loudness_Base::joinValueDisplayTexts (TextualValueDisplay* const* displays, int count)
{
    return joinTexts (displays, count, false);
}

juce::String LevelMeasurerScale_Loudness_Base::joinCells (bool shortNames) const
{
    if (bigText == nullptr)
        return {};
    juce::Array<TextualValueDisplay*> cells;
    for (int i = 0; i < bigText->getNumCells(); ++i)
        cells.add (bigText->getCell (i));
    return joinTexts (cells.getRawDataPointer(), cells.size(), shortNames);
}

juce::String LevelMeasurerScale_Loudness_Base::getValuesSummary() const
{
    return joinCells (false);
}

juce::String LevelMeasurerScale_Loudness_Base::getScaleName() const
{
    return joinCells (true);
}

//==============================================================================
LevelMeasurerScale_Loudness_EBU::LevelMeasurerScale_Loudness_EBU (LoudnessLevelMeasurer* m)
    : LevelMeasurerScale_Loudness_Base (m, narrowLow, narrowHigh)
{
    // The position of 0 LU: 1 - high/(high - low) equals -low/(high - low), e.g. 0.6 for a range
    // of -18 to +12; both zone starts begin there.
    midZoneStart = peakZoneStart = 1.0f - rangeHigh / (rangeHigh - rangeLow); // 0 LU
}

std::unique_ptr<LevelMeasurerScale_Loudness_EBU> LevelMeasurerScale_Loudness_EBU::create (LoudnessLevelMeasurer* m)
{
    auto scale = std::make_unique<LevelMeasurerScale_Loudness_EBU> (m);
    scale->createOverlays (makeEbuBigText);
    return scale;
}

std::unique_ptr<LevelMeasurerScale> LevelMeasurerScale_Loudness_EBU::clone() const
{
    return std::make_unique<LevelMeasurerScale_Loudness_EBU> (measurer);
}

void LevelMeasurerScale_Loudness_EBU::setRange (bool wide)
{
    wideRange = wide;
    // The zone starts are positions worked out from the range in force when they were set, and
    // switching the range here leaves them as they are.
    rangeLow = wide ? wideLow : narrowLow;
    rangeHigh = wide ? wideHigh : narrowHigh;
}

void LevelMeasurerScale_Loudness_EBU::toggleScaleRange()
{
    setRange (! wideRange);
}

void LevelMeasurerScale_Loudness_EBU::setMidZoneLevel (float levelLu)
{
    midZoneStart = (levelLu - rangeLow) / (rangeHigh - rangeLow);
}

void LevelMeasurerScale_Loudness_EBU::setPeakZoneLevel (float levelLu)
{
    peakZoneStart = (levelLu - rangeLow) / (rangeHigh - rangeLow);
}

juce::String LevelMeasurerScale_Loudness_EBU::getUnitName() const
{
    return absoluteUnit ? "LUFS" : "LU";
}

float LevelMeasurerScale_Loudness_EBU::markLevel (int index) const
{
    // Eleven marks: the wide range runs from -36 to +24 LU in steps of 6 LU, the narrow range from
    // -18 to +12 LU in steps of 3 LU.
    return wideRange ? -36.0f + 6.0f * (float)index : -18.0f + 3.0f * (float)index;
}

int LevelMeasurerScale_Loudness_EBU::getViewState() const
{
    int flags = getBigTextCellFlags();
    if (absoluteUnit)
        flags |= 1;
    // Without a measurer, the momentary read-out's switch flag decides instead.
    const bool showsMomentary = measurer != nullptr
                                    ? measurer->getDisplayValueIndex() == LoudnessLevelMeasurer::momentary
                                    : (momentary != nullptr && momentary->getSwitchFlag());
    if (showsMomentary)
        flags |= 2;
    if (programme != nullptr && programme->getSwitchFlag())
        flags |= 4;
    // Bits: 1 for the absolute unit, 2 for momentary, 4 for the programme switch and 16 for the
    // wide range, alongside the big-text bits 8, 32, 64, 128 and 256.
    if (wideRange)
        flags |= 16;
    return flags;
}

void LevelMeasurerScale_Loudness_EBU::setViewState (int flags)
{
    setAbsoluteUnit ((flags & 1) != 0);

    showMomentary ((flags & 2) != 0);

    if (programme != nullptr)
    {
        const bool programmeFlag = (flags & 4) != 0;
        programme->setSwitchFlag (programmeFlag);
        programme->nameSwitched();
        // The entry is 2 when bit 256 is set, plus 1 when the programme switch is on, so flags 4 |
        // 256 give entry 3.
        programme->setCurrentEntry (((flags & 256) != 0 ? 2 : 0) + (programmeFlag ? 1 : 0));
    }

    showBigText ((flags & 8) != 0);

    // The range the flags ask for, whatever the range was before.
    setRange ((flags & 16) != 0);

    setBigTextCellFlags (flags);
}

//==============================================================================
LevelMeasurerScale_Loudness_Extended::LevelMeasurerScale_Loudness_Extended (LoudnessLevelMeasurer* m)
    : LevelMeasurerScale_Loudness_EBU (m)
{
}

std::unique_ptr<LevelMeasurerScale_Loudness_Extended>
LevelMeasurerScale_Loudness_Extended::create (LoudnessLevelMeasurer* m)
{
    auto scale = std::make_unique<LevelMeasurerScale_Loudness_Extended> (m);
    scale->createOverlays (makeEbuBigText);
    return scale;
}

std::unique_ptr<LevelMeasurerScale> LevelMeasurerScale_Loudness_Extended::clone() const
{
    return std::make_unique<LevelMeasurerScale_Loudness_Extended> (measurer);
}

juce::String LevelMeasurerScale_Loudness_Extended::getSecondaryValueText() const
{
    // Only the three extended types name a standard; any other type, or missing settings, leaves
    // the secondary text empty.
    switch (currentTypeOf (measurer))
    {
    case MeterType::Loudness_BS1770_3:
        return "ITU-R BS. 1770-3";
    case MeterType::Loudness_ARIB_TRB32:
        return "ARIB TR-B 32";
    case MeterType::Loudness_FreeTV_OP59:
        return "FreeTV OP-59";
    default:
        return {};
    }
}

//==============================================================================
LevelMeasurerScale_Loudness_A85::LevelMeasurerScale_Loudness_A85 (LoudnessLevelMeasurer* m)
    : LevelMeasurerScale_Loudness_Base (m, rangeLowLu, rangeHighLu)
{
    // Until the main view sets the zone from the settings, the middle colour starts at 0 LU.
    midZoneStart = (0.0f - rangeLow) / (rangeHigh - rangeLow);

    // Here createOverlays runs inside the constructor, so make_unique alone gives a fully built
    // A/85 scale.
    createOverlays (makeA85BigText);
    // The unit switches and the momentary name switch are turned off; the programme name switch
    // works only when the measurer has speech gating, and is off when there is no measurer.
    programme->setUnitSwitchEnabled (false);
    programme->setNameSwitchEnabled (measurer != nullptr && measurer->isSpeechGatingEnabled());
    momentary->setNameSwitchEnabled (false);
    momentary->setUnitSwitchEnabled (false);
}

std::unique_ptr<LevelMeasurerScale> LevelMeasurerScale_Loudness_A85::clone() const
{
    return std::make_unique<LevelMeasurerScale_Loudness_EBU> (measurer);
}

juce::String LevelMeasurerScale_Loudness_A85::getSecondaryValueText() const
{
    switch (currentTypeOf (measurer))
    {
    case MeterType::Loudness_A85_2009:
        return "A/85:2009";
    case MeterType::Loudness_A85_2013:
        return "A/85:2013";
    default:
        return {};
    }
}

void LevelMeasurerScale_Loudness_A85::setMidZoneLevel (float levelLu)
{
    midZoneStart = (levelLu - rangeLow) / (rangeHigh - rangeLow);
}

float LevelMeasurerScale_Loudness_A85::markLevel (int index) const
{
    // Eleven marks from -24 to +36 LU in steps of 6 LU.
    return -24.0f + 6.0f * (float)index;
}

int LevelMeasurerScale_Loudness_A85::getViewState() const
{
    // Only the big-text bits (8, 32, 64, 128 and 256) can be set; the unit, momentary and range
    // bits stay clear.
    return getBigTextCellFlags();
}

void LevelMeasurerScale_Loudness_A85::setViewState (int flags)
{
    // Forces the short-term display, whatever bit 2 says.
    if (measurer != nullptr)
        measurer->setDisplayValueIndex (LoudnessLevelMeasurer::shortTerm);

    showBigText ((flags & 8) != 0);

    // Under A/85 the programme read-out shows integrated loudness or dialogue loudness, never a
    // range: its name switch leaves the entry even, whatever the switch flag says.
    if (programme != nullptr)
        programme->setCurrentEntry ((flags & 256) != 0 ? 2 : 0);

    setBigTextCellFlags (flags);
}
