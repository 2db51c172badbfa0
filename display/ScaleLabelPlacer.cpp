#include "display/ScaleLabelPlacer.h"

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
