// The program's window under openbox on a screen of 1920 x 1080 at 2x (the desktop announces a
// window scale of 2: WindowManagerTestMain), where the program has 960 x 540 pixels of its own and
// the window's default place, the middle of the screen, leaves an upright view less room below it
// than its size: the changes of display type there, and near the screen's right and lower edges,
// and their ways back give the window the size the settings give to the screen's pixel, and a
// window moved near the right edge and asked for more stays whole on the screen.

#include "WindowUnderOpenbox.h"

#include <X11/keysym.h>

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

    /** Starts the program again with settings of its own, at the desktop's scale of 2, showing the
        arrangement at the size its settings give it. */
    void startAfreshWith (const Arrangement& arrangement)
    {
        run.reset();
        ASSERT_TRUE (configFolder().deleteRecursively());
        start();
        ASSERT_EQ (scale(), 2.0) << "the desktop's scale did not reach the program";
        choose (arrangement);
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

constexpr int tripsNearEdgesAt2x = 3;

// Near the screen's right and lower edges (places in the screen's pixels, as `xdotool windowmove`
// gives them): lying stereo bars at 450,300 to the upright stereo bars, which have 780 of the
// screen's pixels below them rather than 1060, and back; twin needles at 850,400 through the
// horizontal multi-channel needles, which have 1070 to the right of them rather than 1530, and at
// 880,700 through every needle arrangement; lying stereo bars at 800,400 and 450,830 through those
// multi-channel needles, then the twin needles. The size the screen holds an arrangement to is one
// the program asks for within its own size hints, which the window manager keeps; it is not the
// user's: every way back gives the start the size of the settings to the pixel at its place, the
// settings remember a bar length of 530 and a needle height of 150, and a restart keeps them.
TEST_F (WindowUnderOpenboxAt2x, RoundTripsNearTheRightAndLowerEdgesComeBackToTheSizesOfTheSettingsToThePixel)
{
    const Arrangement lyingStereo{"lying stereo bars", barItem (DisplayType::stereoBargraph, false)};
    const Arrangement twin{"twin needles", needleItem (DisplayType::stereoNeedleTwinDisplay)};
    const Arrangement uprightStereo{"upright stereo bars", barItem (DisplayType::stereoBargraph, true)};
    const Arrangement multiChannelNeedles{"multi-channel needles (horizontal)",
                                          needleItem (DisplayType::multiChannelNeedles)};
    struct Row
    {
        Arrangement start;
        juce::Point<int> place; // in the screen's pixels
        std::vector<Arrangement> through;
    };
    const Row rows[] = {
        {lyingStereo, {450, 300}, {uprightStereo}},       {twin, {850, 400}, {multiChannelNeedles}},
        {twin, {880, 700}, needleArrangements()},         {lyingStereo, {800, 400}, {multiChannelNeedles}},
        {lyingStereo, {450, 830}, {multiChannelNeedles}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.start.name) + " at " + row.place.toString());
        // From the settings' own sizes.
        ASSERT_NO_FATAL_FAILURE (startAfreshWith (row.start));
        moveOnServer (row.place);
        ASSERT_EQ (onServer().getPosition(), row.place) << "the start fits there";
        roundTripsHere (row.start, row.through, tripsNearEdgesAt2x);

        // From the bars on to the twin needles, which come at the needle height the settings hold
        // (or held in by the screen), however the needles were held in before.
        if (row.start.itemId != twin.itemId)
        {
            choose (twin);
            EXPECT_TRUE (hasSizeOfSettingsOrIsHeldIn ("the twin needles after the bars", 0));
            choose (row.start);
            EXPECT_TRUE (hasSizeOfSettings (row.start.name, 0));
        }

        const auto before = onServer();
        restart();
        EXPECT_EQ (onServer().toString(), before.toString()) << "after a restart";
        EXPECT_EQ (settings().lastBarLength, rememberedBarLength) << "after a restart";
        EXPECT_EQ (settings().lastNeedleMeterHeight, rememberedNeedleHeight) << "after a restart";
        EXPECT_TRUE (hasSizeOfSettings ("after a restart", 0));
    }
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

namespace openboxtest
{
// A move the user makes is the user's wherever it lands, also on a place the program itself gave
// the window before (places in the screen's pixels, as `xdotool windowmove` gives them): back to
// 450,390, where the twin needles first opened, after 800,500; and lying stereo bars moved between
// 950,100, where the screen holds them to its right edge, and 0,100, where they have their size,
// twice and back again. After each move has ended the window is where it was put, and the settings
// hold that place as the user's.
TEST_F (WindowUnderOpenboxAt2x, AMoveByHandOntoAPlaceTheProgramGaveStaysWhereTheUserPutIt)
{
    start();
    ASSERT_EQ (scale(), 2.0) << "the desktop's scale did not reach the program";
    const juce::Point<int> opened (450, 390);
    ASSERT_EQ (onServer().getPosition(), opened) << "the first place: the middle of the screen";
    for (const auto place : {juce::Point<int> (800, 500), opened})
    {
        SCOPED_TRACE ("twin needles moved to " + place.toString());
        moveOnServer (place);
        letTheMoveEnd();
        EXPECT_EQ (onServer().getPosition().toString(), place.toString());
        EXPECT_EQ (userPlaceOnScreen().toString(), place.toString()) << "the user's place";
    }

    const Arrangement lyingStereo{"lying stereo bars", barItem (DisplayType::stereoBargraph, false)};
    choose (lyingStereo);
    run->view().closePrefsWindow();
    for (const int x : {950, 0, 950, 0, 950})
    {
        const juce::Point<int> place (x, 100);
        SCOPED_TRACE ("lying stereo bars moved to " + place.toString());
        moveOnServer (place);
        letTheMoveEnd();
        EXPECT_EQ (onServer().getPosition().toString(), place.toString());
        EXPECT_EQ (userPlaceOnScreen().toString(), place.toString()) << "the user's place";
        EXPECT_TRUE (hasSizeOfSettingsOrIsHeldIn (lyingStereo.name, 0));
    }
}

// A size the screen's edge held the window to is not the one the settings keep: quit there, start
// again, and once the window is moved where there is room (100,100) it has the size of the
// settings. Lying stereo bars at 1000,400 (held to 918 x 202) and at 450,1000 (726 x 160, their
// least size), twin needles at 450,900 (612 x 180).
TEST_F (WindowUnderOpenboxAt2x, AfterARestartHeldInByTheEdgeTheWindowTakesTheSizeOfTheSettingsWhereThereIsRoom)
{
    struct Row
    {
        Arrangement arrangement;
        juce::Point<int> place; // in the screen's pixels
    };
    const Row rows[] = {
        {{"lying stereo bars", barItem (DisplayType::stereoBargraph, false)}, {1000, 400}},
        {{"lying stereo bars", barItem (DisplayType::stereoBargraph, false)}, {450, 1000}},
        {{"twin needles", needleItem (DisplayType::stereoNeedleTwinDisplay)}, {450, 900}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.arrangement.name) + " at " + row.place.toString());
        ASSERT_NO_FATAL_FAILURE (startAfreshWith (row.arrangement));
        run->view().closePrefsWindow();
        moveOnServer (row.place);
        letTheMoveEnd();
        ASSERT_TRUE (hasSizeOfSettingsOrIsHeldIn ("held in", 0));
        ASSERT_LT (onServer().getWidth(), onScreen (sizeOfSettings()).x) << "held in";

        restart();
        EXPECT_TRUE (hasSizeOfSettingsOrIsHeldIn ("after a restart", 0));
        moveOnServer ({100, 100});
        letTheMoveEnd();
        EXPECT_TRUE (hasSizeOfSettings ("moved where there is room", 0));
        EXPECT_EQ (onServer().getPosition().toString(), "100, 100");
    }
}
} // namespace openboxtest

namespace openboxtest
{
// A size the user gives the window at 2x by dragging its lower right corner with Alt and the right
// button, as openbox resizes a window: the window keeps the meters' shape to within a pixel and a
// half of the program's on its short side (openbox fits the height to the width within the
// hints' range, a pixel and a quarter of the screen's each way for the window's size when the drag
// began, and truncates a pixel; the framework rounds an odd number of the screen's pixels to half
// one of the program's), the settings take it for the user's size (its height as the remembered
// bar length or needle height), and a restart and a move to another place bring it back as it
// was. Upright stereo bars and twin needles made smaller and larger from the settings' sizes at
// 100,16 (the greatest distance from the shape 1.12, twin needles dragged to 1320 x 386 on the
// screen, whose exact height is 388.2).
TEST_F (WindowUnderOpenboxAt2x, ASizeTheUserDragsComesBackAfterARestartInTheMetersShape)
{
    ASSERT_TRUE (server.canFakeInput()) << "the X server lacks the XTEST extension";
    const Arrangement uprightStereo{"upright stereo bars", barItem (DisplayType::stereoBargraph, true)};
    const Arrangement twin{"twin needles", needleItem (DisplayType::stereoNeedleTwinDisplay)};
    struct Row
    {
        Arrangement arrangement;
        juce::Point<int> by; // the corner's way, in the screen's pixels
    };
    const Row rows[] = {
        {uprightStereo, {-40, -200}}, {uprightStereo, {-25, -100}}, {twin, {300, 60}}, {twin, {-333, -11}}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.arrangement.name) + " dragged by " + row.by.toString());
        ASSERT_NO_FATAL_FAILURE (startAfreshWith (row.arrangement));
        run->view().closePrefsWindow();
        moveOnServer ({100, 16});
        letTheMoveEnd();
        ASSERT_TRUE (hasSizeOfSettings ("before the drag", 0));

        const auto grip = onServer().getBottomRight() - juce::Point<int> (10, 10);
        server.drag (grip, grip + row.by, 3, XK_Alt_L);
        settle();
        const auto dragged = window().getBounds();
        ASSERT_NE (dragged.getWidth(), sizeOfSettings().x) << "the drag changed nothing";
        expectOnScreenInShape ("dragged");

        // In the meters' shape to a pixel and a half of the program's on the short side.
        const auto settled = sizeOfSettings();
        const double aspect = settled.x / static_cast<double> (settled.y);
        const bool lying = aspect >= 1.0;
        const double offShape = lying ? std::abs (dragged.getHeight() - dragged.getWidth() / aspect)
                                      : std::abs (dragged.getWidth() - dragged.getHeight() * aspect);
        EXPECT_LE (offShape, 1.5) << dragged.toString() << " for the shape of " << settled.toString();

        // The user's size, and the remembered side it shows.
        EXPECT_EQ (juce::Point<int> (settings().userWidth, settings().userHeight).toString(),
                   juce::Point<int> (dragged.getWidth(), dragged.getHeight()).toString());
        const int remembered = lying ? settings().lastNeedleMeterHeight : settings().lastBarLength;
        EXPECT_EQ (remembered, dragged.getHeight());

        restart();
        EXPECT_EQ (window().getBounds().toString(), dragged.toString()) << "after a restart";
        EXPECT_EQ (onServer().getWidth(), onScreen ({dragged.getWidth(), 0}).x) << "after a restart";
        EXPECT_EQ (onServer().getHeight(), onScreen ({0, dragged.getHeight()}).y) << "after a restart";
        moveOnServer ({300, 60});
        letTheMoveEnd();
        EXPECT_EQ (window().getBounds().withZeroOrigin().toString(), dragged.withZeroOrigin().toString())
            << "moved after a restart";
        EXPECT_EQ (lying ? settings().lastNeedleMeterHeight : settings().lastBarLength, remembered);
    }
}
} // namespace openboxtest
