#pragma once

#include <juce_graphics/juce_graphics.h>

/** A typeface that draws with another typeface under a name and style of its own.

    The look-and-feel keeps the face names of the design ("Verdana", "Lucida Grande", "Courier
    New") while drawing with the embedded free fonts. The name matters beyond show: a font made
    from a typeface takes the typeface's name and style, and when such a font is changed (made
    bold, say) the framework looks its typeface up again by that name. Under the design's name the
    lookup lands on the same family again; under the font file's own name it would not.

    Every measurement and outline comes from the wrapped face unchanged. */
class NamedTypeface : public juce::Typeface
{
public:
    /** The wrapped face must not be null. */
    NamedTypeface (juce::Typeface::Ptr wrappedFace, const juce::String& faceName, const juce::String& faceStyle);

    float getAscent() const override;
    float getDescent() const override;
    float getHeightToPointsFactor() const override;
    float getStringWidth (const juce::String& text) override;
    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override;
    bool getOutlineForGlyph (int glyphNumber, juce::Path& path) override;
    juce::EdgeTable* getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform,
                                           float fontHeight) override;
    bool isHinted() const override;

    /** The face this one draws with. */
    juce::Typeface::Ptr getWrappedFace() const { return wrapped; }

private:
    juce::Typeface::Ptr wrapped;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NamedTypeface)
};
