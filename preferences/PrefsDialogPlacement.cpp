#include "preferences/PrefsDialogPlacement.h"

#include "display/DisplayOfWindow.h"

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

    const auto area = displayAreaHolding (meterWindow, usableAreas);
    if (area.isEmpty())
        return juce::Rectangle<int> (needs.wholeSize.x, needs.wholeSize.y).withCentre (meterWindow.getCentre());

    const auto size = sizeWithin (needs, area);
    return juce::Rectangle<int> (size.x, size.y).withCentre (area.getCentre()).constrainedWithin (area);
}
} // namespace PrefsDialogPlacement
