// Where the preferences dialog opens and how large it is, for the displays a desktop has: whole on
// one display, centred on the meter window's display unless the place it was closed at is still
// whole on a display, and scrolling only where a display is lower or narrower than the dialog.

#include "preferences/PrefsDialogPlacement.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
// The dialog with its 600 x 600 panel: a border of 1 and a title bar of 26 pixels, and a scroll
// bar of 10 pixels.
const PrefsDialogPlacement::Needs dialog{{602, 628}, 10};

// One 1920 x 1080 display, a second of 1280 x 1024 to its right, and one at a scale of 2
// (960 x 540 in the desktop's pixels), with and without a panel of 24 pixels at the top.
const juce::Rectangle<int> fullHd (0, 0, 1920, 1080), right (1920, 0, 1280, 1024), halfHd (0, 0, 960, 540),
    halfHdBelowPanel (0, 24, 960, 516);

// A meter window on the first display.
const juce::Rectangle<int> meterWindow (705, 465, 510, 150);

struct Row
{
    const char* name;
    juce::Array<juce::Rectangle<int>> areas;
    std::optional<juce::Point<int>> stored;
    juce::Rectangle<int> meters;
    juce::Rectangle<int> expected;
};
} // namespace

TEST (PrefsDialogPlacement, OpensWholeOnADisplayCentredOnTheMeterWindowsUnlessItsLastPlaceIsWholeOnOne)
{
    const Row rows[] = {
        {"first opening: centred on the one display", {fullHd}, std::nullopt, meterWindow, {659, 226, 602, 628}},
        {"first opening: centred on the display of the meter window",
         {fullHd, right},
         std::nullopt,
         {2200, 100, 510, 150},
         {2259, 198, 602, 628}},
        {"a meter window across two displays: the one it lies on most",
         {fullHd, right},
         std::nullopt,
         {1800, 100, 510, 150},
         {2259, 198, 602, 628}},
        {"a meter window on no display (a host's window not yet placed): the nearest display",
         {fullHd, right},
         std::nullopt,
         {5000, 100, 510, 150},
         {2259, 198, 602, 628}},
        {"the last place, whole on the display",
         {fullHd},
         juce::Point<int> (100, 50),
         meterWindow,
         {100, 50, 602, 628}},
        {"the last place at the top left corner, whole",
         {fullHd},
         juce::Point<int> (0, 0),
         meterWindow,
         {0, 0, 602, 628}},
        {"the last place whole on the other display",
         {fullHd, right},
         juce::Point<int> (2000, 300),
         meterWindow,
         {2000, 300, 602, 628}},
        {"the last place off every display",
         {fullHd},
         juce::Point<int> (-700, -700),
         meterWindow,
         {659, 226, 602, 628}},
        {"the last place above the top: the title bar would be off the screen",
         {fullHd},
         juce::Point<int> (100, -20),
         meterWindow,
         {659, 226, 602, 628}},
        {"the last place reaching below the bottom",
         {fullHd},
         juce::Point<int> (100, 900),
         meterWindow,
         {659, 226, 602, 628}},
        {"the last place across two displays",
         {fullHd, right},
         juce::Point<int> (1700, 100),
         meterWindow,
         {659, 226, 602, 628}},
        {"a display lower than the dialog: its height, wider by the scroll bar, at its top",
         {halfHd},
         std::nullopt,
         {225, 195, 255, 75},
         {174, 0, 612, 540}},
        {"the same below a panel: under the panel",
         {halfHdBelowPanel},
         std::nullopt,
         {225, 195, 255, 75},
         {174, 24, 612, 516}},
        {"a display lower than the dialog: the last place, whole at the height it gets there",
         {halfHd},
         juce::Point<int> (300, 0),
         {225, 195, 255, 75},
         {300, 0, 612, 540}},
        {"a display lower than the dialog: a last place from which it would reach below the bottom",
         {halfHd},
         juce::Point<int> (300, 10),
         {225, 195, 255, 75},
         {174, 0, 612, 540}},
        {"a display narrower and lower than the dialog: the display's area",
         {juce::Rectangle<int> (0, 0, 500, 400)},
         std::nullopt,
         {100, 100, 255, 75},
         {0, 0, 500, 400}},
        {"no display known: the whole size, centred on the meter window",
         {},
         juce::Point<int> (100, 50),
         meterWindow,
         {659, 226, 602, 628}},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        EXPECT_EQ (PrefsDialogPlacement::choose (dialog, row.stored, row.meters, row.areas), row.expected);
    }
}

// A plug-in's dialog drawn at the host's scale: the same placement in the dialog's own pixels, each
// `scale` pixels of the desktop, so that the dialog is as large as the scale makes it and whole on
// the display on the screen. At a scale of 1 nothing differs from the placement above.
TEST (PrefsDialogPlacement, AtAHostsScaleTheDialogIsWholeOnTheDisplayInTheDesktopsPixels)
{
    struct ScaledRow
    {
        const char* name;
        float scale;
        juce::Array<juce::Rectangle<int>> areas;
        std::optional<juce::Point<int>> stored;
        juce::Rectangle<int> meters;
        juce::Rectangle<int> expected; // in the dialog's pixels
    };
    const juce::Rectangle<int> editorAt2x (705, 465, 1020, 300);
    const ScaledRow rows[] = {
        {"scale 2 on 1920 x 1080: the display's height in the dialog's pixels, wider by the scroll bar",
         2.0f,
         {fullHd},
         std::nullopt,
         editorAt2x,
         {174, 0, 612, 540}},
        {"scale 1.5 on 1920 x 1080: whole, centred", 1.5f, {fullHd}, std::nullopt, editorAt2x, {339, 46, 602, 628}},
        {"scale 2: the last place, whole at the height it gets there",
         2.0f,
         {fullHd},
         juce::Point<int> (100, 0),
         editorAt2x,
         {50, 0, 612, 540}},
        {"scale 2: a last place from which it would reach past the right edge",
         2.0f,
         {fullHd},
         juce::Point<int> (1300, 0),
         editorAt2x,
         {174, 0, 612, 540}},
        {"scale 2: centred on the display of the editor, the second one",
         2.0f,
         {fullHd, right},
         std::nullopt,
         {2200, 100, 1020, 300},
         {974, 0, 612, 512}},
        {"scale 2 on a display at an odd place: inside it on the screen",
         2.0f,
         {juce::Rectangle<int> (1921, 1, 1279, 1023)},
         std::nullopt,
         {2200, 100, 1020, 300},
         {974, 1, 612, 511}},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto bounds = PrefsDialogPlacement::choose (dialog, row.stored, row.meters, row.areas, row.scale);
        EXPECT_EQ (bounds, row.expected);
        // On the screen, as the framework sends it: each figure times the scale.
        const juce::Rectangle<int> onScreen (juce::roundToInt ((float)bounds.getX() * row.scale),
                                             juce::roundToInt ((float)bounds.getY() * row.scale),
                                             juce::roundToInt ((float)bounds.getWidth() * row.scale),
                                             juce::roundToInt ((float)bounds.getHeight() * row.scale));
        bool whole = false;
        for (const auto& area : row.areas)
            whole = whole || area.contains (onScreen);
        EXPECT_TRUE (whole) << onScreen.toString();
    }

    // A scale of 1: the same as the placement without a scale, for every case above.
    const Row unscaled[] = {
        {"centred", {fullHd, right}, std::nullopt, meterWindow, {}},
        {"the last place", {fullHd}, juce::Point<int> (100, 50), meterWindow, {}},
        {"a lower display", {halfHdBelowPanel}, juce::Point<int> (300, 10), {225, 195, 255, 75}, {}},
        {"no display", {}, std::nullopt, meterWindow, {}},
    };
    for (const auto& row : unscaled)
    {
        SCOPED_TRACE (row.name);
        EXPECT_EQ (PrefsDialogPlacement::choose (dialog, row.stored, row.meters, row.areas, 1.0f),
                   PrefsDialogPlacement::choose (dialog, row.stored, row.meters, row.areas));
    }
}
