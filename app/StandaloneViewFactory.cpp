/*
 * Supplies the processor's views in the standalone program: the measurer scales come from the
 * display library, and the main view is a new OvnComponent handed to the caller.
 */
#include "app/StandaloneViewFactory.h"

#include "display/LevelMeasurerScales.h"
#include "display/OvnComponent.h"

// The leading :: in the body calls the global function of the same name, not this member, which
// would recurse.
void StandaloneViewFactory::createLevelMeasurerScales (LevelMeasurerGroup& group,
                                                       juce::Array<LevelMeasurer*>& measurers)
{
    ::createLevelMeasurerScales (group, measurers);
}

std::unique_ptr<OvnPluginMainView> StandaloneViewFactory::createMainView (OvnPlugin& processor, MeterSettings& settings,
                                                                          OverloadHistory& overloadHistory,
                                                                          juce::ComponentBoundsConstrainer& constrainer,
                                                                          bool isPluginHost)
{
    return std::make_unique<OvnComponent> (processor, settings, overloadHistory, constrainer, isPluginHost);
}
