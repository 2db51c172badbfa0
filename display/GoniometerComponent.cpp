#include "display/GoniometerComponent.h"

GoniometerComponent::GoniometerComponent (GoniometerMeasurer& m, int size) : measurer (m)
{
    setOpaque (true);
    setSize (size, size);
}

void GoniometerComponent::setRenderMethod (int method)
{
    renderMethod = method;
}

void GoniometerComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}
