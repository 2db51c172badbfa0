/*
 * Builds the goniometer view and its fading-canvas renderer, routes measurer ticks to drawing on
 * the message thread, and cycles the display gain on presses of the label. Painting draws a cached
 * background image and then, when the renderer paints into this view, the points on top. The image
 * is rebuilt only when the physical scale or the frame kind changes, or after resized clears it.
 * The frame kind comes from the current meter type record of the settings given, or else of the
 * enclosing OvnComponent. The gain step is read back from the label text on each press, so the
 * label is its only record.
 */
#include "display/GoniometerComponent.h"

#include "display/GoniometerRenderer.h"
#include "display/OvnComponent.h"
#include "settings/MeterSettings.h"

#include <cmath>

// advanceGainStep matches these against the label text, so each must stay distinct and equal to
// the text the label shows.
const char* const GoniometerComponent::gainStepTexts[numGainSteps] = {" 0dB", "+3dB", "+6dB"};

namespace
{
// The bevel width in pixels; the screen fill starts this far in from every edge.
constexpr int bevelThickness = 10;
} // namespace

GoniometerComponent::GoniometerComponent (GoniometerMeasurer& source, int size)
    : measurer (source), gainLabel ("input gain label", gainStepTexts[0])
{
    gainLabel.setColour (juce::Label::textColourId, juce::Colour (defaultTraceColour));
    gainLabel.setJustificationType (juce::Justification::centredRight);
    // Through this listener the view receives the label's presses, since it intercepts no clicks
    // itself.
    gainLabel.addMouseListener (this, false);
    addAndMakeVisible (gainLabel);

    setBounds (0, 0, size, size);
    setOpaque (true);
    // The view itself takes no clicks; the gain label does.
    setInterceptsMouseClicks (false, true);

    // setBounds must come first, because the canvas size is taken from getWidth: a size of 300
    // gives a canvas 300 − 2 × 12 = 276 pixels across.
    setRenderMethod (1);
    measurer.addListener (this);
}

GoniometerComponent::~GoniometerComponent()
{
    // Cancelled first, so that a queued update cannot reach renderNow once destruction has
    // started; removing the listener then stops further ticks.
    cancelPendingUpdate();
    measurer.removeListener (this);
    // The renderer owns the canvas, so detaching takes it out of the children before the renderer
    // is destroyed.
    if (renderer != nullptr)
        renderer->detach();
    gainLabel.removeMouseListener (this);
    removeAllChildren();
    renderer.reset();
}

void GoniometerComponent::setRenderMethod (int method)
{
    // The null check makes the first call build a renderer whatever the method number is.
    if (renderer != nullptr && method == renderMethod)
        return;

    // Listening stops during the swap, and the old canvas leaves the view before its renderer is
    // destroyed.
    measurer.removeListener (this);
    if (renderer != nullptr)
        renderer->detach();
    renderer.reset();

    renderMethod = method;
    // Every method value builds the same pixel renderer; only the stored number differs.
    renderer = std::make_unique<FadingCanvasPixelRenderer> (*this, getWidth() - 2 * screenMargin);
    renderer->attach();
    measurer.addListener (this);
}

void GoniometerComponent::setMeterSettings (const MeterSettings* settings)
{
    meterSettings = settings;
    repaint();
}

void GoniometerComponent::newDataAvailable()
{
    // Off the message thread only an update is posted; several ticks before it runs coalesce into
    // one handleAsyncUpdate.
    if (juce::MessageManager::existsAndIsCurrentThread())
        renderNow();
    else
        triggerAsyncUpdate();
}

void GoniometerComponent::handleAsyncUpdate()
{
    renderNow();
}

void GoniometerComponent::renderNow()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (renderer != nullptr)
        renderer->render();
}

void GoniometerComponent::mouseDown (const juce::MouseEvent& e)
{
    // The press can arrive with the label as either the originating component or the event
    // component.
    if (e.originalComponent == &gainLabel || e.eventComponent == &gainLabel)
        advanceGainStep();
}

void GoniometerComponent::advanceGainStep()
{
    // A text not in the list counts as coming before the first step.
    int step = -1;
    for (int i = 0; i < numGainSteps; ++i)
        if (gainLabel.getText() == gainStepTexts[i])
            step = i;
    // For example, " 0dB" gives step 0 and moves to 1 (+3dB, factor 1.5), and "+6dB" wraps round
    // to 0.
    step = (step + 1) % numGainSteps;

    gainLabel.setText (gainStepTexts[step], juce::dontSendNotification);
    // The new factor goes into the shared point buffer; renderNow then draws whatever has already
    // arrived.
    measurer.getPointBuffer().gain = gainStepFactors[step];
    renderNow();
}

juce::Rectangle<int> GoniometerComponent::getScreenArea() const
{
    return getLocalBounds().reduced (screenMargin);
}

void GoniometerComponent::resized()
{
    const int canvasSize = getWidth() - 2 * screenMargin;
    // Canvas sizes below the renderer's minimum are ignored, and the last canvas is kept.
    if (renderer != nullptr && canvasSize >= FadingCanvasRenderer::minimumCanvasSize &&
        canvasSize != renderer->getCanvasSize())
        renderer->resize (canvasSize);

    // The font follows the canvas: 276 gives 27.6 pixels and a 69 × 28 label placed half a margin
    // in from the top right corner.
    const float fontHeight = juce::jlimit (10.0f, 32.0f, (float)canvasSize / 10.0f);
    gainLabel.setFont (juce::Font (fontHeight));
    const int labelWidth = juce::roundToInt (2.5f * fontHeight);
    const int labelHeight = juce::roundToInt (fontHeight);
    gainLabel.setBounds (getWidth() - screenMargin / 2 - labelWidth, screenMargin / 2, labelWidth, labelHeight);

    // Cleared so that the next paint redraws the background at the new size.
    background = {};
}

GoniometerComponent::Frame GoniometerComponent::currentFrame() const
{
    // Settings given explicitly take priority, then those of the enclosing OvnComponent; with
    // neither, the frame for a goniometer beside a needle display is used.
    const MeterSettings* settings = meterSettings;
    if (settings == nullptr)
        if (auto* mainView = findParentComponentOfClass<OvnComponent>())
            settings = &mainView->getSettings();
    if (settings == nullptr)
        return Frame::needleBeside;

    const auto& record = settings->getCurrentMeterTypeSettings();
    // Any bar display gets the plain frame, whatever placement the record holds.
    if (DisplayType::isBargraph (record.displayType))
        return Frame::bar;
    return record.goniometerPlacement == GoniometerPlacement::below ? Frame::needleBelow : Frame::needleBeside;
}

void GoniometerComponent::paint (juce::Graphics& g)
{
    // The physical scale sets the image resolution, so moving to a display with another scale
    // redraws the background.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto frame = currentFrame();

    if (! background.isValid() || scale != backgroundScale || frame != backgroundFrame)
    {
        // Sized in physical pixels and at least 1 × 1: a 300-pixel view at scale 2 gives a 600 ×
        // 600 image, which is drawn back at 1/2 below.
        background = juce::Image (juce::Image::RGB, juce::jmax (1, juce::roundToInt ((float)getWidth() * scale)),
                                  juce::jmax (1, juce::roundToInt ((float)getHeight() * scale)), false);
        juce::Graphics bg (background);
        bg.addTransform (juce::AffineTransform::scale (scale));
        paintBackground (bg, frame);
        backgroundScale = scale;
        backgroundFrame = frame;
    }

    g.drawImageTransformed (background, juce::AffineTransform::scale (1.0f / scale));

    // Only a renderer that repaints this view itself draws here, offset into the screen area.
    if (renderer != nullptr && &renderer->getComponentToRepaint() == this)
    {
        juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (screenMargin, screenMargin);
        renderer->paintInto (g);
    }
}

void GoniometerComponent::paintBackground (juce::Graphics& g, Frame frame) const
{
    const int w = getWidth();
    const int h = getHeight();
    const auto fw = (float)w;
    const auto fh = (float)h;

    g.fillAll (juce::Colours::black);

    // The frame: a needle display's goniometer matches the faces next to it.
    if (frame == Frame::needleBeside)
    {
        // The beside frame: a dark bevel without a gradient, then gradient strips over the left,
        // top and bottom edges.
        juce::LookAndFeel_V2::drawBevel (g, 0, 0, w, h, bevelThickness, juce::Colour (0xff222222),
                                         juce::Colour (0xff666666), false);
        g.setGradientFill ({juce::Colour (0xff2f2f2f), 0.0f, 0.0f, juce::Colour (0xff252525), 0.0f, fh, false});
        g.fillRect (0, 0, 6, h);
        g.setGradientFill ({juce::Colour (0xff2f2f2f), 0.0f, 0.0f, juce::Colour (0x11202020), fw, 0.0f, false});
        g.fillRect (0, 0, w - 2, 7);
        g.setGradientFill ({juce::Colour (0xaa252525), 0.0f, 0.0f, juce::Colour (0x11202020), fw, 0.0f, false});
        g.fillRect (0, h - bevelThickness, w - bevelThickness, bevelThickness);
    }
    else
    {
        // The other frames use a lighter top-left bevel colour with a gradient; only the below
        // frame adds a strip along the top.
        juce::LookAndFeel_V2::drawBevel (g, 0, 0, w, h, bevelThickness, juce::Colour (0xff888888),
                                         juce::Colour (0xff666666), true);
        if (frame == Frame::needleBelow)
        {
            g.setGradientFill ({juce::Colour (0xff4f4f4f), 0.0f, 0.0f, juce::Colour (0xff252525), fw, 0.0f, false});
            g.fillRect (0, 0, w, 7);
        }
    }

    // The screen.
    g.setGradientFill ({juce::Colour (0xff008800), 0.0f, 0.0f, juce::Colour (0xff003c00), fw, fh, false});
    // The screen fills the inside of the bevel; points land inside screenMargin, which is wider
    // than the bevel.
    g.fillRect (bevelThickness, bevelThickness, w - 2 * bevelThickness, h - 2 * bevelThickness);

    // The graticule: the left and right axes (the diagonals, out to where a full-scale sine on one
    // channel reaches) and the mid axis (the vertical), dashed; circles of radius r, r/√2 (a
    // full-scale single channel) and r/(2√2).
    g.setColour (juce::Colour (graticuleColour));
    // The view is square, so the width gives both centre coordinates: a width of 300 gives c = 150
    // and r = 138.
    const float c = fw * 0.5f;
    const float r = c - (float)screenMargin;
    const float dashes[] = {3.0f, 3.0f};
    // Each diagonal ends at c ± r/2 on both axes, a length of r/√2, about 97.6 for r = 138.
    for (const auto dx : {-0.5f, 0.5f})
        for (const auto dy : {-0.5f, 0.5f})
            g.drawDashedLine ({c, c, c + dx * r, c + dy * r}, dashes, 2);
    // Up to the top margin and down to the bottom one; on the square view the width stands in for
    // the height.
    g.drawDashedLine ({c, c, c, (float)screenMargin}, dashes, 2);
    g.drawDashedLine ({c, c, c, fw - (float)screenMargin}, dashes, 2);

    // For r = 138 the radii are 138, about 97.6 and about 48.8.
    for (const auto radius : {r, r / std::sqrt (2.0f), r / (2.0f * std::sqrt (2.0f))})
        g.drawEllipse (c - radius, c - radius, 2.0f * radius, 2.0f * radius, 1.2f);
}
