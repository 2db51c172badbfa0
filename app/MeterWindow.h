#pragma once

#include "app/X11SizeHints.h"

#include <juce_gui_basics/juce_gui_basics.h>

class MeterSettings;
class OvnComponent;

/** The program's one top-level window. Its content is the processor's main view, which covers it
    entirely and which it does not own. It has no native title bar; a pop-up click on the window
    opens the meter context menu, a double click the preferences, and a close request ends the
    program as the system's quit request does (the application's systemRequestedQuit). Its destructor is the one place
   that stores the meter settings with the window position ("windowPos") under "unlock" in the application properties.

    Message thread only. */
class MeterWindow : public juce::ResizableWindow, private juce::AsyncUpdater
{
public:
    /** Built with an empty title, a black background, added to the desktop (hidden). mainView
        may be null (a processor without a view). Neither pointer is owned. */
    MeterWindow (MeterSettings& settings, OvnComponent* mainView);

    /** Closes an open preferences dialog (its position is kept in the main view), stores the
        overlays' switch states and the settings with the window's bounds, and removes the content. */
    ~MeterWindow() override;

    /** Restores the stored bounds ("x y width height"): the stored size becomes the user's size
        (settings.userWidth, userHeight), which the window takes while it shows the meters as the
        settings hold them (computePreferredSize; the size it had when they were stored); the
        stored position when WindowPosition::chooseStoredPosition allows it for the displays'
        usable areas, else the centre of the screen. The window then lies whole on the display it
        is on (keepOnScreen). Without a main view or a constrainer only the position is restored. */
    void restorePosition (const juce::String& positionText);

    /** Takes the overlays' switch states of the first measurer's scale into the current type's
        settings and builds the settings element with the window's bounds as "windowPos". */
    std::unique_ptr<juce::XmlElement> createSettingsXml();

    /** Stores what createSettingsXml gives under "unlock", written to disk at once. */
    void storeSettings();

    // juce::ResizableWindow
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;
    void userTriedToCloseWindow() override;

    /** Lays out the content and tells the window manager the constrainer's limits and aspect
        ratio again (X11SizeHints). A size below the constrainer's least size, or one that runs
        past the screen's right or lower edge (a window manager that ignores the hints or fits the
        aspect ratio after the maximum size, a request of another program straight to the server),
        is put right soon after: the window takes the size the constrainer gives for it. */
    void resized() override;

    /** Lets the content keep the window on the displays (which sets the constrainer's limits for
        the new position), then lays out the content and writes the size hints for them. */
    void moved() override;

    /** None while the window has a size the constrainer gives it: the content covers the window.
        When a window manager gave it another shape all the same, the border leaves the meters the
        largest area of their own aspect ratio, centred (fitToConstrainer); the window's black
        background fills the rest. */
    juce::BorderSize<int> getContentComponentBorder() override;

    /** Adds the window to the desktop (again, when a change of its style needs a new native
        window) and keeps the size hints on the new native window. */
    void addToDesktop (int windowStyleFlags, void* nativeWindowToAttachTo = nullptr) override;

private:
    void fitContentAndHints();
    /** Shrinks the window in the meters' shape to the usable area of the display it is on when it
        is larger, and moves it onto that area whole. */
    void keepOnScreen();
    bool needsSizeCorrection();
    /** Gives a window left below the least size, or past the screen's edge, the size the
        constrainer gives it for where it is. */
    void handleAsyncUpdate() override;

    MeterSettings& settings;
    OvnComponent* mainView;
    X11SizeHints::Keeper sizeHintsKeeper{*this};
    /** Corrections of a size below the least one since the window last had a size it takes: a
        desktop that insists on its size (a tiling layout) is given in to after a few. */
    int sizeCorrections = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeterWindow)
};
