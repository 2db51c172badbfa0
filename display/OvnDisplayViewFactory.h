#pragma once

#include "engine/OvnPluginViewFactory.h"

/** The views the processor builds while it is constructed: the scales of the display library
    (createLevelMeasurerScales), the main view, OvnComponent, and the plug-in editor. The application, the plug-in
    editor's host and the tests hand one to the processor. Message thread. */
class OvnDisplayViewFactory : public OvnPluginViewFactory
{
public:
    void createLevelMeasurerScales (LevelMeasurerGroup& group, juce::Array<LevelMeasurer*>& measurers) override;

    std::unique_ptr<OvnPluginMainView> createMainView (OvnPlugin& processor, MeterSettings& settings,
                                                       OverloadHistory& overloadHistory,
                                                       juce::ComponentBoundsConstrainer& constrainer,
                                                       bool isPluginHost) override;

    /** The plug-in editor, which shows the processor's main view. */
    juce::AudioProcessorEditor* createEditor (OvnPlugin& processor) override;
};
