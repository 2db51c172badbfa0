#pragma once

#include "engine/GoniometerMeasurer.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The goniometer view: a square that plots the measurer's points. For now an empty square of the
    given size that keeps the render method, decay and brightness the main view hands it; the
    plotting view replaces it. Message thread. */
class GoniometerComponent : public juce::Component
{
public:
    /** A square of size × size pixels with render method 1, decay and brightness 0.8. */
    GoniometerComponent (GoniometerMeasurer& measurer, int size);

    /** Keeps the method (nothing happens when it is the current one). */
    void setRenderMethod (int method);
    int getRenderMethod() const noexcept { return renderMethod; }

    GoniometerMeasurer& getMeasurer() const noexcept { return measurer; }

    void paint (juce::Graphics& g) override;

    /** How fast old points fade and how bright new ones are, 0 to 1; the main view writes them. */
    float decay = 0.8f;
    float brightness = 0.8f;

private:
    GoniometerMeasurer& measurer;
    int renderMethod = 1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GoniometerComponent)
};
