#pragma once

// The size an LV2 UI's window asks its host for, kept in the window's X11 size hints.

#include <juce_gui_basics/juce_gui_basics.h>

#include <lv2/ui/ui.h>

#include <optional>

/** Keeps the size hints (WM_NORMAL_HINTS) of one LV2 UI window stating the size the UI last asked
    its host for through ui:resize as the window's natural (base) size, with no minimum and no
    maximum. Hosts that embed the window through suil (Ardour, jalv) read those hints:
    they take the base size as the natural size of their part of the window, keep the window within
    the minimum and maximum, and (Ardour's GTK 2 wrapper) fix their part's least size at the
    minimum once the window first shows. So the size the view asks for (a corner drag, another
    meter type) sets the host's size request, both larger and smaller, and the host's larger window
    reaches the view, which fills it in the meters' shape. The least size needs no hint: the view
    never asks for less than the meters' least size, and the hosts give no less than was asked.

    JUCE's client writes a minimum and maximum on each resize and replaces them in the same call
    with a position and size only; this writes the hints again after it.

    Stands between JUCE's LV2 UI and the host's ui:resize: pass resizeFeature() to the UI in the
    host's place, then attach() the window the UI made. Host's UI thread only. */
class Lv2UiSizeHints : private juce::ComponentListener
{
public:
    explicit Lv2UiSizeHints (const LV2UI_Resize* hostResize);
    ~Lv2UiSizeHints() override;

    Lv2UiSizeHints (const Lv2UiSizeHints&) = delete;
    Lv2UiSizeHints& operator= (const Lv2UiSizeHints&) = delete;

    /** What the UI is given as ui:resize; null when the host offers none. */
    const LV2UI_Resize* resizeFeature() const noexcept;

    /** The UI's window (its ui:parent child): its hints follow from now on. */
    void attach (LV2UI_Widget window);

    /** After each of the UI's idle calls, in which JUCE's client runs its messages and timers:
        JUCE applies some window sizes there, with its own hints, after the resize that asked for
        them. Puts the hints back when they differ. The events that asking the server read meanwhile
        are dispatched with the next idle call (X11QueuedEvents). */
    void afterIdle();

private:
    static int requestSize (LV2UI_Feature_Handle handle, int width, int height);

    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;
    void componentBeingDeleted (juce::Component& component) override;
    void writeHints (bool onlyWhenChanged);
    static void handEventsToTheFramework();

    const LV2UI_Resize* hostResize;
    LV2UI_Resize ownResize;
    std::optional<juce::Point<int>> requested;
    juce::Component* windowComponent = nullptr;
};
