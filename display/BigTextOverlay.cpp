/*
 * Builds the large read-out cells and the panels that hold them. Each cell shows its first or
 * second kind depending on the switch flag. It reads the value through readValue, formats it, and
 * colours its frame through frameColourFor against limits taken from the measurer's parameters and
 * settings. The base panel owns its cells in an OwnedArray, passes each group tick on to every
 * cell, lays the cells out in equal columns to the right of a free strip, and opens the context
 * menu on a pop-up click. The EBU and A85 panels choose which kind pairs their cells get, and the
 * A85 panel also turns off name switching on every cell.
 */
#include "display/BigTextOverlay.h"

#include "display/LoudnessScales.h"
#include "display/MeterContextMenuHost.h"
#include "engine/LoudnessLevelMeasurer.h"
#include "settings/MeterSettings.h"

namespace
{
/** The loudness value index a kind reads (-1: the maximum true peak, or no value). */
int loudnessIndexOfKind (int kind) noexcept
{
    // Maps a cell kind to the measurer's value index. maxTruePeakKind and unknown kinds fall
    // through to -1, so readValue and nameOfKind handle true peak before they get here.
    switch (kind)
    {
    case BigTextSubdisplay::integratedKind:
        return LoudnessLevelMeasurer::integrated;
    case BigTextSubdisplay::rangeKind:
        return LoudnessLevelMeasurer::loudnessRange;
    case BigTextSubdisplay::maxMomentaryKind:
        return LoudnessLevelMeasurer::maxMomentary;
    case BigTextSubdisplay::maxShortTermKind:
        return LoudnessLevelMeasurer::maxShortTerm;
    case BigTextSubdisplay::dialogueIntegratedKind:
        return LoudnessLevelMeasurer::dialogueIntegrated;
    case BigTextSubdisplay::dialogueRangeKind:
        return LoudnessLevelMeasurer::dialogueRange;
    default:
        return -1;
    }
}

// These kinds are loudness levels, so in relative mode they are shown minus the reference level.
// The range kinds are already differences, and true peak stays in dBTP.
bool isRelativeKind (int kind) noexcept
{
    return kind == BigTextSubdisplay::integratedKind || kind == BigTextSubdisplay::maxMomentaryKind ||
           kind == BigTextSubdisplay::maxShortTermKind || kind == BigTextSubdisplay::dialogueIntegratedKind;
}

bool hasLuUnit (int kind) noexcept
{
    return kind == BigTextSubdisplay::rangeKind || kind == BigTextSubdisplay::dialogueRangeKind;
}

// Keeps a zero-sized or collapsed cell from asking for a zero or negative font: a 0-pixel cell
// gets 0.1.
float bigTextFontHeightFor (float height)
{
    return juce::jlimit (0.1f, 10000.0f, height);
}

constexpr float integratedToleranceEbuLu = 1.0f;   // EBU R 128: ±1 LU around the target
constexpr float integratedToleranceOtherLu = 2.0f; // ATSC A/85 and the others: ±2 LU
} // namespace

BigTextSubdisplay::BigTextSubdisplay (int first, int second, LevelMeasurerScale_Loudness_Base& s,
                                      LoudnessLevelMeasurer* m)
    : TextualLoudnessDisplay (refreshIntervalMs, s, m), firstKind (first), secondKind (second)
{
    unitLabel.setTooltip ("Switch Unit");
}

float BigTextSubdisplay::readValue (bool& belowRange, bool& invalid) const
{
    const int kind = getShownKind();
    belowRange = invalid = false;

    // A kind outside 0..6 reads 0 with both flags clear.
    if (kind < integratedKind || kind > dialogueRangeKind)
        return 0.0f;

    if (measurer == nullptr)
    {
        // With no measurer both flags are set, so the value is formatted as "-∞" and the frame is
        // grey. The returned number is only the measurer's matching sentinel.
        belowRange = invalid = true;
        return kind == maxTruePeakKind ? LoudnessLevelMeasurer::noTruePeakYet : LoudnessLevelMeasurer::noValue();
    }

    if (kind == maxTruePeakKind)
    {
        const float peakDb = measurer->getMaxTruePeakDb();
        // A peak at or below the under-range limit counts as below range, so it is shown as "-∞"
        // with a grey frame.
        invalid = peakDb == LoudnessLevelMeasurer::noTruePeakYet;
        belowRange = peakDb <= LoudnessLevelMeasurer::underRangeLimit;
        return peakDb;
    }

    auto value = measurer->getLoudnessValue (loudnessIndexOfKind (kind), &belowRange, &invalid);
    // In LU mode a level becomes relative to the target: -20 LUFS with a -23 reference reads +3.0.
    if (isRelativeKind (kind) && ! scale.isAbsoluteUnit())
        value -= getReferenceLevel();
    return value;
}

BigTextSubdisplay::Limits BigTextSubdisplay::getLimits() const
{
    Limits limits;
    // Without a measurer the defaults from Limits apply.
    if (measurer == nullptr)
        return limits;

    const auto parameters = measurer->getParameters();
    limits.referenceLevel = parameters.referenceLevel;
    limits.overLevel = parameters.overLevel;
    // Without settings the meter type and the three loudness limits keep their defaults, while the
    // reference and over levels still come from the parameters.
    if (const auto* settings = measurer->getSettings())
    {
        limits.meterType = settings->currentType;
        limits.loudnessRangeLimit = settings->loudnessRangeLimit;
        limits.momentaryLoudnessLimit = settings->momentaryLoudnessLimit;
        limits.shortTermLoudnessLimit = settings->shortTermLoudnessLimit;
    }
    return limits;
}

juce::Colour BigTextSubdisplay::frameColourFor (int kind, float value, bool belowRange, bool invalid, bool isMeasuring,
                                                bool absoluteUnit, const Limits& limits)
{
    // A verdict is given only once the measurement has stopped and a real value exists.
    if (belowRange || invalid || isMeasuring)
        return juce::Colour (greyFrame);

    // Brings both unit modes to LU relative to the target: -22 LUFS with a -23 reference gives +1.
    // Range and true peak below use the raw value instead.
    const float relative = absoluteUnit ? value - limits.referenceLevel : value;
    const auto verdict = [] (bool meetsLimit) { return juce::Colour (meetsLimit ? greenFrame : redFrame); };

    switch (kind)
    {
    case integratedKind:
    {
        const float tolerance =
            limits.meterType == MeterType::Loudness_EBU ? integratedToleranceEbuLu : integratedToleranceOtherLu;
        // For EBU, +1.0 LU is green and +1.1 is red; the other meter types allow ±2 LU.
        return verdict (std::abs (relative) <= tolerance);
    }
    case rangeKind:
        // The range is in LU whatever the unit mode, so it is compared as read. It is widened
        // because the limit is a double.
        return verdict (static_cast<double> (value) <= limits.loudnessRangeLimit);
    case maxTruePeakKind:
        // True peak is compared in dBTP: -0.5 against an over level of -1.0 is red.
        return verdict (value <= limits.overLevel);
    case maxMomentaryKind:
        return verdict (relative <= limits.momentaryLoudnessLimit);
    case maxShortTermKind:
        return verdict (relative <= limits.shortTermLoudnessLimit);
    // The dialogue kinds 5 and 6 land here, so their frame is always grey.
    default:
        return juce::Colour (greyFrame);
    }
}

bool BigTextSubdisplay::isValueIncomplete() const
{
    const int kind = getShownKind();
    const bool isDialogue = kind == dialogueIntegratedKind || kind == dialogueRangeKind;
    return isDialogue && measurer != nullptr && measurer->isDialogueMeasurementIncomplete();
}

juce::String BigTextSubdisplay::withSpeechShare (const juce::String& name, const juce::String& share)
{
    // Pads the share on the left so it ends four characters after the separating space. A
    // three-character share gets one extra space; a share of four or more characters gets none,
    // because jmax keeps the count at 0.
    return name + " " + juce::String::repeatedString (" ", juce::jmax (0, 4 - share.length())) + share;
}

juce::String BigTextSubdisplay::formatValue (bool belowRange, bool invalid, float value) const
{
    if (belowRange || invalid)
        return juce::String (juce::CharPointer_UTF8 ("-\xe2\x88\x9e"));
    return juce::String (value, 1);
}

juce::String BigTextSubdisplay::nameOfKind (bool shortName) const
{
    const int kind = getShownKind();
    if (kind == maxTruePeakKind)
        return shortName ? "Max. TP" : "Max. True Peak";

    const int index = loudnessIndexOfKind (kind);
    auto name = shortName ? LoudnessLevelMeasurer::getLoudnessValueShortName (index)
                          : LoudnessLevelMeasurer::getLoudnessValueName (index).replace ("Loudness", "");
    if (kind == dialogueIntegratedKind)
    {
        // Without a measurer the share is formatted from 0.
        const auto share = measurer != nullptr ? measurer->getSpeechPercentageText()
                                               : LoudnessLevelMeasurer::formatSpeechPercentage (0.0f);
        name = withSpeechShare (name, share);
    }
    return name;
}

juce::String BigTextSubdisplay::getNameText() const
{
    return nameOfKind (false);
}

juce::String BigTextSubdisplay::getShortNameText() const
{
    return nameOfKind (true);
}

juce::String BigTextSubdisplay::getUnitText() const
{
    const int kind = getShownKind();
    if (kind == maxTruePeakKind)
        return "dBTP";
    // The range kinds are always in LU. The other loudness kinds follow the scale's current unit
    // name.
    return hasLuUnit (kind) ? juce::String ("LU") : scale.getUnitName();
}

bool BigTextSubdisplay::isUnitSwitchable() const
{
    const int kind = getShownKind();
    // Leaves kinds 0, 3, 4 and 5, the same set isRelativeKind accepts, so the unit switch is
    // offered only where the unit changes the value.
    return kind != rangeKind && kind != maxTruePeakKind && kind != dialogueRangeKind;
}

void BigTextSubdisplay::setLabelJustifications()
{
    nameLabel.setJustificationType (juce::Justification::centredTop);
    valueLabel.setJustificationType (juce::Justification::centredRight);
    unitLabel.setJustificationType (juce::Justification::bottomRight);
}

juce::Colour BigTextSubdisplay::getValueColour (float, bool belowRange, bool invalid) const
{
    // A missing value is drawn in the dimmer label colour.
    return juce::Colour (belowRange || invalid ? labelTextColour : valueTextColour);
}

juce::Colour BigTextSubdisplay::getStatusColour (float value, bool belowRange, bool invalid) const
{
    const bool isMeasuring = measurer != nullptr && measurer->isMeasuring();
    return frameColourFor (getShownKind(), value, belowRange, invalid, isMeasuring, scale.isAbsoluteUnit(),
                           getLimits());
}

void BigTextSubdisplay::refresh()
{
    // When the incomplete mark came or went, resized picks the matching value font and calls
    // refresh at its end. Because resized stores the new state first, the nested call normally
    // takes the else branch.
    if (isValueIncomplete() != laidOutIncomplete)
        resized(); // refreshes at its end
    else
        TextualValueDisplay::refresh();
}

void BigTextSubdisplay::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);

    const auto w = (float)getWidth();
    const auto h = (float)getHeight();
    g.setColour (statusColour);
    // The rectangle is inset by half the stroke width (h/80 against a stroke of h/40), so the line
    // stays inside the cell. For h = 80 that is an inset of 1, a stroke of 2 and a corner radius
    // of 4.
    g.drawRoundedRectangle (h / 80.0f, h / 80.0f, juce::jmax (w - h / 40.0f, 0.0f), juce::jmax (h - h / 40.0f, 0.0f),
                            h / 20.0f, h / 40.0f);
}

void BigTextSubdisplay::resized()
{
    const auto bounds = getLocalBounds().toFloat();
    const auto h = bounds.getHeight();
    // Turns fractions of the cell into a pixel rectangle. In a 200 × 100 cell, the name part
    // (0.03, 0.03, 0.94, 0.21) becomes (6, 3, 188, 21).
    const auto part = [&bounds] (float x, float y, float w, float hh)
    {
        return juce::Rectangle<float> (bounds.getWidth() * x, bounds.getHeight() * y, bounds.getWidth() * w,
                                       bounds.getHeight() * hh)
            .toNearestInt();
    };

    nameLabel.setBounds (part (0.03f, 0.03f, 0.94f, 0.21f));
    nameLabel.setFont (juce::Font (bigTextFontHeightFor (0.2f * h)));
    nameLabel.setMinimumHorizontalScale (0.85f);

    // A value with the incomplete mark is one character longer: a smaller font keeps "-23.6*"
    // inside the frame, where the full size would squeeze it onto the frame's left edge.
    laidOutIncomplete = isValueIncomplete();
    valueLabel.setBounds (part (0.0f, 0.13f, 0.95f, 0.7f));
    // In a cell 100 pixels high the value font is 71 normally and 60 with the mark.
    valueLabel.setFont (juce::Font (bigTextFontHeightFor ((laidOutIncomplete ? 0.6f : 0.71f) * h)));
    valueLabel.setMinimumHorizontalScale (0.85f);

    unitLabel.setBounds (part (0.68f, 0.73f, 0.29f, 0.23f));
    unitLabel.setFont (juce::Font (bigTextFontHeightFor (0.21f * h)));
    unitLabel.setMinimumHorizontalScale (0.8f);

    // Refills texts and colours so they match the new fonts.
    refresh();
}

//==============================================================================
BigTextOverlay_Base::BigTextOverlay_Base()
{
    // Takes clicks on the panel itself, so a pop-up click on the black background reaches mouseUp.
    setInterceptsMouseClicks (true, true);
}

BigTextOverlay_Base::~BigTextOverlay_Base()
{
    // Last first, as the cells were added.
    for (int i = cells.size(); --i >= 0;)
        cells.remove (i);
}

void BigTextOverlay_Base::addCell (std::unique_ptr<BigTextSubdisplay> cell)
{
    // From here on the OwnedArray owns the cell and deletes it.
    addAndMakeVisible (cells.add (cell.release()));
}

int BigTextOverlay_Base::updateBounds (juce::Component&, juce::Rectangle<int>& area)
{
    // Covers the whole area and returns 0, so none of the area is taken from it.
    setBounds (area);
    return 0;
}

void BigTextOverlay_Base::groupTicked (juce::uint32 nowMs)
{
    for (auto* cell : cells)
        cell->groupTicked (nowMs);
}

void BigTextOverlay_Base::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void BigTextOverlay_Base::resized()
{
    const int n = cells.size();
    if (n <= 0)
        return;

    const int margin = getHeight() / 30;
    // For a panel 328 × 90 with 3 cells: margin 3, pitch 100, so the cells sit at x = 31, 131 and
    // 231, each 94 × 84.
    const int pitch = (getWidth() - freeLeftPixels) / n;
    for (int i = 0; i < n; ++i)
        cells.getUnchecked (i)->setBounds (freeLeftPixels + margin + i * pitch, margin,
                                           juce::jmax (pitch - 2 * margin, 0),
                                           juce::jmax (getHeight() - 2 * margin, 0));
}

void BigTextOverlay_Base::mouseUp (const juce::MouseEvent& e)
{
    // Any other click is ignored.
    if (MeterContextMenuHost::isPopupClick (e))
        MeterContextMenuHost::showFor (*this);
}

//==============================================================================
BigTextOverlay_EBU::BigTextOverlay_EBU (LevelMeasurerScale_Loudness_Base& scale, LoudnessLevelMeasurer* measurer)
{
    // Speech gating decides whether the first two cells can switch to dialogue values; with no
    // measurer there is no gating.
    const bool gated = measurer != nullptr && measurer->isSpeechGatingEnabled();
    using K = BigTextSubdisplay;
    // Without gating both kinds are equal, so isNameSwitchable reports false for this cell.
    addCell (std::make_unique<K> (K::integratedKind, gated ? K::dialogueIntegratedKind : K::integratedKind, scale,
                                  measurer));
    addCell (std::make_unique<K> (K::rangeKind, gated ? K::dialogueRangeKind : K::rangeKind, scale, measurer));
    addCell (std::make_unique<K> (K::maxTruePeakKind, K::maxMomentaryKind, scale, measurer));
}

BigTextOverlay_A85::BigTextOverlay_A85 (LevelMeasurerScale_Loudness_Base& scale, LoudnessLevelMeasurer* measurer)
{
    const bool gated = measurer != nullptr && measurer->isSpeechGatingEnabled();
    using K = BigTextSubdisplay;
    addCell (std::make_unique<K> (K::integratedKind, gated ? K::dialogueIntegratedKind : K::integratedKind, scale,
                                  measurer));
    addCell (std::make_unique<K> (K::maxShortTermKind, K::maxShortTermKind, scale, measurer));
    addCell (std::make_unique<K> (K::maxTruePeakKind, K::maxTruePeakKind, scale, measurer));
    // Every A85 cell keeps its first kind, since name switching is turned off.
    for (int i = 0; i < getNumCells(); ++i)
        getCell (i)->setNameSwitchEnabled (false);
}
