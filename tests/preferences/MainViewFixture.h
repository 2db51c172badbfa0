#pragma once

#include "display/OvnComponent.h"
#include "engine/OverloadHistory.h"
#include "engine/OvnPlugin.h"
#include "settings/MeterSettings.h"

#include <functional>

namespace prefstest
{
/** A standalone processor with its main view: what the preferences pages edit through. */
struct MainView
{
    explicit MainView (OvnPlugin::Hosting hosting = OvnPlugin::Hosting::standalone)
        : plugin (nullptr, hosting),
          view (plugin, plugin.getSettings(), history, constrainer, hosting == OvnPlugin::Hosting::pluginHost)
    {
    }

    MeterSettings& settings() { return plugin.getSettings(); }

    OvnPlugin plugin;
    OverloadHistory history;
    juce::ComponentBoundsConstrainer constrainer;
    OvnComponent view;
};

/** Runs the message loop until done() holds or two seconds have passed; returns done(). */
inline bool runUntil (const std::function<bool()>& done)
{
    const auto end = juce::Time::getMillisecondCounter() + 2000;
    while (! done() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    return done();
}

/** A 600 x 527 parent, the size of the preferences panel's page area. */
struct PageParent : juce::Component
{
    PageParent() { setSize (600, 527); }
    void show (juce::Component& page)
    {
        addAndMakeVisible (page);
        page.setBounds (getLocalBounds());
    }
    ~PageParent() override { removeAllChildren(); }
};
} // namespace prefstest
