#include "display/ScaleLabelPlacer.h"

#include "display/LoudnessScales.h"
#include "engine/LevelMeasurer.h"

#include <algorithm>
#include <cmath>

std::optional<float> referencePositionOf (const LevelMeasurer& measurer)
{
    if (measurer.getKind() == LevelMeasurer::phase)
        return std::nullopt;
    const auto& scale = measurer.getScale();
    // A loudness scale counts in LU from its target: the reference is 0 LU.
    if (const auto* loudness = dynamic_cast<const LevelMeasurerScale_Loudness_Base*> (&scale))
    {
        const float span = loudness->getRangeHigh() - loudness->getRangeLow();
        if (span <= 0.0f)
            return std::nullopt;
        return -loudness->getRangeLow() / span;
    }
    const auto parameters = measurer.getParameters();
    return scale.levelToPosition (parameters, juce::Decibels::decibelsToGain (parameters.referenceLevel, -1000.0f));
}

bool isReferencePosition (const std::optional<float>& reference, float position) noexcept
{
    return reference.has_value() && std::abs (*reference - position) < 1.0e-4f;
}

DrawnText DrawnText::set (const juce::String& text, const juce::Font& font, juce::Rectangle<float> box)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    juce::Path outline;
    glyphs.createPath (outline);
    const auto ink = outline.getBounds();
    // Centred text: the ink's offset inside the advance width is half the width left over.
    const float x = box.getX() + 0.5f * (box.getWidth() - glyphs.getBoundingBox (0, -1, true).getWidth());
    return {text, ink.translated (x, box.getY() + font.getAscent()), font.getHeight(), box, font.getHorizontalScale()};
}

void ScaleLabelPlacer::add (DrawnText label, bool keepFirst)
{
    add (std::vector<DrawnText>{std::move (label)}, keepFirst);
}

void ScaleLabelPlacer::add (std::vector<DrawnText> places, bool keepFirst)
{
    if (! places.empty())
        candidates.push_back ({std::move (places), keepFirst});
}

std::vector<DrawnText> ScaleLabelPlacer::choose() const
{
    std::vector<int> placeTaken (candidates.size(), -1);
    std::vector<juce::Rectangle<float>> taken;

    const auto keepsGap = [&taken] (juce::Rectangle<float> area, float gap)
    {
        const auto grown = area.expanded (0.5f * gap);
        return std::none_of (taken.begin(), taken.end(),
                             [&] (const juce::Rectangle<float>& other)
                             { return grown.intersects (other.expanded (0.5f * gap)); });
    };

    const auto tryPlace = [&] (size_t i, size_t p, float gap)
    {
        const auto& places = candidates[i].places;
        if (placeTaken[i] >= 0 || p >= places.size() || ! keepsGap (places[p].area, gap))
            return;
        placeTaken[i] = (int)p;
        taken.push_back (places[p].area);
    };

    // The labels kept first take the first place that keeps a gap, one by one.
    for (size_t i = 0; i < candidates.size(); ++i)
        if (candidates[i].keepFirst)
            for (const float gap : {preferredGap, leastGap})
                for (size_t p = 0; p < candidates[i].places.size(); ++p)
                    tryPlace (i, p, gap);

    // The others in rounds, so that a label at its mark comes before a neighbour moved off its
    // own, and the preferred gap before the least.
    size_t mostPlaces = 0;
    for (const auto& candidate : candidates)
        mostPlaces = std::max (mostPlaces, candidate.places.size());
    for (const float gap : {preferredGap, leastGap})
        for (size_t p = 0; p < mostPlaces; ++p)
            for (size_t i = 0; i < candidates.size(); ++i)
                if (! candidates[i].keepFirst)
                    tryPlace (i, p, gap);

    std::vector<DrawnText> result;
    for (size_t i = 0; i < candidates.size(); ++i)
        if (placeTaken[i] >= 0)
            result.push_back (candidates[i].places[(size_t)placeTaken[i]]);
    return result;
}
