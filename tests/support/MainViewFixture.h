#pragma once

#include "display/OvnComponent.h"
#include "display/OvnDisplayViewFactory.h"
#include "engine/OvnPlugin.h"
#include "settings/MeterSettings.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <initializer_list>
#include <memory>

namespace mainviewtest
{
constexpr double rate = 48000.0;

/** The window that shows the main view, as the application's window does: the view is its
    content and fills it, without borders. Not on the desktop. */
class HostWindow : public juce::ResizableWindow
{
public:
    HostWindow() : juce::ResizableWindow ("Meter", juce::Colours::black, false) {}
    juce::BorderSize<int> getBorderThickness() override { return {}; }
    juce::BorderSize<int> getContentComponentBorder() override { return {}; }
};

/** A processor with its main view, built as the program builds them: the processor is handed the
    display's view factory, which makes the scales and the view. */
struct MainView
{
    /** The processor as the given host runs it, not prepared, its view in no window: what the
        preferences pages and the dialogs edit through. */
    explicit MainView (OvnPlugin::Hosting hosting = OvnPlugin::Hosting::standalone)
        : plugin (std::make_unique<OvnPlugin> (&factory, hosting))
    {
    }

    /** For the tests of the meters: the processor in a plug-in host, prepared for eight channels at
        48 kHz, its settings prepared by the caller, and its view shown in a window (which makes the
        view build its meters). */
    explicit MainView (const std::function<void (MeterSettings&)>& configure)
        : MainView (OvnPlugin::Hosting::pluginHost)
    {
        plugin->setPlayConfigDetails (8, 8, rate, 480);
        plugin->prepareToPlay (rate, 480);
        if (configure)
            configure (plugin->getSettings());
        view().setHostComponent (&window);
        window.setContentNonOwned (&view(), false);
        inWindow = true;
    }

    ~MainView()
    {
        if (inWindow)
        {
            window.clearContentComponent();
            view().setHostComponent (nullptr);
        }
    }

    OvnComponent& view() const { return static_cast<OvnComponent&> (plugin->getMainView()->getComponent()); }
    MeterSettings& settings() { return plugin->getSettings(); }
    MeterTypeSettings& record() { return plugin->getSettings().getCurrentMeterTypeSettings(); }
    LevelMeasurerGroup& group() { return plugin->getMeasurerGroup(); }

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

    /** The view's child of that name (the buttons are "options" and "view"). */
    juce::Component* child (const juce::String& name)
    {
        for (auto* c : view().getChildren())
            if (c->getName() == name)
                return c;
        return nullptr;
    }

    /** How many of the view's children carry the component ID. */
    int countChildren (const juce::String& componentId)
    {
        int n = 0;
        for (auto* c : view().getChildren())
            n += c->getComponentID() == componentId ? 1 : 0;
        return n;
    }

    OvnDisplayViewFactory factory;
    std::unique_ptr<OvnPlugin> plugin;
    HostWindow window; ///< shows the view in the tests of the meters; empty in the others
    bool inWindow = false;
};

/** Sets the current type and its display code. */
inline void useMeter (MeterSettings& s, MeterType type, int displayType, bool vertical = false)
{
    s.currentType = type;
    auto& record = s.getCurrentMeterTypeSettings();
    record.displayType = displayType;
    record.isVertical = vertical;
}

/** Routes the meter channels to the given device channels (-1: none), labelled 1, 2, 3 ... */
inline void routeChannels (MeterSettings& s, std::initializer_list<int> channels)
{
    s.channelDisplays.clear();
    int i = 0;
    for (const int channel : channels)
    {
        auto* entry = s.channelDisplays.add (new ChannelDisplaySettings());
        entry->channelNum = channel;
        entry->label = juce::String (++i);
    }
}
} // namespace mainviewtest
