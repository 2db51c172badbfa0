#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The view that owns the meter context menu (the main view). Meters, lamps and overlays reach it
    through this interface on a pop-up click, walking up their parents to the nearest host.
    Message thread. */
class MeterContextMenuHost
{
public:
    virtual ~MeterContextMenuHost() = default;

    /** Shows the menu at the mouse position and carries out the choice. */
    virtual void showContextMenu() = 0;

    /** A pop-up click: the right button, or any click with the control key (X11 reports only the
        right button as a pop-up click). */
    static bool isPopupClick (const juce::MouseEvent& e) noexcept
    {
        return e.mods.isPopupMenu() || e.mods.isCtrlDown();
    }

    /** Opens the menu of the nearest host enclosing the component (the component itself
        included); false when there is none. */
    static bool showFor (juce::Component& component)
    {
        for (auto* c = &component; c != nullptr; c = c->getParentComponent())
        {
            if (auto* host = dynamic_cast<MeterContextMenuHost*> (c))
            {
                host->showContextMenu();
                return true;
            }
        }
        return false;
    }
};
