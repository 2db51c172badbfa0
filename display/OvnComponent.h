#pragma once

#include "display/MeterContextMenuHost.h"
#include "display/OvnLook.h"
#include "engine/OvnPlugin.h"
#include "engine/OvnPluginViewFactory.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

class GoniometerComponent;
class InternalErrorOverlay;
class LevelMeasurer;
class LevelMeasurerGroup;
class MeterNotice;
class MeterSettings;
struct MeterTypeSettings;
class OverloadHistory;
class OvnBarMeter;
class OvnNeedleMeter;
class ProcessingOverlay;

/** The main view: the one component that shows the meters of a processor. The processor owns
    it; the application's window or the plug-in editor shows it. It rebuilds measurers, scales
    and the needle or bar meter from the settings (updateSettings), lays out the goniometer beside
    or below the meters, shows the internal-error and file-processing notices, and is the way into
    the context menu and the preferences. While it is on screen, its window's vertical blanks tick
    the processor's measurer manager. Message thread only. */
class OvnComponent : public juce::Component,
                     public juce::Button::Listener,
                     public juce::Timer,
                     public juce::ChangeListener,
                     public juce::ChangeBroadcaster,
                     public OvnPlugin::Listener,
                     public OvnPluginMainView,
                     public MeterContextMenuHost,
                     private juce::AsyncUpdater
{
public:
    /** isPlugin is true when the processor does not run inside the standalone application. */
    OvnComponent (OvnPlugin& plugin, MeterSettings& settings, OverloadHistory& overloadHistory,
                  juce::ComponentBoundsConstrainer& constrainer, bool isPlugin);
    ~OvnComponent() override;

    /** Rebuilds measurers, scales, meter views and overlays from the current settings and asks
        the host to take the size the settings call for. While the current type's batchProcessing
        flag is up the meters are covered by one "Disabled during file processing" notice.
        Message thread: a call from another thread (the batch worker) is carried out on the
        message thread and waited for, unless that thread holds the message-thread lock, which
        lets it run at once. */
    void updateSettings();

    /** Applies the display-only options of the current meter type without a rebuild. Threads as
        updateSettings. */
    void updateDisplaySettings();

    OvnPlugin& getPlugin() noexcept { return plugin; }
    MeterSettings& getSettings() noexcept { return settings; }
    LevelMeasurerGroup& getGroup() noexcept { return group; }
    OverloadHistory& getOverloadHistory() noexcept { return overloadHistory; }
    bool isPluginMode() const noexcept { return isPlugin; }

    /** The processor's input channel names, refreshed whenever its channel layout changes. */
    const juce::StringArray& getInputChannelNames() const noexcept { return inputChannelNames; }

    /** The window or editor that shows this view (null: none). */
    juce::Component* getHostComponent() const noexcept { return hostComponent; }
    void setHostComponent (juce::Component* host) noexcept { hostComponent = host; }

    OvnNeedleMeter* getNeedleMeter() const noexcept { return needleMeter.get(); }
    OvnBarMeter* getBarMeter() const noexcept { return barMeter.get(); }
    GoniometerComponent* getGoniometerView() const noexcept { return goniometerView.get(); }

    /** The notice over the meters while the audio device has stopped (the application's notice,
        OvnPlugin::getAudioDeviceNotice) or the loudness measurement cannot start (its configuration
        error); null while there is nothing to tell. */
    MeterNotice* getNotice() const noexcept { return notice.get(); }

    /** The notice's text for the current state (empty: none), as the view shows it. */
    juce::String getNoticeText() const;

    //==============================================================================
    // The preferences dialog belongs to the view: at most one is open, and it is closed with the
    // view. The preferences library opens it through the installed opener (PreferencesOpener).

    /** Opens the preferences through the installed opener (password check first); does nothing
        when no opener is installed. */
    void openPreferences();

    /** True when an opener is installed, so menus can offer the preferences. */
    static bool canOpenPreferences();

    juce::DialogWindow* getPrefsWindow() const noexcept { return prefsWindow.get(); }

    /** Takes the open preferences window (replacing and deleting one that was open). */
    void setPrefsWindow (std::unique_ptr<juce::DialogWindow> window);

    /** Closes the open preferences window. Its position is kept for the next opening when the
        window is on the screen (isOnScreen); one not yet shown leaves the position kept before. */
    void closePrefsWindow();

    /** Where the preferences window was on the screen when it last closed in this run, if it was,
        in the desktop's pixels. */
    std::optional<juce::Point<int>> getLastPrefsWindowPosition() const noexcept { return lastPrefsWindowPosition; }

    //==============================================================================
    /** The meters' pop-up menu at the mouse position. */
    void showContextMenu() override;

    // OvnPluginMainView
    juce::Component& getComponent() override { return *this; }
    void setSettingsDirty() override { settingsDirty = true; }
    bool hasHostComponent() const override { return hostComponent != nullptr; }

    // juce::Component
    void paint (juce::Graphics& g) override;
    /** Lays out the meters, the goniometer and the buttons; with a host, remembers the meters'
        size in the settings (the needle height or the bar length) from this view's own size,
        unless that is the size the settings gave the host themselves (rememberHostSize). */
    void resized() override;
    void moved() override;
    void parentHierarchyChanged() override;

    // listeners
    void timerCallback() override;
    void buttonClicked (juce::Button* button) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** The processor's channel layout changed (the device opened, or a host changed the buses):
        the view reads the input channel names again, rebuilds its meters and tells its own change
        listeners (the audio page). The view listens to the processor from its construction on; a
        call from another thread is carried out later on the message thread. */
    void pluginChannelLayoutChanged() override;
    void pluginAudioDeviceNoticeChanged() override;

    /** A double click anywhere on the meters (bars, read-outs, big-text cells, needle faces, lamps,
        the goniometer) opens the preferences, as the window's and the editor's double click do.
        Buttons keep their clicks to themselves. */
    void mouseDoubleClick (const juce::MouseEvent& event) override;

    /** The tooltip window lives while the pointer is over the view or the preferences window is
        open: it polls the pointer several times a second, which an idle meter should not. */
    void mouseEnter (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    bool hasTooltipWindow() const noexcept { return tooltipWindow.has_value(); }

private:
    void updateTooltipWindow();

    void handleAsyncUpdate() override;

    // The rebuild and the display options, on the message thread (updateSettings and
    // updateDisplaySettings bring a call from another thread there).
    void rebuildMeters();
    /** withLoudnessViewItems: with the loudness view's item choices of the records (the bar's value,
        the unit, the scale's range), which that view's own switches write too. */
    juce::String describeWhatTheMetersAreBuiltFor (bool withLoudnessViewItems = true) const;
    /** True when meters built for metersBuiltFor show what wanted describes; then metersBuiltFor
        becomes wanted. */
    bool metersShowWhatTheyWereBuiltFor (const juce::String& wanted);
    void ensureMeterView (const MeterTypeSettings& record);
    void ensureGoniometerView (const MeterTypeSettings& record);
    void installMeasurers (const MeterTypeSettings& record);
    void addStereoMeasurers (const MeterTypeSettings& record, juce::OwnedArray<LevelMeasurer>& out);
    void addChannelMeasurers (const MeterTypeSettings& record, juce::OwnedArray<LevelMeasurer>& out);
    std::unique_ptr<LevelMeasurer> makeLoudnessMeasurer (const MeterTypeSettings& record);
    void arrangeNeedleMeter (const MeterTypeSettings& record);
    void arrangeBarMeter (const MeterTypeSettings& record);
    void applyViewFlags (const MeterTypeSettings& record);
    void applyDisplaySettings();
    void applyGoniometerSettings (const MeterTypeSettings& record);
    void placeMeterViews (const MeterTypeSettings& record);
    /** Where the options button goes over the needle meter: a corner that covers no label. */
    juce::Rectangle<int> placeNeedleButton() const;
    void placeBarButtons (juce::Rectangle<int> meterArea, const MeterTypeSettings& record);
    /** Corrects the goniometer's side to the view's shape and places the views and buttons. */
    void layOut();
    /** Remembers the size the host gave the view in the settings (rememberHostSize). */
    void rememberSize();
    void updateProcessingOverlay (const MeterTypeSettings& record);
    void updateNotice();

    bool isPlugin;
    OverloadHistory& overloadHistory;
    juce::Component* hostComponent = nullptr;
    juce::ComponentBoundsConstrainer& boundsConstrainer;
    MeterSettings& settings;
    OvnPlugin& plugin;
    LevelMeasurerGroup& group;
    juce::StringArray inputChannelNames;

    std::unique_ptr<juce::DrawableButton> optionsButton;
    std::unique_ptr<juce::DrawableButton> viewSwitchButton;
    std::unique_ptr<OvnNeedleMeter> needleMeter;
    std::unique_ptr<OvnBarMeter> barMeter;
    std::unique_ptr<GoniometerComponent> goniometerView;
    std::unique_ptr<juce::DialogWindow> prefsWindow;
    std::optional<juce::Point<int>> lastPrefsWindowPosition;
    std::optional<juce::SharedResourcePointer<juce::TooltipWindow>> tooltipWindow;
    bool settingsDirty = false;
    // What the current measurers and meter views were built from (describeWhatTheMetersAreBuiltFor):
    // a rebuild for the same is skipped, so that the measurements go on.
    juce::String metersBuiltFor;
    juce::String metersBuiltForApartFromViewItems; // the same without the loudness view's item choices
    // False while the view rebuilds on its own account (a restored state, a new channel layout, its
    // placement into a window or an editor): such a rebuild does not tell the host of a change.
    bool rebuildIsUsersEdit = true;
    OvnLook::Ptr look;

    // The notices over the meters: each shown at most once at a time.
    std::unique_ptr<InternalErrorOverlay> internalErrorOverlay;
    std::unique_ptr<ProcessingOverlay> processingOverlay;
    std::unique_ptr<MeterNotice> notice;

    // The window's vertical blank ticks the processor's measurer groups, so that the meters move on
    // the wake-ups the window makes anyway. Declared last: it goes first.
    juce::VBlankAttachment vBlankTicks;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OvnComponent)
};
