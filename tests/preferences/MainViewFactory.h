#pragma once

#include "display/LevelMeasurerScales.h"
#include "display/OvnComponent.h"

#include <memory>

/** Builds a processor's real scales and main view, as the application does, for the page tests. */
struct MainViewFactory : OvnPluginViewFactory
{
    void createLevelMeasurerScales (LevelMeasurerGroup& group, juce::Array<LevelMeasurer*>& measurers) override
    {
        ::createLevelMeasurerScales (group, measurers);
    }

    std::unique_ptr<OvnPluginMainView> createMainView (OvnPlugin& processor, MeterSettings& settings,
                                                       OverloadHistory& history,
                                                       juce::ComponentBoundsConstrainer& constrainer,
                                                       bool isPluginHost) override
    {
        return std::make_unique<OvnComponent> (processor, settings, history, constrainer, isPluginHost);
    }
};
