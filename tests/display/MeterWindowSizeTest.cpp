// The window's preferred size from the settings. Reads the displays: run under xvfb-run (the test
// skips itself where no display is reachable). The tests that depend on the screen's size give the
// framework a display of their own (ScopedDisplays), so that they hold whatever the screen of the
// display they were started from.

#include "display/MeterWindowSize.h"
#include "engine/ChannelMeasurers.h"
#include "engine/LevelMeasurerGroup.h"
#include "support/NeedsDisplay.h"
#include "support/ScopedDisplays.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
/** The one display the tests that depend on the screen's size give the framework. */
const juce::Rectangle<int> testScreen (0, 0, 1920, 1080);

juce::Rectangle<int> userArea()
{
    return juce::Desktop::getInstance().getDisplays().getTotalBounds (true);
}

void fillGroup (LevelMeasurerGroup& group, int numMeasurers)
{
    juce::Array<LevelMeasurer*> set;
    for (int i = 0; i < numMeasurers; ++i)
        set.add (new SingleChannelLevelMeasurer ("C", i));
    group.swapMeasurers (set);
}
} // namespace

TEST (MeterWindowSize, PreferredSizesOfTheUsualViews)
{
    SKIP_WITHOUT_DISPLAY();
    const ScopedDisplays displays{testScreen};

    struct Row
    {
        const char* name;
        int displayType;
        bool isVertical, goniometer;
        int placement;
        int numMeasurers;
        int availableHeight; // 0: the whole display below the window's top
        int width, height;
        bool checkBounds; // the window takes exactly the preferred size
    };
    const Row rows[] = {
        {"horizontal bars", 70, false, false, 2, 2, 0, 530, 117, true},
        {"vertical bars", 70, true, false, 2, 2, 0, 117, 530, true},
        {"stereo needles", 10, false, false, 2, 2, 0, 510, 150, true},
        {"stereo needles, goniometer right", 10, false, true, 2, 2, 0, 660, 150, true},
        {"horizontal bars, goniometer below", 70, false, true, 1, 2, 0, 530, 647, false},
        {"goniometer below with only 400 pixels", 70, false, true, 1, 2, 400, 328, 400, false},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        MeterSettings settings;
        auto& record = settings.getCurrentMeterTypeSettings();
        record.displayType = row.displayType;
        record.isVertical = row.isVertical;
        record.isBlock = false;
        record.isGoniometerEnabled = row.goniometer;
        record.goniometerPlacement = row.placement;
        settings.lastBarLength = 530;
        settings.lastNeedleMeterHeight = 150;

        LevelMeasurerGroup group;
        fillGroup (group, row.numMeasurers);

        juce::Component target;
        const int y = row.availableHeight > 0 ? userArea().getBottom() - row.availableHeight : userArea().getY();
        target.setTopLeftPosition (userArea().getX(), y);
        juce::ComponentBoundsConstrainer constrainer;

        computePreferredSize (settings, target, constrainer, group);

        EXPECT_EQ (settings.preferredWidth, static_cast<float> (row.width));
        EXPECT_EQ (settings.preferredHeight, static_cast<float> (row.height));
        EXPECT_NEAR (constrainer.getFixedAspectRatio(), static_cast<double> (row.width) / row.height, 1e-6);
        if (row.checkBounds)
        {
            EXPECT_EQ (target.getWidth(), row.width);
            EXPECT_EQ (target.getHeight(), row.height);
            EXPECT_EQ (target.getPosition(), juce::Point<int>()); // hosted, not the standalone application
            EXPECT_EQ (juce::jmin (constrainer.getMinimumWidth(), constrainer.getMinimumHeight()), 80);
        }
    }
}

TEST (MeterWindowSize, GoniometerBesideNothingGetsThePlainMinimum)
{
    SKIP_WITHOUT_DISPLAY();
    const ScopedDisplays displays{testScreen};

    // A multi-channel needle view with nothing routed: no meters, so the goniometer's square is the
    // whole window and the minimum width would divide by zero.
    MeterSettings settings;
    auto& record = settings.getCurrentMeterTypeSettings();
    record.displayType = 61;
    record.isGoniometerEnabled = true;
    record.goniometerPlacement = 2;
    LevelMeasurerGroup group;
    fillGroup (group, 0);

    juce::Component target;
    juce::ComponentBoundsConstrainer constrainer;
    computePreferredSize (settings, target, constrainer, group);

    EXPECT_EQ (settings.preferredWidth, 150.0f);
    EXPECT_EQ (settings.preferredHeight, 150.0f);
    EXPECT_EQ (constrainer.getMinimumWidth(), 80);
    EXPECT_EQ (constrainer.getMinimumHeight(), 80);
    EXPECT_GT (target.getWidth(), 0);
}

// The least size keeps the meters' shape with the short side at 80 pixels (or, with the
// goniometer, the meters' own side at 80 at least): a window manager that applies the aspect
// ratio after the minimum size then cannot shrink a lying bar to 80 × 14. The greatest size keeps
// the shape too: one that fits the height to the width after the maximum size cannot make an
// upright bar as wide as the screen and five screens high.
TEST (MeterWindowSize, LimitsNeedAPreferredSizeAndKeepTheShortSideAt80InTheMetersShape)
{
    SKIP_WITHOUT_DISPLAY();
    const ScopedDisplays displays{testScreen};

    {
        MeterSettings settings;
        juce::Component target;
        juce::ComponentBoundsConstrainer constrainer;
        limitSizeToDisplay (settings, target, constrainer); // no preferred size yet: nothing happens
        EXPECT_EQ (constrainer.getFixedAspectRatio(), 0.0);
    }

    struct Row
    {
        const char* name;
        float preferredWidth, preferredHeight;
        bool goniometer;
        int placement;
        int leastWidth, leastHeight;
    };
    const Row rows[] = {
        {"lying loudness bar", 530.0f, 98.0f, false, 0, 433, 80},
        {"upright loudness bar", 98.0f, 530.0f, false, 0, 80, 433},
        {"twin needles", 510.0f, 150.0f, false, 0, 272, 80},
        // 80 × 530 / 117 = 362.4: rounded up, so that the height the aspect ratio gives for the
        // width is not below 80.
        {"lying stereo bars", 530.0f, 117.0f, false, 0, 363, 80},
        {"a square", 150.0f, 150.0f, false, 0, 80, 80},
        // 510 × 150 needles and a 150 goniometer to the right: the meters' width of 80 asks for
        // 103 × 80, the short side more.
        {"needles, goniometer right", 660.0f, 150.0f, true, 2, 352, 80},
        // 530 × 117 bars and a 530 goniometer below: the bars' height of 80 asks for a width of
        // 442 (647 × 80 / 117), and the shape for a height of 540.
        {"bars, goniometer below", 530.0f, 647.0f, true, 1, 442, 540},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        MeterSettings settings;
        auto& record = settings.getCurrentMeterTypeSettings();
        record.isGoniometerEnabled = row.goniometer;
        record.goniometerPlacement = row.placement;
        settings.preferredWidth = row.preferredWidth;
        settings.preferredHeight = row.preferredHeight;
        juce::Component target;
        juce::ComponentBoundsConstrainer constrainer;
        limitSizeToDisplay (settings, target, constrainer);

        EXPECT_EQ (constrainer.getFixedAspectRatio(), static_cast<double> (row.preferredWidth / row.preferredHeight));
        EXPECT_EQ (constrainer.getMinimumWidth(), row.leastWidth);
        EXPECT_EQ (constrainer.getMinimumHeight(), row.leastHeight);
        EXPECT_EQ (leastSizeOf (constrainer), juce::Point<int> (row.leastWidth, row.leastHeight))
            << "the least size of a minimum already in the shape is that minimum";

        // The greatest size is the display's area in the meters' shape, rounded down: an upright
        // bar as wide as the screen would be many screens high. Its height is the one its width
        // gives, rounded down, as a window manager that fits the height to the width makes it:
        // where the height binds, the widest width whose height so rounded lies within it (upright
        // bars limited to 380 high are 112 x 378, not 112 x 380, which such a window manager turns
        // into 112 x 378 and the program would take for another size; bars with the goniometer
        // below on a screen 1080 high are 885 x 1080, whose exact height is 1080.4).
        const auto full = juce::Desktop::getInstance().getDisplays().getTotalBounds (false);
        const double aspect = constrainer.getFixedAspectRatio();
        const auto roundDown = [] (double side) { return static_cast<int> (std::floor (side + 1.0e-3)); };
        const int heightForWidth = roundDown (full.getWidth() / aspect);
        int widthForHeight = roundDown (full.getHeight() * aspect) + 1;
        while (roundDown (widthForHeight / aspect) > full.getHeight())
            --widthForHeight;
        const auto greatest = heightForWidth <= full.getHeight()
                                  ? juce::Point<int> (full.getWidth(), heightForWidth)
                                  : juce::Point<int> (widthForHeight, roundDown (widthForHeight / aspect));
        EXPECT_LE (greatest.y, full.getHeight());
        EXPECT_EQ (juce::Point<int> (constrainer.getMaximumWidth(), constrainer.getMaximumHeight()), greatest);
        EXPECT_EQ (greatestSizeOf (constrainer), greatest) << "a maximum already in the shape stays";

        // Dragged by any edge or corner to 1 × 1 (the opposite corner staying), the constrainer
        // gives the least size; to 5000 × 5000, a size of the shape with one side at the greatest
        // size's and the other within it.
        const juce::Rectangle<int> old (300, 200, 600, 300);
        for (const bool top : {false, true})
            for (const bool left : {false, true})
            {
                juce::Rectangle<int> least (left ? old.getRight() - 1 : old.getX(),
                                            top ? old.getBottom() - 1 : old.getY(), 1, 1);
                constrainer.checkBounds (least, old, {}, top, left, ! top, ! left);
                EXPECT_EQ (least.getWidth(), row.leastWidth) << top << left;
                EXPECT_EQ (least.getHeight(), row.leastHeight) << top << left;

                juce::Rectangle<int> most (left ? old.getRight() - 5000 : old.getX(),
                                           top ? old.getBottom() - 5000 : old.getY(), 5000, 5000);
                constrainer.checkBounds (most, old, {}, top, left, ! top, ! left);
                EXPECT_TRUE (most.getWidth() == greatest.x || most.getHeight() == greatest.y) << most.toString();
                EXPECT_LE (most.getWidth(), greatest.x) << top << left;
                EXPECT_LE (most.getHeight(), greatest.y) << top << left;
                EXPECT_TRUE (std::abs (most.getWidth() - most.getHeight() * aspect) <= 1.0 ||
                             std::abs (most.getHeight() - most.getWidth() / aspect) <= 1.0)
                    << "in the shape within a pixel: " << most.toString();
            }
    }
}

TEST (MeterWindowSize, ARowOfChannelBarsKeepsRoomAcrossForEveryChannel)
{
    // One bar per routed channel (and the phase bar): 21 pixels across each, so that every name
    // stands in one row under its bar and the scale keeps its numbers; at least the plain 80.
    SKIP_WITHOUT_DISPLAY();
    const ScopedDisplays displays{testScreen};
    struct Row
    {
        const char* name;
        int channels;
        bool phase, vertical;
        float preferredWidth, preferredHeight;
        int leastWidth, leastHeight;
    };
    const Row rows[] = {
        // 7 × 21 = 147 wide; 147 × 530 / 215 = 362.4, rounded up.
        {"5.1 and phase, upright", 6, true, true, 215.0f, 530.0f, 147, 363},
        {"5.1, upright", 6, false, true, 215.0f, 530.0f, 126, 311},
        {"5.1 and phase, lying", 6, true, false, 530.0f, 215.0f, 363, 147},
        {"two channels, upright", 2, false, true, 117.0f, 530.0f, 80, 363},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        MeterSettings settings;
        settings.currentType = MeterType::dBFS;
        auto& record = settings.getCurrentMeterTypeSettings();
        record.displayType = DisplayType::multiChannelBargraph;
        record.isVertical = row.vertical;
        record.isGoniometerEnabled = false;
        settings.channelDisplays.clear();
        for (int c = 0; c < row.channels; ++c)
            settings.channelDisplays.add (new ChannelDisplaySettings())->channelNum = c;
        // A channel routed to no input has no bar.
        settings.channelDisplays.add (new ChannelDisplaySettings())->channelNum = -1;
        settings.showPhase = row.phase;
        settings.preferredWidth = row.preferredWidth;
        settings.preferredHeight = row.preferredHeight;
        juce::Component target;
        juce::ComponentBoundsConstrainer constrainer;
        limitSizeToDisplay (settings, target, constrainer);
        EXPECT_EQ (leastSizeOf (constrainer), juce::Point<int> (row.leastWidth, row.leastHeight));
    }
}

// The greatest and the least size are ones a window manager that fits the height to the width,
// truncating (openbox does), leaves as they are at the screen's pixels: otherwise it turns the
// program's size into another, which the program takes for the user's. At 2x they are sizes of
// the program's whose sides are twice theirs on the screen. The figures of 1920 x 1080 with the
// window at 705,700 and at 1185,20, and at 2x at 450,300 and 850,400 (225,150 and 425,200 of the
// program's 960 x 540).
TEST (MeterWindowSize, TheGreatestSizeIsOneAWindowManagerFittingTheHeightToTheWidthKeeps)
{
    struct Row
    {
        const char* what;
        double aspect;
        int maximumWidth, maximumHeight;
        int scale;
        juce::Point<int> greatest;
    };
    const Row rows[] = {
        {"upright stereo + M/S bars with 380 below them", 157.0 / 530.0, 1215, 380, 1, {112, 378}},
        {"lying stereo bars as high as the screen's 424 would allow", 530.0 / 117.0, 1920, 424, 1, {1920, 423}},
        {"multi-channel needles with 735 right of them", 765.0 / 150.0, 735, 1060, 1, {735, 144}},
        {"a maximum in the exact shape", 530.0 / 117.0, 530, 117, 1, {530, 117}},
        // 86 x 389 would be 172 x 778 on the screen, which the window manager fits to 172 x 779.
        {"upright stereo bars with 390 below them at 2x", 117.0 / 530.0, 735, 390, 2, {85, 385}},
        // 535 x 104 would be 1070 x 208, fitted to 1070 x 209.
        {"multi-channel needles with 535 right of them at 2x", 1530.0 / 300.0, 535, 340, 2, {532, 104}},
        {"a maximum in the exact shape at 2x", 530.0 / 117.0, 530, 117, 2, {530, 117}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        juce::ComponentBoundsConstrainer constrainer;
        constrainer.setFixedAspectRatio (row.aspect);
        constrainer.setSizeLimits (80, 80, row.maximumWidth, row.maximumHeight);
        const auto greatest = greatestSizeOf (constrainer, row.scale);
        EXPECT_EQ (greatest.toString(), row.greatest.toString());
        // openbox's fit of the height to the width, for the narrow range of aspect ratios the
        // window's hints give, at the screen's pixels.
        const auto fittedHeight = [&row] (juce::Point<int> size)
        {
            const double least = row.aspect * (1.0 - 2.0e-5), most = row.aspect * (1.0 + 2.0e-5);
            int fitted = size.y;
            if (fitted * least > size.x)
                fitted = static_cast<int> (size.x / least);
            if (fitted * most < size.x)
                fitted = static_cast<int> (size.x / most);
            return fitted;
        };
        for (const auto size : {greatest, leastSizeOf (constrainer, row.scale)})
        {
            const auto onScreen = size * row.scale;
            EXPECT_EQ (fittedHeight (onScreen), onScreen.y)
                << "the window manager would make " << onScreen.toString() << " " << fittedHeight (onScreen) << " high";
        }
        // A maximum so stays as it is, also at 1x.
        constrainer.setSizeLimits (80, 80, greatest.x, greatest.y);
        EXPECT_EQ (greatestSizeOf (constrainer, row.scale), greatest);
        EXPECT_EQ (greatestSizeOf (constrainer), greatest);
    }
}

// At any display scale the size the window asks for is one a window manager fitting the height to
// the width keeps at the screen's pixels, and lies within the limits: at 1x and 2x the size of the
// settings itself; at 1.5x, where upright stereo bars of 117 x 530 would be 176 x 795 on the
// screen and fitted to 176 x 797, the largest such size within it.
TEST (MeterWindowSize, AtAnyScaleTheWindowAsksForASizeAWindowManagerKeeps)
{
    SKIP_WITHOUT_DISPLAY();
    struct Row
    {
        const char* name;
        float preferredWidth, preferredHeight;
    };
    const Row rows[] = {
        {"upright loudness bar", 98.0f, 530.0f},
        {"upright stereo bars", 117.0f, 530.0f},
        {"lying stereo bars", 530.0f, 117.0f},
        {"twin needles", 510.0f, 150.0f},
    };
    for (const double scale : {1.0, 1.5, 2.0})
    {
        const ScopedDisplays displays{{testScreen}, scale};
        for (const auto& row : rows)
        {
            SCOPED_TRACE (juce::String (row.name) + " at " + juce::String (scale) + "x");
            MeterSettings settings;
            settings.preferredWidth = row.preferredWidth;
            settings.preferredHeight = row.preferredHeight;
            juce::ComponentBoundsConstrainer constrainer;
            const juce::Rectangle<int> asked (100, 100, static_cast<int> (row.preferredWidth),
                                              static_cast<int> (row.preferredHeight));
            const auto placed = placeOnDisplay (settings, asked, constrainer);

            const double aspect = constrainer.getFixedAspectRatio();
            const int screenWidth = juce::roundToInt (placed.getWidth() * scale);
            const int screenHeight = juce::roundToInt (placed.getHeight() * scale);
            EXPECT_EQ (static_cast<int> (std::floor (screenWidth / aspect + 1.0e-3)), screenHeight)
                << placed.toString() << " is " << screenWidth << " x " << screenHeight << " on the screen";
            EXPECT_GE (placed.getWidth(), constrainer.getMinimumWidth());
            EXPECT_LE (placed.getWidth(), constrainer.getMaximumWidth());
            EXPECT_LE (placed.getHeight(), constrainer.getMaximumHeight());
            EXPECT_LE (placed.getWidth(), asked.getWidth());
            EXPECT_LE (placed.getHeight(), asked.getHeight());
            if (scale != 1.5)
            {
                EXPECT_EQ (placed, asked) << "the size of the settings";
            }
            else
            {
                EXPECT_GE (placed.getHeight(), asked.getHeight() - 12) << "the largest such size within it";
            }
        }
    }
}

// Two displays of different heights side by side (1280 x 1080, and 1280 x 600 right of it): the room
// of a window, and so its greatest size, lie on the display it is on, right of and below its top
// left corner, not in the rectangle round both displays.
TEST (MeterWindowSize, TheRoomLiesOnTheDisplayTheWindowIsOn)
{
    SKIP_WITHOUT_DISPLAY();
    const ScopedDisplays displays{{0, 0, 1280, 1080}, {1280, 0, 1280, 600}};
    struct Row
    {
        const char* where;
        juce::Rectangle<int> bounds;
        juce::Point<int> room;
    };
    const Row rows[] = {
        {"on the tall display", {100, 100, 117, 530}, {1180, 980}},
        {"on the lower display", {1700, 300, 117, 530}, {860, 300}},
        {"mostly on the lower display, its top left on the tall one", {1250, 50, 530, 117}, {1280, 550}},
        {"on the tall display below the lower one's foot", {1100, 700, 530, 117}, {180, 380}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.where);
        juce::Component target;
        target.setBounds (row.bounds);
        EXPECT_EQ (availableSizeAt (target).toString(), row.room.toString());

        // Upright stereo bars there: their greatest size fits that room, in their shape.
        MeterSettings settings;
        settings.preferredWidth = 117.0f;
        settings.preferredHeight = 530.0f;
        juce::ComponentBoundsConstrainer constrainer;
        limitSizeToDisplay (settings, target, constrainer);
        const auto greatest = greatestSizeOf (constrainer);
        EXPECT_LE (greatest.x, juce::jmax (row.room.x, leastSizeOf (constrainer).x));
        EXPECT_LE (greatest.y, juce::jmax (row.room.y, leastSizeOf (constrainer).y));
    }
}

// A size the window was given against its constrainer (a window manager maximised or tiled it):
// the meters take the largest area of their aspect ratio that fits, within the maximum, centred.
TEST (MeterWindowSize, AnImposedSizeLeavesTheMetersTheLargestAreaOfTheirShape)
{
    struct Row
    {
        const char* what;
        double aspect; // 0: none
        int maximumWidth, maximumHeight;
        juce::Rectangle<int> area, expected;
    };
    const Row rows[] = {
        {"an upright bar in a wide window: full height, centred",
         117.0 / 530.0,
         1280,
         1024,
         {0, 0, 900, 300},
         {417, 0, 66, 300}},
        {"a lying bar in a tall window: full width, centred",
         530.0 / 117.0,
         1280,
         1024,
         {0, 0, 400, 700},
         {0, 306, 400, 88}},
        {"the window's own shape: all of it", 530.0 / 117.0, 1280, 1024, {0, 0, 530, 117}, {0, 0, 530, 117}},
        {"a pixel off the shape, as rounding leaves it: all of it",
         530.0 / 117.0,
         1280,
         1024,
         {0, 0, 531, 117},
         {0, 0, 531, 117}},
        {"no aspect ratio: all of it", 0.0, 1280, 1024, {0, 0, 900, 300}, {0, 0, 900, 300}},
        {"the maximum holds inside a larger window", 2.0, 600, 1024, {0, 0, 1280, 1000}, {340, 350, 600, 300}},
        {"an area off the origin keeps its place", 1.0, 1280, 1024, {10, 20, 300, 100}, {110, 20, 100, 100}},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        juce::ComponentBoundsConstrainer constrainer;
        constrainer.setFixedAspectRatio (row.aspect);
        constrainer.setSizeLimits (80, 80, row.maximumWidth, row.maximumHeight);
        EXPECT_EQ (fitToConstrainer (row.area, constrainer), row.expected);
    }
}
