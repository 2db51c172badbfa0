#pragma once

#include "display/ScreenPresence.h"
#include "preferences/OvnPrefsPanel.h"
#include "preferences/PasswordLockToggle.h"

#include <juce_gui_basics/juce_gui_basics.h>

class OvnComponent;

/** The preferences dialog of one main view: a dark grey window, always on top, titled with the
    product name and " Preferences", holding an OvnPrefsPanel sized to fit, with the password lock's
    switch at the left of its title bar. The main view owns it (at most one is open).

    It closes, handing its position to the main view for the next opening, when its close button is
    pressed, on the Escape key, when a check every 200 ms finds the main view no longer on a
    desktop (ScreenPresence: its window minimised or closed; in a plug-in, also the editor's window
    hidden by the host), and with the plug-in's editor (OvnPluginEditor). It stays while the window
    manager keeps the main view's window on a desktop that is not shown.

    Message thread only. */
class OvnPrefsDialogWindow : public juce::DialogWindow, private juce::Timer
{
public:
    /** The dialog's background, behind every page (ARGB). */
    static constexpr juce::uint32 backgroundArgb = 0xff555555;

    /** How often the dialog checks that its main view still shows. */
    static constexpr int showingCheckMilliseconds = 200;

    explicit OvnPrefsDialogWindow (OvnComponent& mainView);
    ~OvnPrefsDialogWindow() override;

    OvnPrefsPanel& getPanel() const;
    PasswordLockToggle& getLockToggle() noexcept { return lockToggle; }

    /** The main view closes the dialog: this deletes it. */
    void closeButtonPressed() override;

    /** Escape closes the dialog as the close button does, asynchronously (the framework's dialog
        would only hide itself). */
    bool escapeKeyPressed() override;

    void resized() override;

private:
    void timerCallback() override;

    OvnComponent& mainView;
    ScreenPresence mainViewPresence;
    PasswordLockToggle lockToggle;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OvnPrefsDialogWindow)
};

/** Opens the preferences of the main view, or brings its open dialog to the front with keyboard
    focus. First the overlays' switch states of the first measurer's scale are kept in the current
    meter type's settings. A new dialog opens where the last one was closed in this run, else in the
    centre of the screen. Message thread. */
void showPrefsPanel (OvnComponent& mainView);

/** Makes the main views open the preferences through the password check (runWithPasswordCheck
    with OvnAccessOvnPrefs). The application calls it once at start-up. Message thread. */
void installPreferences();
