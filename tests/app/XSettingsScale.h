#pragma once

#include <juce_core/juce_core.h>

/** A desktop's settings manager in miniature: on the X server of that display it owns the X
    settings selection of screen 0 and states the display scale there (Gdk/WindowScalingFactor),
    as GNOME's settings daemon does for a 2x desktop. The framework takes its display scale from
    that setting before anything else, so a program started on the server afterwards draws at that
    scale. It keeps its connection (and so the setting) while it lives. */
class XSettingsScale
{
public:
    XSettingsScale (const juce::String& displayName, int scale);
    ~XSettingsScale();

    XSettingsScale (const XSettingsScale&) = delete;
    XSettingsScale& operator= (const XSettingsScale&) = delete;

    /** True when it owns the selection with the setting in place. */
    bool isStated() const noexcept { return stated; }

private:
    void* display = nullptr;
    bool stated = false;
};
