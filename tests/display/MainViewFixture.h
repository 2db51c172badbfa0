#pragma once

#include "display/OvnComponent.h"
#include "display/OvnDisplayViewFactory.h"
#include "engine/OvnPlugin.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace mainviewtest
{
constexpr double rate = 48000.0;

#define SKIP_WITHOUT_DISPLAY()                                                                                         \
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)                                     \
    GTEST_SKIP() << "needs a display: run under xvfb-run"

/** Lets the message loop run until the condition holds or three seconds have passed. */
template <typename Condition> bool pumpUntil (Condition condition, juce::uint32 timeoutMs = 3000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + timeoutMs;
    while (! condition() && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    return condition();
}

/** Delivers every message posted so far (messages run in the order they were posted). */
inline bool deliverPendingMessages()
{
    auto delivered = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([delivered] { *delivered = true; });
    return pumpUntil ([delivered] { return *delivered; });
}

/** The window that shows the main view, as the application's window does: the view is its
    content and fills it, without borders. Not on the desktop. */
class HostWindow : public juce::ResizableWindow
{
public:
    HostWindow() : juce::ResizableWindow ("Meter", juce::Colours::black, false) {}
    juce::BorderSize<int> getBorderThickness() override { return {}; }
    juce::BorderSize<int> getContentComponentBorder() override { return {}; }
};

/** A processor built with the display's view factory, its settings prepared by the caller, and
    its main view shown in a window (which makes the view build its meters). */
struct MainView
{
    explicit MainView (const std::function<void (MeterSettings&)>& configure = {})
        : plugin (std::make_unique<OvnPlugin> (&factory, OvnPlugin::Hosting::pluginHost))
    {
        plugin->setPlayConfigDetails (8, 8, rate, 480);
        plugin->prepareToPlay (rate, 480);
        if (configure)
            configure (plugin->getSettings());
        view().setHostComponent (&window);
        window.setContentNonOwned (&view(), false);
    }

    ~MainView()
    {
        window.clearContentComponent();
        view().setHostComponent (nullptr);
    }

    OvnComponent& view() { return *dynamic_cast<OvnComponent*> (plugin->getMainView()); }
    MeterSettings& settings() { return plugin->getSettings(); }
    MeterTypeSettings& record() { return plugin->getSettings().getCurrentMeterTypeSettings(); }
    LevelMeasurerGroup& group() { return plugin->getMeasurerGroup(); }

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
    HostWindow window;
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
