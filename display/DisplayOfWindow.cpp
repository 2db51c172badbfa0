/*
 * Picks a display area for a window in two passes: first the area with the largest overlap, then,
 * if nothing overlaps, the non-empty area whose nearest point lies closest to the window's centre.
 */
#include "display/DisplayOfWindow.h"

#include <limits>

juce::Rectangle<int> displayAreaHolding (juce::Rectangle<int> window, const juce::Array<juce::Rectangle<int>>& areas)
{
    const juce::Rectangle<int>* best = nullptr;
    juce::int64 largestOverlap = 0;
    for (const auto& area : areas)
    {
        const auto overlap = window.getIntersection (area);
        // Computed in 64 bits, so that the product of two large sides cannot overflow an int.
        const auto size = (juce::int64)overlap.getWidth() * overlap.getHeight();
        // The comparison is strict, so of equal overlaps the earlier area stays chosen, and an
        // overlap of zero never counts.
        if (size > largestOverlap)
        {
            largestOverlap = size;
            best = &area;
        }
    }
    if (best != nullptr)
        return *best;

    const auto centre = window.getCentre();
    // Squared distances, exact in whole pixels.
    auto nearest = std::numeric_limits<juce::int64>::max();
    for (const auto& area : areas)
    {
        if (area.isEmpty())
            continue;
        // For example, a centre at (100, 100) and an area starting at x = 300 on the same rows
        // give an offset of (200, 0) and a distance of 40000.
        const auto offset = area.getConstrainedPoint (centre) - centre;
        const auto distance = (juce::int64)offset.x * offset.x + (juce::int64)offset.y * offset.y;
        if (distance < nearest)
        {
            nearest = distance;
            best = &area;
        }
    }
    return best != nullptr ? *best : juce::Rectangle<int>();
}
