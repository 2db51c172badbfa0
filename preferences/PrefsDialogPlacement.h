#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

/** Where the preferences dialog opens and how large it is, so that it opens whole on a display:
    its title bar and close button on the screen, every control within reach.

    Areas are the displays' usable areas (without the desktop's panels), in the desktop's logical
    pixels, as the window's bounds are. Pure functions; any thread. */
namespace PrefsDialogPlacement
{
/** What the dialog needs: its size with the whole panel in view, and how much wider it gets with
    a vertical scroll bar beside the panel. */
struct Needs
{
    juce::Point<int> wholeSize;
    int scrollBarWidth = 0;
};

/** The dialog's size on a display with that usable area: the whole size where it fits. Where the
    area is lower, the area's height, and wider by the scroll bar (so that only the height
    scrolls) as far as the area's width allows; where the area is narrower, the area's width. */
juce::Point<int> sizeWithin (const Needs& needs, juce::Rectangle<int> area);

/** The dialog's bounds for an opening.

    A stored position (the place the dialog last had on the screen in this run) is taken when the
    dialog, at the size it gets on a display whose area holds that position, lies whole in that
    area. Otherwise the dialog is centred on the area of the display that holds the meter window
    (displayAreaHolding: the one it overlaps most; with none, the nearest), at the size it gets
    there, and kept inside that area. Without any area (no display known) the dialog keeps its
    whole size, centred on the meter window. */
juce::Rectangle<int> choose (const Needs& needs, std::optional<juce::Point<int>> stored,
                             juce::Rectangle<int> meterWindow, const juce::Array<juce::Rectangle<int>>& usableAreas);

/** The same for a dialog drawn at a scale of its own: each of its pixels is `scale` pixels of the
    desktop (a plug-in's dialog at the host's scale, WindowScale). The needs and the bounds given
    back are in the dialog's pixels; the stored position, the meter window and the areas in the
    desktop's. The dialog then lies whole in a display's usable area on the screen as well. */
juce::Rectangle<int> choose (const Needs& needs, std::optional<juce::Point<int>> stored,
                             juce::Rectangle<int> meterWindow, const juce::Array<juce::Rectangle<int>>& usableAreas,
                             float scale);
} // namespace PrefsDialogPlacement
