#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class LevelMeasurerGroup;
class OvnComponent;

/** The meters' pop-up menu: the main view's settings, a reset of the held peaks and overloads of
    every meter and, in the standalone program only, quitting. Built anew for every pop-up click.
    Message thread only. */
namespace MeterContextMenu
{
/** Item ids. */
enum ItemId
{
    quitItem = 1,
    showSettingsItem = 4,
    resetItem = 5
};

/** "Show Settings Panel...", a separator, "Reset Peaks and Overloads", a separator and, unless the
    view runs in a plug-in host, "Quit". The settings item is disabled while no preferences opener
    is installed. */
juce::PopupMenu create (const OvnComponent& view);

/** Carries out a chosen item: the preferences open through the password check; the reset runs on
    the view's measurer group; quitting goes through the quit request. 0 (the menu was dismissed)
    and unknown ids do nothing. */
void perform (OvnComponent& view, int itemId);

/** In a first pass every measurer's held peak and held maximum restart from its reading; in a
    second pass every over count and over state go back to zero. The peak log is left alone. Empty
    slots are skipped. */
void resetPeaksAndOverloads (LevelMeasurerGroup& group);

/** Replaces how "Quit" ends the program (an empty function restores the default: the running
    application object's systemRequestedQuit, or the framework's quit when there is none). */
void setQuitRequest (std::function<void()> request);
} // namespace MeterContextMenu

/** Shows the meters' pop-up menu for the main view at the mouse position, waits for the choice
    (modal) and carries it out. */
void showMeterContextMenu (OvnComponent& view);
