#pragma once

// The size an LV2 UI's window asks its host for, kept in the window's X11 size hints.

#include <juce_gui_basics/juce_gui_basics.h>

#include <lv2/ui/ui.h>

#include <optional>

/** Keeps the size hints (WM_NORMAL_HINTS) of one LV2 UI window at the size the UI last asked its
    host for through ui:resize: minimum, maximum and base (natural) size alike. Hosts that embed
    the window through suil (jalv, Ardour) size their widget from those hints: without them their
    natural size stays the window's size at opening and their minimum the largest one asked for
    since, so a smaller editor (another meter type) sat in a window of the old size. JUCE's client
    sets the minimum and maximum on each resize and replaces them in the same call with a position
    and size only; this writes them again after it.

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
        them. Puts the hints back when they differ. */
    void afterIdle();

private:
    static int requestSize (LV2UI_Feature_Handle handle, int width, int height);

    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;
    void componentBeingDeleted (juce::Component& component) override;
    void writeHints (bool onlyWhenChanged);

    const LV2UI_Resize* hostResize;
    LV2UI_Resize ownResize;
    std::optional<juce::Point<int>> requested;
    juce::Component* windowComponent = nullptr;
};
