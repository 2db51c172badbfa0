// The embedded fonts load and are the faces they stand for.

#include "resources/BuiltInFonts.h"
#include "resources/NamedTypeface.h"

#include <gtest/gtest.h>

TEST (BuiltInFonts, EachEmbeddedFontLoadsAsItsFamily)
{
    struct Row
    {
        BuiltInFont font;
        const char* family;
        const char* style;
    };
    const Row rows[] = {
        {BuiltInFont::sans, "DejaVu Sans", "Book"},
        {BuiltInFont::sansBold, "DejaVu Sans", "Bold"},
        {BuiltInFont::mono, "Liberation Mono", "Regular"},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.family);
        const auto face = loadBuiltInFont (row.font);
        ASSERT_NE (face, nullptr);
        EXPECT_EQ (face->getName(), row.family);
        EXPECT_EQ (face->getStyle(), row.style);

        // Latin text beyond ASCII and the symbols of the meters have outlines.
        for (const auto* text : {"A", "\xc3\xa4", "\xc2\xb1", "\xe2\x88\x92"}) // A, a-umlaut, plus-minus, minus
        {
            juce::Array<int> glyphs;
            juce::Array<float> offsets;
            face->getGlyphPositions (juce::String::fromUTF8 (text), glyphs, offsets);
            ASSERT_EQ (glyphs.size(), 1);
            juce::Path outline;
            EXPECT_TRUE (face->getOutlineForGlyph (glyphs[0], outline));
            EXPECT_FALSE (outline.isEmpty()) << text;
        }
    }
}

TEST (BuiltInFonts, ANamedFaceMeasuresAndDrawsLikeTheFaceItWraps)
{
    const auto sans = loadBuiltInFont (BuiltInFont::sans);
    ASSERT_NE (sans, nullptr);
    juce::Typeface::Ptr verdana (new NamedTypeface (sans, "Verdana", "Regular"));

    EXPECT_EQ (verdana->getName(), "Verdana");
    EXPECT_EQ (verdana->getStyle(), "Regular");
    EXPECT_FLOAT_EQ (verdana->getAscent(), sans->getAscent());
    EXPECT_FLOAT_EQ (verdana->getStringWidth ("Loudness -23 LUFS"), sans->getStringWidth ("Loudness -23 LUFS"));

    juce::Array<int> glyphs, wrappedGlyphs;
    juce::Array<float> offsets, wrappedOffsets;
    verdana->getGlyphPositions ("AV", glyphs, offsets);
    sans->getGlyphPositions ("AV", wrappedGlyphs, wrappedOffsets);
    EXPECT_EQ (glyphs, wrappedGlyphs);
    EXPECT_EQ (offsets, wrappedOffsets);

    const juce::Font font = juce::Font (verdana).withHeight (20.0f);
    EXPECT_EQ (font.getTypefaceName(), "Verdana");
    EXPECT_FLOAT_EQ (font.getStringWidthFloat ("Peak"),
                     juce::Font (sans).withHeight (20.0f).getStringWidthFloat ("Peak"));
}
