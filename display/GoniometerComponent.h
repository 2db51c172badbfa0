#pragma once

#include "display/GoniometerPointIterator.h"
#include "engine/GoniometerMeasurer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class GoniometerRenderer;
class MeterSettings;

/** The goniometer (vector scope): the side signal of two input channels across, their mid signal
    down, one pixel per sample on a square green screen with a graticule; old points fade away so
    that the trace shows the recent stereo image. A click on the gain label in the top right
    corner steps the display gain through 0, +3 and +6 dB (factors 1, 1.5 and 2 applied by the
    audio thread as it writes the points).

    The measurer group's tick tells the view that points may have arrived: on the message thread
    it takes and draws them at once; on any other thread (the batch worker ticking the group) it
    only posts an asynchronous update, so the points are read and drawn on the message thread
    only.

    The frame follows the current meter type's record of the main view's settings, read while
    painting: a needle display gets a frame that matches the needle faces beside or above it, a bar
    display a plain bevel. The settings come from the enclosing OvnComponent, or from
    setMeterSettings. The frame, screen and graticule are drawn once into an image (at the
    display's scale) and redrawn only when the size, the scale or the frame changes.

    The view is opaque; it takes no clicks itself but its gain label does. Message thread only
    (except newDataAvailable). */
class GoniometerComponent : public juce::Component,
                            public GoniometerMeasurerListener,
                            public GoniometerDataSource,
                            public juce::AsyncUpdater
{
public:
    /** Space between the view's edge and the screen area where points are drawn. */
    static constexpr int screenMargin = 12;

    static constexpr juce::uint32 graticuleColour = 0xff003200;
    static constexpr juce::uint32 defaultTraceColour = 0xffc8c82a;

    /** The gain steps the label cycles through. */
    static constexpr int numGainSteps = 3;
    static const char* const gainStepTexts[numGainSteps];
    static constexpr float gainStepFactors[numGainSteps] = {1.0f, 1.5f, 2.0f};

    /** A view of size × size pixels, render method 1, decay and brightness 0.8, listening to the
        measurer. */
    GoniometerComponent (GoniometerMeasurer& measurer, int size);
    ~GoniometerComponent() override;

    /** Builds a new renderer for the method, unless it is the current one. Every method draws
        pixels on a fading canvas. */
    void setRenderMethod (int method);
    int getRenderMethod() const noexcept { return renderMethod; }

    /** 0 to 1: the share of a point's alpha kept per batch runs from 80 % to 99 %. */
    void setDecay (float newDecay) { decay = newDecay; }
    float getDecay() const noexcept { return decay; }

    /** 0 upwards: lightens the trace towards white. */
    void setBrightness (float newBrightness) { brightness = newBrightness; }
    float getBrightness() const noexcept { return brightness; }

    juce::Colour getTraceColour() const noexcept { return traceColour; }
    GoniometerMeasurer& getMeasurer() const noexcept { return measurer; }

    /** The settings whose current record chooses the frame; null: those of the enclosing
        OvnComponent (or, outside one, a needle display's frame for a goniometer beside it). */
    void setMeterSettings (const MeterSettings* settings);

    GoniometerBatchStatistics& getBatchStatistics() noexcept { return batchStatistics; }
    GoniometerRenderer* getRenderer() const noexcept { return renderer.get(); }
    juce::Label& getGainLabel() noexcept { return gainLabel; }

    /** Takes and draws the new points now (message thread), or posts an update that does. */
    void newDataAvailable() override;

    /** The measurer's point buffer. */
    GoniometerPointBuffer* getPointBuffer() override { return &measurer.getPointBuffer(); }

    void handleAsyncUpdate() override;

    /** A press on the gain label moves the gain to the next step and redraws at once. */
    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The area of the view where points are drawn. */
    juce::Rectangle<int> getScreenArea() const;

private:
    enum class Frame
    {
        bar,
        needleBelow,
        needleBeside,
    };

    void renderNow();
    void advanceGainStep();
    Frame currentFrame() const;
    void paintBackground (juce::Graphics& g, Frame frame) const;

    GoniometerMeasurer& measurer;
    GoniometerBatchStatistics batchStatistics;
    int renderMethod = 0;
    std::unique_ptr<GoniometerRenderer> renderer;
    juce::Label gainLabel;
    juce::Colour traceColour{defaultTraceColour};
    float decay = 0.8f;
    float brightness = 0.8f;
    const MeterSettings* meterSettings = nullptr;

    // The frame, screen and graticule as last drawn, with what they were drawn for.
    juce::Image background;
    float backgroundScale = 0.0f;
    Frame backgroundFrame = Frame::bar;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GoniometerComponent)
};
