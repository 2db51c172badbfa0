#include "preferences/OvnPrefsDialogWindow.h"

#include "display/OvnComponent.h"
#include "display/PreferencesOpener.h"
#include "display/ScreenPresence.h"
#include "engine/LevelMeasurerGroup.h"
#include "logging/BatchFileMetering.h"
#include "preferences/OvnAccessObject.h"

namespace
{
const juce::Colour dialogBackground (OvnPrefsDialogWindow::backgroundArgb);

constexpr int lockToggleWidth = 130;
constexpr int lockToggleHeight = 20;
constexpr int lockToggleIndent = 6;
} // namespace

OvnPrefsDialogWindow::OvnPrefsDialogWindow (OvnComponent& view)
    : juce::DialogWindow ({}, dialogBackground, true, false, 1.0f), mainView (view),
      windowScale (&view, [this] { takeNewScale(); })
{
    setAlwaysOnTop (true);
    // The dialog's size is chosen for the display (showPrefsPanel), never taken from its content:
    // a window that fits itself to its content would write any size the framework reads for it
    // back to the server and squeeze the panel to it.
    panelViewport.setViewedComponent (new OvnPrefsPanel (mainView, mainView.getOverloadHistory()), true);
    setContentNonOwned (&panelViewport, false);
    setName (mainView.getPlugin().getName() + " Preferences");

    // Light text on the dark title bar, as the title itself is drawn.
    lockToggle.setColour (juce::ToggleButton::textColourId, dialogBackground.contrasting (0.7f));
    lockToggle.setColour (juce::ToggleButton::tickColourId, dialogBackground.contrasting (0.7f));
    lockToggle.setColour (juce::ToggleButton::tickDisabledColourId, dialogBackground.contrasting (0.4f));
    Component::addAndMakeVisible (lockToggle);
    resized();

    startTimer (showingCheckMilliseconds);
}

OvnPrefsDialogWindow::~OvnPrefsDialogWindow()
{
    stopTimer();
    // The panel goes first: it writes the shown page's name into the settings.
    panelViewport.setViewedComponent (nullptr);
    clearContentComponent();
}

OvnPrefsPanel& OvnPrefsDialogWindow::getPanel() const
{
    return *static_cast<OvnPrefsPanel*> (panelViewport.getViewedComponent());
}

PrefsDialogPlacement::Needs OvnPrefsDialogWindow::getPlacementNeeds()
{
    const auto border = getContentComponentBorder();
    const auto& panel = getPanel();
    return {{panel.getWidth() + border.getLeftAndRight(), panel.getHeight() + border.getTopAndBottom()},
            panelViewport.getScrollBarThickness()};
}

juce::Rectangle<int> OvnPrefsDialogWindow::choosePlacement (std::optional<juce::Point<int>> positionOnDesktop)
{
    juce::Array<juce::Rectangle<int>> usableAreas;
    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
        usableAreas.add (display.userArea);
    return PrefsDialogPlacement::choose (getPlacementNeeds(), positionOnDesktop, mainView.getScreenBounds(),
                                         usableAreas, WindowScale::relativeScaleOf (*this));
}

void OvnPrefsDialogWindow::takeNewScale()
{
    if (getPeer() == nullptr)
        return;
    const auto bounds = choosePlacement (WindowScale::boundsOnDesktop (*this).getPosition());
    // A placement still kept until the window shows is kept at the new scale.
    if (placement.has_value())
        placement = bounds;
    WindowScale::setBoundsAtCurrentScale (*this, bounds);
}

void OvnPrefsDialogWindow::closeButtonPressed()
{
    // A batch run started from the peak-log page holds the message thread in its loop with the
    // page on its stack; a close request can still arrive then (a window manager's close, the
    // Escape key): the dialog stays until the run has ended (its progress window has Cancel).
    if (BatchFileMetering::isRunGoing())
        return;
    mainView.closePrefsWindow();
}

bool OvnPrefsDialogWindow::escapeKeyPressed()
{
    // Closed as by the close button, but not through a click on it: the title bar's buttons are
    // disabled while the window is not the active one, and a click would then be dropped. Later,
    // from the message loop: closing deletes the dialog, which must not happen inside its own key
    // handling.
    juce::MessageManager::callAsync (
        [dialog = juce::Component::SafePointer<OvnPrefsDialogWindow> (this)]
        {
            if (dialog != nullptr)
                dialog->closeButtonPressed();
        });
    return true;
}

void OvnPrefsDialogWindow::placeUntilShown (juce::Rectangle<int> bounds)
{
    placement = bounds;
    setBounds (bounds);
}

void OvnPrefsDialogWindow::keepPlacementUntilShown()
{
    if (! placement.has_value() || getPeer() == nullptr)
        return;
    // Any other bounds the framework takes in before the window is on the screen at the placement
    // (a window manager that takes a mapped window into a new frame reports it at 0, 0 first) are
    // set back to the placement. The placement is dropped once the window is on the screen at it,
    // or has been on the screen elsewhere for placementSettleMilliseconds (a window manager that
    // keeps it elsewhere); from then on every move stands.
    if (isOnScreen (*this))
    {
        const auto now = juce::Time::getMillisecondCounter();
        if (! onScreenSince.has_value())
            onScreenSince = now;
        if (getBounds() == *placement || now - *onScreenSince > placementSettleMilliseconds)
        {
            placement.reset();
            return;
        }
    }
    if (getBounds() != *placement)
        setBounds (*placement);
}

void OvnPrefsDialogWindow::moved()
{
    juce::DialogWindow::moved();
    keepPlacementUntilShown();
}

void OvnPrefsDialogWindow::resized()
{
    juce::DialogWindow::resized();

    const auto titleBar = getTitleBarArea();
    lockToggle.setBounds (titleBar.getX() + lockToggleIndent,
                          titleBar.getY() + (titleBar.getHeight() - lockToggleHeight) / 2, lockToggleWidth,
                          lockToggleHeight);
    keepPlacementUntilShown();
}

void OvnPrefsDialogWindow::timerCallback()
{
    keepPlacementUntilShown();

    // The main view's window closed, minimised, or hidden by a host (a plug-in's view lies in the
    // editor's window inside the host's, which the host may hide while the editor stays: Ardour
    // hides a VST3's window when the user closes it). A window the window manager only keeps on a
    // desktop that is not shown still counts: the dialog stays for the user's return.
    if (! mainViewPresence.isOnADesktop (mainView) && ! BatchFileMetering::isRunGoing())
        mainView.closePrefsWindow();
}

void showPrefsPanel (OvnComponent& mainView)
{
    JUCE_ASSERT_MESSAGE_THREAD

    // The overlays' switch states as shown now, so that the pages read and keep them.
    if (auto* first = mainView.getGroup().getMeasurer (0))
        mainView.getSettings().getCurrentMeterTypeSettings().additionalViewFlags = first->getScale().getViewState();

    if (auto* open = mainView.getPrefsWindow())
    {
        open->toFront (true);
        return;
    }

    auto dialog = std::make_unique<OvnPrefsDialogWindow> (mainView);
    auto& window = *dialog;
    mainView.setPrefsWindow (std::move (dialog));

    window.placeUntilShown (window.choosePlacement (mainView.getLastPrefsWindowPosition()));

    // Only now the window is made, at its place and size, so that the server never holds another
    // state of it from the program. The framework's first paint of a window sends the window's
    // bounds to the server again: done before showing, it sends these once more; done later, it
    // would send whatever the framework then took for the window's bounds.
    window.addToDesktop();
    if (auto* peer = window.getPeer())
    {
        peer->repaint (window.getLocalBounds());
        peer->performAnyPendingRepaintsNow();
    }
    window.setVisible (true);
}

void installPreferences()
{
    PreferencesOpener::install (
        [] (OvnComponent& view)
        {
            OvnAccessOvnPrefs open (view, 0);
            runWithPasswordCheck (open);
        });
}
