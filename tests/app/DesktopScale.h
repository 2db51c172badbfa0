#pragma once

#include <juce_core/juce_core.h>

/** The window scale a desktop announces to the programs on its X server, as GNOME's settings
    daemon or xsettingsd do at 2x: the XSETTINGS manager's selection (_XSETTINGS_S0) held by a
    window of this object's own connection, whose _XSETTINGS_SETTINGS property holds the integer
    "Gdk/WindowScalingFactor". The framework reads it when it opens its display connection, for
    the displays its RandR outputs give (a server with a window manager): create the object before
    that and keep it while the programs run. The selection goes with the object. */
class DesktopScale
{
public:
    DesktopScale (const juce::String& displayName, int scale);
    ~DesktopScale();

    DesktopScale (const DesktopScale&) = delete;
    DesktopScale& operator= (const DesktopScale&) = delete;

    /** Whether the selection is held. */
    bool isAnnounced() const noexcept { return announced; }

private:
    void* display = nullptr;
    bool announced = false;
};
