#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <initializer_list>

/** Gives the framework's list of displays the areas a test names, at a scale of 1, as a desktop of
    those monitors side by side would (the first is the main one), and puts back the list it had
    when it goes. The window's size logic reads the displays through juce::Desktop as the program
    does; the X server's own screen is not touched, and the framework reads the server's displays
    anew only when the server announces a change (none does on a test's own server without a
    window manager). Message thread. */
class ScopedDisplays
{
public:
    /** Displays of these areas (the program's pixels) at this scale: the screen's pixels per pixel
        of the program's. */
    ScopedDisplays (std::initializer_list<juce::Rectangle<int>> areas, double scale = 1.0)
        : ScopedDisplays (juce::Array<juce::Rectangle<int>> (areas), scale)
    {
    }

    explicit ScopedDisplays (const juce::Array<juce::Rectangle<int>>& areas, double scale = 1.0)
        : saved (list().displays)
    {
        list().displays.clear();
        for (const auto& area : areas)
        {
            juce::Displays::Display display;
            display.totalArea = display.userArea = area;
            display.topLeftPhysical = (area.getTopLeft().toDouble() * scale).roundToInt();
            display.scale = scale;
            display.dpi = 96.0;
            display.isMain = list().displays.isEmpty();
            list().displays.add (display);
        }
    }

    ~ScopedDisplays() { list().displays = saved; }

    ScopedDisplays (const ScopedDisplays&) = delete;
    ScopedDisplays& operator= (const ScopedDisplays&) = delete;

private:
    static juce::Displays& list() { return const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays()); }

    juce::Array<juce::Displays::Display> saved;
};
