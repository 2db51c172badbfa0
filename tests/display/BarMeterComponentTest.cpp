// The generic bar meter: its strips for every layout mode, where bars and lamps go, how a level
// and a held peak become pixels and rendered rows, the over zone of a scale, and the lamp's
// state, click and pop-up click.

#include "display/BarMeterComponent.h"
#include "LoudnessFixtures.h"
#include "display/BarComponent.h"
#include "display/BarMeterOverloadLight.h"
#include "display/LevelMeasurerScales.h"
#include "display/LoudnessScales.h"
#include "display/MeterContextMenuHost.h"
#include "engine/ChannelMeasurers.h"
#include "engine/LevelMeasurerGroup.h"
#include "support/Screenshots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace barmetercomponenttest
{

namespace
{
const juce::Colour barWhite (0xffffffff);
const juce::Colour lampRed (0xffff0000);
const juce::Colour lampDark (0xff202020);

/** A bar meter with a plain look: black background, white bars, a red lamp while over now. */
class PlainBarMeter : public BarMeterComponent
{
public:
    void paintBackground (juce::Graphics& g, int, int) override { g.fillAll (juce::Colours::black); }
    void paintOverloadLight (bool overNow, bool, juce::Graphics& g, int, int, const LevelMeasurer&) override
    {
        g.fillAll (overNow ? lampRed : lampDark);
    }
    void paintLevelMeterBar (juce::Graphics& g, bool, int, int, const LevelMeasurer&) override { g.fillAll (barWhite); }
    void getMargins (int& top, int& left, int& bottom, int& right) const override { top = left = bottom = right = 10; }
};

/** Stands in for the main view: counts the menus it was asked for. */
struct MenuHost : juce::Component, MeterContextMenuHost
{
    void showContextMenu() override { ++menus; }
    int menus = 0;
};

/** A group of n channel measurers (or the stereo sets of createLevelMeasurers) with the scales of a
    meter type, full scale at 0 dB. */
struct MeterGroup
{
    explicit MeterGroup (int meterType, int numChannels)
    {
        group.setSampleRate (48000.0);
        group.meterType = meterType;
        LevelMeasurerParameters p;
        p.calibrate = false;
        p.integrationTime = 0;
        p.referenceLevel = 0.0f;
        p.overLevel = 0.0f;
        group.applyParameters (p);
        juce::Array<LevelMeasurer*> list;
        for (int c = 0; c < numChannels; ++c)
            list.add (new SingleChannelLevelMeasurer (juce::String (c + 1), c));
        for (auto* m : list)
            m->setParameters (p);
        createLevelMeasurerScales (group, list);
    }

    LevelMeasurer& operator[] (int i) const { return *group.getMeasurer (i); }

    LevelMeasurerGroup group;
};

float dbToLevel (float db)
{
    return std::pow (10.0f, db / 20.0f);
}

juce::MouseEvent clickOn (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    return juce::MouseEvent (source, at, mods, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                             juce::Time::getCurrentTime(), at, juce::Time::getCurrentTime(), 1, false);
}

const auto leftButton = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
const auto rightButton = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
const auto ctrlLeft = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier);

/** The strips in a short form: "_30" a gap of weight 30, "B0/90" bar 0 of weight 90; the kinds
    B bar, M middle scale, T trailing scale, L leading scale, N labels. */
std::string describe (const std::vector<BarLayoutItem>& items)
{
    std::string s;
    for (const auto& i : items)
    {
        if (! s.empty())
            s += " ";
        if (i.kind == BarLayoutItem::gap)
            s += "_" + std::to_string (i.weight);
        else
            s += std::string (1, "BMTLN"[i.kind]) + std::to_string (i.index) + "/" + std::to_string (i.weight);
    }
    return s;
}
} // namespace

TEST (BarMeterComponent, LayoutItemsOfEveryModeAndOrientation)
{
    struct Row
    {
        const char* name;
        int mode;
        bool vertical;
        int n;
        const char* expected;
    };
    const Row rows[] = {
        {"pairs, stereo, upright", BarLayout::pairs, true, 2, "_30 B0/90 T0/80 _10 N0/110 _10 L1/80 B1/90 _30"},
        {"pairs, stereo with mid/side, lying", BarLayout::pairs, false, 4,
         "_30 B0/90 T0/80 N0/70 L1/80 B1/90 _100 B2/90 T2/80 N2/70 L3/80 B3/90 _30"},
        {"pairs, five measurers: the fifth gets no strip", BarLayout::pairs, true, 5,
         "_30 B0/90 T0/80 _10 N0/110 _10 L1/80 B1/90 _100 B2/90 T2/80 _10 N2/110 _10 L3/80 B3/90 _30"},
        {"outer scales, stereo", BarLayout::pairsOuterScales, true, 2, "N0/100 L0/70 B0/100 _20 B1/100 T1/70 _50"},
        {"outer scales, four bars", BarLayout::pairsOuterScales, false, 4,
         "N0/100 L0/70 B0/100 _20 B1/100 T1/70 _30 L0/70 B2/100 _20 B3/100 T3/70 _50"},
        {"row, three bars, upright", BarLayout::multiChannelRow, true, 3,
         "N0/100 L0/70 _20 B0/100 _20 M0/40 _20 B1/100 _20 M1/40 B2/100 _20 T2/70 N2/100 _50"},
        {"row, lying labels", BarLayout::multiChannelRow, false, 2,
         "N0/70 L0/70 _20 B0/100 _20 M0/40 B1/100 _20 T1/70 N1/70 _50"},
        {"row with the phase bar apart", BarLayout::multiChannelPhase, true, 3,
         "N0/100 L0/70 _20 B0/100 _20 M0/40 _20 B1/100 _20 T1/70 _70 L2/40 _20 B2/100 _20 T2/40 _20 N2/100 _50"},
        {"one bar in pairs mode", BarLayout::pairs, true, 1, "N0/100 L0/70 B0/100 _20 T0/70 _50"},
        {"one bar with outer scales, lying", BarLayout::pairsOuterScales, false, 1, "N0/70 L0/70 B0/100 _20 T0/70 _50"},
        {"one bar apart", BarLayout::multiChannelPhase, true, 1, "N0/100 L0/70 _70 L0/40 _20 B0/100 _20 T0/40 _20 _50"},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        MeterGroup measurers (0, row.n);
        PlainBarMeter meter;
        meter.setSize (600, 400);
        meter.setVertical (row.vertical);
        meter.setBarLayoutMode (row.mode);
        meter.setMeasurerGroup (&measurers.group);
        EXPECT_EQ (describe (meter.getLayoutItems()), row.expected);
        ASSERT_EQ (meter.getNumBars(), row.n);
    }
}

TEST (BarMeterComponent, BarsLampsAndStripsTakeTheirPlaces)
{
    // Stereo pair upright in a meter whose usable width equals the total weight (530): strips are
    // exactly their weights wide. a = 0.13·500 = 65, b = 0.08·500 = 40, t = 20.
    MeterGroup measurers (0, 2);
    PlainBarMeter meter;
    meter.setSize (550, 500);
    meter.setVertical (true);
    meter.setBarLayoutMode (BarLayout::pairs);
    meter.setMeasurerGroup (&measurers.group);

    EXPECT_EQ (meter.getBar (0)->getBounds(), juce::Rectangle<int> (40, 95, 90, 355));
    EXPECT_EQ (meter.getBar (1)->getBounds(), juce::Rectangle<int> (420, 95, 90, 355));
    EXPECT_EQ (meter.getOverloadLight (0)->getBounds(), juce::Rectangle<int> (40, 30, 90, 65));
    EXPECT_EQ (meter.getOverloadLight (1)->getBounds(), juce::Rectangle<int> (420, 30, 90, 65));

    // Lying: names (b = 0.09·550 = 50) left of the bars, lamps (0.13·550 = 72) at the right.
    meter.setVertical (false);
    meter.createBarComponents();
    const auto bar = meter.getBar (0)->getBounds();
    EXPECT_EQ (bar.getX(), 10 + 50);
    EXPECT_EQ (bar.getRight(), 550 - 10 - 72);
    EXPECT_EQ (meter.getOverloadLight (0)->getBounds(),
               juce::Rectangle<int> (bar.getRight(), bar.getY(), 72, bar.getHeight()));

    // A fifth measurer in pairs mode has no strip and so no width.
    MeterGroup five (0, 5);
    meter.setVertical (true);
    meter.setMeasurerGroup (&five.group);
    EXPECT_EQ (meter.getBar (4)->getWidth(), 0);
    EXPECT_GT (meter.getBar (3)->getWidth(), 0);
}

TEST (BarMeterComponent, LevelAndHeldPeakPixels)
{
    // dBFS, full scale at 0 dB: -20 dB sits at position 0.5, -6 dB at 0.85, -70 dB at 0.
    struct Row
    {
        bool vertical;
        float levelDb;
        int length;
        int expected; // counted from the left (lying) or the top (upright)
    };
    const Row rows[] = {
        {false, 0.0f, 200, 200},   {false, -20.0f, 200, 100}, {false, -6.0f, 200, 170}, {false, -90.0f, 200, 0},
        {false, 6.0f, 200, 200},   {true, 0.0f, 200, 0},      {true, -20.0f, 200, 100}, {true, -6.0f, 200, 30},
        {true, -90.0f, 200, 200},  {true, -20.0f, 201, 101}, // 100.5 rounds to even
        {false, -20.0f, 201, 100},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.vertical ? "upright " : "lying ") + juce::String (row.levelDb) + " dB over " +
                      juce::String (row.length));
        MeterGroup measurers (0, 1);
        PlainBarMeter meter;
        meter.setVertical (row.vertical);
        meter.setMeasurerGroup (&measurers.group);
        auto& bar = *meter.getBar (0);
        bar.setSize (row.vertical ? 20 : row.length, row.vertical ? row.length : 20);
        auto& m = measurers[0];
        m.level = dbToLevel (row.levelDb);
        m.heldPeak = dbToLevel (row.levelDb);
        bar.levelMeasurerChanged (&m);
        EXPECT_EQ (bar.getLevelPixel(), row.expected);
        EXPECT_EQ (bar.getPeakPixel(), row.expected);
    }
}

TEST (BarMeterComponent, RenderedBarShowsLevelAndHeldPeakMark)
{
    MeterGroup measurers (0, 1);
    PlainBarMeter meter;
    meter.setSize (400, 100);
    meter.setVertical (false);
    meter.setMeasurerGroup (&measurers.group);
    auto& m = measurers[0];
    m.level = dbToLevel (-20.0f);
    m.heldPeak = dbToLevel (-6.0f);
    meter.resized();

    auto& bar = *meter.getBar (0);
    const int level = bar.getLevelPixel();
    const int peak = bar.getPeakPixel();
    EXPECT_EQ (level, (int)std::nearbyint (0.5 * bar.getWidth()));
    EXPECT_EQ (peak, (int)std::nearbyint (0.85 * bar.getWidth()));

    for (const float scale : {1.0f, 2.0f})
    {
        SCOPED_TRACE (scale);
        const auto image = bar.createComponentSnapshot (bar.getLocalBounds(), true, scale);
        const int y = juce::roundToInt ((float)bar.getHeight() * 0.5f * scale);
        auto at = [&] (int x) { return image.getPixelAt (juce::roundToInt ((float)x * scale), y); };
        EXPECT_EQ (at (0), barWhite);
        EXPECT_EQ (at (level - 1), barWhite);
        EXPECT_EQ (at (level), juce::Colours::black);
        EXPECT_EQ (at (peak - 3), juce::Colours::black);
        EXPECT_EQ (at (peak - 2), barWhite); // the two columns left of the peak pixel
        EXPECT_EQ (at (peak - 1), barWhite);
        EXPECT_EQ (at (peak), juce::Colours::black);
    }

    // At or below the scale's start nothing is lit, and a held peak in the first two columns draws
    // no mark.
    m.level = 0.0;
    m.heldPeak = 0.0;
    bar.levelMeasurerChanged (&m);
    const auto dark = bar.createComponentSnapshot (bar.getLocalBounds(), true, 1.0f);
    for (int x = 0; x < bar.getWidth(); x += 7)
        EXPECT_EQ (dark.getPixelAt (x, bar.getHeight() / 2), juce::Colours::black) << x;
}

TEST (BarMeterComponent, UprightBarLitFromTheBottomWithPeakRows)
{
    MeterGroup measurers (0, 1);
    PlainBarMeter meter;
    meter.setSize (200, 501); // a bar 356 high: -20 dB lands on a whole pixel
    meter.setMeasurerGroup (&measurers.group);
    auto& m = measurers[0];
    m.level = dbToLevel (-20.0f);
    m.heldPeak = dbToLevel (-6.0f);
    meter.resized();
    auto& bar = *meter.getBar (0);
    const auto image = bar.createComponentSnapshot (bar.getLocalBounds(), true, 1.0f);
    const int x = bar.getWidth() / 2;
    const int level = bar.getLevelPixel(), peak = bar.getPeakPixel();
    EXPECT_EQ (level, bar.getHeight() - (int)std::nearbyint (0.5 * bar.getHeight()));
    EXPECT_EQ (image.getPixelAt (x, bar.getHeight() - 1), barWhite);
    EXPECT_EQ (image.getPixelAt (x, level), barWhite);
    EXPECT_EQ (image.getPixelAt (x, level - 1), juce::Colours::black);
    EXPECT_EQ (image.getPixelAt (x, peak - 1), juce::Colours::black);
    EXPECT_EQ (image.getPixelAt (x, peak), barWhite);
    EXPECT_EQ (image.getPixelAt (x, peak + 1), barWhite);
    EXPECT_EQ (image.getPixelAt (x, peak + 2), juce::Colours::black);
}

TEST (BarMeterComponent, PhaseBarShowsAMarkerAndNoPeak)
{
    LevelMeasurerGroup group;
    group.setSampleRate (48000.0);
    juce::Array<LevelMeasurer*> list{new PhaseMeasurer (0, 1)};
    createLevelMeasurerScales (group, list);
    PlainBarMeter meter;
    meter.setSize (500, 100);
    meter.setVertical (false);
    meter.setMeasurerGroup (&group);
    auto& m = *group.getMeasurer (0);
    m.level = 0.5;     // position 0.75
    m.heldPeak = -1.0; // the lowest correlation: no mark for a phase bar
    meter.resized();

    auto& bar = *meter.getBar (0);
    ASSERT_TRUE (bar.isMarkerStyle());
    const int length = bar.getWidth();
    const int k = BarComponent::markerLength (length);
    EXPECT_EQ (k, std::max (length / 50, 4));
    const int level = bar.getLevelPixel();
    EXPECT_EQ (level, (int)std::nearbyint (0.75 * length));

    const auto image = bar.createComponentSnapshot (bar.getLocalBounds(), true, 1.0f);
    const int y = bar.getHeight() / 2;
    int litFrom = -1, litTo = -1;
    for (int x = 0; x < length; ++x)
    {
        if (image.getPixelAt (x, y) == barWhite)
        {
            if (litFrom < 0)
                litFrom = x;
            litTo = x + 1;
        }
    }
    EXPECT_EQ (litFrom, level - k / 2);
    EXPECT_EQ (litTo, level - k / 2 + k);
}

TEST (BarMeterComponent, OverZoneOfTheScaleIsDrawnBesideTheBar)
{
    // Nordic: the over zone runs from +6 dB (17/19) to the scale's end, 70 % of a trailing scale.
    MeterGroup measurers (1, 2);
    PlainBarMeter meter;
    meter.setSize (550, 500);
    meter.setBarLayoutMode (BarLayout::pairs);
    meter.setMeasurerGroup (&measurers.group);

    const auto image = meter.createComponentSnapshot (meter.getLocalBounds(), true, 1.0f);
    const auto& bar = *meter.getBar (0);
    const int zoneTop = meter.positionToPixel (bar, 1.0f);
    const int zoneBottom = meter.positionToPixel (bar, 17.0f / 19.0f);
    ASSERT_GT (zoneBottom - zoneTop, 10);

    // The trailing scale of bar 0 is 80 wide, right of the bar; the zone covers trunc(0.7·80) = 56.
    const int scaleStart = bar.getRight() + 1;
    auto isZoneRed = [&] (int x, int y)
    {
        const auto c = image.getPixelAt (x, y);
        return c.getRed() > 150 && c.getGreen() < 30 && c.getBlue() < 30;
    };
    int red = 0, total = 0;
    for (int y = zoneTop + 1; y < zoneBottom; ++y)
        for (int x = scaleStart; x < scaleStart + 55; ++x, ++total)
            red += isZoneRed (x, y) ? 1 : 0;
    EXPECT_GT (red, total * 9 / 10);

    for (int y = zoneTop + 1; y < zoneBottom; ++y)
        EXPECT_FALSE (isZoneRed (scaleStart + 58, y)) << y;
    for (int x = scaleStart; x < scaleStart + 55; ++x)
        EXPECT_FALSE (isZoneRed (x, zoneBottom + 3)) << x;
}

TEST (BarMeterComponent, LampFollowsOverStateAndAClickResetsIt)
{
    MeterGroup measurers (0, 2);
    MenuHost host;
    PlainBarMeter meter;
    host.setSize (300, 400);
    meter.setSize (300, 400);
    host.addAndMakeVisible (meter);
    meter.setMeasurerGroup (&measurers.group);
    auto& m = measurers[0];
    auto& lamp = *meter.getOverloadLight (0);
    const juce::uint32 now = 10000; // blocks, overs and peaks all stamped now: nothing expires
    m.lastUpdateMs = now;
    m.overMs = now;
    m.heldPeakMs = now;

    struct Row
    {
        int overState;
        juce::Colour shown;
    };
    for (const auto& row : {Row{LevelMeasurer::overNow, lampRed}, Row{LevelMeasurer::overHeld, lampDark},
                            Row{LevelMeasurer::noOver, lampDark}, Row{LevelMeasurer::overNow, lampRed}})
    {
        SCOPED_TRACE (row.overState);
        m.overState = row.overState;
        measurers.group.tick (now); // the group's tick tells the lamp
        EXPECT_EQ (lamp.getShownOverState(), row.overState);
        const auto image = lamp.createComponentSnapshot (lamp.getLocalBounds(), true, 1.0f);
        EXPECT_EQ (image.getPixelAt (lamp.getWidth() / 2, lamp.getHeight() / 2), row.shown);
    }

    m.level = dbToLevel (-12.0f);
    m.heldPeak = dbToLevel (-1.0f);
    m.overCount = 3;

    // Pop-up clicks open the main view's menu and leave the measurer alone.
    lamp.mouseUp (clickOn (lamp, {5.0f, 5.0f}, rightButton));
    lamp.mouseUp (clickOn (lamp, {5.0f, 5.0f}, ctrlLeft));
    EXPECT_EQ (host.menus, 2);
    EXPECT_EQ (m.overState.get(), LevelMeasurer::overNow);

    // A left click clears the over and restarts the held peak from the reading.
    lamp.mouseUp (clickOn (lamp, {5.0f, 5.0f}, leftButton));
    EXPECT_EQ (host.menus, 2);
    EXPECT_EQ (m.overState.get(), LevelMeasurer::noOver);
    EXPECT_EQ (m.overCount.get(), 0);
    EXPECT_FLOAT_EQ ((float)m.heldPeak.get(), dbToLevel (-12.0f));
    // The other measurer is untouched.
    EXPECT_EQ (measurers[1].overState.get(), LevelMeasurer::noOver);

    // The next group tick notifies the lamp, which then shows the cleared state.
    measurers.group.tick (now);
    EXPECT_EQ (lamp.getShownOverState(), LevelMeasurer::noOver);

    host.removeChildComponent (&meter);
}

TEST (BarMeterComponent, ClicksOnBarsReachTheMeterAndPopUpTheMenu)
{
    MeterGroup measurers (0, 2);
    MenuHost host;
    PlainBarMeter meter;
    host.setSize (300, 400);
    meter.setSize (300, 400);
    host.addAndMakeVisible (meter);
    meter.setBarLayoutMode (BarLayout::pairs);
    meter.setMeasurerGroup (&measurers.group);

    const auto barCentre = meter.getBar (0)->getBounds().getCentre();
    EXPECT_TRUE (meter.hitTest (barCentre.x, barCentre.y));
    EXPECT_EQ (meter.getComponentAt (barCentre), &meter); // the bar takes no clicks itself
    const auto lampCentre = meter.getOverloadLight (1)->getBounds().getCentre();
    EXPECT_EQ (meter.getComponentAt (lampCentre), meter.getOverloadLight (1));
    EXPECT_FALSE (meter.hitTest (2, 2)); // the frame: clicks fall through to the main view

    meter.mouseUp (clickOn (meter, barCentre.toFloat(), rightButton));
    EXPECT_EQ (host.menus, 1);
    meter.mouseUp (clickOn (meter, barCentre.toFloat(), leftButton));
    EXPECT_EQ (host.menus, 1);
    host.removeChildComponent (&meter);
}

TEST (BarMeterComponent, LoudnessRangeSwitchHoversAndSwitchesOnALeftClick)
{
    const auto settings = displaytest::makeSettings (MeterType::Loudness_EBU);
    LevelMeasurerGroup group;
    group.setSampleRate (displaytest::rate);
    group.meterType = static_cast<int> (MeterType::Loudness_EBU);
    juce::Array<LevelMeasurer*> list{displaytest::makeMeasurer (settings.get()).release()};
    createLevelMeasurerScales (group, list);
    auto& m = *group.getMeasurer (0);
    auto& scale = dynamic_cast<LevelMeasurerScale_Loudness_EBU&> (m.getScale());
    displaytest::feedStereoTone (m, -30.0, 3.0); // -7 LU: 11/27 up the narrow range, 29/54 up the wide one

    MenuHost host;
    PlainBarMeter meter;
    host.setSize (160, 700);
    meter.setSize (160, 700);
    host.addAndMakeVisible (meter);
    meter.setMeasurerGroup (&group);
    (void)meter.createComponentSnapshot (meter.getLocalBounds(), true, 1.0f); // paint finds the area

    // Upright: from x = left + 2 to left + 2 + 0.265·W - left/2, over the scale's span (6 % above
    // its top, 7 % beyond its length).
    const auto area = meter.getRangeSwitchArea();
    const auto& bar = *meter.getBar (0);
    const int p0 = meter.positionToPixel (bar, 0.0f), p1 = meter.positionToPixel (bar, 1.0f);
    EXPECT_EQ (area.getX(), 12);
    EXPECT_EQ (area.getRight(), (int)std::ceil (12 + 0.265 * 160 - 5));
    EXPECT_EQ (area.getY(), (int)std::floor (0.94 * p1));
    EXPECT_EQ (area.getBottom(), (int)std::ceil (0.94 * p1 + 1.07 * (p0 - p1)));
    EXPECT_TRUE (meter.hitTest (area.getCentreX(), area.getCentreY()));

    const auto inside = area.getCentre().toFloat();
    meter.mouseMove (clickOn (meter, inside, {}));
    EXPECT_TRUE (meter.isRangeSwitchHovered());
    const auto hovered = meter.createComponentSnapshot (meter.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (hovered.getPixelAt (area.getX() + 3, area.getCentreY() + 1), juce::Colour (0xff2d2d2d));

    // A drag over the area does not switch; a right click opens the menu only.
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const juce::MouseEvent drag (source, inside, leftButton, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &meter, &meter,
                                 juce::Time::getCurrentTime(), inside.translated (0.0f, -40.0f),
                                 juce::Time::getCurrentTime(), 1, true);
    meter.mouseUp (drag);
    meter.mouseUp (clickOn (meter, inside, rightButton));
    EXPECT_FALSE (scale.isWideRange());
    EXPECT_EQ (host.menus, 1);

    // A left click switches the range and moves the bar at once.
    const int before = bar.getLevelPixel();
    meter.mouseUp (clickOn (meter, inside, leftButton));
    EXPECT_TRUE (scale.isWideRange());
    EXPECT_NE (bar.getLevelPixel(), before);
    EXPECT_EQ (bar.getLevelPixel(), bar.levelToPixel (m, (float)m.level.get()));

    meter.mouseMove (clickOn (meter, {2.0f, 2.0f}, {}));
    EXPECT_FALSE (meter.isRangeSwitchHovered());
    host.removeChildComponent (&meter);
}

TEST (BarMeterComponent, RebuildAfterTheMeasurersWithTheirOverlaysAreGone)
{
    const auto settings = displaytest::makeSettings (MeterType::Loudness_EBU);
    LevelMeasurerGroup group;
    group.setSampleRate (displaytest::rate);
    group.meterType = static_cast<int> (MeterType::Loudness_EBU);
    juce::Array<LevelMeasurer*> first{displaytest::makeMeasurer (settings.get()).release()};
    createLevelMeasurerScales (group, first);

    PlainBarMeter meter;
    meter.setSize (160, 700);
    meter.setMeasurerGroup (&group);
    const auto firstOverlays = group.getMeasurer (0)->getScale().getOverlays();
    ASSERT_FALSE (firstOverlays.isEmpty());
    EXPECT_EQ (firstOverlays[0]->getParentComponent(), &meter);

    // A rebuild swaps in new measurers first: the old scale deletes its overlays while the meter
    // still lists them, and the meter is laid out before it is rebuilt.
    juce::Array<LevelMeasurer*> second{displaytest::makeMeasurer (settings.get()).release()};
    createLevelMeasurerScales (group, second);
    EXPECT_EQ (meter.getBar (0)->getLevelMeasurer(), nullptr);
    meter.resized();
    (void)meter.createComponentSnapshot (meter.getLocalBounds(), true, 1.0f);
    meter.createBarComponents();

    const auto secondOverlays = group.getMeasurer (0)->getScale().getOverlays();
    for (auto* overlay : secondOverlays)
        EXPECT_EQ (overlay->getParentComponent(), &meter);
    EXPECT_EQ (meter.getBar (0)->getLevelMeasurer(), group.getMeasurer (0));
}

namespace
{
/** A background whose picture depends on the meter's size and orientation, with its calls
    counted. */
class MarkedBarMeter : public PlainBarMeter
{
public:
    void paintBackground (juce::Graphics& g, int width, int height) override
    {
        ++backgroundPaints;
        g.fillAll (juce::Colours::darkblue);
        g.setColour (juce::Colours::orange);
        if (isVertical())
            g.fillRect (width / 3, 0, 2, height);
        else
            g.fillRect (0, height / 3, width, 2);
    }
    int backgroundPaints = 0;
};
} // namespace

TEST (BarMeterComponent, BackgroundIsDrawnOncePerSizeAndScaleAndFollowsARebuild)
{
    MeterGroup measurers (0, 2);
    const auto build = [&measurers] (MarkedBarMeter& meter, bool upright, int width, int height)
    {
        meter.setSize (width, height);
        meter.setVertical (upright);
        meter.setMeasurerGroup (&measurers.group);
    };

    for (const float scale : {1.0f, 2.0f})
    {
        SCOPED_TRACE (scale);
        MarkedBarMeter meter;
        build (meter, true, 200, 400);
        (void)ownPicture (meter, scale);
        const int drawn = meter.backgroundPaints;
        // A face drawn again starts from the background kept for this size.
        meter.repaint();
        (void)ownPicture (meter, scale);
        EXPECT_EQ (meter.backgroundPaints, drawn);

        struct Change
        {
            const char* name;
            bool upright;
            int width, height;
        };
        for (const auto& change : {Change{"resize", true, 240, 380}, Change{"lying", false, 240, 380},
                                   Change{"upright again", true, 240, 380}})
        {
            SCOPED_TRACE (change.name);
            (void)ownPicture (meter, scale);
            meter.setSize (change.width, change.height);
            if (meter.isVertical() != change.upright)
            {
                meter.setVertical (change.upright);
                meter.createBarComponents();
            }
            MarkedBarMeter fresh;
            build (fresh, change.upright, change.width, change.height);
            EXPECT_TRUE (samePixels (ownPicture (meter, scale), ownPicture (fresh, scale)));
        }
    }
}

TEST (BarMeterComponent, FaceFollowsWhatItShowsAndRepaintsAskedFor)
{
    // A loudness meter whose scale's labels change with its unit, range and target level. Whole
    // pictures of the meter copy the face drawn last unless a repaint of the meter was asked for
    // or what the scale shows changed: after each change the picture must be the one a rebuilt
    // meter gives, and differ from the one before.
    const auto settings = displaytest::makeSettings (MeterType::Loudness_EBU);
    LevelMeasurerGroup group;
    group.setSampleRate (displaytest::rate);
    group.meterType = static_cast<int> (MeterType::Loudness_EBU);
    juce::Array<LevelMeasurer*> list{displaytest::makeMeasurer (settings.get()).release()};
    createLevelMeasurerScales (group, list);
    auto& scale = dynamic_cast<LevelMeasurerScale_Loudness_EBU&> (group.getMeasurer (0)->getScale());

    juce::Component host;
    host.setSize (160, 700);
    PlainBarMeter meter;
    meter.setSize (160, 700);
    host.addAndMakeVisible (meter);
    meter.setMeasurerGroup (&group);

    struct Change
    {
        const char* name;
        std::function<void()> apply;
    };
    const Change changes[] = {
        {"target level changed, then a repaint asked for",
         [&group, &meter]
         {
             auto p = group.getMeasurer (0)->getParameters();
             p.referenceLevel -= 5.0f;
             group.applyParameters (p);
             meter.repaint();
         }},
        {"a child covering the meter repainted after a target level change",
         [&group, &meter]
         {
             auto p = group.getMeasurer (0)->getParameters();
             p.referenceLevel += 3.0f;
             group.applyParameters (p);
             juce::Component cover;
             meter.addAndMakeVisible (cover);
             cover.setBounds (meter.getLocalBounds());
             cover.repaint();
             meter.removeChildComponent (&cover);
         }},
        {"unit switched on the scale alone", [&scale] { scale.setAbsoluteUnit (! scale.isAbsoluteUnit()); }},
        {"range switched on the scale alone", [&scale] { scale.toggleScaleRange(); }},
    };

    for (const float pictureScale : {1.0f, 2.0f})
    {
        SCOPED_TRACE (pictureScale);
        scale.setAbsoluteUnit (true); // the labels name absolute levels, which follow the target
        if (scale.isWideRange())
            scale.toggleScaleRange();
        meter.createBarComponents();
        for (const auto& change : changes)
        {
            SCOPED_TRACE (change.name);
            const auto before = ownPicture (meter, pictureScale);
            EXPECT_TRUE (samePixels (ownPicture (meter, pictureScale), before)); // nothing changed
            change.apply();
            const auto shown = ownPicture (meter, pictureScale);
            meter.createBarComponents();
            const auto rebuilt = ownPicture (meter, pictureScale);
            EXPECT_TRUE (samePixels (shown, rebuilt));
            EXPECT_FALSE (samePixels (shown, before));
        }
    }
    host.removeChildComponent (&meter);
}

} // namespace barmetercomponenttest
