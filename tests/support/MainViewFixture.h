#pragma once

#include "display/OvnComponent.h"
#include "display/OvnDisplayViewFactory.h"
#include "engine/OvnPlugin.h"

#include <memory>

/** A processor with its main view, built as the program builds them (the display's view factory),
    for tests of what the main view opens. */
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

    OvnDisplayViewFactory factory;
    std::unique_ptr<OvnPlugin> plugin;
};
