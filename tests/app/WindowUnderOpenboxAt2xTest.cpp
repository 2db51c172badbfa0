// The program's window under openbox on a screen of 1920 x 1080 at 2x (the desktop announces a
// window scale of 2: WindowManagerTestMain), where the program has 960 x 540 pixels of its own and
// the window's default place, the middle of the screen, leaves an upright view less room below it
// than its size: the changes of display type there and their ways back give the window the size
// the settings give to the screen's pixel, and a window moved near the right edge and asked for
// more stays whole on the screen.

#include "WindowUnderOpenbox.h"

namespace openboxtest
{
class WindowUnderOpenboxAt2x : public WindowUnderOpenbox
{
protected:
    void SetUp() override
    {
        WindowUnderOpenbox::SetUp();
        ASSERT_EQ (server.getScreenBounds(), juce::Rectangle<int> (0, 0, 1920, 1080)) << "the issue's screen";
    }
};

constexpr int tripsAt2x = 3;

// From the default place: every bar arrangement and the twin needles from the lying stereo bars and
// back, every needle arrangement from the twin needles and back, and a restart after each table.
TEST_F (WindowUnderOpenboxAt2x, RoundTripsFromTheDefaultPlaceComeBackToTheSizesOfTheSettingsToThePixel)
{
    start();
    ASSERT_EQ (scale(), 2.0) << "the desktop's scale did not reach the program";
    const auto middle = server.getScreenBounds().getCentre();

    ASSERT_LE (onServer().getCentre().getDistanceFrom (middle), 2) << "the default place: " << onServer().toString();

    const Arrangement lyingStereo{"lying stereo bars", barItem (DisplayType::stereoBargraph, false)};
    choose (lyingStereo);
    ASSERT_EQ (onServer().getWidth(), 1060);
    ASSERT_EQ (onServer().getHeight(), 234);
    roundTripsHere (lyingStereo, barArrangements(), tripsAt2x);
    const auto lyingBounds = onServer();
    restart();
    EXPECT_EQ (onServer().toString(), lyingBounds.toString()) << "after a restart";
    EXPECT_EQ (onServer().getWidth(), 1060);
    EXPECT_EQ (onServer().getHeight(), 234);
    EXPECT_EQ (settings().lastBarLength, rememberedBarLength);

    const Arrangement twin{"twin needles", needleItem (DisplayType::stereoNeedleTwinDisplay)};
    choose (twin);
    roundTripsHere (twin, needleArrangements(), tripsAt2x);
    const auto twinBounds = onServer();
    restart();
    EXPECT_EQ (onServer().toString(), twinBounds.toString()) << "after a restart";
    EXPECT_EQ (onServer().getWidth(), 1020);
    EXPECT_EQ (onServer().getHeight(), 300);
    EXPECT_EQ (settings().lastNeedleMeterHeight, rememberedNeedleHeight);
}

// Lying stereo bars moved to 1500,500 (`xdotool windowmove`), where 420 of the screen's pixels are
// left to the right, less than their least width of 726, and then asked for 1000 x 1000: the
// window is moved as far left as its least size needs and stays whole on the screen.
TEST_F (WindowUnderOpenboxAt2x, MovedNearTheRightEdgeAndAskedForMoreTheWindowStaysWholeOnTheScreen)
{
    start();
    ASSERT_EQ (scale(), 2.0) << "the desktop's scale did not reach the program";
    choose ({"lying stereo bars", barItem (DisplayType::stereoBargraph, false)});
    run->view().closePrefsWindow();

    moveOnServer ({1500, 500});
    EXPECT_TRUE (settleUntil ([&] { return isWholeOnScreen(); })) << "moved: " << onServer().toString();
    expectOnScreenInShape ("moved to 1500,500");
    EXPECT_EQ (settings().lastBarLength, rememberedBarLength) << "the room is not the user's size";

    server.requestSize (windowId(), 1000, 1000);
    EXPECT_TRUE (settleUntil ([&] { return isWholeOnScreen(); })) << "asked for 1000 x 1000: " << onServer().toString();
    expectOnScreenInShape ("asked for 1000 x 1000");
}
} // namespace openboxtest
