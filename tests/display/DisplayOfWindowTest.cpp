// Which display a window is on: the one holding most of it, else the nearest. The meter window's
// size logic (displayAreaFor, from the framework's displays) and the preferences' placement (from
// the areas they are given) choose alike, so a window off every display is taken to the same one.

#include "display/DisplayOfWindow.h"
#include "display/MeterWindowSize.h"

#include "support/NeedsDisplay.h"
#include "support/ScopedDisplays.h"

#include <gtest/gtest.h>

namespace
{
// A 4K display with a small one right of its top: the small one's centre is nearer to a window
// below it than the 4K display's centre is, though the 4K display's edge is nearer.
const juce::Rectangle<int> large (0, 0, 3840, 2160), small (3840, 0, 800, 600);
const juce::Rectangle<int> left (0, 0, 1920, 1080), right (1920, 0, 1280, 1024);

struct Row
{
    const char* name;
    juce::Array<juce::Rectangle<int>> areas;
    juce::Rectangle<int> window;
    int expected; ///< index into areas; -1 for none
};
} // namespace

TEST (DisplayOfWindow, TheDisplayHoldingMostOfTheWindowElseTheNearest)
{
    SKIP_WITHOUT_DISPLAY();
    const Row rows[] = {
        {"whole on the second display", {left, right}, {2200, 100, 510, 150}, 1},
        {"across two displays: the one holding most", {left, right}, {1800, 100, 510, 150}, 1},
        {"across two displays: the other holding most", {left, right}, {1500, 100, 510, 150}, 0},
        {"off both, below the small display: the 4K display's edge is nearest, though the small "
         "display's centre is nearer",
         {large, small},
         juce::Rectangle<int> (200, 100).withCentre ({4700, 1500}),
         0},
        {"off both, just below the small display: it is nearest", {large, small}, {4000, 650, 200, 100}, 1},
        {"off every display, right of the second", {left, right}, {5000, 100, 510, 150}, 1},
        {"off every display, left of the first", {left, right}, {-900, 500, 510, 150}, 0},
        {"a window without a size yet, on the second display", {left, right}, {2500, 500, 0, 0}, 1},
        {"an empty area is never chosen", {juce::Rectangle<int>(), right}, {-900, 500, 510, 150}, 1},
        {"no displays", {}, {100, 100, 510, 150}, -1},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto expected = row.expected >= 0 ? row.areas[row.expected] : juce::Rectangle<int>();
        EXPECT_EQ (displayAreaHolding (row.window, row.areas).toString(), expected.toString());

        // The meter window's own choice, from the framework's displays with those areas.
        if (row.areas.contains (juce::Rectangle<int>()))
            continue;
        const ScopedDisplays displays (row.areas);
        EXPECT_EQ (displayAreaFor (row.window).toString(), expected.toString());
    }
}
