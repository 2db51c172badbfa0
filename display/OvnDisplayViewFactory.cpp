/*
 * Forwards each request of the processor's view factory to the display code. The scales come from
 * the global createLevelMeasurerScales function, and the main view is a new OvnComponent held in
 * the returned unique_ptr. The editor is a new OvnPluginEditor handed back as a raw pointer.
 */
#include "display/OvnDisplayViewFactory.h"

#include "display/LevelMeasurerScales.h"
#include "display/OvnComponent.h"
#include "display/OvnPluginEditor.h"

void OvnDisplayViewFactory::createLevelMeasurerScales (LevelMeasurerGroup& group,
                                                       juce::Array<LevelMeasurer*>& measurers)
{
    ::createLevelMeasurerScales (group, measurers);
}

std::unique_ptr<OvnPluginMainView> OvnDisplayViewFactory::createMainView (OvnPlugin& processor, MeterSettings& settings,
                                                                          OverloadHistory& overloadHistory,
                                                                          juce::ComponentBoundsConstrainer& constrainer,
                                                                          bool isPluginHost)
{
    return std::make_unique<OvnComponent> (processor, settings, overloadHistory, constrainer, isPluginHost);
}

juce::AudioProcessorEditor* OvnDisplayViewFactory::createEditor (OvnPlugin& processor)
{
    return new OvnPluginEditor (processor);
}
