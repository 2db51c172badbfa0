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

    It also keeps the window filling a host's window (its parent) that stays larger than the size
    asked for. JUCE's client gives its window the size it asks for right after asking. Hosts that
    embed through suil size the window to their own part of their window when that part's layout
    changes; one whose window keeps its size when the UI asks for less (Ardour keeps a larger one
    when a shorter meter type asks for less) lays out nothing anew and leaves the window at the
    smaller size, so that the rest of the host's window showed whatever was on the screen before.
    Other hosts make their window follow the UI's (JUCE's XEmbed host): for those the window must
    keep the size asked for, or the host's window would follow the filled size and never shrink.
    So after each size the window takes on its own request the host's window is watched through
    the next idle calls: a host that changes it has answered; one that leaves it as it was keeps
    its window, and the window fills it, from then on at once after each request. The view in the
    larger window keeps the meters in their shape, with black bands beside them.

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
        them. Puts the hints back when they differ, and watches the host's window after a resize
        the UI asked for (see above). The events that asking the server read meanwhile are
        dispatched with the next idle call (X11QueuedEvents). */
    void afterIdle();

private:
    static int requestSize (LV2UI_Feature_Handle handle, int width, int height);

    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;
    void componentBeingDeleted (juce::Component& component) override;
    void writeHints (bool onlyWhenChanged);
    void watchHostWindow();
    /** The size of the host's window (the window's parent) in pixels, if there is one. */
    std::optional<juce::Point<int>> hostWindowSize() const;
    /** Grows the window to the host's window on each side where that is larger; true if it grew. */
    bool fillHostWindow();
    static void handEventsToTheFramework();

    const LV2UI_Resize* hostResize;
    LV2UI_Resize ownResize;
    std::optional<juce::Point<int>> requested;
    juce::Component* windowComponent = nullptr;

    /** The idle calls through which a host's window that keeps its size shows that it keeps it:
        each runs after a turn of the host's loop, which handles the events of the resize. */
    static constexpr int idleCallsForAnAnswer = 6;
    struct Watch
    {
        std::optional<juce::Point<int>> hostSize;
        int idleCalls = 0;
    };
    bool awaitingOwnResize = false;
    std::optional<Watch> watch;
    bool hostKeepsItsWindow = false;
};
