#pragma once

// The size an LV2 UI's window asks its host for, kept in the window's X11 size hints, and the
// window kept the size of a host's window that keeps a size of its own.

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

    It also keeps the window the size of a host's window (the window's parent) that keeps a size of
    its own. JUCE's client gives its window the size it asks for right after asking. Hosts differ
    in what they do with their own window then: JUCE's XEmbed host sizes the UI itself, through the
    UI's own ui:resize, and its window follows the UI's, which must keep the size asked for, or
    the host's window would follow a filled size and never shrink; others size their window
    themselves, and then the UI's window must be their window's size, neither smaller (the rest
    showed the host's background, or whatever was on the screen before) nor larger (the meters were
    cut). Ardour keeps a larger socket when a shorter meter type asks for less, and sizes the UI's
    window to it some 100 ms later; Qtractor grows its window to the larger of the asked size and
    its least size, and never sizes the UI's window; a host may also answer late, or never. So the
    host's window is looked at after each idle call: once it has stayed through some idle calls at a
    size larger on a side than the one the UI last asked for, and the host has never sized the UI
    itself, the host keeps its window. From then on the UI's window takes the host's window's size
    after every idle call, and keeps it through every request of the UI's: the request goes to the
    host and is answered to the UI with an error, which JUCE's client (patched) answers by keeping
    its window's size and laying the editor out in it again. The view in a window off the meters'
    shape keeps the meters in their shape, with black bands beside them. Before the host is known to
    keep its window (the first change after the UI opens), and after each request until a host
    that keeps its window has answered, the window is the larger of the host's window and the size
    asked for on each side: the host's background never shows beside the meters while the host has
    yet to answer, and a host's window that follows the size asked for takes the window back to it.
    A size the window is held at below the one asked for (before a host answers late, or from one
    that never does) is not remembered as the user's, or the next request would ask for it.

    While the window is larger than the host's on a side (a host that has yet to shrink its window
    to a size asked for, or to grow it, or never will), the host's window cuts it: the editor lays
    the meters out at the size the host's window is expected to take, from the window's top left,
    with black beside them, and paints at once, so that the host's window cuts off only black (a
    host that shrank its window before the UI's next idle call cut off the meters, in Qtractor for
    14 to 140 ms). After a request the host's window is expected to grow to the size asked for on
    a side unless it has been seen to keep its size there after a request for more, and to shrink
    to it, but not below the least it keeps there: the size it first had (Qtractor and Ardour
    keep at least the size the UI opened at), less once seen smaller, more once seen to keep more
    after a request for less (a GTK host's window, once grown, keeps its size). Once the host has
    answered (its window changed, or stayed through two idle calls and 100 ms), the meters are laid
    out in the host's window as it is, until the window is the host's window's size again.

    Stands between JUCE's LV2 UI and the host's ui:resize: pass resizeFeature() to the UI in the
    host's place, then attach() the window the UI made; tell it of the host's calls of the UI's
    ui:resize (hostGaveSize). Host's UI thread only. */
class OvnPluginEditor;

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

    /** The host gives the UI a size through the UI's own ui:resize (JUCE's XEmbed host does when
        its window changes): a host that sizes the UI itself, whose window is never held. */
    void hostGaveSize (int width, int height);

    /** After each of the UI's idle calls, in which JUCE's client runs its messages and timers:
        JUCE applies some window sizes there, with its own hints, after the resize that asked for
        them. Puts the hints back when they differ, and looks at the host's window (see above).
        The events that asking the server read meanwhile are dispatched with the next idle call
        (X11QueuedEvents). */
    void afterIdle();

    /** The idle calls through which a host's window that keeps a size of its own has to stay at
        it before the host is taken to keep its window: each runs after a turn of the host's loop,
        in which a host whose window follows the UI's has followed it. */
    static constexpr int idleCallsForAnAnswer = 6;

    /** The idle calls through which, and the time for which, a host's window has to stay at its
        size after a request before the host is taken to have answered it so, as to the size its
        window is expected to take (see above). A host may call the UI's idle interface several
        times before its loop sizes its window (jalv: twice within 10 ms of the request). */
    static constexpr int idleCallsForAnExpectedSize = 2;
    static constexpr double millisecondsForAnExpectedSize = 100.0;

private:
    static int requestSize (LV2UI_Feature_Handle handle, int width, int height);

    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;
    void componentBeingDeleted (juce::Component& component) override;
    void writeHints (bool onlyWhenChanged);
    /** Asks the server to keep the window's pixels where the host's window cuts it off (its
        backing store), so that the host's window, growing over them, shows what was painted there
        instead of what lay there before until the window's next paint. */
    void keepHiddenPartsOnTheServer();
    void watchHostWindow();
    /** Whether a host's window of this size (pixels) is larger on a side than the size asked for. */
    bool isLargerThanRequested (juce::Point<int> size) const;
    /** After a request (the host's window of this size, pixels, before or after the host was
        told): the size the host's window is expected to take, handed to the editor where the
        window is larger. True if the window is larger than the host's window on a side, or the
        host's window is expected to change. */
    bool expectHostSize (juce::Point<int> size);
    /** The host's window (pixels) once the host has answered a request (its window changed), or
        has kept its window through the idle calls: what the host does is learnt from it. */
    void learnFromHost (juce::Point<int> size, bool changed);
    /** After each idle call, once the host has answered: the meters are laid out in the host's
        window (pixels) while the window is larger on a side, else in the whole window. */
    void layOutInHostWindow (juce::Point<int> size);
    void handExpectedSizeToEditor();
    /** Paints the whole window now, not at the framework's next repaint. */
    void paintNow();
    /** The window's size in its pixels (the peer's bounds at its scale). */
    static juce::Point<int> windowSizeInPixels (juce::ComponentPeer& peer);
    /** The size the UI last asked for in the window's pixels, if it asked and the window shows. */
    std::optional<juce::Point<int>> requestedInPixels() const;
    /** The size of the host's window (the window's parent) in pixels, if there is one. */
    std::optional<juce::Point<int>> hostWindowSize() const;
    /** Gives the window the host's window's size, at its top left corner; true if that changed it.
        The editor is held (OvnPluginEditor::setSizeHeldByHost) while that size is below the one
        asked for on a side. */
    bool takeHostWindowSize (juce::Point<int> size);
    void holdEditorAt (juce::Point<int> size);
    /** While the host is not known to keep its window (nor sizes the UI itself): gives the window
        the larger of the host's window's size (pixels) and the size asked for on each side, so that
        no part of the host's window shows beside the meters before the host answers, and the window
        shrinks back to the size asked for with a host's window that does; true if that changed
        the window's size. */
    bool coverHostWindow (juce::Point<int> size);
    /** Asks the host for the size the settings gave the editor last (MeterSettings::appliedSize)
        when that changed and the request did not go out: the editor held at the host's window's
        size keeps its size when the settings ask for that same size, and JUCE's client asks the
        host only when the editor's size changes. */
    void askForTheSizeOfTheSettings();
    OvnPluginEditor* editor() const;
    static void handEventsToTheFramework();

    const LV2UI_Resize* hostResize;
    LV2UI_Resize ownResize;
    std::optional<juce::Point<int>> requested, settingsSize;
    juce::Component* windowComponent = nullptr;

    /** The host's window as last seen, and the idle calls since it last changed or the UI last
        asked for a size. */
    std::optional<juce::Point<int>> hostSize;
    int idleCallsUnchanged = 0;
    bool hostKeepsItsWindow = false, hostSizesTheUi = false;
    /** A request went out, and the host's window has neither changed since nor stayed through the
        idle calls. */
    bool answerAwaited = false;
    /** The host's window when the UI last asked for a size, and the size the meters are laid out
        in (pixels): the size the host's window is expected to take, until it has answered; the
        least size the host keeps on each side (pixels; the size its window first had once it had
        answered the UI's first request), and whether it grows its window on each side when asked
        for more. */
    std::optional<juce::Point<int>> hostAtRequest, hostSizeExpected, hostLeast;
    bool hostGrowsWidth = true, hostGrowsHeight = true, expectedSizeAwaited = false;
    double requestTime = 0.0; // juce::Time::getMillisecondCounterHiRes() at the last request
};
