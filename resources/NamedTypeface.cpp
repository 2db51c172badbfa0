#include "resources/NamedTypeface.h"

NamedTypeface::NamedTypeface (juce::Typeface::Ptr wrappedFace, const juce::String& faceName,
                              const juce::String& faceStyle)
    : juce::Typeface (faceName, faceStyle), wrapped (std::move (wrappedFace))
{
    jassert (wrapped != nullptr);
}

float NamedTypeface::getAscent() const
{
    return wrapped->getAscent();
}

float NamedTypeface::getDescent() const
{
    return wrapped->getDescent();
}

float NamedTypeface::getHeightToPointsFactor() const
{
    return wrapped->getHeightToPointsFactor();
}

float NamedTypeface::getStringWidth (const juce::String& text)
{
    return wrapped->getStringWidth (text);
}

void NamedTypeface::getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets)
{
    wrapped->getGlyphPositions (text, glyphs, xOffsets);
}

bool NamedTypeface::getOutlineForGlyph (int glyphNumber, juce::Path& path)
{
    return wrapped->getOutlineForGlyph (glyphNumber, path);
}

juce::EdgeTable* NamedTypeface::getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform,
                                                      float fontHeight)
{
    return wrapped->getEdgeTableForGlyph (glyphNumber, transform, fontHeight);
}

bool NamedTypeface::isHinted() const
{
    return wrapped->isHinted();
}
