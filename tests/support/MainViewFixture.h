#pragma once

#include "display/LevelMeasurerScales.h"
#include "display/OvnComponent.h"
#include "engine/OvnPlugin.h"

#include <memory>

/** A processor with its main view, built as the program builds them (the display's scale factory,
    the main view over the processor's settings), for tests of what the main view opens. */
class MainViewFactory : public OvnPluginViewFactory
{
public:
    void createLevelMeasurerScales (LevelMeasurerGroup& group, juce::Array<LevelMeasurer*>& measurers) override
    {
        ::createLevelMeasurerScales (group, measurers);
    }

    std::unique_ptr<OvnPluginMainView> createMainView (OvnPlugin& processor, MeterSettings& settings,
                                                       OverloadHistory& overloadHistory,
                                                       juce::ComponentBoundsConstrainer& constrainer,
                                                       bool isPluginHost) override
    {
        return std::make_unique<OvnComponent> (processor, settings, overloadHistory, constrainer, isPluginHost);
    }
};

struct TestMainView
{
    explicit TestMainView (OvnPlugin::Hosting hosting = OvnPlugin::Hosting::standalone)
        : plugin (std::make_unique<OvnPlugin> (&factory, hosting))
    {
    }

    OvnComponent& view() const { return static_cast<OvnComponent&> (plugin->getMainView()->getComponent()); }

    /** Puts the view on the desktop as its own window, so that it shows. */
    void show() const
    {
        auto& v = view();
        if (v.getWidth() <= 0 || v.getHeight() <= 0)
            v.setSize (320, 200);
        v.addToDesktop (0);
        v.setTopLeftPosition (20, 20);
        v.setVisible (true);
    }

    MainViewFactory factory;
    std::unique_ptr<OvnPlugin> plugin;
};
