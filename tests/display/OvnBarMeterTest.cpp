// The program's bar meter look: the ribbed bar with its colour zones, the channel's own colours,
// the lamp pictures by kind and state, and their quarter turn for an upright meter.

#include "display/OvnBarMeter.h"
#include "display/OvnComponent.h"
#include "engine/ChannelMeasurers.h"
#include "engine/DbfsScale.h"
#include "engine/OvnPlugin.h"
#include "resources/BuiltInPictures.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
/** A dBFS scale with the zones and colours of the test: mid zone from 0.75, peak zone from
    0.875. */
class ZonedScale : public LevelMeasurerScale_dBFS
{
public:
    // Zones and colours are fixed, so a clone needs no state copied.
    std::unique_ptr<LevelMeasurerScale> clone() const override { return std::make_unique<ZonedScale>(); }
    // On a lying bar of 64 lines, 0.75 x 64 = 48 and 0.875 x 64 = 56 are the first mid and first
    // peak lines the tests expect.
    float getMidZoneStart() const override { return 0.75f; }
    float getPeakZoneStart() const override { return 0.875f; }
    juce::Colour getBarColour (const LevelMeasurer&) const override { return scaleBar; }
    juce::Colour getMidZoneColour (const LevelMeasurer&) const override { return scaleMid; }
    juce::Colour getPeakZoneColour (const LevelMeasurer&) const override { return scalePeak; }

    // Shared with the tests, which compare pixels against these exact values.
    static inline const juce::Colour scaleBar{0xff20c040}, scaleMid{0xffe0e000}, scalePeak{0xffff2010};
};

/** A processor with its (placeholder or real) main view, for the meter to be bound to. */
struct ViewFixture
{
    // The view is built from plugin and constrainer, which are declared before it and so are
    // constructed first.
    ViewFixture() : view (plugin, plugin.getSettings(), plugin.getOverloadHistory(), constrainer, true) {}

    OvnPlugin plugin{nullptr, OvnPlugin::Hosting::pluginHost};
    juce::ComponentBoundsConstrainer constrainer;
    OvnComponent view;
};

/** The bar painted into a transparent image of its size. */
juce::Image paintBar (OvnBarMeter& meter, const LevelMeasurer& m, bool vertical, int width, int height)
{
    // The image starts cleared, so any alpha read back from a pixel comes from the bar's ripple
    // alone.
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    meter.paintLevelMeterBar (g, vertical, width, height, m);
    return image;
}

// Line i of the bar is drawn with alpha rippleAlpha[i % 4]; lines with i % 4 == 1 keep the zone
// colour unchanged.
const float rippleAlpha[] = {0.85f, 1.0f, 0.85f, 0.7f};
} // namespace

TEST (OvnBarMeter, BarOf64PixelsHasItsZonesAndRipple)
{
    ViewFixture fixture;
    OvnBarMeter meter (fixture.view);
    SingleChannelLevelMeasurer m ("L", 0);
    m.setScale (std::make_unique<ZonedScale>());

    struct Row
    {
        bool vertical;
        int firstMid, firstPeak; // lines counted from the left or the top
    };
    // The upright row takes its own expected colours counted from the top, so its firstMid and
    // firstPeak are never read.
    for (const auto& row : {Row{false, 48, 56}, Row{true, 0, 0}})
    {
        SCOPED_TRACE (row.vertical ? "upright" : "lying");
        // The bar is 4 lines across and is sampled in the middle, at column or row 2, along its
        // 64-line length.
        const auto image = paintBar (meter, m, row.vertical, row.vertical ? 4 : 64, row.vertical ? 64 : 4);
        for (int i = 0; i < 64; ++i)
        {
            SCOPED_TRACE (i);
            const auto c = row.vertical ? image.getPixelAt (2, i) : image.getPixelAt (i, 2);
            juce::Colour expected;
            if (row.vertical)
                expected = i <= 8 ? ZonedScale::scalePeak : (i <= 16 ? ZonedScale::scaleMid : ZonedScale::scaleBar);
            else
                expected = i < row.firstMid ? ZonedScale::scaleBar
                                            : (i < row.firstPeak ? ZonedScale::scaleMid : ZonedScale::scalePeak);
            // Alpha may be within 1 of the ripple value and each colour channel within 2, to allow
            // for rounding when blending into the cleared image.
            EXPECT_NEAR (c.getAlpha(), rippleAlpha[i % 4] * 255.0f, 1.0f);
            EXPECT_NEAR (c.getRed(), expected.getRed(), 2);
            EXPECT_NEAR (c.getGreen(), expected.getGreen(), 2);
            EXPECT_NEAR (c.getBlue(), expected.getBlue(), 2);
        }
    }
}

TEST (OvnBarMeter, ChannelColoursOverrideTheScaleOnlyWhenOpaque)
{
    ViewFixture fixture;
    OvnBarMeter meter (fixture.view);
    SingleChannelLevelMeasurer m ("L", 0);
    m.setScale (std::make_unique<ZonedScale>());

    const juce::Colour own (0xff3050ff);
    struct Row
    {
        juce::uint32 barColour, midColour, peakColour;
        juce::Colour bar, mid, peak;
    };
    // A zero colour, or an own colour with alpha 0 as in the second row, leaves the scale's
    // colour; only an opaque own colour replaces it, one zone at a time.
    const Row rows[] = {
        {0, 0, 0, ZonedScale::scaleBar, ZonedScale::scaleMid, ZonedScale::scalePeak},
        {0x003050ff, 0, 0, ZonedScale::scaleBar, ZonedScale::scaleMid, ZonedScale::scalePeak}, // alpha 0: scale's
        {own.getARGB(), 0, 0, own, ZonedScale::scaleMid, ZonedScale::scalePeak},
        {0, own.getARGB(), own.getARGB(), ZonedScale::scaleBar, own, own},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String::toHexString ((int)row.barColour));
        m.barColour = row.barColour;
        m.midColour = row.midColour;
        m.peakColour = row.peakColour;
        const auto image = paintBar (meter, m, false, 64, 2);
        // Line 1 of each zone has alpha 1: its colour shows unchanged.
        EXPECT_EQ (image.getPixelAt (1, 0), row.bar);
        EXPECT_EQ (image.getPixelAt (49, 0), row.mid);
        EXPECT_EQ (image.getPixelAt (57, 0), row.peak);
    }
}

TEST (OvnBarMeter, RotationIsAQuarterTurnCounterClockwise)
{
    // Both source formats must come back as ARGB.
    for (const auto format : {juce::Image::ARGB, juce::Image::RGB})
    {
        SCOPED_TRACE (format);
        juce::Image source (format, 5, 3, true);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                source.setPixelAt (x, y, juce::Colour ((juce::uint8) (40 * x), (juce::uint8) (80 * y), (juce::uint8)7));

        const auto rotated = OvnBarMeter::rotateImageForVerticalMeter (source);
        ASSERT_EQ (rotated.getWidth(), 3);
        ASSERT_EQ (rotated.getHeight(), 5);
        EXPECT_EQ (rotated.getFormat(), juce::Image::ARGB);
        // x' = y, y' = w - 1 - x for whole pixels: the source's right edge becomes the top.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                EXPECT_EQ (rotated.getPixelAt (y, 4 - x), source.getPixelAt (x, y)) << x << "," << y;
    }
    // A null image gives a null result rather than an empty one.
    EXPECT_TRUE (OvnBarMeter::rotateImageForVerticalMeter ({}).isNull());
}

TEST (OvnBarMeter, LampPicturesFollowOrientationKindAndState)
{
    ViewFixture fixture;
    OvnBarMeter meter (fixture.view);
    // The lamp pictures are 132 by 51 at the meter's picture scale; upright, the two sides swap.
    const int w = juce::roundToInt (132 * OvnBarMeter::lampPictureScale);
    const int h = juce::roundToInt (51 * OvnBarMeter::lampPictureScale);

    // Built upright (the meter's default): turned a quarter.
    ASSERT_TRUE (meter.isVertical());
    EXPECT_TRUE (meter.areLampImagesVertical());
    // Upright, the lamp image is h wide and w tall.
    EXPECT_EQ (meter.getLampImage (0).getBounds(), juce::Rectangle<int> (0, 0, h, w));

    // Lying: the first lamp painted after the change loads them upright again.
    meter.setVertical (false);
    // Three kinds of measurer select the lamp pictures: a channel gets the over lamps, while side
    // and phase both get the phase lamps.
    SingleChannelLevelMeasurer left ("L", 0);
    SideLevelMeasurer side ("S", 0, 1);
    PhaseMeasurer phase (0, 1);

    struct Row
    {
        const LevelMeasurer* measurer;
        bool overNow, overHeld;
        BuiltInPicture picture;
    };
    // When overNow and overHeld are both set, the "now" picture is the one shown.
    const Row rows[] = {
        {&left, false, false, BuiltInPicture::overLampOff}, {&left, false, true, BuiltInPicture::overLampHeld},
        {&left, true, true, BuiltInPicture::overLampNow},   {&side, false, false, BuiltInPicture::phaseLampOff},
        {&side, true, false, BuiltInPicture::phaseLampNow}, {&phase, false, true, BuiltInPicture::phaseLampHeld},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (BuiltInPictures::getName (row.picture));
        // A fresh transparent image for each row, so no earlier lamp shows through.
        juce::Image image (juce::Image::ARGB, w, h, true);
        {
            juce::Graphics g (image);
            // This is the first paint since the change to lying, so it reloads the lamp pictures,
            // as the next check shows.
            meter.paintOverloadLight (row.overNow, row.overHeld, g, w, h, *row.measurer);
        }
        EXPECT_FALSE (meter.areLampImagesVertical());
        const auto expected = BuiltInPictures::get (row.picture, OvnBarMeter::lampPictureScale);
        // Three sample points, the centre, a quarter across and near the corner, are compared with
        // the picture at the same scale.
        for (const auto& at :
             {juce::Point<int> (w / 2, h / 2), juce::Point<int> (w / 4, h / 2), juce::Point<int> (20, 20)})
            EXPECT_EQ (image.getPixelAt (at.x, at.y), expected.getPixelAt (at.x, at.y)) << at.toString();
    }

    // Upright again: reloaded and turned, so the words read upward.
    meter.setVertical (true);
    // An upright lamp area is h wide and w tall.
    juce::Image tall (juce::Image::ARGB, h, w, true);
    {
        juce::Graphics g (tall);
        meter.paintOverloadLight (true, false, g, h, w, left);
    }
    EXPECT_TRUE (meter.areLampImagesVertical());
    // The expected picture is the "now" over lamp at scale 2, turned the same way as the meter
    // turns it.
    const auto turned =
        OvnBarMeter::rotateImageForVerticalMeter (BuiltInPictures::get (BuiltInPicture::overLampNow, 2.0f));
    EXPECT_EQ (tall.getPixelAt (h / 2, w / 3), turned.getPixelAt (h / 2, w / 3));
}

TEST (OvnBarMeter, BackgroundHasPanelBlackWellAndMargins)
{
    ViewFixture fixture;
    OvnBarMeter meter (fixture.view);
    juce::Image image (juce::Image::ARGB, 200, 100, true);
    {
        juce::Graphics g (image);
        meter.paintBackground (g, 200, 100);
    }
    // Points 8 pixels in from two opposite corners lie in the black well.
    EXPECT_EQ (image.getPixelAt (8, 8), juce::Colours::black);
    EXPECT_EQ (image.getPixelAt (191, 91), juce::Colours::black);
    EXPECT_NE (image.getPixelAt (6, 50), juce::Colours::black); // the panel between bevel and well
    // The top-left of the bevel is brighter than its bottom-right.
    EXPECT_GT (image.getPixelAt (1, 1).getBrightness(), image.getPixelAt (198, 98).getBrightness());

    // getMargins fills its arguments in the order top, left, bottom, right; packing them into a
    // rectangle checks all four, each 10, in one comparison.
    int top = 0, left = 0, bottom = 0, right = 0;
    meter.getMargins (top, left, bottom, right);
    EXPECT_EQ (juce::Rectangle<int> (left, top, right, bottom), juce::Rectangle<int> (10, 10, 10, 10));
}

TEST (OvnBarMeter, OverlaysFindTheMeterAndItsOrientationAmongTheirParents)
{
    ViewFixture fixture;
    OvnBarMeter meter (fixture.view);
    juce::Component overlay;
    // The overlay is the meter's child, so the lookups below must find the meter by walking up
    // from the overlay.
    meter.addChildComponent (overlay);
    for (const bool vertical : {true, false})
    {
        meter.setVertical (vertical);
        // The pointer found must be the meter itself, seen through its OverlayOwnerMeter base.
        EXPECT_EQ (OverlayOwnerMeter::findAbove (overlay), static_cast<OverlayOwnerMeter*> (&meter));
        // The orientation is read again on each pass, so both values must follow setVertical.
        EXPECT_EQ (OverlayOwnerMeter::isInsideVerticalMeter (overlay), vertical);
        EXPECT_EQ (OverlayOwnerMeter::isVertical (meter), vertical);
    }
    meter.removeChildComponent (&overlay);
}
