#include "preferences/PrefsDialogPlacement.h"

#include <limits>

namespace
{
/** The area of the display that holds the window: the one it overlaps most, else the nearest
    (by the distance from the window's centre); null when there is none. */
const juce::Rectangle<int>* displayHolding (juce::Rectangle<int> window, const juce::Array<juce::Rectangle<int>>& areas)
{
    const juce::Rectangle<int>* best = nullptr;
    juce::int64 largestOverlap = 0;
    for (const auto& area : areas)
    {
        const auto overlap = window.getIntersection (area);
        const auto size = (juce::int64)overlap.getWidth() * overlap.getHeight();
        if (size > largestOverlap)
        {
            largestOverlap = size;
            best = &area;
        }
    }
    if (best != nullptr)
        return best;

    const auto centre = window.getCentre();
    double nearest = std::numeric_limits<double>::max();
    for (const auto& area : areas)
    {
        const auto distance = area.getConstrainedPoint (centre).getDistanceFrom (centre);
        if (! area.isEmpty() && distance < nearest)
        {
            nearest = distance;
            best = &area;
        }
    }
    return best;
}
} // namespace

namespace PrefsDialogPlacement
{
juce::Point<int> sizeWithin (const Needs& needs, juce::Rectangle<int> area)
{
    auto size = needs.wholeSize;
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
            if (! area.contains (*stored))
                continue;
            const auto size = sizeWithin (needs, area);
            const juce::Rectangle<int> bounds (stored->x, stored->y, size.x, size.y);
            if (area.contains (bounds))
                return bounds;
        }
    }

    const auto* area = displayHolding (meterWindow, usableAreas);
    if (area == nullptr)
        return juce::Rectangle<int> (needs.wholeSize.x, needs.wholeSize.y).withCentre (meterWindow.getCentre());

    const auto size = sizeWithin (needs, *area);
    return juce::Rectangle<int> (size.x, size.y).withCentre (area->getCentre()).constrainedWithin (*area);
}
} // namespace PrefsDialogPlacement
