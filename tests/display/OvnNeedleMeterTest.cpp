// The main view's needle meter: its lamp pictures by kind and state, and the frame round a cell.

#include "display/OvnNeedleMeter.h"
#include "NeedleMeterFixtures.h"
#include "resources/BuiltInPictures.h"

#include <gtest/gtest.h>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace ovnneedlemetertest
{

using namespace needletest;

namespace
{
// Paints the overload light for the given over states and measurer into a transparent 38 x 38
// image.
juce::Image lampPainted (OvnNeedleMeter& meter, bool overNow, bool overHeld, LevelMeasurer& m)
{
    juce::Image image (juce::Image::ARGB, 38, 38, true);
    juce::Graphics g (image);
    meter.paintOverloadLight (overNow, overHeld, g, 38, 38, m);
    return image;
}

// The reference image: the built-in picture drawn centred at the given opacity into an image of
// the same size, to be compared with what the meter paints.
juce::Image pictureAt (BuiltInPicture picture, float opacity)
{
    juce::Image image (juce::Image::ARGB, 38, 38, true);
    juce::Graphics g (image);
    g.setOpacity (opacity);
    g.drawImage (BuiltInPictures::get (picture), {0.0f, 0.0f, 38.0f, 38.0f}, juce::RectanglePlacement::centred);
    return image;
}
} // namespace

TEST (OvnNeedleMeter, LampPictureFollowsKindAndOverState)
{
    MainViewRig rig;
    OvnNeedleMeter meter (rig.view);
    EXPECT_EQ (&meter.getOwner(), &rig.view);
    // Every lamp image the meter holds must be exactly 38 x 38, the size both helpers draw at.
    for (int i = 0; i < OvnNeedleMeter::numLampImages; ++i)
        EXPECT_EQ (meter.getLampImage ((OvnNeedleMeter::LampImage)i).getBounds(), juce::Rectangle<int> (0, 0, 38, 38));

    struct Row
    {
        int kind;
        bool overNow, overHeld;
        BuiltInPicture expected;
        float opacity;
    };
    // The kind is the measurer's. Kinds 0 to 3 use the red pictures and 4 and 5 the amber ones. An
    // overload now shows the On picture at full opacity, even when one is also held. A held
    // overload alone shows it at 0.9. With neither, the Off picture is shown.
    const Row rows[] = {
        {0, false, false, BuiltInPicture::redLampOff, 1.0f},   {0, true, false, BuiltInPicture::redLampOn, 1.0f},
        {1, false, true, BuiltInPicture::redLampOn, 0.9f},     {1, true, true, BuiltInPicture::redLampOn, 1.0f},
        {2, true, false, BuiltInPicture::redLampOn, 1.0f},     {3, false, true, BuiltInPicture::redLampOn, 0.9f},
        {4, false, false, BuiltInPicture::amberLampOff, 1.0f}, {4, true, false, BuiltInPicture::amberLampOn, 1.0f},
        {5, false, true, BuiltInPicture::amberLampOn, 0.9f},   {5, false, false, BuiltInPicture::amberLampOff, 1.0f},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.kind) + (row.overNow ? " now" : "") + (row.overHeld ? " held" : ""));
        FixedMeasurer m ("X", row.kind);
        const auto painted = lampPainted (meter, row.overNow, row.overHeld, m);
        const auto expected = pictureAt (row.expected, row.opacity);
        // Compares exact ARGB values at three points, the centre and two off-centre, so a change
        // of picture or opacity shows up.
        for (const auto& p : {juce::Point<int> (19, 19), juce::Point<int> (15, 14), juce::Point<int> (5, 19)})
        {
            const auto a = painted.getPixelAt (p.x, p.y);
            const auto b = expected.getPixelAt (p.x, p.y);
            EXPECT_EQ (a.getARGB(), b.getARGB()) << p.toString();
        }
    }

    // The four pictures differ where the test looks, so the rows above tell them apart.
    const auto centre = [] (BuiltInPicture p) { return BuiltInPictures::get (p).getPixelAt (19, 19).getARGB(); };
    EXPECT_NE (centre (BuiltInPicture::redLampOff), centre (BuiltInPicture::redLampOn));
    EXPECT_NE (centre (BuiltInPicture::amberLampOff), centre (BuiltInPicture::amberLampOn));
    EXPECT_NE (centre (BuiltInPicture::redLampOn), centre (BuiltInPicture::amberLampOn));
}

TEST (OvnNeedleMeter, CellFrameLiesOutsideTheCellAndFadesInTowardsIt)
{
    MainViewRig rig;
    OvnNeedleMeter meter (rig.view);
    // An opaque blue ground, so any frame line drawn over it shows up as a drop in the blue
    // channel.
    const juce::Colour ground (0xff0000ffu);
    const int offset = 16; // wider than every frame below

    struct Row
    {
        int width, height, frameLines;
    };
    // Frame widths expected for each cell size: 3 lines for 100 x 60, none for 100 x 15, 1 for 16
    // x 200 and 12 for 320 x 200.
    const Row rows[] = {{100, 60, 3}, {100, 15, 0}, {16, 200, 1}, {320, 200, 12}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.width) + " x " + juce::String (row.height));
        juce::Image image (juce::Image::ARGB, row.width + 2 * offset, row.height + 2 * offset, true);
        {
            juce::Graphics g (image);
            g.fillAll (ground);
            g.setOrigin (offset, offset);
            // With the origin moved, the cell occupies (offset, offset) to (offset + width, offset
            // + height) in the image.
            meter.paintNeedleFrame (g, 0, row.width, row.height);
        }
        const int y = offset + row.height / 2;

        // The face: a horizontal gradient from 0xFF707070 to 0xFF121212.
        EXPECT_NEAR ((int)image.getPixelAt (offset, y).getRed(), 0x70, 0x60 / row.width + 1);
        EXPECT_NEAR ((int)image.getPixelAt (offset + row.width - 1, y).getRed(), 0x12, 0x60 / row.width + 1);

        // Left of the face: b lines, the outermost transparent, each inner one more opaque.
        EXPECT_EQ (image.getPixelAt (offset - row.frameLines - 1, y), ground);
        if (row.frameLines > 0)
        {
            EXPECT_EQ (image.getPixelAt (offset - row.frameLines, y), ground);
        }
        // Starts above any channel value, so the first line always passes. Each line further in
        // must then show less blue, that is, be more opaque.
        int lastBlue = 256;
        for (int i = 1; i < row.frameLines; ++i)
        {
            const auto blue = (int)image.getPixelAt (offset - row.frameLines + i, y).getBlue();
            EXPECT_LT (blue, lastBlue) << "line " << i;
            lastBlue = blue;
        }
        // The same round the other sides.
        EXPECT_EQ (image.getPixelAt (offset + row.width + row.frameLines, y), ground);
        EXPECT_EQ (image.getPixelAt (offset + row.width / 2, offset - row.frameLines - 1), ground);
        EXPECT_EQ (image.getPixelAt (offset + row.width / 2, offset + row.height + row.frameLines), ground);
        // With two or more lines, the line touching the cell is visible on each side. With one
        // line, that line is the transparent outermost one, and with none there is no frame, so
        // the pixel next to the cell stays ground.
        if (row.frameLines > 1)
        {
            EXPECT_NE (image.getPixelAt (offset + row.width, y), ground);
            EXPECT_NE (image.getPixelAt (offset + row.width / 2, offset - 1), ground);
            EXPECT_NE (image.getPixelAt (offset + row.width / 2, offset + row.height), ground);
        }
        else
        {
            EXPECT_EQ (image.getPixelAt (offset - 1, y), ground);
        }
    }
}
} // namespace ovnneedlemetertest
