/*
 * Checks how a stored window position is read, written and chosen. parse takes a rectangle as x,
 * y, width and height from text, and format writes one back as four numbers separated by spaces.
 * chooseStoredPosition returns the stored top-left only when the middle half of the window
 * overlaps the usable display areas; otherwise it returns none, and the window is centred.
 */
#include "app/WindowPosition.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace
{
// One stored text and the rectangle parse must give for it.
struct ParseRow
{
    const char* text;
    juce::Rectangle<int> expected;
};

// Each single blank, tab, comma or semicolon ends a field, and leading blanks are skipped. A field
// keeps only its leading integer: 12px gives 12, 7.9 gives 7 and x gives 0. Missing fields are 0,
// a fifth field is ignored, and values past the int range are clamped to its limits.
const ParseRow parseRows[] = {
    {"100 80 420 300", {100, 80, 420, 300}},
    {"  \t100 80 420 300", {100, 80, 420, 300}},
    {"100,80;420\t300", {100, 80, 420, 300}},
    // A comma and a blank are two separators: an empty field between them.
    {"100, 80, 420, 300", {100, 0, 80, 0}},
    {"-50 +60 420 300", {-50, 60, 420, 300}},
    {"12px 7.9 3e2 x", {12, 7, 3, 0}},
    {"100 80", {100, 80, 0, 0}},
    {"", {}},
    {"100 80 420 300 999", {100, 80, 420, 300}},
    {"99999999999999999999 -99999999999999999999 1 1",
     {std::numeric_limits<int>::max(), std::numeric_limits<int>::min(), 1, 1}},
};

TEST (WindowPosition, ParsesTheStoredTextFieldByField)
{
    for (const auto& row : parseRows)
    {
        SCOPED_TRACE (row.text);
        EXPECT_EQ (WindowPosition::parse (row.text), row.expected);
    }
}

TEST (WindowPosition, FormatsBoundsAsFourNumbersSeparatedBySpaces)
{
    EXPECT_EQ (WindowPosition::format ({100, 80, 420, 300}), "100 80 420 300");
    // A negative x and a four-digit height survive formatting and parsing unchanged.
    EXPECT_EQ (WindowPosition::parse (WindowPosition::format ({-7, 3, 20, 2048})),
               juce::Rectangle<int> (-7, 3, 20, 2048));
}

// One case: its name, the stored text, the usable areas of the connected displays, and the
// top-left expected.
struct PositionRow
{
    const char* name;
    const char* stored;
    juce::Array<juce::Rectangle<int>> usableAreas;
    std::optional<juce::Point<int>> expected; // none: centred
};

const juce::Rectangle<int> fullHd{0, 0, 1920, 1080};

TEST (WindowPosition, UsesTheStoredPositionOnlyWhenTheMiddleHalfOverlapsTheDisplays)
{
    // The middle half is the window with a quarter of its size taken from each side. For "above
    // the top" that is y from -300 + 75 = -225 to -300 + 225 = -75, all above 0, so the window is
    // centred. For "touching the edge only" it starts at 1820 + 100 = 1920, so the overlap is
    // empty.
    const PositionRow rows[] = {
        {"on a single display", "100 80 420 300", {fullHd}, juce::Point<int> (100, 80)},
        // Two thirds of the window lie off-screen; its middle half, [1800, 2000) x [975, 1125), overlaps.
        {"mostly off-screen, middle half still on", "1700 900 400 300", {fullHd}, juce::Point<int> (1700, 900)},
        // Middle half from 1919 + 100 = 2019: beyond the right edge.
        {"middle half beyond the right edge", "1919 100 400 300", {fullHd}, std::nullopt},
        // Middle half [1819 + 100, 1819 + 300) overlaps x < 1920 by one pixel column.
        {"middle half overlapping by one column", "1819 100 400 300", {fullHd}, juce::Point<int> (1819, 100)},
        {"middle half touching the edge only", "1820 100 400 300", {fullHd}, std::nullopt},
        {"above the top", "100 -300 420 300", {fullHd}, std::nullopt},
        {"left of the left edge, middle half on", "-200 100 400 300", {fullHd}, juce::Point<int> (-200, 100)},
        {"comma and blank give an empty height", "100, 80, 420, 300", {fullHd}, std::nullopt},
        {"zero width", "100 80 0 300", {fullHd}, std::nullopt},
        {"negative height", "100 80 420 -300", {fullHd}, std::nullopt},
        {"garbage", "\x01\x02 not a rectangle", {fullHd}, std::nullopt},
        {"absent", "", {fullHd}, std::nullopt},
        // A display that is no longer connected.
        {"on a second display that is gone", "2500 200 400 300", {fullHd}, std::nullopt},
        {"on the second display", "2500 200 400 300", {fullHd, {1920, 0, 1280, 1024}}, juce::Point<int> (2500, 200)},
        // The bounding rectangle of two displays also covers the corner that neither shows.
        {"in the corner of the bounding rectangle",
         "1000 1100 400 300",
         {fullHd, {1920, 0, 1280, 1440}},
         juce::Point<int> (1000, 1100)},
        {"a display left of the first",
         "-1500 100 400 300",
         {fullHd, {-1600, 0, 1600, 900}},
         juce::Point<int> (-1500, 100)},
        {"no displays", "100 80 420 300", {}, std::nullopt},
        // Sizes near the int range must not overflow.
        {"huge size", "0 0 2147483647 2147483647", {fullHd}, std::nullopt},
        {"huge negative position", "-2147483648 -2147483648 400 300", {fullHd}, std::nullopt},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // Each stored text goes through parse first, so the chooser sees text that does not parse
        // as a rectangle with a zero, empty or negative side; the rows expect every such case to
        // be centred.
        const auto chosen = WindowPosition::chooseStoredPosition (WindowPosition::parse (row.stored), row.usableAreas);
        // Presence is compared first and the points only when both exist, so a mismatch is
        // reported without dereferencing an empty optional.
        EXPECT_EQ (chosen.has_value(), row.expected.has_value());
        if (chosen.has_value() && row.expected.has_value())
        {
            EXPECT_EQ (*chosen, *row.expected);
        }
    }
}
} // namespace
