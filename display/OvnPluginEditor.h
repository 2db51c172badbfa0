#pragma once

#include "display/X11QueuedEvents.h"
#include "engine/OvnPlugin.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>

class OvnComponent;
class ProToolsResizeWorkaroundListener;

/** What a plug-in host shows for the processor. It draws no meters itself: it shows the
    processor's own main view (which outlives it) over its whole area (or, at a size a host
    imposes off the meters' shape, over the largest centred area of that shape, with black
    bands beside it), takes the size the meter
    settings ask for (at opening and on every change message of the processor, such as a loaded
    state), and carries an 18 × 18 corner handle that resizes it within the processor's size
    limits. The overlays' switch states (which read-outs are switched on) are put back at opening
    and saved in the current meter type's settings at closing.

    A double click on the editor opens the preferences (password check first); a pop-up click
    (right button, or a click with ctrl held) opens the meters' context menu. The preferences close
    with the editor, before its window goes.

    While it lives, X events that the framework's own waits for the server (and the LV2 module's
    size hints) read into Xlib's queue are dispatched (X11QueuedEvents), as in the application: a
    window that covered the meters (the preferences, a menu, another program's window) goes, and
    the server's expose of what it uncovered reaches the view at once, also while the meters
    repaint many times a second.

    In Pro Tools, which resizes the window itself while the handle is dragged, the main view is
    hidden during the drag and a picture of it, taken when the handle was pressed, is stretched
    over the editor instead.

    Message thread only. */
class OvnPluginEditor : public juce::AudioProcessorEditor, public juce::ChangeListener
{
public:
    static constexpr int resizerSize = 18;

    /** The host type decides about the Pro Tools drag; by default the host this runs in. */
    explicit OvnPluginEditor (OvnPlugin& plugin, juce::PluginHostType::HostType hostType = juce::PluginHostType().type);
    ~OvnPluginEditor() override;

    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void moved() override;

    /** Any change message of the processor: takes the size the settings ask for. */
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** Whether the editor is held at a size below the one it asked for (an LV2 host's window that
        keeps a size of its own and has yet to give more, or never will): the main view shows the
        meters in it, but the settings do not remember it (showWithoutRemembering). */
    void setSizeHeldByHost (bool held) noexcept { sizeHeldByHost = held; }

    /** The size (the editor's units, from its top left) that an LV2 host's window is expected to
        take while the editor's window is larger than that, or none. While there is one the main
        view and the corner handle are laid out within it, with black beside them, so that the
        host's window, smaller than the editor's window until that follows it, cuts off none of
        the meters. Lays the editor out again when it changes. */
    void setExpectedHostSize (std::optional<juce::Point<int>> size);

    OvnComponent* getMainView() const noexcept { return mainView; }
    juce::ResizableCornerComponent& getResizer() noexcept { return resizer; }
    const juce::Image& getSnapshot() const noexcept { return snapshot; }
    bool hasProToolsResizeWorkaround() const noexcept { return proToolsResizeListener != nullptr; }

private:
    friend class ProToolsResizeWorkaroundListener;

    OvnPlugin& plugin;
    juce::ComponentBoundsConstrainer* constrainer;
    OvnComponent* mainView;
    juce::ResizableCornerComponent resizer;
    juce::Image snapshot;
    std::unique_ptr<ProToolsResizeWorkaroundListener> proToolsResizeListener;
    X11QueuedEvents queuedEvents;
    bool sizeHeldByHost = false;
    std::optional<juce::Point<int>> expectedHostSize;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OvnPluginEditor)
};

/** Pro Tools' drag of the resize handle: a press takes a picture of the main view and hides it,
    the release shows it again at the editor's new size. */
class ProToolsResizeWorkaroundListener : public juce::MouseListener
{
public:
    explicit ProToolsResizeWorkaroundListener (OvnPluginEditor& owner) : editor (owner) {}

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

private:
    OvnPluginEditor& editor;
};
