#pragma once

#include "preferences/PreferencePanel.h"

class OverloadHistory;
class OvnComponent;

/** The program's preferences panel: seven tabs, "Type", "Display", "Calibration", "Peak Log",
    "Audio", "About" and "Help", each with its built-in icon and its highlighted icon (mouse over,
    chosen tab). Every page is built with the main view, through which it reaches the processor and
    its settings; the "Peak Log" page also gets the processor's overload history. A name that is no
    tab's builds no page.

    The panel opens on the page named by the settings' lastActivePrefsPanelTab ("Type" when that is
    empty) and writes the name of the page it shows back there when it is deleted, so the page
    shown last comes back at the next opening and, with the saved settings, after a restart.

    In the standalone program, the first time in the process that the "Audio" page is built, a
    modal note explains that the program meters an input, not another program's output. The note
    opens once the page is in place and drawn (from a message posted when the page is built), so
    the user reads it in front of the page it is about, not the page shown before.

    Message thread only. */
class OvnPrefsPanel : public PreferencePanel
{
public:
    /** The tab names, in tab order, shared by the tabs and the page factory. */
    static constexpr const char* typeTab = "Type";
    static constexpr const char* displayTab = "Display";
    static constexpr const char* calibrationTab = "Calibration";
    static constexpr const char* peakLogTab = "Peak Log";
    static constexpr const char* audioTab = "Audio";
    static constexpr const char* aboutTab = "About";
    static constexpr const char* helpTab = "Help";
    static const juce::StringArray& getTabNames();

    /** The panel's size while it shows a page. */
    static constexpr int panelWidth = 600;
    static constexpr int panelHeight = 600;

    /** Adds the tabs and shows the page shown last. */
    OvnPrefsPanel (OvnComponent& mainView, OverloadHistory& overloadHistory);

    /** Stores the shown page's name in the settings, then deletes the tabs and the page. */
    ~OvnPrefsPanel() override;

    /** Sizes the panel to 600 × 600 and builds the named page (none for a name that is no tab's). */
    std::unique_ptr<juce::Component> createComponentForPage (const juce::String& pageName) override;

    OvnComponent& getMainView() noexcept { return mainView; }
    OverloadHistory& getOverloadHistory() noexcept { return overloadHistory; }

    /** The title of the note about audio devices. */
    static constexpr const char* audioNoteTitle = "Note about audio devices";

    /** The note shows once per process; after this it shows again at the next visit of the audio
        page (for tests that run in one process more than once). Message thread only. */
    static void showAudioNoteAgain() noexcept;

private:
    /** Arranges for the note to open after the audio page is shown, once per process. */
    void showAudioDeviceNoteOnce();

    /** Draws what is waiting to be drawn in the panel's window, then runs the modal note. */
    void showAudioDeviceNoteInFrontOfThePage();

    OvnComponent& mainView;
    OverloadHistory& overloadHistory;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OvnPrefsPanel)
};
