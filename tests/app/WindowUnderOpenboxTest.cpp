// The program's window under a window manager that applies its size hints (openbox, on the X server
// of this test program's own: WindowManagerTestMain), as a user meets it: a change of display type
// on the Display page and its way back give the window exactly the size the settings give, however
// often; the sizes the settings remember change only with a size the user gives; a restart gives
// the window the size it had; and no request of another program, no drag and no stored position
// leaves it past the screen's edge. The preferences stay open while the user looks at another
// desktop, and close when the window is minimised.

// GoogleTest before Xlib's macros (None, Bool, ...); the framework's GUI header with its X
// declarations before anything else that includes Xlib's.
#include <gtest/gtest.h>

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "app/LevelMeterApp.h"

#include "RunningApp.h"
#include "RunningProgram.h"
#include "display/OvnComponent.h"
#include "engine/LevelMeasurerGroup.h"
#include "preferences/DisplayPage.h"
#include "preferences/OvnPrefsDialogWindow.h"
#include "settings/MeterSettings.h"
#include "settings/OvnAppProperties.h"
#include "support/MessageLoop.h"
#include "support/Screenshots.h"

#include <X11/keysym.h>

#include <cmath>
#include <functional>
#include <string>
#include <unistd.h>

namespace openboxtest
{
constexpr int settleTimeoutMs = 10000;
constexpr int tripsEach = 10;
constexpr int rememberedBarLength = 530, rememberedNeedleHeight = 150; // the settings' defaults
const juce::Point<int> topLeft (20, 20);

/** The first visible component of that type below root that passes the test; null when none. */
template <typename Type> Type* findVisible (juce::Component& root, const std::function<bool (Type&)>& test)
{
    if (auto* found = dynamic_cast<Type*> (&root); found != nullptr && root.isVisible() && test (*found))
        return found;
    for (auto* child : root.getChildren())
        if (auto* found = findVisible<Type> (*child, test))
            return found;
    return nullptr;
}

/** One arrangement of the meters as the Display page chooses it: an item of its display-type list
    (or, for a loudness type, of its orientation list) and the goniometer's switch. */
struct Arrangement
{
    const char* name;
    int itemId;
    bool goniometer = false;
};

int needleItem (int displayType, bool vertical = false, bool block = false)
{
    return DisplayPage::encodeDisplayId (displayType, vertical, block);
}

int barItem (int displayType, bool vertical)
{
    return DisplayPage::encodeDisplayId (displayType, vertical, false);
}

class WindowUnderOpenbox : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (server.isOpen()) << "needs the X server the test main starts";
        ASSERT_TRUE (server.hasWindowManager()) << "needs the openbox the test main starts";
    }

    void TearDown() override
    {
        if (run != nullptr)
            run->view().closePrefsWindow();
        run.reset();
    }

    juce::File configFolder() const { return home.get().getChildFile ("config"); }

    /** Starts the program in this process with the test's settings folder and a device of two
        inputs, and waits until its window has settled under the window manager. */
    void start()
    {
        run = std::make_unique<RunningApp> (juce::StringArray{"In 1", "In 2"}, nullptr, true, configFolder());
        ASSERT_TRUE (pumpUntil ([&] { return run->deviceRuns(); }));
        settle();
    }

    /** Ends the program as at quitting (it stores its settings and window position) and starts it
        again with the same settings folder. */
    void restart()
    {
        run->view().closePrefsWindow();
        run.reset();
        start();
    }

    /** Stores meter settings with a window position for the next start, as the program stores them
        at its end. */
    void storeSettings (const MeterSettings& settings, juce::Rectangle<int> windowBounds) const
    {
        const ScopedEnvironmentVariable config ("XDG_CONFIG_HOME", configFolder().getFullPathName());
        OvnAppProperties::deleteInstance();
        auto xml = settings.createXml();
        ASSERT_NE (xml, nullptr);
        xml->setAttribute ("windowPos", windowBounds.toString());
        OvnAppProperties::getInstance()->setXmlValue (OvnAppProperties::meterSettingsKey, *xml);
        OvnAppProperties::deleteInstance();
    }

    MeterWindow& window() const { return *run->app->getWindow(); }
    MeterSettings& settings() const { return run->settings(); }
    unsigned long windowId() const { return reinterpret_cast<unsigned long> (window().getPeer()->getNativeHandle()); }
    juce::Rectangle<int> onServer() const { return server.getBounds (windowId()); }

    /** Lets the program and the window manager finish what a change set off: the program's
        messages, its requests to the server, the window manager's answer to them, and the
        program's hearing of that answer, until the window holds still on the server with the
        bounds the program knows. */
    void settle() const
    {
        const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (settleTimeoutMs);
        juce::Rectangle<int> last;
        while (juce::Time::getMillisecondCounter() < end)
        {
            ASSERT_TRUE (deliverPendingMessages (3));
            {
                const juce::XWindowSystemUtilities::ScopedXLock xLock;
                juce::X11Symbols::getInstance()->xSync (juce::XWindowSystem::getInstance()->getDisplay(), False);
            }
            ASSERT_TRUE (server.waitForWindowManager (settleTimeoutMs)) << "openbox does not answer";
            const auto bounds = onServer();
            pumpUntil ([&] { return window().getBounds() == bounds; }, settleTimeoutMs);
            if (bounds == last && window().getBounds() == bounds)
                return;
            last = bounds;
        }
        ADD_FAILURE() << "the window did not settle: " << onServer().toString() << " on the server, "
                      << window().getBounds().toString() << " in the program";
    }

    void moveTo (juce::Point<int> position)
    {
        window().setTopLeftPosition (position);
        settle();
    }

    /** The Display page of the preferences, opened as a double click on the meters opens it. */
    DisplayPage& displayPage() const
    {
        auto& view = run->view();
        if (view.getPrefsWindow() == nullptr)
        {
            view.getSettings().lastActivePrefsPanelTab = "Display";
            view.openPreferences();
            EXPECT_TRUE (pumpUntil ([&] { return view.getPrefsWindow() != nullptr; }));
            EXPECT_TRUE (deliverPendingMessages (2));
        }
        auto* page = view.getPrefsWindow() != nullptr ? findChild<DisplayPage> (*view.getPrefsWindow()) : nullptr;
        EXPECT_NE (page, nullptr) << "the Display page is not shown";
        return *page;
    }

    /** Chooses the arrangement on the Display page as a user does: the item of the visible
        display-type list, then the goniometer's switch. */
    void choose (const Arrangement& arrangement) const
    {
        auto& page = displayPage();
        auto* list =
            findVisible<juce::ComboBox> (page, [] (juce::ComboBox& box) { return box.getName() == "display type:"; });
        ASSERT_NE (list, nullptr);
        ASSERT_GE (list->indexOfItemId (arrangement.itemId), 0) << arrangement.name;
        list->setSelectedId (arrangement.itemId, juce::sendNotificationSync);
        settle();

        if (auto* toggle = findVisible<juce::ToggleButton> (page, [] (juce::ToggleButton& button)
                                                            { return button.getButtonText() == "show goniometer"; }))
        {
            if (toggle->getToggleState() != arrangement.goniometer)
            {
                toggle->setToggleState (arrangement.goniometer, juce::sendNotificationSync);
                settle();
            }
        }
        EXPECT_EQ (settings().getCurrentMeterTypeSettings().isGoniometerEnabled, arrangement.goniometer);
    }

    /** Makes a meter type current as the meter type page does. */
    void chooseMeterType (MeterType type) const
    {
        run->view().closePrefsWindow();
        settings().setMeterTypeByName (settings().getMeterTypeName (type));
        run->view().updateSettings();
        settle();
    }

    /** The size the settings give the window for the current arrangement, as they remember 530
        pixels of bar length and 150 of needle height: the bars grow across with the meter count
        (27 / (count + 4) the aspect), the needle displays are 1.7 times as wide as high, and the
        goniometer adds a square beside or below. */
    juce::Point<int> sizeOfSettings() const
    {
        const auto& record = settings().getCurrentMeterTypeSettings();
        const int count = run->view().getGroup().getNumMeasurers();
        int width = 0, height = 0;
        if (DisplayType::isBargraph (record.displayType))
        {
            const double across = 27.0 / (count + 4);
            width = record.isVertical ? static_cast<int> ((1.0 / across) * rememberedBarLength) : rememberedBarLength;
            height = record.isVertical ? rememberedBarLength : static_cast<int> (rememberedBarLength / across);
        }
        else
        {
            int rows = 0, columns = 0;
            settings().getLayoutForCurrentType (rows, columns, count);
            width = static_cast<int> (rememberedNeedleHeight * 1.7 * columns);
            height = rows * rememberedNeedleHeight;
        }
        if (record.isGoniometerEnabled && record.goniometerPlacement == GoniometerPlacement::below)
            height += width;
        else if (record.isGoniometerEnabled)
            width += height;
        return {width, height};
    }

    /** Whether the window, on the server and in the program, has the size the settings give, and
        the remembered sizes are still the ones they held. */
    bool hasSizeOfSettings (const char* where, int trip) const
    {
        const auto expected = sizeOfSettings();
        const auto bounds = onServer();
        const bool exact = bounds.getWidth() == expected.x && bounds.getHeight() == expected.y &&
                           window().getBounds() == bounds && settings().lastBarLength == rememberedBarLength &&
                           settings().lastNeedleMeterHeight == rememberedNeedleHeight;
        EXPECT_TRUE (exact) << where << ", trip " << trip << ": " << bounds.toString() << " on the server, "
                            << window().getBounds().toString() << " in the program, " << expected.toString()
                            << " from the settings; remembered " << settings().lastBarLength << " and "
                            << settings().lastNeedleMeterHeight;
        return exact;
    }

    /** From `start` to each arrangement and back, ten times each, the window having the size the
        settings give after every change; the first trip that misses ends the arrangement's row. */
    void roundTrips (const Arrangement& start, std::initializer_list<Arrangement> arrangements)
    {
        moveTo (topLeft);
        choose (start);
        ASSERT_TRUE (hasSizeOfSettings (start.name, 0));
        for (const auto& there : arrangements)
        {
            SCOPED_TRACE (there.name);
            for (int trip = 1; trip <= tripsEach; ++trip)
            {
                choose (there);
                if (! hasSizeOfSettings (there.name, trip))
                    break;
                choose (start);
                if (! hasSizeOfSettings (start.name, trip))
                    break;
            }
        }
    }

    /** The window lies whole on the screen, within the maximum its hints give, in the aspect
        ratio they give. */
    void expectOnScreenInShape (const char* what) const
    {
        const auto bounds = onServer();
        const auto screen = server.getScreenBounds();
        EXPECT_TRUE (screen.contains (bounds)) << what << ": " << bounds.toString();
        WindowSizeHints hints;
        ASSERT_TRUE (server.getSizeHints (windowId(), hints) && hints.hasMaximum && hints.hasAspect);
        EXPECT_LE (bounds.getWidth(), hints.maximumWidth) << what << ": " << bounds.toString();
        EXPECT_LE (bounds.getHeight(), hints.maximumHeight) << what << ": " << bounds.toString();
        const double aspect = hints.minimumAspect;
        EXPECT_TRUE (std::abs (bounds.getWidth() - bounds.getHeight() * aspect) <= 1.0 ||
                     std::abs (bounds.getHeight() - bounds.getWidth() / aspect) <= 1.0)
            << what << ": " << bounds.toString() << " is off the aspect ratio " << aspect;
    }

    const XServerView server;
    TemporaryFolder home;
    std::unique_ptr<RunningApp> run;
};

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
