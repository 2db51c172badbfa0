// The needle meter's structure, geometry and behaviour: needle colours, cells and their bounds,
// the phase meter's place in a block, needle angles, the over zone, lamps and their clicks.

#include "NeedleMeterFixtures.h"
#include "display/LevelMeasurerScales.h"
#include "display/OvnLook.h"
#include "engine/ChannelMeasurers.h"
#include "support/NeedsDisplay.h"
#include "support/Screenshots.h"

#include <gtest/gtest.h>

#include <functional>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace needlemetercomponenttest
{

using namespace needletest;

namespace
{
// Describes one fixed measurer for a Rig. The tests expect the part of the name before a newline
// as a cell's label ("Mid"), and the part after it as the short name joined in a pair's label ("M
// & S").
struct MeasurerSpec
{
    const char* nameText;
    // Passed unchanged to FixedMeasurer. The colour table's rows read 0 and 1 as L and R, 2 as a
    // sum, and 3 and 4 as mid and side.
    int kind;
};

/** A group of fixed measurers shown by a plain needle meter. */
struct Rig
{
    // The meter is configured and sized before setMeasurerGroup, so the views it builds for the
    // group already use the pairing, peak, grid and size given here. Later changes to a measurer's
    // colours or scale need createNeedleComponents again, which is why the tests call it after
    // such edits.
    Rig (std::initializer_list<MeasurerSpec> specs, bool paired, bool peaks, int rows, int columns, int width = 600,
         int height = 300)
    {
        // Raw pointers are handed to the group by swapMeasurers; the test on a deleted measurer
        // treats swapping them out as ending their life.
        juce::Array<LevelMeasurer*> list;
        for (const auto& spec : specs)
            list.add (new FixedMeasurer (spec.nameText, spec.kind));
        group.swapMeasurers (list);
        meter.setPairedNeedles (paired);
        meter.setShowPeakNeedles (peaks);
        meter.setGridSize (rows, columns);
        meter.setSize (width, height);
        meter.setMeasurerGroup (&group);
    }

    // Dereferences without a check, so the index must be below the number of specs the Rig was
    // built with.
    LevelMeasurer& measurer (int index) { return *group.getMeasurer (index); }

    // The group is declared before the meter, so the meter is destroyed first, while the group it
    // points to still exists.
    LevelMeasurerGroup group;
    PlainNeedleMeter meter;
};

// Compares colours as one 32-bit ARGB number, so the alpha byte counts in every expectation below.
juce::uint32 argbOf (juce::Colour c)
{
    return c.getARGB();
}

// Modifier sets for clickOn. The tests treat the right button and control with the left button as
// popup clicks, and the plain left button as an ordinary click.
const auto leftButton = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
const auto rightButton = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
const auto ctrlLeft = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier);
} // namespace

TEST (NeedleMeter, NeedleColoursFollowPairingKindAndChannelColours)
{
    struct Row
    {
        const char* name;
        bool paired;
        int kindA, kindB;
        // A value with alpha 0 counts as "not set", as the last row checks.
        juce::uint32 needleA, peakA, needleB, peakB; // channel colours of measurers 0 and 1
        // expected needle and peak colours of holders 0 and 1
        juce::uint32 holder0Needle, holder0Peak, holder1Needle, holder1Peak;
    };
    // Paired default peaks are the needle colour's channels times 5/7, truncated. For example,
    // 0x90ee90 gives 144*5/7 = 102.9 → 0x66 and 238*5/7 = 170 → 0xaa, hence 0xff66aa66. White
    // gives 255*5/7 = 182.1 → 0xb6. In the "set colours" row, measurer 0 has needle 0xff2040ff and
    // no peak. Paired, it lands on holder 1, whose peak therefore takes 0xff2040ff.
    const Row rows[] = {
        {"single L and R: white needles, red peaks", false, 0, 1, 0, 0, 0, 0, //
         0xffffffff, 0xffff0000, 0xffffffff, 0xffff0000},
        {"single mid and side: the side needle yellow", false, 3, 4, 0, 0, 0, 0, //
         0xffffffff, 0xffff0000, 0xffffff00, 0xffff0000},
        // Paired, the measurers trade places: holder 0 follows measurer 1.
        {"paired L and R: right light green, left red, peaks at 5/7", true, 0, 1, 0, 0, 0, 0, //
         0xff90ee90, 0xff66aa66, 0xffff0000, 0xffb60000},
        {"paired mid and side: side yellow, mid white", true, 3, 4, 0, 0, 0, 0, //
         0xffffff00, 0xffb6b600, 0xffffffff, 0xffb6b6b6},
        {"paired sum: white", true, 2, 2, 0, 0, 0, 0, //
         0xffffffff, 0xffb6b6b6, 0xffffffff, 0xffb6b6b6},
        {"set needle colours win; the peak takes the needle's unless set", true, 0, 1, 0xff2040ff, 0, 0xff00ffff,
         0xffff00ff, //
         0xff00ffff, 0xffff00ff, 0xff2040ff, 0xff2040ff},
        {"a set colour overrides the single view's yellow too", false, 3, 4, 0, 0, 0xff123456, 0x80654321, //
         0xffffffff, 0xffff0000, 0xff123456, 0x80654321},
        {"alpha 0 means not set, whatever the colour", false, 0, 4, 0x00ff00ff, 0xffffffff, 0x0000ff00, 0, //
         0xffffffff, 0xffff0000, 0xffffff00, 0xffff0000},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // Peaks are on and the grid is 1x2, so every holder index has both a needle holder and a
        // peak holder to check.
        Rig rig ({{"A", row.kindA}, {"B", row.kindB}}, row.paired, true, 1, 2);
        rig.measurer (0).needleColour = row.needleA;
        rig.measurer (0).peakColour = row.peakA;
        rig.measurer (1).needleColour = row.needleB;
        rig.measurer (1).peakColour = row.peakB;
        // Rebuilds the views so the colours set after construction are picked up.
        rig.meter.createNeedleComponents();

        // ASSERT rather than EXPECT, so a wrong count stops the row before holders 0 and 1 are
        // dereferenced.
        ASSERT_EQ (rig.meter.getNumNeedleHolders(), 2);
        EXPECT_EQ (argbOf (rig.meter.getNeedleHolder (0)->getNeedle().getColour()), row.holder0Needle);
        EXPECT_EQ (argbOf (rig.meter.getPeakHolder (0)->getNeedle().getColour()), row.holder0Peak);
        EXPECT_EQ (argbOf (rig.meter.getNeedleHolder (1)->getNeedle().getColour()), row.holder1Needle);
        EXPECT_EQ (argbOf (rig.meter.getPeakHolder (1)->getNeedle().getColour()), row.holder1Peak);
        // Only holder 0's thicknesses are checked, and they don't depend on the row.
        EXPECT_EQ (rig.meter.getNeedleHolder (0)->getNeedle().getThickness(), 2.5f);
        EXPECT_EQ (rig.meter.getPeakHolder (0)->getNeedle().getThickness(), 1.1f);
    }
}

TEST (NeedleMeter, StereoPairSharesOneCellWithTheLeftNeedleOnTopAndTwoLamps)
{
    // Paired on a 1x1 grid, so both measurers share cell 0.
    Rig rig ({{"Left\nL", 0}, {"Right\nR", 1}}, true, true, 1, 1, 400, 300);
    auto& meter = rig.meter;
    const auto cell = meter.getCellBounds (0);

    ASSERT_EQ (meter.getNumNeedleHolders(), 2);
    // In a pair the order is swapped: holder 0 shows the right measurer and holder 1 the left one.
    EXPECT_EQ (meter.getNeedleHolder (0)->getLevelMeasurer(), &rig.measurer (1));
    EXPECT_EQ (meter.getNeedleHolder (1)->getLevelMeasurer(), &rig.measurer (0));
    // A higher child index is painted later, so the left needle is drawn over the right one.
    EXPECT_GT (meter.getIndexOfChildComponent (meter.getNeedleHolder (1)),
               meter.getIndexOfChildComponent (meter.getNeedleHolder (0)));

    // One face, drawn by the first peak holder, labelled with both short names.
    EXPECT_TRUE (meter.getPeakHolder (0)->drawsFace());
    // Only the face-drawing holder is opaque; the other holders are drawn over it.
    EXPECT_TRUE (meter.getPeakHolder (0)->isOpaque());
    // Built from the short names after the newlines, "L" and "R".
    EXPECT_EQ (meter.getPeakHolder (0)->getName(), "L & R");
    for (auto* holder : {meter.getNeedleHolder (0), meter.getNeedleHolder (1), meter.getPeakHolder (1)})
        EXPECT_FALSE (holder->drawsFace());

    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ (meter.getNeedleHolder (i)->getBounds(), cell);
        EXPECT_EQ (meter.getPeakHolder (i)->getBounds(), cell);
        // A lamp lies above its needles; holders and needles let clicks through to the view.
        EXPECT_GT (meter.getIndexOfChildComponent (meter.getOverloadLight (i)),
                   meter.getIndexOfChildComponent (meter.getNeedleHolder (i)));
        // Both flags start true, so the expectation only passes if the call writes false into
        // them.
        bool self = true, children = true;
        meter.getNeedleHolder (i)->getInterceptsMouseClicks (self, children);
        EXPECT_FALSE (self || children);
    }

    // Lamps side by side at the top right, the first shifted left by a ninth of the cell.
    const auto lampSize = juce::Point<int> (cell.getWidth() / 6, cell.getHeight() / 4);
    EXPECT_EQ (meter.getOverloadLight (1)->getBounds(),
               juce::Rectangle<int> (cell.getRight() - lampSize.x, cell.getY(), lampSize.x, lampSize.y));
    EXPECT_EQ (
        meter.getOverloadLight (0)->getBounds(),
        juce::Rectangle<int> (cell.getRight() - lampSize.x - cell.getWidth() / 9, cell.getY(), lampSize.x, lampSize.y));
}

TEST (NeedleMeter, CellLabelsAreLongNamesOrBothShortNamesOfAPair)
{
    struct Row
    {
        bool paired, peaks;
        const char* label0;
        const char* label1; // empty: no face holder for that index
    };
    // Unpaired, each cell carries its long name. Paired, one face at index 0 carries both short
    // names, and index 1 draws none.
    const Row rows[] = {{false, false, "Mid", "Side"}, {false, true, "Mid", "Side"}, {true, false, "M & S", ""}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.label0) + " / " + row.label1);
        Rig rig ({{"Mid\nM", 3}, {"Side\nS", 4}}, row.paired, row.peaks, 1, 2);
        for (int i = 0; i < 2; ++i)
        {
            // The face belongs to the peak holder when peak needles are shown, otherwise to the
            // needle holder.
            auto* face = row.peaks ? rig.meter.getPeakHolder (i) : rig.meter.getNeedleHolder (i);
            EXPECT_EQ (face->drawsFace(), juce::String (i == 0 ? row.label0 : row.label1).isNotEmpty());
            if (face->drawsFace())
            {
                EXPECT_EQ (face->getName(), i == 0 ? row.label0 : row.label1);
            }
        }
    }
}

TEST (NeedleMeter, PhaseMeterGetsNoPeakNeedleAndGoesToTheEndOfTheFirstRowOfABlock)
{
    struct Row
    {
        const char* name;
        int channels, rows, columns;
        int phaseIndex;
    };
    // The phase index is the last column of the first row when it moves. For 2x3 with four
    // channels that is index 2, and for 2x4 with six channels it is index 3. With five channels,
    // with only two, or on a single row it stays at the end, at index == channels.
    const Row rows[] = {
        {"four channels in two rows of three", 4, 2, 3, 2},
        {"six channels in two rows of four", 6, 2, 4, 3},
        {"five channels: an odd count keeps the phase meter last", 5, 2, 3, 5},
        {"two channels: too few to move", 2, 2, 2, 2},
        {"one row keeps it last", 4, 1, 5, 4},
    };
    // Only the first `channels` entries are used, so every row needs at most six channels.
    const MeasurerSpec channels[] = {{"L", 0}, {"R", 1}, {"C", 0}, {"LFE", 1}, {"Ls", 0}, {"Rs", 1}};

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        LevelMeasurerGroup group;
        juce::Array<LevelMeasurer*> list;
        for (int c = 0; c < row.channels; ++c)
            list.add (new FixedMeasurer (channels[c].nameText, channels[c].kind));
        // The phase measurer is always added last to the group; any move comes from the meter's
        // layout.
        list.add (new FixedMeasurer ("Phase", LevelMeasurer::phase));
        group.swapMeasurers (list);

        PlainNeedleMeter meter;
        meter.setShowPeakNeedles (true);
        meter.setGridSize (row.rows, row.columns);
        meter.setSize (800, 400);
        meter.setMeasurerGroup (&group);

        // Holders are counted per measurer, the phase meter included, even though it gets no peak
        // holder.
        ASSERT_EQ (meter.getNumNeedleHolders(), row.channels + 1);
        // Walks the group's channels in order, skipping the phase meter's slot, to check they keep
        // their relative order.
        int channel = 0;
        for (int i = 0; i <= row.channels; ++i)
        {
            auto* holder = meter.getNeedleHolder (i);
            EXPECT_EQ (holder->getBounds(), meter.getCellBounds (i));
            EXPECT_EQ (meter.getOverloadLight (i)->getLevelMeasurer(), holder->getLevelMeasurer());
            if (i == row.phaseIndex)
            {
                EXPECT_EQ (holder->getLevelMeasurer()->getKind(), LevelMeasurer::phase);
                EXPECT_EQ (meter.getPeakHolder (i), nullptr);
                EXPECT_TRUE (holder->drawsFace());
            }
            else
            {
                // The channels keep their order around the phase meter.
                EXPECT_EQ (holder->getLevelMeasurer(), group.getMeasurer (channel++));
                ASSERT_NE (meter.getPeakHolder (i), nullptr);
                EXPECT_EQ (meter.getPeakHolder (i)->getLevelMeasurer(), holder->getLevelMeasurer());
            }
        }
    }
}

TEST (NeedleMeter, CellBoundsShareTheMeterWithMarginsAndNeverDivideByZero)
{
    struct Row
    {
        const char* name;
        int width, height, rows, columns, cell;
        juce::Rectangle<int> expected;
    };
    // The expected values follow one rule per axis. The margin is 8% of the size divided by the
    // count, the pitch is (size - margin) / count, a cell starts at margin + index * pitch and
    // spans pitch - margin, and cells are numbered row by row. Example: 400 wide, 2 columns gives
    // margin 16 and pitch 192, so cell 1 spans x 208, width 176. Counts of zero or less are laid
    // out as one.
    const Row rows[] = {
        {"one cell", 400, 300, 1, 1, 0, {32, 24, 336, 252}},
        {"second of two side by side", 400, 300, 1, 2, 1, {208, 24, 176, 252}},
        // mx 16, my 12, pitch 194.67 x 144: (16 + 194.67, 12 + 144, 194.67 - 16, 144 - 12)
        {"block cell 4 of 2 x 3", 600, 300, 2, 3, 4, {211, 156, 179, 132}},
        // mx 16, my 16, pitch 184 x 194.67: (16, 16 + 2 x 194.67, 168, 194.67 - 16)
        {"a column", 200, 600, 3, 1, 2, {16, 405, 168, 179}},
        // mx = 0.5 exactly: ties go to the even integer.
        {"a tie rounds to even", 25, 25, 1, 4, 0, {0, 2, 6, 21}},
        {"zero rows and columns are one cell", 400, 300, 0, 0, 0, {32, 24, 336, 252}},
        {"zero columns are one column", 400, 300, 2, 0, 1, {32, 156, 336, 132}},
        {"negative rows are one row", 400, 300, -3, 2, 1, {208, 24, 176, 252}},
        {"an empty meter", 0, 0, 1, 1, 0, {0, 0, 0, 0}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        PlainNeedleMeter meter;
        meter.setSize (row.width, row.height);
        // The size is set before the grid, the reverse of Rig's order, so the bounds must not
        // depend on which comes first.
        meter.setGridSize (row.rows, row.columns);
        EXPECT_EQ (meter.getCellBounds (row.cell), row.expected);
        // The getters return the values exactly as set, zero and negative ones included; only the
        // layout treats them as one.
        EXPECT_EQ (meter.getGridRows(), row.rows);
        EXPECT_EQ (meter.getGridColumns(), row.columns);
    }
}

TEST (NeedleMeter, WithoutMeasurersOnlyTheBackgroundIsShown)
{
    // Skipped without a display, since the check takes a snapshot of the component.
    SKIP_WITHOUT_DISPLAY();

    LevelMeasurerGroup empty;
    // Each point is (rows, columns), covering a zero column count, an all-zero grid and a
    // multi-cell grid.
    for (const auto& grid : {juce::Point<int> (1, 0), juce::Point<int> (0, 0), juce::Point<int> (2, 1)})
    {
        SCOPED_TRACE (grid.toString());
        PlainNeedleMeter meter;
        meter.setGridSize (grid.x, grid.y);
        meter.setSize (300, 200);
        meter.setMeasurerGroup (&empty);
        EXPECT_EQ (meter.getNumNeedleHolders(), 0);
        // An empty group creates no child components at all, so no cell frames or lamps either.
        EXPECT_EQ (meter.getNumChildComponents(), 0);
        const auto image = meter.createComponentSnapshot (meter.getLocalBounds(), true, 1.0f);
        // The centre pixel of a 300x200 snapshot shows only the background colour.
        EXPECT_EQ (image.getPixelAt (150, 100).getARGB(), PlainNeedleMeter::backgroundArgb);

        // Clearing the group leaves the meter with no measurer and still no children.
        meter.setMeasurerGroup (nullptr);
        EXPECT_EQ (meter.getMeasurerGroup(), nullptr);
        EXPECT_EQ (meter.getNumChildComponents(), 0);
    }
}

TEST (NeedleMeter, LevelNeedleStopsAt1Point2WhileThePeakNeedleIsNotCapped)
{
    struct Row
    {
        float level, heldPeak;
        double needleDegrees, peakDegrees;
    };
    // With position equal to level, the angle is (position - 0.5) * 64.8 degrees. The level
    // needle's position is capped at 1.2, so 1.5 and 40 both give 0.7 * 64.8 = 45.36. The peak
    // needle isn't capped, so 1.5 gives 64.8 and 1.1 gives 38.88. Below 0 nothing is capped: -0.2
    // gives -45.36.
    const Row rows[] = {
        {0.0f, 0.0f, -32.4, -32.4},  {0.5f, 0.5f, 0.0, 0.0},         {1.0f, 1.0f, 32.4, 32.4},
        {1.2f, 1.2f, 45.36, 45.36},  {1.5f, 1.5f, 45.36, 64.8},      {40.0f, 1.1f, 45.36, 38.88},
        {0.25f, 0.75f, -16.2, 16.2}, {-0.2f, -0.2f, -45.36, -45.36}, // below rest: not capped
    };

    Rig rig ({{"A", 0}}, false, true, 1, 1, 400, 260);
    auto& m = rig.measurer (0);
    // Replaces the measurer's scale, so the needles must be rebuilt by the next line.
    m.setScale (std::make_unique<PositionIsLevelScale>());
    rig.meter.createNeedleComponents();
    auto& needle = *rig.meter.getNeedleHolder (0);
    auto& peak = *rig.meter.getPeakHolder (0);

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.level);
        m.level = row.level;
        m.heldPeak = row.heldPeak;
        // Tells the views the level changed; the angles checked next are read right after this
        // call.
        m.notifyListenersChanged();

        EXPECT_NEAR (needleAngleDegrees (needle), row.needleDegrees, 0.01);
        EXPECT_NEAR (needleAngleDegrees (peak), row.peakDegrees, 0.01);
        // The holder keeps the capped position, not the raw level.
        EXPECT_NEAR (needle.getLastPosition(), juce::jmin (1.2f, row.level), 1.0e-6f);

        // The tip lies 1.14 cell heights from the pivot, inside the needle's box.
        const auto& n = needle.getNeedle();
        // The line is in the needle's own coordinates, so adding the needle's position moves the
        // tip into the holder's coordinates, where the pivot is given.
        const auto tip = n.getLine().getEnd() + n.getPosition().toFloat();
        EXPECT_NEAR (tip.getDistanceFrom (needle.getPivot()), 1.14f * (float)needle.getHeight(), 0.01f);
        // The tip must lie inside the needle component's bounds, or it would be clipped when
        // painted.
        EXPECT_TRUE (n.getLocalBounds().toFloat().contains (n.getLine().getEnd()));
    }
}

TEST (NeedleMeter, NordicNeedleFarAboveFullScaleStopsAt45Point36Degrees)
{
    Rig rig ({{"L", 0}}, false, true, 1, 1, 400, 260);
    auto& m = rig.measurer (0);
    m.setScale (createLevelMeasurerScale (1, {&m}));
    rig.meter.createNeedleComponents();

    // +40 dBFS with the reference at -18 dBFS: 58 dB above TEST, 103/57 of the scale.
    m.level = 100.0;
    m.heldPeak = 100.0;
    m.notifyListenersChanged();

    // 45.36 is the same cap as in the test above, the angle for position 1.2.
    EXPECT_NEAR (needleAngleDegrees (*rig.meter.getNeedleHolder (0)), 45.36, 0.01);
    // The peak needle goes past the cap; the looser tolerance allows for how that scale maps the
    // level.
    EXPECT_NEAR (needleAngleDegrees (*rig.meter.getPeakHolder (0)), designAngleDegrees (103.0 / 57.0), 0.05);
}

TEST (NeedleMeter, FaceIsDrawnOnlyOnResizeOrScaleChangeAndANeedleMoveRepaintsItsBox)
{
    SKIP_WITHOUT_DISPLAY();

    Rig rig ({{"L", 0}}, false, false, 1, 1, 400, 260);
    auto& m = rig.measurer (0);
    m.setScale (std::make_unique<PositionIsLevelScale>());
    rig.meter.createNeedleComponents();
    auto& holder = *rig.meter.getNeedleHolder (0);
    ASSERT_TRUE (holder.drawsFace());
    EXPECT_TRUE (holder.isOpaque());

    // Counts the background paints during one snapshot of the holder at the given scale.
    const auto facePaintsFor = [&] (float scale)
    {
        const int before = rig.meter.backgroundPaints;
        (void)holder.createComponentSnapshot (holder.getLocalBounds(), true, scale);
        return rig.meter.backgroundPaints - before;
    };

    // The first snapshot draws the face once; level changes after that move only the needle, so
    // the face isn't drawn again.
    EXPECT_EQ (facePaintsFor (1.0f), 1);
    for (const float level : {0.3f, 0.6f, 1.1f})
    {
        m.level = level;
        m.notifyListenersChanged();
        EXPECT_EQ (facePaintsFor (1.0f), 0) << level;
    }
    // A new scale draws the face once more, and a second snapshot at that scale reuses it; a
    // resize also forces one new paint.
    EXPECT_EQ (facePaintsFor (2.0f), 1); // a denser display
    EXPECT_EQ (facePaintsFor (2.0f), 0);
    rig.meter.setSize (500, 300);
    EXPECT_EQ (facePaintsFor (2.0f), 1);

    // The needle's box: the line grown by its margin, no wider than the line needs.
    const auto& needle = holder.getNeedle();
    const auto line = needle.getLine();
    // After the resize to 500x300 the holder is the 252-pixel-high cell, so the margin is
    // max(0.025 * 252, 2.25) = 6.3.
    const float margin = juce::jmax (2.5f * 0.01f * (float)holder.getHeight(), 2.25f);
    EXPECT_NEAR ((float)needle.getWidth(), std::abs (line.getEndX() - line.getStartX()) + 2.0f * margin, 1.0f);
    EXPECT_NEAR ((float)needle.getHeight(), std::abs (line.getEndY() - line.getStartY()) + 2.0f * margin, 1.0f);
    bool self = true, children = true;
    // The needle lets clicks through, like its holder, so they reach the meter.
    needle.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self || children);
}

TEST (NeedleMeter, BackgroundAndFramesAreDrawnOncePerSizeAndScaleAndFollowTheCells)
{
    SKIP_WITHOUT_DISPLAY();

    // The meter alone (its own picture: background and cell frames, no faces over them): ownPicture.

    Rig rig ({{"L", 0}, {"R", 0}, {"C", 0}}, false, false, 1, 3, 600, 200);
    // Counts the meter's background paints while its own picture is taken at the given scale.
    const auto paintsFor = [&] (float scale)
    {
        const int before = rig.meter.backgroundPaints;
        (void)ownPicture (rig.meter, scale);
        return rig.meter.backgroundPaints - before;
    };
    // One paint per scale; a repeat at the same scale reuses the kept picture.
    EXPECT_EQ (paintsFor (1.0f), 1);
    EXPECT_EQ (paintsFor (1.0f), 0);
    EXPECT_EQ (paintsFor (2.0f), 1);
    EXPECT_EQ (paintsFor (2.0f), 0);

    // Whatever moves the cells shows them where a meter built that way shows them, also right
    // after a picture at the same scale was kept.
    struct Row
    {
        const char* change;
        std::function<void (NeedleMeterComponent&)> apply;
        bool paired;
        int rows, columns, width, height;
    };
    // The rows are applied in turn to the same meter, so each row's expected settings include the
    // earlier rows' changes. The size stays 500x240 after "resize", and "grid without rebuild"
    // returns the grid to 1x3 without calling createNeedleComponents.
    const Row rows[] = {
        {"resize", [] (NeedleMeterComponent& m) { m.setSize (500, 240); }, false, 1, 3, 500, 240},
        {"grid",
         [] (NeedleMeterComponent& m)
         {
             m.setGridSize (3, 1);
             m.createNeedleComponents();
         },
         false, 3, 1, 500, 240},
        {"grid without rebuild", [] (NeedleMeterComponent& m) { m.setGridSize (1, 3); }, false, 1, 3, 500, 240},
        {"pairing",
         [] (NeedleMeterComponent& m)
         {
             m.setPairedNeedles (true);
             m.createNeedleComponents();
         },
         true, 1, 3, 500, 240},
    };
    // A fresh `changed` meter for each scale, so the second pass starts again from 600x200.
    for (const float scale : {1.0f, 2.0f})
    {
        Rig changed ({{"L", 0}, {"R", 0}, {"C", 0}}, false, false, 1, 3, 600, 200);
        for (const auto& row : rows)
        {
            SCOPED_TRACE (juce::String (row.change) + " at " + juce::String (scale) + "x");
            (void)ownPicture (changed.meter, scale);
            row.apply (changed.meter);
            // A meter built directly with the row's settings gives the expected picture.
            Rig fresh ({{"L", 0}, {"R", 0}, {"C", 0}}, row.paired, false, row.rows, row.columns, row.width, row.height);
            EXPECT_TRUE (samePixels (ownPicture (changed.meter, scale), ownPicture (fresh.meter, scale)));
        }
    }
}

TEST (NeedleMeter, OverZoneRingOnlyOnNordicAndDinFaces)
{
    SKIP_WITHOUT_DISPLAY();
    const auto look = OvnLook::getSharedInstance();

    struct Row
    {
        int meterType;
        bool hasZone;
    };
    // dBFS draws a zone of zero width, the others none.
    const Row rows[] = {{0, false}, {1, true}, {2, true}, {3, false}, {4, false}, {5, false}};
    // 420x240 on a 1x1 grid; the probe point is computed from the holder's own geometry, not from
    // these numbers.
    const int width = 420, height = 240;

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.meterType);
        Rig rig ({{"L", 0}}, false, false, 1, 1, width, height);
        auto& m = rig.measurer (0);
        m.setScale (createLevelMeasurerScale (row.meterType, {&m}));
        rig.meter.createNeedleComponents();
        auto& holder = *rig.meter.getNeedleHolder (0);
        const auto& scale = m.getScale();

        // Probe the top of the scale (the zone's middle where there is one) half-way between
        // marks, just outside the ticks' base.
        float start = 0.85f, end = 1.0f, zoneWidth = 0.0f;
        if (scale.getNeedleFactors (start, end, zoneWidth) && end <= start)
            start = 0.85f;
        // Mark positions on the same 0..1 scale as `start` and `end`.
        std::vector<float> marks;
        for (int i = 0; i < scale.getNumMarks (false); ++i)
        {
            juce::String label;
            float length = 0.0f;
            bool highlighted = false;
            marks.push_back (scale.getMark (i, false, label, length, highlighted));
        }
        // Tries 49 evenly spaced positions inside the range and keeps the one farthest from every
        // mark, so the sampled pixel hits no tick. The gap starts at 1.0, the widest possible on
        // that scale.
        float probe = start, bestGap = -1.0f;
        for (int step = 1; step < 50; ++step)
        {
            const float q = start + (end - start) * (float)step / 50.0f;
            float gap = 1.0f;
            for (auto mark : marks)
                gap = juce::jmin (gap, std::abs (mark - q));
            if (gap > bestGap)
                bestGap = gap, probe = q;
        }

        // Clear of the needle, which rests at the left.
        m.level = 0.0;
        m.notifyListenersChanged();

        const auto image = rig.meter.createComponentSnapshot (rig.meter.getLocalBounds(), true, 1.0f);
        // The angle comes from the holder for the scale position. With an x of r * sin and a y of
        // -r * cos, 0 points straight up from the pivot and positive angles go right.
        const float angle = holder.angleForPosition (probe);
        // Radius 1.10 cell heights, a little inside the needle tip's 1.14.
        const float radius = 1.10f * (float)holder.getHeight();
        const auto point = holder.getPosition().toFloat() + holder.getPivot() +
                           juce::Point<float> (radius * std::sin (angle), -radius * std::cos (angle));
        const auto pixel = image.getPixelAt ((int)point.x, (int)point.y);
        SCOPED_TRACE (pixel.toDisplayString (true));

        // A zone pixel must be clearly red, with red at least 51 above green. Without a zone, red
        // and green stay within 11 of each other.
        if (row.hasZone)
            EXPECT_GT ((int)pixel.getRed() - (int)pixel.getGreen(), 50);
        else
            EXPECT_LT (std::abs ((int)pixel.getRed() - (int)pixel.getGreen()), 12); // the grey face, or white
    }
}

TEST (NeedleMeter, LampFollowsTheOverStateAndIsCachedAsAnImage)
{
    SKIP_WITHOUT_DISPLAY();

    struct Row
    {
        int overState;
        bool overNow, overHeld;
    };
    // Over state 2 lights the lamp as over now, 1 as held over, and 0 as neither.
    const Row rows[] = {{2, true, false}, {1, false, true}, {0, false, false}};

    Rig rig ({{"L", 0}}, false, false, 1, 1, 300, 240);
    auto& lamp = *rig.meter.getOverloadLight (0);
    // The lamp has a cached image, so it is drawn from a kept image rather than on every repaint.
    EXPECT_NE (lamp.getCachedComponentImage(), nullptr);
    // `self` starts false, so only the call can make the first expectation pass.
    bool self = false, children = true;
    lamp.getInterceptsMouseClicks (self, children);
    EXPECT_TRUE (self);
    EXPECT_FALSE (children);

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.overState);
        rig.measurer (0).overState = row.overState;
        rig.measurer (0).notifyListenersChanged();
        // The notification alone updates the state the lamp shows.
        EXPECT_EQ (lamp.getShownOverState(), row.overState);

        // Clears the recorded lamp draws, so the last entry after the snapshot comes from this
        // row's state.
        rig.meter.lampCalls.clear();
        (void)rig.meter.createComponentSnapshot (rig.meter.getLocalBounds(), true, 1.0f);
        ASSERT_FALSE (rig.meter.lampCalls.empty());
        const auto& call = rig.meter.lampCalls.back();
        EXPECT_EQ (call.overNow, row.overNow);
        EXPECT_EQ (call.overHeld, row.overHeld);
        EXPECT_EQ (call.measurer, &rig.measurer (0));
        // The lamp is drawn at its own current size.
        EXPECT_EQ (call.width, lamp.getWidth());
        EXPECT_EQ (call.height, lamp.getHeight());
    }
}

TEST (NeedleMeter, LampClickResetsItsMeasurerAndAPopupClickOpensTheMenu)
{
    struct Row
    {
        const char* name;
        juce::ModifierKeys mods;
        bool dragged;
        bool resets;
        int menus;
    };
    // Only a plain left click resets. A drag does nothing, a right or control click opens exactly
    // one menu, and a right drag opens none.
    const Row rows[] = {
        {"click", leftButton, false, true, 0},         {"drag", leftButton, true, false, 0},
        {"right click", rightButton, false, false, 1}, {"control click", ctrlLeft, false, false, 1},
        {"right drag", rightButton, true, false, 0},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        MenuHost host;
        Rig rig ({{"L", 0}, {"R", 1}}, false, true, 1, 2, 400, 200);
        // The meter must sit inside the host for a popup click to reach the host's menu.
        host.addAndMakeVisible (rig.meter);

        // Both measurers start alike, so a reset of the wrong one would show in the checks at the
        // end.
        for (int i = 0; i < 2; ++i)
        {
            auto& m = rig.measurer (i);
            m.level = 0.25;
            m.heldPeak = 0.9;
            m.overState = LevelMeasurer::overHeld;
            m.overCount = 3;
        }

        auto& lamp = *rig.meter.getOverloadLight (1);
        // Calls mouseUp on the lamp directly with a made-up event, without going through the
        // window.
        lamp.mouseUp (clickOn (lamp, row.mods, row.dragged));

        auto& clicked = rig.measurer (1);
        // A reset brings the held peak down to the current level of 0.25 and clears the over state
        // and count; the level itself stays.
        EXPECT_EQ (clicked.heldPeak.get(), row.resets ? 0.25 : 0.9);
        EXPECT_EQ (clicked.overState.get(), row.resets ? 0 : 1);
        EXPECT_EQ (clicked.overCount.get(), row.resets ? 0 : 3);
        EXPECT_EQ (clicked.level.get(), 0.25);
        EXPECT_EQ (host.menus, row.menus);

        // Only the lamp's own measurer is reset.
        EXPECT_EQ (rig.measurer (0).heldPeak.get(), 0.9);
        EXPECT_EQ (rig.measurer (0).overState.get(), 1);
        EXPECT_EQ (rig.measurer (0).overCount.get(), 3);

        // Takes the meter out of the host, whose menu count has already been checked, before the
        // next row builds a new pair.
        host.removeChildComponent (&rig.meter);
    }
}

TEST (NeedleMeter, PopupClickOnTheFaceOpensTheMenuOfTheEnclosingView)
{
    MenuHost host;
    Rig rig ({{"L", 0}}, false, false, 1, 1, 300, 200);
    host.addAndMakeVisible (rig.meter);

    // On the face, a plain left click opens nothing, while the right click and the control click
    // each add one menu.
    rig.meter.mouseUp (clickOn (rig.meter, leftButton));
    EXPECT_EQ (host.menus, 0);
    rig.meter.mouseUp (clickOn (rig.meter, rightButton));
    EXPECT_EQ (host.menus, 1);
    rig.meter.mouseUp (clickOn (rig.meter, ctrlLeft));
    EXPECT_EQ (host.menus, 2);
    host.removeChildComponent (&rig.meter);
}

TEST (NeedleMeter, ADeletedMeasurerLeavesItsViewsWithoutOne)
{
    // Paired 1x1 with peaks, so every index has a needle holder, a peak holder and a lamp to
    // check.
    Rig rig ({{"L", 0}, {"R", 1}}, true, true, 1, 1);
    juce::Array<LevelMeasurer*> none;
    // Swapping in an empty list removes both measurers, and every view must drop its pointer to
    // them.
    rig.group.swapMeasurers (none);

    for (int i = 0; i < rig.meter.getNumNeedleHolders(); ++i)
    {
        EXPECT_EQ (rig.meter.getNeedleHolder (i)->getLevelMeasurer(), nullptr);
        // Peaks are on, so the peak holder exists and can be dereferenced.
        EXPECT_EQ (rig.meter.getPeakHolder (i)->getLevelMeasurer(), nullptr);
        EXPECT_EQ (rig.meter.getOverloadLight (i)->getLevelMeasurer(), nullptr);
    }
    rig.meter.setSize (500, 260); // lays out and repaints without a measurer
    // Rebuilding from the now empty group leaves no holders.
    rig.meter.createNeedleComponents();
    EXPECT_EQ (rig.meter.getNumNeedleHolders(), 0);
}
} // namespace needlemetercomponenttest
