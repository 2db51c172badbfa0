#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <vector>

class LevelMeasurer;

/** The text a meter's face drew, in component coordinates: the box it was set in (its advance
    width by the font's height), the ink the reader sees (what must not touch other text) and the
    font height. */
struct DrawnText
{
    juce::String text;
    juce::Rectangle<float> area; ///< the ink
    float fontHeight = 0.0f;
    juce::Rectangle<float> box;   ///< where the text is set
    float horizontalScale = 1.0f; ///< the font's: below 1 the text is squeezed sideways

    /** The text set in the box (its baseline at the font's ascent below the box's top), with its
        ink measured from the glyphs' outlines. */
    static DrawnText set (const juce::String& text, const juce::Font& font, juce::Rectangle<float> box);
};

/** The scale position of the measurer's reference mark (the level of the calibration tone: the
    PPMs' "TEST" or 4, a loudness scale's target), where the scale has one; none for a phase
    measurer. */
std::optional<float> referencePositionOf (const LevelMeasurer& measurer);

/** True when a mark at this position is the reference mark (within a rounding's width). */
bool isReferencePosition (const std::optional<float>& reference, float position) noexcept;

/** Picks the mark labels of a scale that can be drawn without running into one another: where
    marks crowd (the low end of a dBFS or DIN scale) a careful drawing leaves a label out rather
    than print two on top of each other. The labels kept first (the two ends of the scale, so its
    extent stays readable, and its reference mark) are placed first; every other label follows in
    the order added.

    A label may offer several places, the first at its mark, the others a little off it (moved
    along the scale, or a row further out). The labels kept first take, one by one, the first of
    their places that keeps the preferred gap to every label kept before, else the first that
    keeps the least gap. The others go in rounds: first every label at its first place, then at
    its second and so on, all with the preferred gap, then all again with the least gap; so a label
    at its mark comes before a neighbour moved off its own. A label is left out only where no place
    it offers keeps even the least gap to the labels kept. */
class ScaleLabelPlacer
{
public:
    /** gap: the least free space, in pixels, between two kept labels. */
    explicit ScaleLabelPlacer (float gap) noexcept : preferredGap (gap), leastGap (gap) {}

    /** The gap labels keep where they can, and the least they keep where marks crowd. */
    ScaleLabelPlacer (float preferred, float least) noexcept : preferredGap (preferred), leastGap (least) {}

    /** A candidate label at a single place; `keepFirst` marks the ends and the reference mark. */
    void add (DrawnText label, bool keepFirst);

    /** A candidate label with its places, the one at its mark first. */
    void add (std::vector<DrawnText> places, bool keepFirst);

    /** The labels to draw (each at the place it took), in the order they were added. */
    std::vector<DrawnText> choose() const;

private:
    struct Candidate
    {
        std::vector<DrawnText> places;
        bool keepFirst = false;
    };

    float preferredGap, leastGap;
    std::vector<Candidate> candidates;
};
