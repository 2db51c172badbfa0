#pragma once

#include "engine/OvnPluginViewFactory.h"

/** The views the processor builds in the program: the scales of the display library for its
    measurers and the main view OvnComponent. Message thread. */
class StandaloneViewFactory : public OvnPluginViewFactory
{
public:
    void createLevelMeasurerScales (LevelMeasurerGroup& group, juce::Array<LevelMeasurer*>& measurers) override;

    std::unique_ptr<OvnPluginMainView> createMainView (OvnPlugin& processor, MeterSettings& settings,
                                                       OverloadHistory& overloadHistory,
                                                       juce::ComponentBoundsConstrainer& constrainer,
                                                       bool isPluginHost) override;
};
