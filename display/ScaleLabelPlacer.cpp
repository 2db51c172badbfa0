#include "display/ScaleLabelPlacer.h"

void ScaleLabelPlacer::add (DrawnText label, bool isEnd)
{
    candidates.push_back ({std::move (label), isEnd});
}

std::vector<DrawnText> ScaleLabelPlacer::choose() const
{
    std::vector<bool> kept (candidates.size(), false);
    std::vector<juce::Rectangle<float>> taken;

    const auto tryKeep = [&] (size_t i)
    {
        const auto grown = candidates[i].label.area.expanded (0.5f * minimumGap);
        for (const auto& other : taken)
            if (grown.intersects (other.expanded (0.5f * minimumGap)))
                return;
        kept[i] = true;
        taken.push_back (candidates[i].label.area);
    };

    for (size_t i = 0; i < candidates.size(); ++i)
        if (candidates[i].isEnd)
            tryKeep (i);
    for (size_t i = 0; i < candidates.size(); ++i)
        if (! candidates[i].isEnd)
            tryKeep (i);

    std::vector<DrawnText> result;
    for (size_t i = 0; i < candidates.size(); ++i)
        if (kept[i])
            result.push_back (candidates[i].label);
    return result;
}
