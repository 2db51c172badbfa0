/*
 * Maps signal levels onto a 0..1 meter position for four peak programme scales, and supplies each
 * scale's marks, value text and colours. Every scale first turns a level into dB relative to
 * parameters.referenceLevel and then applies its own law. Nordic is linear in dB. DIN is piecewise
 * linear around its own 0 dB, which lies 9 dB above the reference. BBC goes through mark numbers
 * spaced 0.125 apart, and the EBU scale inherits that law with its own table of marks and its own
 * text. The classes hold no members, so clone just builds a new instance; only the BBC scale, and
 * through it EBU, changes the fall-back.
 */
#include "engine/PeakProgrammeScales.h"

#include "engine/LevelMeasurer.h"
#include "engine/LevelText.h"

#include <algorithm>
#include <cmath>

namespace
{
// Floor handed to formatLevelText by the Nordic, DIN and EBU read-outs.
constexpr float peakProgrammeTextFloorDb = -96.0f;

// levelToDecibels of the level minus the reference; with a reference of -18 dB, a level at -12 dB
// gives +6.
float relativeDecibels (const LevelMeasurerParameters& parameters, float level)
{
    return static_cast<float> (levelToDecibels (level)) - parameters.referenceLevel;
}

/** +0.005 dB so that a two-decimal text of a level just below a step reads the step. */
double roundedDecibels (float level)
{
    // A zero or negative level has no dB value, so it gets a fixed -99.995, which is -100 plus the
    // same 0.005, without calling levelToDecibels.
    return level > 0.0f ? levelToDecibels (level) + 0.005 : -99.995;
}
} // namespace

//==============================================================================
// Nordic N9: one scale unit per 1/57 of the scale, -45 dB relative at 0, +12 dB at 1.
namespace
{
constexpr float nordicSlope = 0.01754386f; // 1/57
// Marks run from +12 down to -42 dB relative, 3 dB apart: (12 + 42) / 3 + 1 = 19.
constexpr int numNordicMarks = 19;

// The reference lands at 45/57 ≈ 0.789, and +6 dB lands at 51/57 = 17/19, the value the needle
// start and peak zone use.
float nordicPosition (float relativeDb)
{
    // Levels more than 45 dB below the reference all sit at 0; the top is not clamped.
    return std::max ((relativeDb + 45.0f) * nordicSlope, 0.0f);
}
} // namespace

std::unique_ptr<LevelMeasurerScale> LevelMeasurerScale_TypeI_Nordic::clone() const
{
    return std::make_unique<LevelMeasurerScale_TypeI_Nordic>();
}

float LevelMeasurerScale_TypeI_Nordic::getOverThreshold (const LevelMeasurerParameters& parameters) const noexcept
{
    return defaultOverThreshold (parameters);
}

float LevelMeasurerScale_TypeI_Nordic::levelToPosition (const LevelMeasurerParameters& parameters, float level) const
{
    return nordicPosition (relativeDecibels (parameters, level));
}

juce::String LevelMeasurerScale_TypeI_Nordic::formatValueText (const LevelMeasurerParameters& parameters, float level)
{
    // Adds the same 0.005 dB nudge as roundedDecibels, so a level just below a step reads the
    // step.
    return formatLevelText (relativeDecibels (parameters, level) + 0.005f, peakProgrammeTextFloorDb);
}

int LevelMeasurerScale_TypeI_Nordic::getNumMarks (bool) const
{
    return numNordicMarks;
}

float LevelMeasurerScale_TypeI_Nordic::getMark (int index, bool, juce::String& label, float& size, bool&) const
{
    // Indices outside 0..18 clear the label and give a zero-size mark at position 0.
    if (index < 0 || index >= numNordicMarks)
    {
        label = {};
        size = 0.0f;
        return 0.0f;
    }

    // Index 0 is +12 dB and each later index is 3 dB lower: index 4 gives 0, labelled TEST, and
    // index 18 gives -42.
    const int relativeDb = 12 - 3 * index;

    if (relativeDb == 0)
    {
        label = "TEST";
        size = 1.0f;
    }
    else if (relativeDb % 6 == 0)
    {
        // Multiples of 6 are labelled, with an explicit sign above zero; the other marks are short
        // unlabelled ticks.
        label = relativeDb > 0 ? "+" + juce::String (relativeDb) : juce::String (relativeDb);
        size = 1.0f;
    }
    else
    {
        label = {};
        size = 0.7f;
    }

    return nordicPosition (static_cast<float> (relativeDb));
}

bool LevelMeasurerScale_TypeI_Nordic::getNeedleFactors (float& start, float& end, float& width) const
{
    start = 17.0f / 19.0f; // +6 dB relative
    end = 1.0f;
    width = 0.7f;
    return true;
}

void LevelMeasurerScale_TypeI_Nordic::getPositionRange (bool, float range[2]) const
{
    range[0] = 0.0f;
    range[1] = 1.0f;
}

juce::Colour LevelMeasurerScale_TypeI_Nordic::getBarColour (const LevelMeasurer&) const
{
    return green();
}

float LevelMeasurerScale_TypeI_Nordic::getMidZoneStart() const
{
    return 11.0f / 19.0f; // -12 dB relative
}

juce::Colour LevelMeasurerScale_TypeI_Nordic::getMidZoneColour (const LevelMeasurer&) const
{
    return yellow();
}

float LevelMeasurerScale_TypeI_Nordic::getPeakZoneStart() const
{
    return 17.0f / 19.0f; // +6 dB relative
}

juce::Colour LevelMeasurerScale_TypeI_Nordic::getPeakZoneColour (const LevelMeasurer&) const
{
    return red();
}

juce::String LevelMeasurerScale_TypeI_Nordic::getUnitName() const
{
    return "dB";
}

//==============================================================================
// DIN 45406: 0 dB (reference + 9 dB) at 0.85, +5 dB at 1; 0.3 per 10 dB down to -10 dB,
// 0.35 per 20 dB down to -30 dB, 0.1 per 10 dB down to -40 dB, then 0.05 per 10 dB.
namespace
{
// 15 one-dB marks from +5 to -9, five marks from -10 to -30, then -40, -50 and an unlabelled mark
// 12 dB below the reference, 23 in all.
constexpr int numDinMarks = 23;
// Because of this offset, the reference level reads -9 on the DIN scale.
constexpr float dinZeroAboveReferenceDb = 9.0f;
} // namespace

// The pieces meet at their ends: -10 at 0.55, -30 at 0.2, -40 at 0.1, and below that 0.005 per dB
// until 0 at -60. For example, +5 gives 15 * 0.03 + 0.55 = 1.0, and -20 gives 10 * 0.0175 + 0.2 =
// 0.375.
float LevelMeasurerScale_TypeI_DIN::positionForDinDb (float d) noexcept
{
    if (d >= -10.0f)
        return (d + 10.0f) * 0.030000001f + 0.55f;
    if (d >= -30.0f)
        return (d + 30.0f) * 0.0175f + 0.2f;
    if (d >= -40.0f)
        return (d + 40.0f) * 0.010000001f + 0.1f;
    return std::max ((d + 40.0f) * 0.1f * 0.05f + 0.1f, 0.0f);
}

std::unique_ptr<LevelMeasurerScale> LevelMeasurerScale_TypeI_DIN::clone() const
{
    return std::make_unique<LevelMeasurerScale_TypeI_DIN>();
}

float LevelMeasurerScale_TypeI_DIN::getOverThreshold (const LevelMeasurerParameters& parameters) const noexcept
{
    return defaultOverThreshold (parameters);
}

float LevelMeasurerScale_TypeI_DIN::levelToPosition (const LevelMeasurerParameters& parameters, float level) const
{
    // A level at the reference is relative 0, DIN -9, and lands at 1 * 0.03 + 0.55 = 0.58.
    return positionForDinDb (relativeDecibels (parameters, level) - dinZeroAboveReferenceDb);
}

juce::String LevelMeasurerScale_TypeI_DIN::formatValueText (const LevelMeasurerParameters& parameters, float level)
{
    // Stays in double from roundedDecibels so the 0.005 nudge is kept; a silent level starts from
    // -99.995 before the reference and the 9 dB are taken off.
    const double dinDb = roundedDecibels (level) - static_cast<double> (parameters.referenceLevel) -
                         static_cast<double> (dinZeroAboveReferenceDb);
    return formatLevelText (static_cast<float> (dinDb), peakProgrammeTextFloorDb);
}

int LevelMeasurerScale_TypeI_DIN::getNumMarks (bool) const
{
    return numDinMarks;
}

float LevelMeasurerScale_TypeI_DIN::getMark (int index, bool, juce::String& label, float& size, bool& emphasised) const
{
    if (index >= 0 && index <= 14) // +5 down to -9, every dB
    {
        const int d = 5 - index;
        // Only +5, 0 and -5 are labelled at full size, and only +5 gets an explicit sign.
        const bool isLabelled = d == 5 || d == 0 || d == -5;
        label = d == 5 ? juce::String ("+5") : (isLabelled ? juce::String (d) : juce::String());
        size = isLabelled ? 1.0f : 0.7f;
        emphasised = d == -9; // the reference level
        return (static_cast<float> (d) + 10.0f) * 0.030000001f + 0.55f;
    }

    if (index >= 15 && index <= 19) // -10 down to -30, every 5 dB
    {
        // Index 15 gives -10, and each later index is 5 dB lower, down to -30 at index 19.
        const int d = 65 - 5 * index;
        label = juce::String (d);
        size = 1.0f;
        // The -10 mark takes 0.55 directly, the value getMidZoneStart returns; the others use the
        // -30..-10 piece.
        return d == -10 ? 0.55f : (static_cast<float> (d) + 30.0f) * 0.0175f + 0.2f;
    }

    // Positions 0.1 and 0.05 are what positionForDinDb gives for -40 and -50.
    if (index == 20 || index == 21)
    {
        label = index == 20 ? "-40" : "-50";
        size = 1.0f;
        return index == 20 ? 0.1f : 0.05f;
    }

    if (index == 22) // 12 dB below the reference level
    {
        label = {};
        size = 0.7f;
        emphasised = true;
        // DIN -21 (the reference's -9 minus 12) on the -30..-10 piece: 9 * 0.0175 + 0.2 = 0.3575.
        return (-21.0f + 30.0f) * 0.0175f + 0.2f;
    }

    // Other indices get no label, zero size and position 0; indices 15 to 21 and out-of-range ones
    // leave emphasised as the caller set it.
    label = {};
    size = 0.0f;
    return 0.0f;
}

bool LevelMeasurerScale_TypeI_DIN::getNeedleFactors (float& start, float& end, float& width) const
{
    start = 0.85f; // 0 dB
    end = 1.0f;
    width = 0.7f;
    return true;
}

void LevelMeasurerScale_TypeI_DIN::getPositionRange (bool, float range[2]) const
{
    range[0] = 0.0f;
    range[1] = 1.0f;
}

juce::Colour LevelMeasurerScale_TypeI_DIN::getBarColour (const LevelMeasurer&) const
{
    return green();
}

float LevelMeasurerScale_TypeI_DIN::getMidZoneStart() const
{
    return 0.55f; // -10 dB
}

juce::Colour LevelMeasurerScale_TypeI_DIN::getMidZoneColour (const LevelMeasurer&) const
{
    return yellow();
}

float LevelMeasurerScale_TypeI_DIN::getPeakZoneStart() const
{
    return 0.85f; // 0 dB
}

juce::Colour LevelMeasurerScale_TypeI_DIN::getPeakZoneColour (const LevelMeasurer&) const
{
    return red();
}

juce::String LevelMeasurerScale_TypeI_DIN::getUnitName() const
{
    return "dB";
}

//==============================================================================
// BBC: mark m = relative dB / 4 + 4; below mark 1, six times compressed.
namespace
{
constexpr float markPitch = 0.125f; // one mark in position units; mark 8 at 1
constexpr float neverZone = 10.0f;  // a zone start the bar never reaches
constexpr int numBbcBarMarks = 17;  // marks 0..8 and the half marks ½..7½
constexpr int numBbcNeedleMarks = 9;
constexpr float markOneBelowReferenceDb = 12.0f;
} // namespace

// Four dB per mark with mark 4 at the reference. Below mark 1 the distance is divided by six: -16
// dB relative is mark 0, which becomes 5/6 ≈ 0.833, and the clamp at 0 is reached at mark -5,
// which is -36 dB.
float LevelMeasurerScale_TypeIIa_BBC::markForRelativeDb (float relativeDb) noexcept
{
    const float mark = relativeDb * 0.25f + 4.0f;
    if (mark < 1.0f)
        return std::max (mark * 0.16666667f + 0.8333333f, 0.0f);
    return mark;
}

std::unique_ptr<LevelMeasurerScale> LevelMeasurerScale_TypeIIa_BBC::clone() const
{
    return std::make_unique<LevelMeasurerScale_TypeIIa_BBC>();
}

double LevelMeasurerScale_TypeIIa_BBC::applyFallback (const LevelMeasurerParameters& parameters, double level,
                                                      double coefficient) const noexcept
{
    // Without adjustBelowPPM1, the level is simply scaled by the given coefficient.
    if (! parameters.adjustBelowPPM1)
        return level * coefficient;

    // Mark 1 as a linear level. When mark 1 would lie at or below -100 dB, 0 is used instead, so
    // only levels of zero or less take the faster fall.
    const float markOneDb = parameters.referenceLevel - markOneBelowReferenceDb;
    const float markOneLevel = markOneDb > -100.0f ? std::pow (10.0f, markOneDb * 0.05f) : 0.0f;

    // A level exactly at mark 1 takes the faster fall. For a coefficient c near 1, 1 - 6(1 - c) is
    // close to c^6, which is six times the fall in dB per call: c = 0.999 gives 0.994.
    if (level > static_cast<double> (markOneLevel))
        return level * coefficient;

    // Six times the fall rate. Very short fall-back times at low sample rates would make the
    // factor negative; a reading never falls below silence.
    return level * std::max (0.0, 1.0 - 6.0 * (1.0 - coefficient));
}

float LevelMeasurerScale_TypeIIa_BBC::getOverThreshold (const LevelMeasurerParameters& parameters) const noexcept
{
    return defaultOverThreshold (parameters);
}

float LevelMeasurerScale_TypeIIa_BBC::levelToPosition (const LevelMeasurerParameters& parameters, float level) const
{
    // Mark times 0.125: the reference (mark 4) lands at 0.5, +12 dB (mark 7) at 0.875 and mark 8
    // at 1.
    return markForRelativeDb (relativeDecibels (parameters, level)) * markPitch;
}

juce::String LevelMeasurerScale_TypeIIa_BBC::formatValueText (const LevelMeasurerParameters& parameters, float level)
{
    // The read-out is the mark number, not dB, with the same 0.005 nudge as roundedDecibels before
    // the two-decimal text.
    const float mark = markForRelativeDb (relativeDecibels (parameters, level));
    return "PPM " + formatTwoDecimals (static_cast<double> (mark) + 0.005);
}

int LevelMeasurerScale_TypeIIa_BBC::getNumMarks (bool barView) const
{
    // Bar views get whole and half marks; needle views get only the nine whole marks 0 to 8.
    return barView ? numBbcBarMarks : numBbcNeedleMarks;
}

float LevelMeasurerScale_TypeIIa_BBC::getMark (int index, bool, juce::String& label, float& size, bool&) const
{
    // Negative indices return 0 without setting label or size.
    if (index < 0)
        return 0.0f;

    // Indices 0 to 8 are whole marks; 0 and 8 are unlabelled ends.
    if (index <= 8)
    {
        size = 1.0f;
        label = (index >= 1 && index <= 7) ? juce::String (index) : juce::String();
        return static_cast<float> (index) * markPitch;
    }

    size = 0.4f; // half marks ½ .. 7½
    label = {};
    // Index 9 gives mark ½ at position 0.0625, and index 16 gives mark 7½ at 0.9375.
    return (static_cast<float> (index - 9) + 0.5f) * markPitch;
}

bool LevelMeasurerScale_TypeIIa_BBC::getNeedleFactors (float&, float&, float&) const
{
    return false;
}

void LevelMeasurerScale_TypeIIa_BBC::getPositionRange (bool barView, float range[2]) const
{
    range[0] = 0.0f;
    range[1] = barView ? 7.0f * markPitch : 1.0f; // a bar ends at mark 7
}

juce::Colour LevelMeasurerScale_TypeIIa_BBC::getBarColour (const LevelMeasurer& measurer) const
{
    // Colour follows the measurer's kind: per the case comments, 4 is side and 3 is mid; 0 is red
    // and any other kind is green.
    switch (measurer.getKind())
    {
    case 4:
        return yellow(); // side
    case 3:
        return white(); // mid
    case 0:
        return red();
    default:
        return green();
    }
}

float LevelMeasurerScale_TypeIIa_BBC::getMidZoneStart() const
{
    // 10 lies far above the 0..1 range, so the zones never show, and both zone colour getters
    // return the bar colour anyway.
    return neverZone;
}

juce::Colour LevelMeasurerScale_TypeIIa_BBC::getMidZoneColour (const LevelMeasurer& measurer) const
{
    return getBarColour (measurer);
}

float LevelMeasurerScale_TypeIIa_BBC::getPeakZoneStart() const
{
    return neverZone;
}

juce::Colour LevelMeasurerScale_TypeIIa_BBC::getPeakZoneColour (const LevelMeasurer& measurer) const
{
    return getBarColour (measurer);
}

juce::String LevelMeasurerScale_TypeIIa_BBC::getUnitName() const
{
    return {};
}

//==============================================================================
// EBU: the BBC laws, marks in dB relative to the reference.
namespace
{
struct EbuMark
{
    const char* label;
    float size;
    float relativeDb;
};

// Each entry gives a label, a tick size and dB relative to the reference. Positions come from the
// BBC mark law, so -100 clamps to 0, -24 (mark -2) lands at 0.0625 and +16 (mark 8) at 1.
constexpr EbuMark ebuMarks[] = {
    {"", 1.0f, -100.0f},  {"", 0.5f, -24.0f},  {"-12", 1.0f, -12.0f}, {"", 0.5f, -10.0f},   {"-8", 1.0f, -8.0f},
    {"", 0.5f, -6.0f},    {"-4", 1.0f, -4.0f}, {"", 0.5f, -2.0f},     {"TEST", 1.0f, 0.0f}, {"", 0.5f, 2.0f},
    {"+4", 1.0f, 4.0f},   {"", 0.5f, 6.0f},    {"+8", 1.0f, 8.0f},    {"", 0.75f, 9.0f},    {"", 0.5f, 10.0f},
    {"+12", 1.0f, 12.0f}, {"", 1.0f, 16.0f},
};
constexpr int numEbuMarks = static_cast<int> (sizeof (ebuMarks) / sizeof (ebuMarks[0]));
} // namespace

std::unique_ptr<LevelMeasurerScale> LevelMeasurerScale_TypeIIb_EBU::clone() const
{
    return std::make_unique<LevelMeasurerScale_TypeIIb_EBU>();
}

juce::String LevelMeasurerScale_TypeIIb_EBU::formatValueText (const LevelMeasurerParameters& parameters, float level)
{
    // Relative dB without the 0.005 nudge the other peak programme read-outs add.
    return formatLevelText (relativeDecibels (parameters, level), peakProgrammeTextFloorDb);
}

// The whole table is used in both bar and needle views, unlike the BBC split.
int LevelMeasurerScale_TypeIIb_EBU::getNumMarks (bool) const
{
    return numEbuMarks;
}

float LevelMeasurerScale_TypeIIb_EBU::getMark (int index, bool, juce::String& label, float& size, bool&) const
{
    // Out-of-range indices return 0 below the table and 1 above it.
    if (index < 0 || index >= numEbuMarks)
    {
        size = 1.0f; // the label stays as the caller set it
        return index < 0 ? 0.0f : 1.0f;
    }

    const auto& mark = ebuMarks[index];
    label = mark.label;
    size = mark.size;
    // TEST, relative 0, is mark 4 at 0.5; +12 is mark 7 at 0.875, where the inherited bar range
    // ends.
    return markForRelativeDb (mark.relativeDb) * markPitch;
}

bool LevelMeasurerScale_TypeIIb_EBU::getNeedleFactors (float&, float&, float&) const
{
    return false;
}
