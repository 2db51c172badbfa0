#pragma once

#include "display/ScreenPresence.h"
#include "display/WindowScale.h"
#include "preferences/OvnPrefsPanel.h"
#include "preferences/PasswordLockToggle.h"
#include "preferences/PrefsDialogPlacement.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

class OvnComponent;

/** The preferences dialog of one main view: a dark grey window, always on top, titled with the
    product name and " Preferences", holding an OvnPrefsPanel in a viewport, with the password
    lock's switch at the left of its title bar. The main view owns it (at most one is open).

    The dialog is as large as the whole panel needs. On a display too small for that (a 2x display
    of 1080 lines leaves 540 for the panel's 600) it is as large as the display's usable area, and
    the viewport scrolls the panel, so that the title bar with its close button stays on the
    screen and every control can be reached.

    It is drawn at the scale of its main view (WindowScale): in the program at the desktop's scale,
    as every window; in a plug-in at the host's scale, which reaches only the editor (the framework
    would draw the plug-in's own windows at scale 1 whatever the desktop's scale). When the host
    changes its scale while the dialog is open, the dialog takes the new one: its size is chosen
    again for the display at that scale, and it stays where it is on the screen if it is whole
    there, else it is centred on the display of the meters.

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

    /** Builds the dialog with its panel, not yet on the desktop (see showPrefsPanel). */
    explicit OvnPrefsDialogWindow (OvnComponent& mainView);
    ~OvnPrefsDialogWindow() override;

    OvnPrefsPanel& getPanel() const;

    /** The dialog's size with the whole panel in view, and its growth by a vertical scroll bar. */
    PrefsDialogPlacement::Needs getPlacementNeeds();

    /** Where the dialog opens (PrefsDialogPlacement) at its scale, in its own pixels: at the
        position on the desktop given (in the desktop's pixels) if it is whole there, else centred
        on the display of the main view. */
    juce::Rectangle<int> choosePlacement (std::optional<juce::Point<int>> positionOnDesktop);

    /** The main view's scale (WindowScale), as the dialog last took it. */
    float getDesktopScaleFactor() const override { return windowScale.getScale(); }

    /** Gives the dialog the bounds it opens at (see showPrefsPanel), which it keeps until its
        window is on the screen: whatever state of the window the framework takes in before (from
        the server, while a window manager takes the window in: first at 0, 0 in a new frame, before
        the frame is placed) is set back to these bounds, so that it is never the place shown nor
        sent to the server. Once the window has shown there (or could not get there for a while), a
        window manager's or the user's moves stand. */
    void placeUntilShown (juce::Rectangle<int> bounds);

    PasswordLockToggle& getLockToggle() noexcept { return lockToggle; }

    /** The main view closes the dialog: this deletes it. */
    void closeButtonPressed() override;

    /** Escape closes the dialog as the close button does, asynchronously (the framework's dialog
        would only hide itself). */
    bool escapeKeyPressed() override;

    void resized() override;
    void moved() override;

private:
    void timerCallback() override;

    /** Puts the dialog back at its placement until its window has shown there. */
    void keepPlacementUntilShown();

    /** Takes the main view's new scale: a size for the display at that scale, the place kept where
        the dialog is whole there. */
    void takeNewScale();

    OvnComponent& mainView;
    FollowedWindowScale windowScale;
    ScreenPresence mainViewPresence;
    PasswordLockToggle lockToggle;
    juce::Viewport panelViewport;
    std::optional<juce::Rectangle<int>> placement; ///< kept until the window has shown at it
    std::optional<juce::uint32> onScreenSince;     ///< when the window was first seen on the screen

    /** How long the placement is kept for a window on the screen that has not reached it. */
    static constexpr juce::uint32 placementSettleMilliseconds = 2000;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OvnPrefsDialogWindow)
};

/** Opens the preferences of the main view, or brings its open dialog to the front with keyboard
    focus. First the overlays' switch states of the first measurer's scale are kept in the current
    meter type's settings.

    A new dialog opens whole on a display (PrefsDialogPlacement): where the last one was on the
    screen when it closed in this run, if it is whole there, else centred on the display of the
    meter window. Its place and size are settled before its window exists, and its window is
    drawn once before it is shown: the window's first state on the server is its final one, so
    the framework (which takes whatever the server reports for a window, also before a window
    manager has carried out the program's requests) reads no earlier state of the program's back
    nor sends one to the server again; a window manager's own states before the window shows are
    set back (placeUntilShown). Message thread. */
void showPrefsPanel (OvnComponent& mainView);

/** Makes the main views open the preferences through the password check (runWithPasswordCheck
    with OvnAccessOvnPrefs). The application calls it once at start-up. Message thread. */
void installPreferences();
