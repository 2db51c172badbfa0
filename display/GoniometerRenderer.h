#pragma once

#include "display/GoniometerPointIterator.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class GoniometerComponent;

/** How a goniometer view draws its points. A renderer belongs to one view (its owner), takes the
    points through its own reader and decides where they go. Message thread only. */
class GoniometerRenderer
{
public:
    GoniometerRenderer (GoniometerComponent& owner, int canvasSize);
    virtual ~GoniometerRenderer() = default;

    GoniometerRenderer (const GoniometerRenderer&) = delete;
    GoniometerRenderer& operator= (const GoniometerRenderer&) = delete;

    virtual juce::String getName() const { return {}; }

    /** Joins the owner (adds children to it). */
    virtual void attach() {}
    /** Leaves the owner (removes the children it added). */
    virtual void detach() {}

    /** The component that shows the points: the owner unless the renderer brings its own. */
    virtual juce::Component& getComponentToRepaint();

    /** Takes the new points, finishes the picture and repaints. */
    virtual void render();

    /** Runs after the points of a batch were plotted. */
    virtual void postPlot() = 0;

    /** Paints into the owner (the origin at the screen's corner) when the owner is what shows
        the points. */
    virtual void paintInto (juce::Graphics& g) = 0;

    /** The screen area became canvasSize pixels wide and high. */
    virtual void resize (int newCanvasSize) { canvasSize = newCanvasSize; }

    int getCanvasSize() const noexcept { return canvasSize; }
    GoniometerDataIterator& getIterator() noexcept { return *iterator; }

protected:
    /** Builds the reader that takes the owner's points and plots them through pointRenderer. */
    void createIterator (GoniometerPointRenderer& pointRenderer);

    GoniometerComponent& owner;
    int canvasSize;
    std::unique_ptr<GoniometerDataIterator> iterator;
};

class FadingCanvasRenderer;

/** The child of the goniometer view that shows the fading image; takes no clicks (a press that
    reaches it goes to the view). */
class FadingCanvas : public juce::Component
{
public:
    FadingCanvas (GoniometerComponent& owner, FadingCanvasRenderer& renderer);

    void setImage (const juce::Image& newImage) { image = newImage; }
    const juce::Image& getImage() const noexcept { return image; }

    bool hitTest (int, int) override { return false; }
    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

private:
    /** Fills `enlarged` with the image's area that has any colour, each pixel a factor × factor
        block, and returns that area in the image's pixels (empty when the image is clear). */
    juce::Rectangle<int> enlarge (int factor);
    /** The smallest area of the image that holds every pixel with any colour. */
    juce::Rectangle<int> findLitArea() const;

    GoniometerComponent& owner;
    FadingCanvasRenderer& renderer;
    juce::Image image;
    juce::Image enlarged; ///< the image at the last whole display scale above 1
};

/** Keeps the points in an image on a child canvas whose alpha is faded after each batch, so that
    old points die away. Needs a canvas of more than 40 pixels; a smaller one gets no image and
    nothing is drawn. */
class FadingCanvasRenderer : public GoniometerRenderer
{
public:
    /** The smallest canvas that gets an image. */
    static constexpr int minimumCanvasSize = 41;

    FadingCanvasRenderer (GoniometerComponent& owner, int canvasSize);
    ~FadingCanvasRenderer() override;

    void attach() override;
    void detach() override;
    juce::Component& getComponentToRepaint() override { return canvas; }

    /** Takes the new points into the canvas image; when a batch was taken, fades the image and
        repaints the canvas if any of its pixels changed since the last repaint. Nothing without an
        image. */
    void render() override;

    /** Multiplies every pixel's alpha by 0.8 + 0.19 × decay (decay 0: 80 % is kept, decay 1: 99 %). */
    void postPlot() override;
    void paintInto (juce::Graphics&) override {}

    /** A new, cleared image of the new size at the screen's corner (at least 41 pixels; smaller
        sizes keep the old image). */
    void resize (int newCanvasSize) override;

    const juce::Image& getCanvasImage() const noexcept { return canvasImage; }
    FadingCanvas& getCanvas() noexcept { return canvas; }

    /** The alpha that a pixel keeps per batch for a decay of 0 to 1. */
    static float fadeFactorForDecay (float decay);

protected:
    juce::Image canvasImage;
    // Valid only while render runs.
    std::unique_ptr<juce::Image::BitmapData> pixels;

private:
    /** Whether the image differs from the pixels last repainted; keeps the image's pixels as the
        ones repainted when it does. */
    bool takeChangedPixels();

    FadingCanvas canvas;
    std::vector<juce::uint32> shownPixels; // the image as at the last repaint
};

/** Draws every point as one opaque pixel of the trace colour, lightened by the brightness. */
class FadingCanvasPixelRenderer : public FadingCanvasRenderer, public GoniometerPointRenderer
{
public:
    FadingCanvasPixelRenderer (GoniometerComponent& owner, int canvasSize);

    juce::String getName() const override { return "draw pixels on a fading canvas"; }
    void render() override;

    /** Sets the pixel when 1 <= x < size and 1 <= y < size; while no render runs, through a
        pixel access of its own. */
    void plotPixel (int x, int y) override;

    /** The trace colour lightened towards white: each component c becomes
        255 - (255 - c) / (0.5 × brightness + 1), truncated; opaque. */
    static juce::PixelARGB tracePixel (juce::Colour trace, float brightness);

private:
    juce::PixelARGB pixelColour;
};
