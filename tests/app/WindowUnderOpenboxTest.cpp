// The program's window under a window manager that applies its size hints (openbox, on the X server
// of this test program's own: WindowManagerTestMain), as a user meets it: a change of display type
// on the Display page and its way back give the window exactly the size the settings give, however
// often; the sizes the settings remember change only with a size the user gives; a restart gives
// the window the size it had; and no request of another program, no drag and no stored position
// leaves it past the screen's edge. The preferences stay open while the user looks at another
// desktop, and close when the window is minimised.

#include "WindowUnderOpenbox.h"

#include "preferences/OvnPrefsDialogWindow.h"

#include <X11/keysym.h>

#include <string>
#include <unistd.h>

namespace openboxtest
{
// Type IIa BBC needles: each needle arrangement of the Display page from the twin needles and back.
TEST_F (WindowUnderOpenbox, EveryNeedleArrangementAndBackKeepsTheSizesOfTheSettings)
{
    start();
    const Arrangement twin{"stereo needles (twin display)", needleItem (DisplayType::stereoNeedleTwinDisplay)};
    roundTrips (twin, {
                          {"mono needle", needleItem (DisplayType::monoNeedle)},
                          {"stereo needles (single display)", needleItem (DisplayType::stereoNeedleSingleDisplay)},
                          {"M/S needles (twin display)", needleItem (DisplayType::midSideNeedleTwinDisplay)},
                          {"M/S needles (single display)", needleItem (DisplayType::midSideNeedleSingleDisplay)},
                          {"stereo + M/S needles", needleItem (DisplayType::stereoMidSideNeedles)},
                          {"multi-channel needles (horizontal)", needleItem (DisplayType::multiChannelNeedles)},
                          {"multi-channel needles (vertical)", needleItem (DisplayType::multiChannelNeedles, true)},
                          {"multi-channel needles (block)", needleItem (DisplayType::multiChannelNeedles, false, true)},
                      });
}

// Type IIa BBC bars: each bar arrangement, lying and upright, from the lying stereo bars and back,
// and the twin needles from there and back.
TEST_F (WindowUnderOpenbox, EveryBarArrangementAndBackKeepsTheSizesOfTheSettings)
{
    start();
    const Arrangement lyingStereo{"lying stereo bars", barItem (DisplayType::stereoBargraph, false)};
    roundTrips (lyingStereo, {
                                 {"upright stereo bars", barItem (DisplayType::stereoBargraph, true)},
                                 {"lying mono bar", barItem (DisplayType::monoBargraph, false)},
                                 {"upright mono bar", barItem (DisplayType::monoBargraph, true)},
                                 {"lying M/S bars", barItem (DisplayType::midSideBargraph, false)},
                                 {"upright M/S bars", barItem (DisplayType::midSideBargraph, true)},
                                 {"lying stereo + M/S bars", barItem (DisplayType::stereoMidSideBargraph, false)},
                                 {"upright stereo + M/S bars", barItem (DisplayType::stereoMidSideBargraph, true)},
                                 {"lying multi-channel bars", barItem (DisplayType::multiChannelBargraph, false)},
                                 {"upright multi-channel bars", barItem (DisplayType::multiChannelBargraph, true)},
                                 {"twin needles", needleItem (DisplayType::stereoNeedleTwinDisplay)},
                             });
}

// The goniometer switched on and off beside needles and below and beside bars; a loudness bar
// turned upright and back.
TEST_F (WindowUnderOpenbox, TheGoniometerAndTheLoudnessBarsOrientationAndBackKeepTheSizesOfTheSettings)
{
    start();
    const auto twin = needleItem (DisplayType::stereoNeedleTwinDisplay);
    roundTrips ({"twin needles", twin}, {{"twin needles with the goniometer", twin, true}});
    const auto lying = barItem (DisplayType::stereoBargraph, false),
               upright = barItem (DisplayType::stereoBargraph, true);
    roundTrips ({"lying stereo bars", lying}, {{"lying stereo bars with the goniometer", lying, true}});
    roundTrips ({"upright stereo bars", upright}, {{"upright stereo bars with the goniometer", upright, true}});

    chooseMeterType (MeterType::Loudness_EBU);
    roundTrips ({"lying loudness bar", barItem (DisplayType::monoBargraph, false)},
                {{"upright loudness bar", barItem (DisplayType::monoBargraph, true)}});
}

// A size the user gives (another program's request, through the window manager) is remembered and
// comes back: after a change of display type and its way back, after the goniometer switched on
// and off, and after a restart, to the pixel.
TEST_F (WindowUnderOpenbox, ASizeTheUserGaveComesBackAfterDisplayChangesAndARestart)
{
    start();
    moveTo (topLeft);
    const Arrangement twin{"twin needles", needleItem (DisplayType::stereoNeedleTwinDisplay)};
    const Arrangement bars{"lying stereo bars", barItem (DisplayType::stereoBargraph, false)};
    choose (twin);

    // openbox fits the height to the width: 700 wide, 700 / 3.4 = 205.9 gives 205 high.
    const juce::Rectangle<int> handSized (topLeft.x, topLeft.y, 700, 205);
    server.requestSize (windowId(), handSized.getWidth(), handSized.getHeight());
    settle();
    ASSERT_EQ (onServer(), handSized);
    EXPECT_EQ (settings().lastNeedleMeterHeight, 205);

    for (int trip = 1; trip <= tripsEach; ++trip)
    {
        choose (bars);
        EXPECT_EQ (onServer().getWidth(), rememberedBarLength) << "trip " << trip;
        choose (twin);
        ASSERT_EQ (onServer(), handSized) << "trip " << trip;
    }

    choose ({"twin needles with the goniometer", twin.itemId, true});
    EXPECT_EQ (onServer(), handSized.withWidth (697 + 205)) << "205 x 1.7 x 2 = 697 wide, and the square";
    choose (twin);
    EXPECT_EQ (onServer(), handSized);
    EXPECT_EQ (settings().lastNeedleMeterHeight, 205);

    restart();
    EXPECT_EQ (onServer(), handSized);
    EXPECT_EQ (settings().lastNeedleMeterHeight, 205);

    // And a window at the size the settings give comes back at that size.
    choose (bars);
    const auto natural = onServer();
    restart();
    EXPECT_EQ (onServer(), natural);
    EXPECT_EQ (settings().lastBarLength, rememberedBarLength);
}

// An upright view asked for 300 x 300 (as `xdotool windowsize` asks), or dragged larger with Alt
// and the right button, stays within the screen in its shape: openbox fits the height to the
// width after the maximum size, which for an upright meter as wide as asked would be more than a
// screen high.
TEST_F (WindowUnderOpenbox, AnUprightViewAskedForMoreThanTheScreenStaysOnItInItsShape)
{
    ASSERT_TRUE (server.canFakeInput()) << "the X server lacks the XTEST extension";
    struct Row
    {
        const char* name;
        MeterType type;
        int itemId;
    };
    const Row rows[] = {
        {"upright stereo bars", MeterType::dBFS, barItem (DisplayType::stereoBargraph, true)},
        {"upright loudness bar", MeterType::Loudness_EBU, barItem (DisplayType::monoBargraph, true)},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // From the settings' own sizes.
        run.reset();
        ASSERT_TRUE (configFolder().deleteRecursively());
        start();
        chooseMeterType (row.type);
        choose ({row.name, row.itemId});
        run->view().closePrefsWindow();
        moveTo ({400, 100});

        server.requestSize (windowId(), 300, 300);
        settle();
        expectOnScreenInShape ("asked for 300 x 300");
        EXPECT_EQ (settings().lastBarLength, onServer().getHeight()) << "the size the user gave, as shown";
        // The window as it shows then, foot and names on the screen: written as
        // main-window-asked-300x300-<row>-1x.png and -2x.png.
        for (const int scale : {1, 2})
            writeScreenshot (
                window().createComponentSnapshot (window().getLocalBounds(), true, static_cast<float> (scale)),
                "main-window-asked-300x300-" + juce::String (row.name).replace (" ", "-") + "-" + juce::String (scale) +
                    "x.png");

        // Dragged by its lower right corner towards the screen's corner and past it.
        moveTo ({400, 100});
        const auto bounds = onServer();
        server.drag (bounds.getBottomRight() - juce::Point<int> (10, 10), server.getScreenBounds().getBottomRight(), 3,
                     XK_Alt_L);
        settle();
        expectOnScreenInShape ("dragged larger");
        // The greatest size again, or within the pixel of it that a window manager's rounding
        // leaves, which does not count as another size.
        EXPECT_NEAR (settings().lastBarLength, onServer().getHeight(), 1);
    }
}

/** Lets the message loop run until the preferences' check of their main view has run at least
    once from now: a timer of the check's period, started now, has fired, and the framework calls
    timers in the order they fall due. False when it did not fire in time. */
bool waitForThePreferencesCheck()
{
    struct Marker : juce::Timer
    {
        bool fired = false;
        void timerCallback() override
        {
            fired = true;
            stopTimer();
        }
    } marker;
    marker.startTimer (OvnPrefsDialogWindow::showingCheckMilliseconds);
    return pumpUntil ([&] { return marker.fired; }, settleTimeoutMs);
}

// The user opens the preferences, looks at the second desktop (openbox unmaps the program's
// windows there and marks them iconic, as for a minimised window) and comes back: both windows are
// there again, the preferences where they were, however often. The main window minimised, the
// preferences close.
TEST_F (WindowUnderOpenbox, ThePreferencesStayThroughADesktopSwitchAndCloseWhenTheWindowIsMinimised)
{
    start();
    moveTo (topLeft);
    ASSERT_TRUE (server.setNumberOfDesktops (2, settleTimeoutMs)) << "openbox kept another number of desktops";
    auto& view = run->view();
    view.openPreferences();
    const auto prefsWindowId = [&]
    {
        auto* prefs = view.getPrefsWindow();
        auto* peer = prefs != nullptr ? prefs->getPeer() : nullptr;
        return peer != nullptr ? reinterpret_cast<unsigned long> (peer->getNativeHandle()) : 0ul;
    };
    const auto windowsShown = [&] { return server.findWindows (::getpid()).size(); };
    ASSERT_TRUE (
        pumpUntil ([&] { return prefsWindowId() != 0 && server.isViewable (prefsWindowId()); }, settleTimeoutMs))
        << "the preferences did not open";
    settle();
    const auto prefsWindow = prefsWindowId();
    const auto prefsBounds = server.getBounds (prefsWindow);
    ASSERT_EQ (windowsShown(), 2u);

    constexpr int switches = 3;
    for (int round = 1; round <= switches; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        ASSERT_TRUE (server.showDesktop (1, settleTimeoutMs)) << "openbox did not show desktop 2";
        ASSERT_TRUE (pumpUntil ([&] { return server.getWmState (windowId()) == 3 && ! server.isViewable (windowId()); },
                                settleTimeoutMs))
            << "openbox did not put the main window away";
        ASSERT_TRUE (waitForThePreferencesCheck());
        EXPECT_NE (view.getPrefsWindow(), nullptr) << "the preferences closed on desktop 2";

        ASSERT_TRUE (server.showDesktop (0, settleTimeoutMs)) << "openbox did not show desktop 1";
        EXPECT_TRUE (pumpUntil ([&] { return windowsShown() == 2u; }, settleTimeoutMs))
            << windowsShown() << " of 2 windows left after desktop 2 and back";
        EXPECT_EQ (prefsWindowId(), prefsWindow);
        EXPECT_EQ (server.getBounds (prefsWindow), prefsBounds) << "the preferences moved";
    }

    server.minimise (windowId());
    EXPECT_TRUE (pumpUntil ([&] { return view.getPrefsWindow() == nullptr; }, settleTimeoutMs))
        << "the preferences stayed after the main window was minimised";
}

// Settings stored on a larger screen, or with the window near its foot: the window opens whole on
// the screen, in its shape.
TEST_F (WindowUnderOpenbox, AStoredPositionOrSizeBeyondTheScreenOpensOnIt)
{
    struct Row
    {
        const char* name;
        int lastBarLength;
        juce::Rectangle<int> stored;
    };
    const Row rows[] = {
        {"the window's foot below the screen", rememberedBarLength, {100, 700, 117, 530}},
        {"a window higher than the screen", 1345, {300, 0, 297, 1345}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        MeterSettings stored;
        stored.setMeterTypeByName (stored.getMeterTypeName (MeterType::dBFS));
        stored.getCurrentMeterTypeSettings().displayType = DisplayType::stereoBargraph;
        stored.getCurrentMeterTypeSettings().isVertical = true;
        stored.lastBarLength = row.lastBarLength;
        storeSettings (stored, row.stored);

        start();
        expectOnScreenInShape (row.name);
        EXPECT_LE (std::abs (onServer().getX() - row.stored.getX()), 1) << "moved up, not aside";
        run->view().closePrefsWindow();
        run.reset();
    }
}
} // namespace openboxtest

namespace openboxtest
{
constexpr int tripsNearEdges = 3;

// Near the screen's right and lower edges an arrangement larger than the room there is held in by
// the screen; that size is not the user's: every way back gives the start the size of the
// settings to the pixel at its place, the sizes the settings remember stay, and a restart keeps
// them. On 1920 x 1080: lying stereo bars moved to 705,700 (the upright stereo + M/S bars have 380
// pixels of height there, not 530), twin needles moved to 1185,20 (the multi-channel needles have
// 735 of width, not 765).
TEST_F (WindowUnderOpenbox, RoundTripsNearTheRightAndLowerEdgesComeBackToTheSizesOfTheSettings)
{
    start();
    ASSERT_EQ (server.getScreenBounds(), juce::Rectangle<int> (0, 0, 1920, 1080)) << "the issue's screen";

    const Arrangement lyingStereo{"lying stereo bars", barItem (DisplayType::stereoBargraph, false)};
    choose (lyingStereo);
    moveOnServer ({705, 700});
    roundTripsHere (lyingStereo, barArrangements(), tripsNearEdges);
    restart();
    EXPECT_EQ (onServer().toString(), "705 700 530 117") << "after a restart";
    EXPECT_EQ (settings().lastBarLength, rememberedBarLength);

    const Arrangement twin{"twin needles", needleItem (DisplayType::stereoNeedleTwinDisplay)};
    choose (twin);
    moveOnServer ({1185, 20});
    roundTripsHere (twin, needleArrangements(), tripsNearEdges);
    restart();
    EXPECT_EQ (onServer().toString(), "1185 20 510 150") << "after a restart";
    EXPECT_EQ (settings().lastNeedleMeterHeight, rememberedNeedleHeight);
}

// Lying stereo bars moved to 705,1000, 80 pixels above the screen's foot, where the screen holds
// them to their least size, switched to the upright stereo bars and back: the upright bars go up
// as far as their least size needs and have it there, which the hints give as their minimum and
// their maximum alike (not a minimum of 80 x 363 above a maximum of 80 x 362); back, the bars are
// held in at the place the user gave, and the settings remember what they did.
TEST_F (WindowUnderOpenbox, AtTheScreensFootTheHintsMinimumIsNoLargerThanTheirMaximum)
{
    start();
    const Arrangement lyingStereo{"lying stereo bars", barItem (DisplayType::stereoBargraph, false)};
    const Arrangement uprightStereo{"upright stereo bars", barItem (DisplayType::stereoBargraph, true)};
    choose (lyingStereo);
    moveOnServer ({705, 1000});
    EXPECT_TRUE (settleUntil ([&] { return isWholeOnScreen(); })) << "moved: " << onServer().toString();
    ASSERT_TRUE (hasSizeOfSettingsOrIsHeldIn (lyingStereo.name, 0));
    const auto held = onServer();
    for (int trip = 1; trip <= tripsNearEdges; ++trip)
    {
        choose (uprightStereo);
        if (! hasSizeOfSettingsOrIsHeldIn (uprightStereo.name, trip))
            break;
        EXPECT_EQ (onServer().getBottom(), server.getScreenBounds().getBottom()) << "at the screen's foot";
        choose (lyingStereo);
        if (! hasSizeOfSettingsOrIsHeldIn (lyingStereo.name, trip))
            break;
        EXPECT_EQ (onServer(), held) << "trip " << trip;
    }
    // The bars back where the user put them, held in by the screen's foot: written as
    // main-window-held-at-the-foot-after-round-trips-lying-stereo-bars-1x.png and -2x.png.
    for (const int scale : {1, 2})
        writeScreenshot (window().createComponentSnapshot (window().getLocalBounds(), true, static_cast<float> (scale)),
                         "main-window-held-at-the-foot-after-round-trips-lying-stereo-bars-" + juce::String (scale) +
                             "x.png");
}

// An arrangement held in by the screen's lower edge takes the size of the settings again once it
// has the room: when it is moved up, and at every change of display type there.
TEST_F (WindowUnderOpenbox, AnArrangementHeldInByTheEdgeTakesItsSizeAgainOnceThereIsRoom)
{
    start();
    const Arrangement lyingStereo{"lying stereo bars", barItem (DisplayType::stereoBargraph, false)};
    const Arrangement uprightStereoMidSide{"upright stereo + M/S bars",
                                           barItem (DisplayType::stereoMidSideBargraph, true)};
    choose (lyingStereo);
    const auto screen = server.getScreenBounds();
    moveOnServer ({705, screen.getBottom() - 380});
    choose (uprightStereoMidSide);
    ASSERT_TRUE (hasSizeOfSettingsOrIsHeldIn ("held in", 0));
    ASSERT_LT (onServer().getHeight(), sizeOfSettings().y) << "the arrangement must be held in here";

    moveOnServer ({705, 100});
    EXPECT_TRUE (settleUntil ([&] { return onServer().getHeight() == sizeOfSettings().y; }))
        << "moved up: " << onServer().toString();
    EXPECT_TRUE (hasSizeOfSettings ("moved up", 0));
    choose (lyingStereo);
    EXPECT_TRUE (hasSizeOfSettings ("lying there", 1));
    choose (uprightStereoMidSide);
    EXPECT_TRUE (hasSizeOfSettings ("upright there", 1));
}

// A window dragged partly off the screen is put whole on it when the drag ends, and a request for
// more than the room there gives it no more than that room, on whichever side. On 1920 x 1080:
// lying stereo bars dragged past the right and lower edges, then asked for 1000 x 1000; and moved
// to 1000,900, where 1000 x 220 would reach x 2000, y 1120.
TEST_F (WindowUnderOpenbox, AWindowDraggedPastTheEdgeOrAskedForMoreThanTheRoomStaysWholeOnTheScreen)
{
    ASSERT_TRUE (server.canFakeInput()) << "the X server lacks the XTEST extension";
    start();
    choose ({"lying stereo bars", barItem (DisplayType::stereoBargraph, false)});
    run->view().closePrefsWindow();
    moveOnServer ({600, 500});

    // Alt and the left button move a window under openbox: its middle dragged to 40 pixels from
    // the screen's lower right corner leaves most of it past the edges.
    const auto screen = server.getScreenBounds();
    server.drag (onServer().getCentre(), screen.getBottomRight() - juce::Point<int> (40, 40), 1, XK_Alt_L);
    EXPECT_TRUE (settleUntil ([&] { return isWholeOnScreen(); })) << "after the drag: " << onServer().toString();
    expectOnScreenInShape ("dragged past the edges");
    EXPECT_EQ (settings().lastBarLength, rememberedBarLength) << "the room is not the user's size";

    server.requestSize (windowId(), 1000, 1000);
    EXPECT_TRUE (settleUntil ([&] { return isWholeOnScreen(); })) << "asked for 1000 x 1000: " << onServer().toString();
    expectOnScreenInShape ("asked for 1000 x 1000 after the drag");

    moveOnServer ({1000, 900});
    server.requestSize (windowId(), 1000, 1000);
    EXPECT_TRUE (settleUntil ([&] { return isWholeOnScreen(); })) << "at 1000,900: " << onServer().toString();
    expectOnScreenInShape ("asked for 1000 x 1000 at 1000,900");
}
} // namespace openboxtest

namespace openboxtest
{
// A move the user makes is the user's wherever it lands, also on a place the program itself gave
// the window before: back where it first opened (the middle of 1920 x 1080: 705,465 for the twin
// needles) after 900,600; and lying stereo bars dragged with Alt and the left button, as openbox
// moves a window, into the lower right corner at 1500,950, where the screen holds them to 420 x 92
// (the program's own request for that size there), out of it, and back into it to the very place
// of that request. Once each move has ended the window is still where it was put and the settings
// hold that place as the user's: it does not jump back to the place before.
TEST_F (WindowUnderOpenbox, AMoveByHandOntoAPlaceTheProgramGaveStaysWhereTheUserPutIt)
{
    ASSERT_TRUE (server.canFakeInput()) << "the X server lacks the XTEST extension";
    start();
    const juce::Point<int> opened (705, 465);
    ASSERT_EQ (onServer().getPosition(), opened) << "the first place: the middle of the screen";
    for (const auto place : {juce::Point<int> (900, 600), opened})
    {
        SCOPED_TRACE ("moved to " + place.toString());
        moveOnServer (place);
        letTheMoveEnd();
        EXPECT_EQ (onServer().getPosition().toString(), place.toString());
        EXPECT_EQ (userPlaceOnScreen().toString(), place.toString()) << "the user's place";
    }

    const Arrangement lyingStereo{"lying stereo bars", barItem (DisplayType::stereoBargraph, false)};
    choose (lyingStereo);
    run->view().closePrefsWindow();
    moveOnServer ({600, 500});
    letTheMoveEnd();
    const juce::Point<int> corner (1500, 950), out (800, 500);
    for (const auto place : {corner, out, corner, out, corner})
    {
        SCOPED_TRACE ("dragged to " + place.toString());
        const auto grip = onServer().getPosition() + juce::Point<int> (40, 20);
        server.drag (grip, grip + (place - onServer().getPosition()), 1, XK_Alt_L);
        letTheMoveEnd();
        EXPECT_EQ (onServer().getPosition().toString(), place.toString());
        EXPECT_EQ (userPlaceOnScreen().toString(), place.toString()) << "the user's place";
        EXPECT_TRUE (hasSizeOfSettingsOrIsHeldIn (lyingStereo.name, 0));
    }
}

// A size the screen's edge held the window to is not the one the settings keep: quit there, start
// again, and once the window is moved where there is room it has the size of the settings. Lying
// stereo bars at 705,1000, held to their least size (363 x 80).
TEST_F (WindowUnderOpenbox, AfterARestartHeldInByTheEdgeTheWindowTakesTheSizeOfTheSettingsWhereThereIsRoom)
{
    start();
    const Arrangement lyingStereo{"lying stereo bars", barItem (DisplayType::stereoBargraph, false)};
    choose (lyingStereo);
    run->view().closePrefsWindow();
    moveOnServer ({705, 1000});
    letTheMoveEnd();
    ASSERT_TRUE (hasSizeOfSettingsOrIsHeldIn ("held in at the foot", 0));
    ASSERT_LT (onServer().getWidth(), onScreen (sizeOfSettings()).x) << "held in";

    restart();
    EXPECT_TRUE (hasSizeOfSettingsOrIsHeldIn ("after a restart", 0));
    moveOnServer ({705, 300});
    letTheMoveEnd();
    EXPECT_TRUE (hasSizeOfSettings ("moved where there is room", 0));
}
} // namespace openboxtest
