/*
 * Fits the dialog to a display's usable area: sizeWithin shrinks the whole size to one area, and
 * the desktop-pixel choose tries the stored position first, then centres on the meter window's
 * display. The scaled choose converts its inputs into the dialog's pixels and hands them to the
 * unscaled one.
 */
#include "preferences/PrefsDialogPlacement.h"

#include "display/DisplayOfWindow.h"
#include "display/WindowScale.h"

namespace PrefsDialogPlacement
{
juce::Point<int> sizeWithin (const Needs& needs, juce::Rectangle<int> area)
{
    auto size = needs.wholeSize;
    // Example: whole size 600 × 900, scroll bar 15, area 1280 × 700 gives 615 × 700.
    if (size.y > area.getHeight())
    {
        size.y = area.getHeight();
        size.x += needs.scrollBarWidth;
    }
    size.x = juce::jmin (size.x, area.getWidth());
    return size;
}

juce::Rectangle<int> choose (const Needs& needs, std::optional<juce::Point<int>> stored,
                             juce::Rectangle<int> meterWindow, const juce::Array<juce::Rectangle<int>>& usableAreas)
{
    if (stored.has_value())
    {
        for (const auto& area : usableAreas)
        {
            // The first area that holds the position and also holds the whole dialog there wins;
            // an area too small for the bounds passes on to the next.
            if (! area.contains (*stored))
                continue;
            const auto size = sizeWithin (needs, area);
            const juce::Rectangle<int> bounds (stored->x, stored->y, size.x, size.y);
            if (area.contains (bounds))
                return bounds;
        }
    }

    const auto area = displayAreaHolding (meterWindow, usableAreas);
    // An empty area here means no display area was found, so the whole size is used without
    // clamping.
    if (area.isEmpty())
        return juce::Rectangle<int> (needs.wholeSize.x, needs.wholeSize.y).withCentre (meterWindow.getCentre());

    const auto size = sizeWithin (needs, area);
    return juce::Rectangle<int> (size.x, size.y).withCentre (area.getCentre()).constrainedWithin (area);
}

juce::Rectangle<int> choose (const Needs& needs, std::optional<juce::Point<int>> stored,
                             juce::Rectangle<int> meterWindow, const juce::Array<juce::Rectangle<int>>& usableAreas,
                             float scale)
{
    // All in the dialog's pixels: the areas rounded inwards, so that what lies inside them in the
    // dialog's pixels lies inside them on the screen.
    juce::Array<juce::Rectangle<int>> areas;
    for (const auto& area : usableAreas)
        areas.add (WindowScale::toWindowPixels (area, scale));
    if (stored.has_value())
        stored = (stored->toFloat() / scale).roundToInt();
    const auto meter = (meterWindow.toFloat() / scale).getSmallestIntegerContainer();
    return choose (needs, stored, meter, areas);
}
} // namespace PrefsDialogPlacement
