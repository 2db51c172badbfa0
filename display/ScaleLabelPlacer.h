#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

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

/** Picks the mark labels of a scale that can be drawn without running into one another: where
    marks crowd (the low end of a dBFS or DIN scale) a careful drawing leaves a label out rather
    than print two on top of each other. The labels at the two ends of the scale are kept first,
    so the scale's extent stays readable; every other label follows in the order added and is kept
    only when it keeps the gap to each label kept before. */
class ScaleLabelPlacer
{
public:
    /** gap: the least free space, in pixels, between two kept labels. */
    explicit ScaleLabelPlacer (float gap) noexcept : minimumGap (gap) {}

    /** A candidate label; `isEnd` marks the labels at the ends of the scale. */
    void add (DrawnText label, bool isEnd);

    /** The labels to draw, in the order they were added. */
    std::vector<DrawnText> choose() const;

private:
    struct Candidate
    {
        DrawnText label;
        bool isEnd = false;
    };

    float minimumGap;
    std::vector<Candidate> candidates;
};
