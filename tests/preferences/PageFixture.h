#pragma once

// What the page tests share: a processor in the standalone application with its main view, both
// built as the program builds them, a 600 x 527 parent that holds the page as the preferences panel
// does, and a counter of the main view's meter rebuilds.

#include "support/MainViewFixture.h"
#include "support/MessageLoop.h"
#include "support/NeedsDisplay.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>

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

/** Counts the main view's meter rebuilds: the view notifies the overload history after each. */
class RebuildCounter : private juce::ChangeListener
{
public:
    explicit RebuildCounter (OverloadHistory& history) : source (history) { source.addChangeListener (this); }
    ~RebuildCounter() override { source.removeChangeListener (this); }

    /** The rebuilds since the last call, once every posted message has been delivered. */
    int take()
    {
        deliverPendingMessages();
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
        : main (isPlugin ? OvnPlugin::Hosting::pluginHost : OvnPlugin::Hosting::standalone)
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

    mainviewtest::MainView main;
    OvnPlugin& plugin = *main.plugin;
    OvnComponent& view = main.view();
    juce::Component parent;
};
