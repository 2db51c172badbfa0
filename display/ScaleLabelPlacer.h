#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

/** The text a meter's face drew: where, in component coordinates, and at what font height. */
struct DrawnText
{
    juce::String text;
    juce::Rectangle<float> area;
    float fontHeight = 0.0f;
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
