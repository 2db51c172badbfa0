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
    : juce::DialogWindow ({}, dialogBackground, true, true, 1.0f), mainView (view)
{
    setAlwaysOnTop (true);
    setContentOwned (new OvnPrefsPanel (mainView, mainView.getOverloadHistory()), true);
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
    clearContentComponent();
}

OvnPrefsPanel& OvnPrefsDialogWindow::getPanel() const
{
    return *static_cast<OvnPrefsPanel*> (getContentComponent());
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

void OvnPrefsDialogWindow::resized()
{
    juce::DialogWindow::resized();

    const auto titleBar = getTitleBarArea();
    lockToggle.setBounds (titleBar.getX() + lockToggleIndent,
                          titleBar.getY() + (titleBar.getHeight() - lockToggleHeight) / 2, lockToggleWidth,
                          lockToggleHeight);
}

void OvnPrefsDialogWindow::timerCallback()
{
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

    if (const auto position = mainView.getLastPrefsWindowPosition())
        window.setTopLeftPosition (*position);
    else
        window.centreWithSize (window.getWidth(), window.getHeight());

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
