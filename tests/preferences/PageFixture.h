#pragma once

// What the page tests share: a processor in the standalone application with its main view, a
// 600 x 527 parent that holds the page as the preferences panel does, a counter of the main view's
// meter rebuilds and a bounded wait on the message loop.

#include "display/OvnComponent.h"
#include "engine/OvnPlugin.h"
#include "settings/MeterSettings.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

#define SKIP_WITHOUT_DISPLAY()                                                                                         \
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)                                     \
    GTEST_SKIP() << "needs a display: run under xvfb-run"

/** Lets the message loop run until the condition holds or two seconds have passed. */
inline bool pumpUntil (const std::function<bool()>& condition)
{
    const auto deadline = juce::Time::getMillisecondCounter() + 2000;
    while (! condition() && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    return condition();
}

/** Runs the message loop until every message posted so far has been delivered. */
inline void flushMessages()
{
    bool delivered = false;
    juce::MessageManager::callAsync ([&delivered] { delivered = true; });
    pumpUntil ([&delivered] { return delivered; });
}

/** Counts the main view's meter rebuilds: the view notifies the overload history after each. */
class RebuildCounter : private juce::ChangeListener
{
public:
    explicit RebuildCounter (OverloadHistory& history) : source (history) { source.addChangeListener (this); }
    ~RebuildCounter() override { source.removeChangeListener (this); }

    /** The rebuilds since the last call, once every posted message has been delivered. */
    int take()
    {
        flushMessages();
        source.dispatchPendingMessages();
        return std::exchange (count, 0);
    }

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }

    OverloadHistory& source;
    int count = 0;
};

class PageFixture : public ::testing::Test
{
protected:
    static constexpr int pageWidth = 600, pageHeight = 527;

    explicit PageFixture (bool isPlugin = false)
        : plugin (nullptr, isPlugin ? OvnPlugin::Hosting::pluginHost : OvnPlugin::Hosting::standalone),
          view (plugin, plugin.getSettings(), plugin.getOverloadHistory(), plugin.getConstrainer(), isPlugin)
    {
        parent.setSize (pageWidth, pageHeight);
    }

    MeterSettings& settings() { return plugin.getSettings(); }

    /** Puts the page into the parent, filling it, as the panel does. */
    template <typename Page> Page& show (Page& page)
    {
        parent.addAndMakeVisible (page);
        page.setBounds (parent.getLocalBounds());
        return page;
    }

    /** The child of a component (searched in depth) of the given type and component name. */
    template <typename Type> static Type* find (juce::Component& root, const juce::String& name)
    {
        for (auto* child : root.getChildren())
        {
            if (auto* typed = dynamic_cast<Type*> (child); typed != nullptr && child->getName() == name)
                return typed;
            if (auto* deeper = find<Type> (*child, name))
                return deeper;
        }
        return nullptr;
    }

    OvnPlugin plugin;
    OvnComponent view;
    juce::Component parent;
};
