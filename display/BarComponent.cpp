/*
 * Draws one meter bar from two cached images rather than repainting it each time. renderImages
 * asks the owning BarMeterComponent to paint its background and the bar into images at the
 * physical pixel scale. levelMeasurerChanged turns the measurer's level and held peak into pixels
 * along the bar and repaints only the strip between old and new. paint then copies spans of the
 * lit image and the background with copySpan. The images must be rendered again whenever the size
 * or the display scale changes; resized and paint both do this.
 */
#include "display/BarComponent.h"

#include "display/BarMeterComponent.h"

#include <cmath>

namespace
{
/** Width of the held-peak mark along the bar. */
constexpr int peakMarkLength = 2;

float scaleOf (const juce::Component& c)
{
    // Only an estimate for resized; paint renders the images again if its context reports a
    // different physical scale.
    return juce::Component::getApproximateScaleFactorForComponent (&c);
}
} // namespace

BarComponent::BarComponent (BarMeterComponent& o, bool isVertical, bool isMarkerStyle, float rangeStart, float rangeEnd)
    : owner (o), displayRange{rangeStart, rangeEnd}, vertical (isVertical), markerStyle (isMarkerStyle)
{
    setOpaque (true);
    setInterceptsMouseClicks (false, false);
}

BarComponent::~BarComponent()
{
    backgroundImage = {};
    litImage = {};
}

int BarComponent::levelToPixel (const LevelMeasurer& m, float level) const
{
    // The scale gives a position; q is its fraction of displayRange, so a zero-width range puts
    // every level at fraction 0.
    const float p = m.getScale().levelToPosition (m.getParameters(), level);
    const float span = displayRange[1] - displayRange[0];
    const float q = span != 0.0f ? (p - displayRange[0]) / span : 0.0f;
    const int w = getWidth(), h = getHeight();
    const int r = (int)std::nearbyint ((double)(q * (float)(vertical ? h : w)));
    if (! vertical)
        return r < 0 ? 0 : juce::jmin (w, r);
    // Upright pixels count from the top: with h=200 and q=0.25, r=50 gives pixel 150. r above h
    // clamps to 0, and r below 0 clamps to h.
    return h - r < 0 ? 0 : (r < 0 ? h : h - r);
}

void BarComponent::levelMeasurerChanged (LevelMeasurer* m)
{
    if (m == nullptr)
        return;

    const int newLevel = levelToPixel (*m, (float)m->level.get());
    const int newPeak = levelToPixel (*m, (float)m->heldPeak.get());
    const int length = getLength();
    bool changed = false;
    int from = 0, to = 0;

    if (newLevel != levelPixel)
    {
        from = juce::jmin (levelPixel, newLevel);
        to = juce::jmax (levelPixel, newLevel);
        if (markerStyle)
        {
            // The old and new marker both extend half a marker length either side of their pixel,
            // plus one for rounding. For a 300-pixel bar, markerLength is 6 and the span widens by
            // 4 each way.
            const int half = markerLength (length) / 2;
            from -= half + 1;
            to += half + 1;
        }
        levelPixel = newLevel;
        changed = true;
    }

    if (newPeak != peakPixel)
    {
        const int peakFrom = juce::jmin (peakPixel, newPeak) - peakMarkLength;
        const int peakTo = juce::jmax (peakPixel, newPeak) + peakMarkLength;
        from = changed ? juce::jmin (from, peakFrom) : peakFrom;
        to = changed ? juce::jmax (to, peakTo) : peakTo;
        peakPixel = newPeak;
        changed = true;
    }

    // The pixels are stored on any thread, but repaint is only called on the message thread. A
    // later call there still repaints only from the stored pixels onward.
    if (! changed || ! juce::MessageManager::existsAndIsCurrentThread())
        return;

    from = juce::jlimit (0, length, from);
    to = juce::jlimit (0, length, to);
    if (to > from)
    {
        if (vertical)
            repaint (0, from, getWidth(), to - from);
        else
            repaint (from, 0, to - from, getHeight());
    }
}

void BarComponent::resized()
{
    if (getWidth() < 1 || getHeight() < 1)
        return;
    renderImages (scaleOf (*this));
}

void BarComponent::renderImages (float scale)
{
    const int w = getWidth(), h = getHeight();
    if (w < 1 || h < 1)
        return;

    const int pw = juce::jmax (1, juce::roundToInt ((float)w * scale));
    const int ph = juce::jmax (1, juce::roundToInt ((float)h * scale));
    // The meter's background is opaque: images without alpha are copied, not blended, when painted.
    juce::Image background (juce::Image::RGB, pw, ph, true);
    {
        // The bar's piece of the meter's background: the meter paints all of it, moved so that
        // the bar's corner lands on the image's origin.
        juce::Graphics g (background);
        g.addTransform (juce::AffineTransform::scale (scale));
        // Shifting by the bar's position makes the owner's full-size background line up with this
        // bar's corner.
        g.setOrigin (-getX(), -getY());
        owner.paintBackground (g, owner.getWidth(), owner.getHeight());
    }

    // The lit image starts from the background, so the bar is painted over the same backdrop. With
    // no measurer, both images are the same.
    auto lit = background.createCopy();
    if (measurer != nullptr)
    {
        juce::Graphics g (lit);
        g.addTransform (juce::AffineTransform::scale (scale));
        owner.paintLevelMeterBar (g, vertical, w, h, *measurer);
    }

    backgroundImage = background;
    litImage = lit;
    imageScale = scale;
}

void BarComponent::copySpan (juce::Graphics& g, const juce::Image& image, int from, int to) const
{
    from = juce::jmax (0, from);
    to = juce::jmin (getLength(), to);
    if (to <= from)
        return;
    const auto s = imageScale;
    const auto area = vertical ? juce::Rectangle<int> (0, from, getWidth(), to - from)
                               : juce::Rectangle<int> (from, 0, to - from, getHeight());
    // The logical span is scaled into image pixels. For example, at scale 2 a lying span from 10
    // to 15 reads image columns 20 to 30, clipped to the image.
    const auto source = (area.toFloat() * s).getSmallestIntegerContainer().getIntersection (image.getBounds());
    g.drawImage (image, area.getX(), area.getY(), area.getWidth(), area.getHeight(), source.getX(), source.getY(),
                 source.getWidth(), source.getHeight());
}

void BarComponent::paint (juce::Graphics& g)
{
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // A changed scale, such as a window moved to another display, renders the images again at the
    // new resolution.
    if (backgroundImage.isNull() || scale != imageScale)
        renderImages (scale);
    if (backgroundImage.isNull())
        return;

    const int length = getLength();
    if (markerStyle)
    {
        const int k = markerLength (length);
        const int half = k / 2;
        const int markerStart = juce::jmax (levelPixel - half, 0);
        copySpan (g, backgroundImage, 0, markerStart);
        copySpan (g, backgroundImage, levelPixel + half, length);
        // markerStart is clamped to 0, so near the start the lit span still spans the full marker
        // length from pixel 0.
        copySpan (g, litImage, markerStart, markerStart + k);
        return;
    }

    if (vertical)
    {
        copySpan (g, backgroundImage, 0, levelPixel);
        if (levelPixel < length)
            copySpan (g, litImage, levelPixel, length);
        // The held-peak mark sits below its pixel on an upright bar and before it on a lying bar.
        // On a lying bar it is skipped when fewer than peakMarkLength pixels precede it.
        copySpan (g, litImage, peakPixel, peakPixel + peakMarkLength);
    }
    else
    {
        if (levelPixel > 0)
            copySpan (g, litImage, 0, levelPixel);
        copySpan (g, backgroundImage, levelPixel, length);
        if (peakPixel >= peakMarkLength)
            copySpan (g, litImage, peakPixel - peakMarkLength, peakPixel);
    }
}
