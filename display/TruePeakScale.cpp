/*
 * Maps true-peak levels, in dB relative to a reference, onto bar positions in one of three range
 * items, and supplies the marks, zone starts and value text for them. It can also own a square
 * read-out of the highest held true peak. positionForLevel is the single mapping: item 1 uses a
 * power law, and items 3 and 4 interpolate lazily built tables. The view state selects the item
 * used by levelToPosition, getMark and the zone starts.
 */
#include "display/TruePeakScale.h"

#include "engine/LevelMeasurer.h"
#include "engine/LevelText.h"
#include "engine/ScaleDescription.h"

#include <cmath>

namespace
{
constexpr float truePeakTextFloorDb = -96.0f;
constexpr float itemOneTopDb = 3.0f;           // +3 dBTP at position 1 of the linear range
constexpr float itemOneMaximumPosition = 1.2f; // the linear range shows up to 1.2

/** The tables of the ranges 3 and 4: the end points first, then the rest from -3 dB down, so that
    addPoint accepts every inner point. */
tenvar::ScaleDescription makeTable (std::initializer_list<std::pair<float, float>> innerPoints)
{
    tenvar::ScaleDescription table;
    table.addPoint (-120.0f, 0.0f);
    table.addPoint (3.0f, 1.0f);
    for (const auto& [levelDb, position] : innerPoints)
        table.addPoint (levelDb, position);
    return table;
}

// Both tables are function-local statics, built once on first use. Any item other than 3 gets the
// item 4 table, so item 1 has to be handled before this is reached.
const tenvar::ScaleDescription& rangeTable (int item)
{
    static const auto item3 =
        makeTable ({{-3.0f, 0.7f}, {-12.0f, 0.5f}, {-24.0f, 0.3f}, {-36.0f, 0.15f}, {-48.0f, 0.05f}});
    static const auto item4 = makeTable ({{-3.0f, 0.7f}, {-12.0f, 0.57f}, {-60.0f, 0.05f}});
    return item == 3 ? item3 : item4;
}
} // namespace

LevelMeasurerScale_TruePeak_ITU::LevelMeasurerScale_TruePeak_ITU (const juce::Array<LevelMeasurer*>& measurers,
                                                                  bool withDisplay)
{
    if (withDisplay)
    {
        // The display keeps a reference to this scale and its own copy of the measurer list. It is
        // held through the unique_ptr, so it is destroyed with the scale.
        display = std::make_unique<TextualTruePeakDisplay> (*this, measurers);
        display->setVisible (true);
    }
}

LevelMeasurerScale_TruePeak_ITU::~LevelMeasurerScale_TruePeak_ITU() = default;

const juce::Array<int>& LevelMeasurerScale_TruePeak_ITU::getMarkLevels (int item)
{
    static const juce::Array<int> item1{3, 2, 1, 0, -1, -2, -3, -6, -12, -24};
    static const juce::Array<int> item3{3, 2, 1, 0, -1, -2, -3, -12, -24, -36, -48};
    static const juce::Array<int> item4{3, 2, 1, 0, -1, -2, -3, -12, -24, -36, -48, -60};
    static const juce::Array<int> none;
    switch (item)
    {
    case 1:
        return item1;
    case 3:
        return item3;
    case 4:
        return item4;
    default:
        return none;
    }
}

float LevelMeasurerScale_TruePeak_ITU::positionForLevel (int item, float levelDb)
{
    if (item == 1)
    {
        const float belowTop = levelDb - itemOneTopDb;
        // Item 1 worked: L = +3 gives 10^0 = 1; L = -3 gives 10^(-0.3) ≈ 0.50; L = -24, the lowest
        // mark, gives 10^(-1.35) ≈ 0.045.
        return belowTop > -100.0f ? std::pow (10.0f, belowTop * 0.05f) : 0.0f;
    }
    return rangeTable (item).positionForLevel (levelDb);
}

std::unique_ptr<LevelMeasurerScale> LevelMeasurerScale_TruePeak_ITU::clone() const
{
    return std::make_unique<LevelMeasurerScale_TruePeak_ITU> (juce::Array<LevelMeasurer*>(), false);
}

float LevelMeasurerScale_TruePeak_ITU::getOverThreshold (const LevelMeasurerParameters& parameters) const noexcept
{
    return defaultOverThreshold (parameters);
}

float LevelMeasurerScale_TruePeak_ITU::levelToPosition (const LevelMeasurerParameters& parameters, float level) const
{
    const auto relativeDb = static_cast<float> (levelToDecibels (level)) - parameters.referenceLevel;
    if (scaleItem == 1)
        return juce::jmin (positionForLevel (1, relativeDb), itemOneMaximumPosition);
    return positionForLevel (scaleItem, relativeDb);
}

juce::String LevelMeasurerScale_TruePeak_ITU::formatValueText (const LevelMeasurerParameters& parameters, float level)
{
    // The reference is taken off in double and 0.005 dB is added before the float text, e.g.
    // -1.996 dB relative is passed on as -1.991.
    const double dB = levelToDecibels (level) - static_cast<double> (parameters.referenceLevel) + 0.005;
    return formatLevelText (static_cast<float> (dB), truePeakTextFloorDb);
}

int LevelMeasurerScale_TruePeak_ITU::getNumMarks (bool) const
{
    return getMarkLevels (scaleItem).size();
}

float LevelMeasurerScale_TruePeak_ITU::getMark (int index, bool, juce::String& label, float& size, bool&) const
{
    const auto& levels = getMarkLevels (scaleItem);
    if (! juce::isPositiveAndBelow (index, levels.size()))
        return 1.0f;

    const int levelDb = levels.getUnchecked (index);
    // Multiples of 3 get a full-size label, signed when positive: 3 gives "+3", 0 gives "0", -12
    // gives "-12". The levels 2, 1, -1 and -2 are unlabelled half-size ticks.
    if (levelDb % 3 == 0)
    {
        label = levelDb > 0 ? "+" + juce::String (levelDb) : juce::String (levelDb);
        size = 1.0f;
    }
    else
    {
        label = {};
        size = 0.5f;
    }
    return positionForLevel (scaleItem, (float)levelDb);
}

void LevelMeasurerScale_TruePeak_ITU::getPositionRange (bool, float range[2]) const
{
    range[0] = 0.0f;
    range[1] = 1.0f;
}

float LevelMeasurerScale_TruePeak_ITU::getMidZoneStart() const
{
    // At -3 dB relative this is about 0.50 in item 1 and 0.7 in the tables of items 3 and 4.
    return positionForLevel (scaleItem, -3.0f);
}

float LevelMeasurerScale_TruePeak_ITU::getPeakZoneStart() const
{
    // At 0 dB relative this is 10^(-0.15) ≈ 0.71 in item 1; items 3 and 4 interpolate between
    // their -3 and +3 points.
    return positionForLevel (scaleItem, 0.0f);
}

juce::Array<LevelMeasurerScale::Overlay*> LevelMeasurerScale_TruePeak_ITU::getOverlays() const
{
    juce::Array<Overlay*> overlays;
    overlays.add (display.get());
    return overlays;
}

int LevelMeasurerScale_TruePeak_ITU::getViewState() const
{
    return scaleItem == 1 || scaleItem == 3 || scaleItem == 4 ? scaleItem : 0;
}

void LevelMeasurerScale_TruePeak_ITU::setViewState (int state)
{
    scaleItem = state == 3 || state == 4 ? state : 1;
}

juce::String LevelMeasurerScale_TruePeak_ITU::getScaleName() const
{
    return "TruePeak (ITU)";
}

//==============================================================================
LevelMeasurerScale_TruePeak_ITU::TextualTruePeakDisplay::TextualTruePeakDisplay (
    LevelMeasurerScale_TruePeak_ITU& owningScale, const juce::Array<LevelMeasurer*>& meterMeasurers)
    : TextualValueDisplay (refreshIntervalMs), scale (owningScale), measurers (meterMeasurers)
{
}

int LevelMeasurerScale_TruePeak_ITU::TextualTruePeakDisplay::updateBounds (juce::Component&, juce::Rectangle<int>& area)
{
    // The square is centred rather than placed at one end as in the base read-out, e.g. a 40×120
    // area gives a 40-pixel square starting 40 pixels below its top.
    const int side = juce::jmin (area.getWidth(), area.getHeight());
    setBounds (area.withSizeKeepingCentre (side, side));
    return side;
}

float LevelMeasurerScale_TruePeak_ITU::TextualTruePeakDisplay::getValue (bool& belowRange, bool& invalid)
{
    double highest = 0.0;
    // Only non-null measurers whose scale reports true peak contribute, and the largest held peak
    // among them wins.
    for (auto* m : measurers)
        if (m != nullptr && m->getScale().isTruePeakScale())
            highest = juce::jmax (highest, m->heldPeak.get());

    const auto dB = static_cast<float> (levelToDecibels (highest));
    // Validity is judged on the absolute dB, before the reference is taken off; belowRange is
    // never set here.
    invalid = dB <= -100.0f;
    belowRange = false;
    // The first measurer's reference serves for every measurer; with no measurers, or a null first
    // entry, it is 0 dB.
    const float reference = measurers.isEmpty() || measurers.getFirst() == nullptr
                                ? 0.0f
                                : measurers.getFirst()->getParameters().referenceLevel;
    return dB - reference;
}

juce::String LevelMeasurerScale_TruePeak_ITU::TextualTruePeakDisplay::getNameText() const
{
    return juce::String ("True Peak").replace ("True Peak", "TP");
}

juce::Colour LevelMeasurerScale_TruePeak_ITU::TextualTruePeakDisplay::getValueColour (float, bool, bool) const
{
    return juce::Colours::white.darker (0.15f);
}
