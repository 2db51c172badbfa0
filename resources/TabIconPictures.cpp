#include "resources/TabIconPictures.h"

namespace TabIconPictures
{
namespace
{
// Glyph colours: light grey at rest, white with the meter colours when highlighted.
struct Ink
{
    juce::Colour main, accent1, accent2, accent3;
};

Ink inkFor (bool isHighlighted)
{
    if (isHighlighted)
        return {juce::Colours::white, PictureStyle::meterGreen, PictureStyle::meterAmber, PictureStyle::meterRed};

    const juce::Colour grey (0xffb9bbbe);
    return {grey, grey.withAlpha (0.8f), grey.withAlpha (0.8f), grey.withAlpha (0.8f)};
}

void drawTile (juce::Graphics& g, juce::Rectangle<float> tile, float unit, bool isHighlighted)
{
    // A soft shadow under the tile lifts it off any panel colour.
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.fillRoundedRectangle (tile.translated (0.0f, 1.5f * unit).expanded (0.5f * unit), 10.0f * unit);

    const auto top = isHighlighted ? juce::Colour (0xff4a4d52) : juce::Colour (0xff3a3c40);
    const auto bottom = isHighlighted ? juce::Colour (0xff222428) : juce::Colour (0xff18191b);
    g.setGradientFill (juce::ColourGradient::vertical (top, tile.getY(), bottom, tile.getBottom()));
    g.fillRoundedRectangle (tile, 10.0f * unit);

    g.setGradientFill (juce::ColourGradient::vertical (juce::Colours::white.withAlpha (0.3f), tile.getY(),
                                                       juce::Colours::white.withAlpha (0.0f), tile.getCentreY()));
    g.drawRoundedRectangle (tile.reduced (0.75f * unit), 9.5f * unit, 0.75f * unit);

    if (isHighlighted)
    {
        g.setColour (PictureStyle::meterGreen.withAlpha (0.85f));
        g.drawRoundedRectangle (tile.reduced (0.25f * unit), 10.0f * unit, 1.5f * unit);
    }
    else
    {
        g.setColour (juce::Colours::black.withAlpha (0.8f));
        g.drawRoundedRectangle (tile.reduced (0.25f * unit), 10.0f * unit, 0.5f * unit);
    }
}

juce::PathStrokeType stroke (float width)
{
    return juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
}

void drawNeedleFace (juce::Graphics& g, juce::Rectangle<float> box, float unit, const Ink& ink)
{
    const auto centre = juce::Point<float> (box.getCentreX(), box.getY() + box.getHeight() * 0.86f);
    const auto radius = box.getWidth() * 0.5f;
    const auto start = -1.05f, end = 1.05f, redFrom = 0.6f;

    juce::Path scale;
    scale.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, start, redFrom, true);
    g.setColour (ink.main);
    g.strokePath (scale, stroke (2.2f * unit));

    juce::Path redArc;
    redArc.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, redFrom, end, true);
    g.setColour (ink.accent3);
    g.strokePath (redArc, stroke (3.2f * unit));

    for (int i = 0; i <= 6; ++i)
    {
        const auto angle = start + (end - start) * (float)i / 6.0f;
        const auto outer = centre.getPointOnCircumference (radius, angle);
        const auto inner = centre.getPointOnCircumference (radius - 5.0f * unit, angle);
        g.setColour (angle >= redFrom ? ink.accent3 : ink.main);
        g.drawLine ({inner, outer}, 1.4f * unit);
    }

    const auto tip = centre.getPointOnCircumference (radius - 1.0f * unit, 0.35f);
    g.setColour (ink.main);
    g.drawLine ({centre, tip}, 2.2f * unit);
    g.fillEllipse (juce::Rectangle<float> (6.0f * unit, 6.0f * unit).withCentre (centre));
}

void drawBarGraphs (juce::Graphics& g, juce::Rectangle<float> box, float unit, const Ink& ink)
{
    const float levels[] = {0.62f, 1.0f, 0.8f};
    constexpr int segments = 9;
    const auto barWidth = box.getWidth() * 0.2f;
    const auto gap = (box.getWidth() - 3.0f * barWidth) / 2.0f;
    const auto segmentPitch = box.getHeight() / (float)segments;

    for (int bar = 0; bar < 3; ++bar)
    {
        const auto x = box.getX() + (float)bar * (barWidth + gap);
        const auto lit = juce::roundToInt (levels[bar] * (float)segments);

        for (int s = 0; s < segments; ++s)
        {
            const auto y = box.getBottom() - (float)(s + 1) * segmentPitch;
            auto colour = s >= 8 ? ink.accent3 : (s >= 6 ? ink.accent2 : ink.accent1);
            if (s >= lit)
                colour = colour.withMultipliedAlpha (0.22f);
            g.setColour (colour);
            g.fillRoundedRectangle (x, y + 0.6f * unit, barWidth, segmentPitch - 1.4f * unit, 0.8f * unit);
        }
    }
}

void drawSineOnReference (juce::Graphics& g, juce::Rectangle<float> box, float unit, const Ink& ink)
{
    const auto midY = box.getCentreY();

    // The reference line, dashed, and its level mark at the left.
    g.setColour (ink.accent1);
    for (auto x = box.getX(); x < box.getRight(); x += 5.0f * unit)
        g.fillRect (x, midY - 0.7f * unit, 3.0f * unit, 1.4f * unit);

    juce::Path wave;
    constexpr int points = 64;
    for (int i = 0; i <= points; ++i)
    {
        const auto fraction = (float)i / (float)points;
        const auto x = box.getX() + fraction * box.getWidth();
        const auto y = midY - std::sin (fraction * juce::MathConstants<float>::twoPi * 1.5f) * box.getHeight() * 0.42f;
        if (i == 0)
            wave.startNewSubPath (x, y);
        else
            wave.lineTo (x, y);
    }
    g.setColour (ink.main);
    g.strokePath (wave, stroke (2.4f * unit));

    // Peak markers top and bottom.
    g.setColour (ink.accent2);
    g.fillRect (box.getX(), box.getY() + box.getHeight() * 0.08f - 0.7f * unit, box.getWidth(), 1.0f * unit);
    g.fillRect (box.getX(), box.getBottom() - box.getHeight() * 0.08f - 0.3f * unit, box.getWidth(), 1.0f * unit);
}

void drawLogSheet (juce::Graphics& g, juce::Rectangle<float> box, float unit, const Ink& ink)
{
    auto sheet = box.withSizeKeepingCentre (box.getWidth() * 0.78f, box.getHeight());
    juce::Path page;
    const auto fold = 7.0f * unit;
    page.startNewSubPath (sheet.getX(), sheet.getY());
    page.lineTo (sheet.getRight() - fold, sheet.getY());
    page.lineTo (sheet.getRight(), sheet.getY() + fold);
    page.lineTo (sheet.getRight(), sheet.getBottom());
    page.lineTo (sheet.getX(), sheet.getBottom());
    page.closeSubPath();
    g.setColour (ink.main);
    g.strokePath (page, juce::PathStrokeType (1.8f * unit, juce::PathStrokeType::curved));

    // Rows of the log: a time column and a value column, one row flagged as an over.
    const auto left = sheet.getX() + 4.0f * unit;
    for (int row = 0; row < 5; ++row)
    {
        const auto y = sheet.getY() + (8.0f + 6.0f * (float)row) * unit;
        const auto isOver = row == 2;
        g.setColour (isOver ? ink.accent3 : ink.main.withMultipliedAlpha (0.85f));
        g.fillRoundedRectangle (left, y, 9.0f * unit, 2.2f * unit, 1.0f * unit);
        g.fillRoundedRectangle (left + 12.0f * unit, y, sheet.getWidth() - 20.0f * unit, 2.2f * unit, 1.0f * unit);
    }
}

void drawXlrFace (juce::Graphics& g, juce::Rectangle<float> box, float unit, const Ink& ink)
{
    const auto face = box.reduced (1.0f * unit);
    g.setColour (ink.main);
    g.drawEllipse (face, 2.2f * unit);
    g.drawEllipse (face.reduced (4.0f * unit), 1.0f * unit);

    // The latch notch at the top and the three pins.
    g.fillRoundedRectangle (
        juce::Rectangle<float> (5.0f * unit, 3.5f * unit).withCentre ({face.getCentreX(), face.getY() + 5.5f * unit}),
        1.0f * unit);
    const auto c = face.getCentre();
    const auto r = face.getWidth() * 0.2f;
    const juce::Point<float> pins[] = {c.translated (-r, -0.3f * r), c.translated (r, -0.3f * r),
                                       c.translated (0.0f, 0.9f * r)};
    const juce::Colour pinColours[] = {ink.accent1, ink.accent2, ink.accent3};
    for (int i = 0; i < 3; ++i)
    {
        g.setColour (pinColours[i]);
        g.fillEllipse (juce::Rectangle<float> (6.0f * unit, 6.0f * unit).withCentre (pins[i]));
    }
}

void drawLetterInCircle (juce::Graphics& g, const PictureStyle::Fonts& fonts, juce::Rectangle<float> box, float unit,
                         const Ink& ink, const juce::String& letter)
{
    const auto circle = box.reduced (1.0f * unit);
    g.setColour (ink.accent1);
    g.drawEllipse (circle, 2.4f * unit);
    g.setColour (ink.main);
    g.fillPath (PictureStyle::textOutline (fonts.bold (30.0f * unit), letter, circle));
}
} // namespace

void drawTabIcon (juce::Graphics& g, const PictureStyle::Fonts& fonts, juce::Rectangle<float> area, Icon icon,
                  bool isHighlighted)
{
    const auto unit = area.getWidth() / 60.0f;
    const auto ink = inkFor (isHighlighted);

    drawTile (g, area.reduced (4.0f * unit), unit, isHighlighted);
    const auto glyphBox = area.reduced (14.0f * unit);

    switch (icon)
    {
    case Icon::type:
        drawNeedleFace (g, glyphBox, unit, ink);
        break;
    case Icon::display:
        drawBarGraphs (g, glyphBox, unit, ink);
        break;
    case Icon::calibration:
        drawSineOnReference (g, glyphBox, unit, ink);
        break;
    case Icon::peakLog:
        drawLogSheet (g, glyphBox, unit, ink);
        break;
    case Icon::audio:
        drawXlrFace (g, glyphBox, unit, ink);
        break;
    case Icon::about:
        drawLetterInCircle (g, fonts, glyphBox, unit, ink, "i");
        break;
    case Icon::help:
        drawLetterInCircle (g, fonts, glyphBox, unit, ink, "?");
        break;
    }
}
} // namespace TabIconPictures
