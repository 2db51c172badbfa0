#include "resources/BrandPictures.h"

namespace BrandPictures
{
namespace
{
const juce::String productName ("Quorvalen");
const juce::String tagline ("LEVEL & LOUDNESS METER");

/** Fine horizontal streaks of brushed metal, the same in every run. */
void brushStreaks (juce::Graphics& g, juce::Rectangle<float> area, float unit, float strength)
{
    juce::Random random (0x5eed);
    for (auto y = area.getY(); y < area.getBottom(); y += unit)
    {
        const auto alpha = random.nextFloat() * strength;
        g.setColour ((random.nextBool() ? juce::Colours::white : juce::Colours::black).withAlpha (alpha));
        g.fillRect (area.getX(), y, area.getWidth(), 0.5f * unit);
    }
}

/** A strip of LED segments: green, then amber from amberFrom, red from redFrom (fractions of the
    strip); segments up to litTo are lit, one more at holdAt shows the held peak. */
void drawSegmentStrip (juce::Graphics& g, juce::Rectangle<float> strip, int segments, float amberFrom, float redFrom,
                       float litTo, float holdAt, bool isVertical)
{
    const auto length = isVertical ? strip.getHeight() : strip.getWidth();
    const auto pitch = length / (float)segments;
    const auto gap = juce::jmax (0.5f, pitch * 0.22f);
    const auto holdSegment = (int)(holdAt * (float)segments);

    for (int s = 0; s < segments; ++s)
    {
        const auto position = ((float)s + 0.5f) / (float)segments;
        auto colour = position >= redFrom     ? PictureStyle::meterRed
                      : position >= amberFrom ? PictureStyle::meterAmber
                                              : PictureStyle::meterGreen;
        const auto isLit = position <= litTo || s == holdSegment;
        if (! isLit)
            colour = colour.withMultipliedBrightness (0.28f).withMultipliedSaturation (0.7f);

        const auto segment =
            isVertical ? juce::Rectangle<float> (strip.getX(), strip.getBottom() - (float)(s + 1) * pitch + gap * 0.5f,
                                                 strip.getWidth(), pitch - gap)
                       : juce::Rectangle<float> (strip.getX() + (float)s * pitch + gap * 0.5f, strip.getY(),
                                                 pitch - gap, strip.getHeight());
        g.setColour (colour);
        g.fillRoundedRectangle (segment, juce::jmin (segment.getWidth(), segment.getHeight()) * 0.15f);

        if (isLit)
        {
            g.setColour (juce::Colours::white.withAlpha (0.22f));
            g.fillRect (isVertical ? segment.withWidth (segment.getWidth() * 0.35f)
                                   : segment.withHeight (segment.getHeight() * 0.35f));
        }
    }
}

/** The product's emblem: a dark tile holding three segmented bar graphs of rising height. */
void drawEmblem (juce::Graphics& g, juce::Rectangle<float> area)
{
    const auto unit = area.getWidth() / 80.0f;
    PictureStyle::fillBezel (g, area, 14.0f * unit);

    const auto inner = area.reduced (9.0f * unit);
    g.setColour (juce::Colour (0xff0b0c0d));
    g.fillRoundedRectangle (inner, 8.0f * unit);

    const auto bars = inner.reduced (9.0f * unit, 8.0f * unit);
    const float levels[] = {0.55f, 0.82f, 1.0f};
    const auto barWidth = bars.getWidth() / 4.0f;
    for (int i = 0; i < 3; ++i)
    {
        const auto x = bars.getX() + (float)i * barWidth * 1.5f;
        drawSegmentStrip (g, {x, bars.getY(), barWidth, bars.getHeight()}, 8, 0.62f, 0.88f, levels[i], -1.0f, true);
    }

    PictureStyle::drawGlassReflection (g, inner, 8.0f * unit, 0.12f);
}

void drawWordMark (juce::Graphics& g, const PictureStyle::Fonts& fonts, juce::Rectangle<float> area, float unit)
{
    const auto nameArea = area.removeFromTop (area.getHeight() * 0.68f);
    const auto name = PictureStyle::textOutline (
        fonts.bold (nameArea.getHeight() * 0.92f).withExtraKerningFactor (0.04f), productName, nameArea);
    const auto nameBounds = name.getBounds();

    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.fillPath (name, juce::AffineTransform::translation (0.0f, 1.5f * unit));
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colours::white, nameBounds.getY(),
                                                       juce::Colour (0xffb8bcc2), nameBounds.getBottom()));
    g.fillPath (name);

    // The tagline runs under the name, as wide as the name.
    auto taglineArea = area.withX (nameBounds.getX()).withWidth (nameBounds.getWidth());
    g.setColour (juce::Colour (0xff9ea2a8));
    g.fillPath (PictureStyle::textOutline (fonts.plain (taglineArea.getHeight() * 0.62f).withExtraKerningFactor (0.18f),
                                           tagline, taglineArea));
}

void drawNeedleFace (juce::Graphics& g, const PictureStyle::Fonts& fonts, juce::Rectangle<float> face, float unit)
{
    PictureStyle::fillBezel (g, face.expanded (5.0f * unit), 8.0f * unit);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff2a2c30), face.getCentreX(), face.getBottom(),
                                             juce::Colour (0xff0a0a0b), face.getX(), face.getY(), true));
    g.fillRoundedRectangle (face, 4.0f * unit);

    // A peak programme meter scale of the EBU kind: -12 to +12 dB, TEST at 0, red beyond +9. The
    // pivot lies below the face, hidden by the shroud, so the arc spans most of the face's width.
    const auto radius = face.getWidth() * 0.52f;
    const auto pivot = juce::Point<float> (face.getCentreX(), face.getY() + 30.0f * unit + radius);
    const auto halfSweep = 0.75f;
    auto angleOf = [halfSweep] (float db) { return (db / 12.0f) * halfSweep; };

    juce::Path arc;
    arc.addCentredArc (pivot.x, pivot.y, radius, radius, 0.0f, angleOf (-12.0f), angleOf (9.0f), true);
    g.setColour (juce::Colour (0xffe6e6e0));
    g.strokePath (arc, juce::PathStrokeType (1.6f * unit));

    juce::Path redArc;
    redArc.addCentredArc (pivot.x, pivot.y, radius + 2.0f * unit, radius + 2.0f * unit, 0.0f, angleOf (9.0f),
                          angleOf (12.0f), true);
    g.setColour (PictureStyle::meterRed);
    g.strokePath (redArc, juce::PathStrokeType (5.0f * unit));

    for (int db = -12; db <= 12; db += 2)
    {
        const auto angle = angleOf ((float)db);
        const auto isMajor = db % 4 == 0;
        const auto outer = pivot.getPointOnCircumference (radius + (isMajor ? 9.0f : 6.0f) * unit, angle);
        const auto inner = pivot.getPointOnCircumference (radius, angle);
        g.setColour (db > 9 ? PictureStyle::meterRed : juce::Colour (0xffe6e6e0));
        g.drawLine ({inner, outer}, (isMajor ? 1.8f : 1.1f) * unit);

        if (isMajor)
        {
            const auto text = db == 0 ? juce::String ("TEST") : (db > 0 ? "+" + juce::String (db) : juce::String (db));
            const auto at = pivot.getPointOnCircumference (radius + 19.0f * unit, angle);
            g.setColour (db == 0 ? PictureStyle::meterAmber : juce::Colour (0xffd8d8d2));
            g.fillPath (
                PictureStyle::textOutline (fonts.bold ((db == 0 ? 11.0f : 12.0f) * unit), text,
                                           juce::Rectangle<float> (44.0f * unit, 16.0f * unit).withCentre (at)));
        }
    }

    // The legend sits left of the needle's resting place.
    g.setColour (juce::Colour (0xff8c8f94));
    g.fillPath (PictureStyle::textOutline (
        fonts.bold (10.0f * unit).withExtraKerningFactor (0.2f), "EBU PPM",
        juce::Rectangle<float> (90.0f * unit, 14.0f * unit)
            .withCentre ({face.getCentreX() - 70.0f * unit, face.getBottom() - 36.0f * unit})));
    g.fillPath (PictureStyle::textOutline (
        fonts.bold (10.0f * unit), "dB",
        juce::Rectangle<float> (40.0f * unit, 14.0f * unit)
            .withCentre ({face.getCentreX() + 72.0f * unit, face.getBottom() - 36.0f * unit})));

    // The needle, resting a little above TEST, and the shroud that hides its pivot.
    const auto tip = pivot.getPointOnCircumference (radius + 4.0f * unit, angleOf (2.6f));
    const auto base = pivot.getPointOnCircumference (radius * 0.55f, angleOf (2.6f));
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.drawLine ({base.translated (2.0f * unit, 2.5f * unit), tip.translated (2.0f * unit, 2.5f * unit)}, 2.4f * unit);
    g.setColour (juce::Colour (0xfff4f4ee));
    g.drawLine ({base, tip}, 2.0f * unit);

    auto shroud = face.removeFromBottom (face.getHeight() * 0.2f);
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff3a3c40), shroud.getY(),
                                                       juce::Colour (0xff141517), shroud.getBottom()));
    juce::Path shroudShape;
    shroudShape.addRoundedRectangle (shroud.getX(), shroud.getY(), shroud.getWidth(), shroud.getHeight(), 4.0f * unit,
                                     4.0f * unit, false, false, true, true);
    g.fillPath (shroudShape);
    g.setColour (juce::Colours::white.withAlpha (0.18f));
    g.drawHorizontalLine (juce::roundToInt (shroud.getY()), shroud.getX(), shroud.getRight());

    PictureStyle::drawGlassReflection (g, face.withTrimmedBottom (0.0f), 4.0f * unit, 0.07f);
}

void drawLabelPlate (juce::Graphics& g, juce::Rectangle<float> plate, float unit)
{
    g.setColour (juce::Colours::black.withAlpha (0.25f));
    g.fillRoundedRectangle (plate, 5.0f * unit);
    g.setColour (juce::Colours::white.withAlpha (0.06f));
    g.drawRoundedRectangle (plate.reduced (0.5f * unit), 5.0f * unit, 0.8f * unit);
}
} // namespace

void drawTypePageBanner (juce::Graphics& g, const PictureStyle::Fonts& fonts, juce::Rectangle<float> area)
{
    const auto unit = area.getHeight() / 90.0f;

    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff34363b), area.getY(),
                                                       juce::Colour (0xff141517), area.getBottom()));
    g.fillRect (area);
    brushStreaks (g, area, unit, 0.035f);

    g.setColour (juce::Colours::white.withAlpha (0.22f));
    g.fillRect (area.withHeight (1.0f * unit));
    g.setColour (juce::Colours::black);
    g.fillRect (area.withTop (area.getBottom() - 1.0f * unit));

    auto content = area.reduced (14.0f * unit, 11.0f * unit);
    drawEmblem (g, content.removeFromLeft (68.0f * unit).withSizeKeepingCentre (64.0f * unit, 64.0f * unit));
    content.removeFromLeft (16.0f * unit);
    drawWordMark (g, fonts, content.removeFromLeft (300.0f * unit).reduced (0.0f, 2.0f * unit), unit);

    // A stereo pair of segment strips with a dBFS scale between them, on a black window.
    auto window = content.removeFromRight (320.0f * unit).reduced (0.0f, 4.0f * unit);
    g.setColour (juce::Colours::black);
    g.fillRoundedRectangle (window, 4.0f * unit);
    g.setColour (juce::Colours::white.withAlpha (0.12f));
    g.drawRoundedRectangle (window.reduced (0.5f * unit), 4.0f * unit, 0.8f * unit);

    auto strips = window.reduced (10.0f * unit, 7.0f * unit);
    const auto stripHeight = 9.0f * unit;
    drawSegmentStrip (g, strips.removeFromTop (stripHeight), 40, 0.667f, 0.85f, 0.74f, 0.81f, false);
    auto scaleRow = strips.removeFromTop (strips.getHeight() - stripHeight);
    drawSegmentStrip (g, strips, 40, 0.667f, 0.85f, 0.70f, 0.79f, false);

    g.setColour (juce::Colour (0xff9ea2a8));
    for (int db = -60; db <= 0; db += 10)
    {
        const auto x = scaleRow.getX() + scaleRow.getWidth() * (float)(db + 60) / 60.0f;
        g.fillPath (PictureStyle::textOutline (
            fonts.plain (9.0f * unit), juce::String (db),
            juce::Rectangle<float> (30.0f * unit, scaleRow.getHeight()).withCentre ({x, scaleRow.getCentreY()})));
    }
}

void drawAboutPicture (juce::Graphics& g, const PictureStyle::Fonts& fonts, juce::Rectangle<float> area)
{
    const auto unit = area.getWidth() / 495.0f;

    PictureStyle::fillBezel (g, area, 16.0f * unit);
    auto panel = area.reduced (7.0f * unit);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff2d3035), panel.getCentreX(),
                                             panel.getY() + panel.getHeight() * 0.4f, juce::Colour (0xff0d0e10),
                                             panel.getX(), panel.getBottom(), true));
    g.fillRoundedRectangle (panel, 10.0f * unit);
    brushStreaks (g, panel.reduced (10.0f * unit), unit, 0.02f);

    // Y positions in the picture's units; the about page lays its logo at 27-82, the version line
    // at about 159-179 and the copyright notice at about 384-434 over this picture.
    const auto y = [&area, unit] (float v) { return area.getY() + v * unit; };
    const auto x = [&area, unit] (float v) { return area.getX() + v * unit; };

    auto divider = juce::ColourGradient::horizontal (PictureStyle::meterGreen.withAlpha (0.0f), x (50.0f),
                                                     PictureStyle::meterRed.withAlpha (0.0f), x (445.0f));
    divider.addColour (0.25, PictureStyle::meterGreen);
    divider.addColour (0.7, PictureStyle::meterAmber);
    divider.addColour (0.85, PictureStyle::meterRed);
    g.setGradientFill (divider);
    g.fillRect (juce::Rectangle<float> (x (50.0f), y (118.0f), 395.0f * unit, 1.5f * unit));

    drawLabelPlate (g, {x (22.0f), y (150.0f), 451.0f * unit, 36.0f * unit}, unit);
    drawNeedleFace (g, fonts, {x (70.0f), y (200.0f), 355.0f * unit, 118.0f * unit}, unit);

    // A stereo bar graph under the meter.
    auto bars = juce::Rectangle<float> (x (70.0f), y (336.0f), 355.0f * unit, 32.0f * unit);
    g.setColour (juce::Colours::black);
    g.fillRoundedRectangle (bars.expanded (5.0f * unit, 4.0f * unit), 4.0f * unit);
    auto labels = bars.removeFromLeft (14.0f * unit);
    g.setColour (juce::Colour (0xffb0b4ba));
    g.fillPath (PictureStyle::textOutline (fonts.bold (10.0f * unit), "L", labels.removeFromTop (13.0f * unit)));
    g.fillPath (PictureStyle::textOutline (fonts.bold (10.0f * unit), "R", labels.withTrimmedTop (6.0f * unit)));
    drawSegmentStrip (g, bars.removeFromTop (12.0f * unit), 48, 0.667f, 0.85f, 0.72f, 0.8f, false);
    bars.removeFromTop (7.0f * unit);
    drawSegmentStrip (g, bars.removeFromTop (12.0f * unit), 48, 0.667f, 0.85f, 0.66f, 0.77f, false);

    drawLabelPlate (g, {x (22.0f), y (380.0f), 451.0f * unit, 52.0f * unit}, unit);
}

void drawLogo (juce::Graphics& g, const PictureStyle::Fonts& fonts, juce::Rectangle<float> area)
{
    const auto unit = area.getHeight() / 90.0f;
    auto content = area.reduced (2.0f * unit);
    drawEmblem (g, content.removeFromLeft (content.getHeight()));
    content.removeFromLeft (14.0f * unit);
    drawWordMark (g, fonts, content.reduced (0.0f, 6.0f * unit), unit);
}
} // namespace BrandPictures
