#pragma once

#include "app/WindowManagerAnswers.h"
#include "app/X11SizeHints.h"
#include "display/ProgramBoundsTarget.h"

#include <juce_gui_basics/juce_gui_basics.h>

class MeterSettings;
class OvnComponent;

/** The program's one top-level window. Its content is the processor's main view, which covers it
    entirely and which it does not own. It has no native title bar; a pop-up click on the window
    opens the meter context menu, a double click the preferences, and a close request ends the
    program as the system's quit request does (the application's systemRequestedQuit). Its destructor is the one place
   that stores the meter settings with the window position ("windowPos") under "unlock" in the application properties.

    Message thread only. */
class MeterWindow : public juce::ResizableWindow,
                    public ProgramBoundsTarget,
                    private juce::AsyncUpdater,
                    private juce::Timer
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
        is on (keepOnScreen), a size held in there not taken for the user's. Without a main view or
        a constrainer only the position is restored. */
    void restorePosition (const juce::String& positionText);

    /** Takes the overlays' switch states of the first measurer's scale into the current type's
        settings and builds the settings element with the window's place and the size the settings
        keep for it (keptSizeOf: the user's, or the one the settings give where there is room,
        never one the room on the display held the window to) as "windowPos". */
    std::unique_ptr<juce::XmlElement> createSettingsXml();

    /** Stores what createSettingsXml gives under "unlock", written to disk at once. */
    void storeSettings();

    // juce::ResizableWindow
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;
    void userTriedToCloseWindow() override;

    /** Lays out the content and tells the window manager the constrainer's limits and aspect
        ratio again (X11SizeHints). A size below the constrainer's least size, or one that leaves
        the window partly off the display it is on (a window manager that ignores the hints or fits
        the aspect ratio after the maximum size, a request of another program straight to the
        server), is put right soon after: the window takes the size the constrainer gives for it
        where it lies whole on that display (placeOnDisplay), not taken for the user's. */
    void resized() override;

    /** Notes the place as the user's (settings.userX, userY) unless the program's own sizing gave
        it (takeProgramBounds) or the window manager reports its answer to such a request
        (WindowManagerAnswers): a move the user makes is the user's wherever it lands, also onto a
        place the program once gave. Lets the content keep the limits for the new position (while
        the window lies whole on its display), lays out the content and writes the size hints for
        them. Once the window has held still for moveEndMs with no mouse button down (a drag or
        another program's move has ended), it takes the size the settings give where it is now
        (boundsOfSettings): whole on its display, held to the room there, and back to its own size
        where there is room again. A window that a window manager gave a size off the meters' shape
        (maximised, tiled) stays. */
    void moved() override;

    /** How long the window holds still after a move before the move counts as ended. */
    static constexpr int moveEndMs = 250;

    /** Takes bounds the program's own sizing gives (applyBounds) as the program's: neither the
        move nor the window manager's answer to the request is the user's place. */
    void takeProgramBounds (juce::Rectangle<int> bounds) override;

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
    /** Puts the window whole on the display it is on (placeOnDisplay), in the meters' shape, as the
        program's own size (applyBounds). */
    void keepOnScreen();
    bool needsSizeCorrection();
    /** Gives a window left below the least size, or past the screen's edge, the size the
        constrainer gives it for where it is. */
    void handleAsyncUpdate() override;
    /** The end of a move: the size the settings give where the window is now. */
    void timerCallback() override;

    MeterSettings& settings;
    OvnComponent* mainView;
    X11SizeHints::Keeper sizeHintsKeeper{*this};
    /** Corrections of a size below the least one since the window last had a size it takes: a
        desktop that insists on its size (a tiling layout) is given in to after a few. */
    int sizeCorrections = 0;
    /** The window manager's answers to the program's requests, told from the user's moves. */
    WindowManagerAnswers answers{*this};
    /** While the program gives the window bounds of its own: the framework reports the move at once. */
    bool givingBounds = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeterWindow)
};
