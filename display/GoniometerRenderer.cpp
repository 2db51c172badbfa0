/*
 * Turns batches of goniometer points into a fading picture. The pixel renderer plots each point
 * into the canvas image through the iterator; postPlot then dims every pixel by the decay factor,
 * and the canvas, a child of the view placed at the screen margin, blends only the lit part of the
 * image over the view's background. Each render fetches, fades, and then compares the image with
 * the copy last shown, repainting only on a change. The view owns the renderer, the renderer owns
 * the canvas, and the batch statistics live in the view so that they survive a renderer swap.
 */
#include "display/GoniometerRenderer.h"

#include "display/GoniometerComponent.h"

#include <cstring>

GoniometerRenderer::GoniometerRenderer (GoniometerComponent& ownerView, int size) : owner (ownerView), canvasSize (size)
{
}

juce::Component& GoniometerRenderer::getComponentToRepaint()
{
    return owner;
}

// The base render fades the picture and repaints the owning view every time, whether or not points
// arrived.
void GoniometerRenderer::render()
{
    iterator->fetchPoints (canvasSize);
    postPlot();
    getComponentToRepaint().repaint();
}

void GoniometerRenderer::createIterator (GoniometerPointRenderer& pointRenderer)
{
    // The view is the data source, so the iterator reads the measurer's buffer through it.
    iterator = std::make_unique<GoniometerPointIterator> (owner, owner.getBatchStatistics(), pointRenderer);
}

//==============================================================================
FadingCanvas::FadingCanvas (GoniometerComponent& ownerView, FadingCanvasRenderer& canvasRenderer)
    : juce::Component ("canvas"), owner (ownerView), renderer (canvasRenderer)
{
    // The canvas covers the screen area but lets presses fall through to the view beneath it.
    setInterceptsMouseClicks (false, false);
}

void FadingCanvas::mouseDown (const juce::MouseEvent& e)
{
    // Converted into the view's coordinates before being passed on.
    owner.mouseDown (e.getEventRelativeTo (&owner));
}

void FadingCanvas::paint (juce::Graphics& g)
{
    // One canvas pixel per view pixel; at a larger display scale each stays a sharp square.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int factor = juce::roundToInt (scale);
    // Fractional scales such as 1.5 fall through to the whole-image draw below.
    if (factor >= 1 && scale == (float)factor && image.isValid())
    {
        // At a whole display scale only the area that has points is blended (a transparent pixel
        // leaves what lies below as it is). Above 1x the squares are made here, by copying each
        // pixel into a block of the enlarged image: the renderer's general resampling path costs
        // several times more for the same picture.
        const auto lit = factor == 1 ? findLitArea() : enlarge (factor);
        // The destination is in view pixels and the source in image pixels: at factor 2 a lit area
        // (10, 20, 5, 5) takes (20, 40, 10, 10) of the enlarged image, one source pixel per
        // physical pixel.
        if (! lit.isEmpty())
            g.drawImage (factor == 1 ? image : enlarged, lit.getX(), lit.getY(), lit.getWidth(), lit.getHeight(),
                         lit.getX() * factor, lit.getY() * factor, lit.getWidth() * factor, lit.getHeight() * factor);
        return;
    }
    // Low quality keeps each canvas pixel a sharp block when the scale is fractional.
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImageAt (image, 0, 0);
}

juce::Rectangle<int> FadingCanvas::findLitArea() const
{
    const juce::Image::BitmapData from (image, juce::Image::BitmapData::readOnly);
    // Starts inverted, so that a canvas with no lit pixel gives right < left and an empty
    // rectangle.
    int left = from.width, right = -1, top = from.height, bottom = -1;
    for (int y = 0; y < from.height; ++y)
    {
        const auto* row = reinterpret_cast<const juce::uint32*> (from.getLinePointer (y));
        int first = 0;
        // A fully transparent premultiplied pixel is the word 0; any other word counts as lit.
        while (first < from.width && row[first] == 0)
            ++first;
        if (first == from.width)
            continue;
        int last = from.width - 1;
        // Needs no bound check, since the pixel at first is known to be non-zero.
        while (row[last] == 0)
            --last;
        left = juce::jmin (left, first);
        right = juce::jmax (right, last);
        top = juce::jmin (top, y);
        bottom = y;
    }
    return right < left ? juce::Rectangle<int>() : juce::Rectangle<int> (left, top, right + 1 - left, bottom + 1 - top);
}

juce::Rectangle<int> FadingCanvas::enlarge (int factor)
{
    const int w = image.getWidth() * factor, h = image.getHeight() * factor;
    // Reallocated only when the size changes; pixels outside the lit area are neither written nor
    // drawn.
    if (! enlarged.isValid() || enlarged.getWidth() != w || enlarged.getHeight() != h)
        enlarged = juce::Image (juce::Image::ARGB, w, h, false);

    const juce::Image::BitmapData from (image, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData to (enlarged, juce::Image::BitmapData::writeOnly);

    const auto lit = findLitArea();
    if (lit.isEmpty())
        return {};
    const int left = lit.getX(), right = lit.getRight() - 1, top = lit.getY(), bottom = lit.getBottom() - 1;

    // For example, lit columns 3 to 4 at factor 2 give 2 × 2 × 4 = 16 bytes per enlarged row.
    const auto rowBytes = (size_t)(right + 1 - left) * (size_t)factor * sizeof (juce::uint32);
    for (int y = top; y <= bottom; ++y)
    {
        const auto* source = reinterpret_cast<const juce::uint32*> (from.getLinePointer (y));
        auto* first = reinterpret_cast<juce::uint32*> (to.getLinePointer (y * factor)) + left * factor;
        // Each source pixel is repeated factor times across the first enlarged row of its block.
        for (int x = left, i = 0; x <= right; ++x)
            for (int k = 0; k < factor; ++k)
                first[i++] = source[x];
        // That row is then copied into the factor − 1 rows beneath it.
        for (int k = 1; k < factor; ++k)
            std::memcpy (reinterpret_cast<juce::uint32*> (to.getLinePointer (y * factor + k)) + left * factor, first,
                         rowBytes);
    }
    return lit;
}

//==============================================================================
FadingCanvasRenderer::FadingCanvasRenderer (GoniometerComponent& ownerView, int size)
    : GoniometerRenderer (ownerView, size), canvas (ownerView, *this)
{
    const int margin = GoniometerComponent::screenMargin;
    // The canvas has zero size until an image of at least the minimum size exists.
    canvas.setBounds (margin, margin, 0, 0);
    if (size >= minimumCanvasSize)
        resize (size);
}

FadingCanvasRenderer::~FadingCanvasRenderer()
{
    // The canvas is a member, so it must leave the view before it is destroyed.
    detach();
}

void FadingCanvasRenderer::attach()
{
    // Made visible first, because addChildComponent does not change visibility.
    canvas.setVisible (true);
    owner.addChildComponent (canvas);
}

void FadingCanvasRenderer::detach()
{
    owner.removeChildComponent (&canvas);
}

float FadingCanvasRenderer::fadeFactorForDecay (float decay)
{
    // A decay of 0 keeps 80 % per render, 1 keeps 99 %, and the default 0.8 keeps about 95.2 %.
    return 0.8f + 0.19f * decay;
}

void FadingCanvasRenderer::render()
{
    canvasImage = canvas.getImage();
    if (! canvasImage.isValid())
        return;

    // Held open across the fetch so that plotPixel writes through it rather than opening a bitmap
    // per pixel; it is closed before the image is read again.
    pixels = std::make_unique<juce::Image::BitmapData> (canvasImage, juce::Image::BitmapData::readWrite);
    const bool taken = iterator->fetchPoints (canvasSize);
    // Without new points nothing fades, so the picture holds where it was until points arrive.
    if (taken)
        postPlot();
    pixels.reset();

    // Repainted only when points were taken and the image differs from the copy last shown.
    if (taken && takeChangedPixels())
        canvas.repaint();
}

bool FadingCanvasRenderer::takeChangedPixels()
{
    // A steady trace (silence keeps re-plotting the centre at the strength the fade takes it from)
    // leaves the picture as it was: comparing saves the window a repaint of the whole screen area.
    const juce::Image::BitmapData data (canvasImage, juce::Image::BitmapData::readOnly);
    const auto rowWords = static_cast<size_t> (data.width);
    const auto words = rowWords * static_cast<size_t> (data.height);
    // A different size leaves no usable copy: everything counts as changed and the copy is
    // rebuilt.
    bool changed = shownPixels.size() != words;
    if (changed)
        shownPixels.assign (words, 0);

    for (int y = 0; y < data.height; ++y)
    {
        const auto* line = reinterpret_cast<const juce::uint32*> (data.getLinePointer (y));
        auto* shown = shownPixels.data() + rowWords * static_cast<size_t> (y);
        // Once one row differs, the later rows are copied without comparing, because the result is
        // already true.
        if (changed || std::memcmp (line, shown, rowWords * sizeof (juce::uint32)) != 0)
        {
            std::memcpy (shown, line, rowWords * sizeof (juce::uint32));
            changed = true;
        }
    }
    return changed;
}

void FadingCanvasRenderer::postPlot()
{
    // Premultiplied pixels: every component is scaled with the alpha. Truncating (x × k) / 256
    // takes every pixel down to 0 in the end, however slow the fade.
    const float factor = juce::jlimit (0.0f, 1.0f, fadeFactorForDecay (owner.getDecay()));
    // At a decay of 0.8 the factor is 0.952, so k = 242 + 1 = 243, and a channel of 200 becomes
    // 200 × 243 / 256, truncated to 189.
    const auto k = static_cast<juce::uint32> (factor * 255.0f) + 1;

    juce::Image::BitmapData data (canvasImage, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < data.height; ++y)
    {
        auto* line = reinterpret_cast<juce::uint32*> (data.getLinePointer (y));
        for (int x = 0; x < data.width; ++x)
        {
            const auto argb = line[x];
            // Empty pixels are skipped, which saves the multiply.
            if (argb == 0)
                continue;
            // Alpha with green and red with blue are scaled as pairs in 16-bit lanes; k is at most
            // 256, and 255 × 256 fits in 16 bits, so no lane spills into its neighbour.
            line[x] = (((argb >> 8) & 0x00ff00ffu) * k & 0xff00ff00u) | (((argb & 0x00ff00ffu) * k >> 8) & 0x00ff00ffu);
        }
    }
}

void FadingCanvasRenderer::resize (int newCanvasSize)
{
    // Below the minimum, the current image and bounds are kept.
    if (newCanvasSize < minimumCanvasSize)
        return;

    GoniometerRenderer::resize (newCanvasSize);
    // The new image starts cleared, so a resize wipes the trace.
    canvasImage = juce::Image (juce::Image::ARGB, newCanvasSize, newCanvasSize, true);
    canvas.setImage (canvasImage);
    const int margin = GoniometerComponent::screenMargin;
    canvas.setBounds (margin, margin, newCanvasSize, newCanvasSize);
}

//==============================================================================
FadingCanvasPixelRenderer::FadingCanvasPixelRenderer (GoniometerComponent& ownerView, int size)
    : FadingCanvasRenderer (ownerView, size)
{
    // This object is its own point renderer, so the iterator's plots land in plotPixel.
    createIterator (*this);
}

void FadingCanvasPixelRenderer::render()
{
    // Computed once per render and used for every point of the batch.
    pixelColour = tracePixel (owner.getTraceColour(), owner.getBrightness());
    FadingCanvasRenderer::render();
}

juce::PixelARGB FadingCanvasPixelRenderer::tracePixel (juce::Colour trace, float brightness)
{
    // A brightness of 0 keeps the colour unchanged; 0.8 gives keep = 1/1.4, so a channel of 200
    // becomes 255 − 55 × 0.714, about 215, and a channel of 0 becomes about 72.
    const float keep = 1.0f / (0.5f * brightness + 1.0f);
    const auto lighten = [keep] (juce::uint8 c)
    { return static_cast<juce::uint8> (juce::jlimit (0.0f, 255.0f, 255.0f - (255.0f - (float)c) * keep)); };
    return juce::PixelARGB (0xff, lighten (trace.getRed()), lighten (trace.getGreen()), lighten (trace.getBlue()));
}

void FadingCanvasPixelRenderer::plotPixel (int x, int y)
{
    // Row and column 0 are never plotted, including the iterator's initial (0, 0); the image's own
    // bounds are checked apart from canvasSize.
    if (x < 1 || y < 1 || x >= canvasSize || y >= canvasSize || ! canvasImage.isValid())
        return;
    if (x >= canvasImage.getWidth() || y >= canvasImage.getHeight())
        return;

    // Inside a render the open bitmap is used; outside one, a single-pixel bitmap is opened and
    // the colour is computed afresh.
    if (pixels != nullptr)
    {
        *reinterpret_cast<juce::PixelARGB*> (pixels->getPixelPointer (x, y)) = pixelColour;
        return;
    }

    juce::Image::BitmapData single (canvasImage, x, y, 1, 1, juce::Image::BitmapData::readWrite);
    *reinterpret_cast<juce::PixelARGB*> (single.getPixelPointer (0, 0)) =
        tracePixel (owner.getTraceColour(), owner.getBrightness());
}
