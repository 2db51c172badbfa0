#pragma once

// The program's window under a window manager that applies its size hints (openbox, on the X
// server of the test program's own: WindowManagerTestMain), as a user meets it. Shared by the test
// programs whose servers have a screen of 1x and of 2x: sizes on the server are the screen's
// pixels, those in the program the framework's (the screen's over the display's scale).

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
#include "settings/MeterSettings.h"
#include "settings/OvnAppProperties.h"
#include "support/MessageLoop.h"
#include "support/Screenshots.h"

#include <cmath>
#include <functional>
#include <vector>

namespace openboxtest
{
constexpr int settleTimeoutMs = 10000;
constexpr int tripsEach = 10;
constexpr int rememberedBarLength = 530, rememberedNeedleHeight = 150; // the settings' defaults
const juce::Point<int> topLeft (20, 20);                               // in the program's pixels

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

inline int needleItem (int displayType, bool vertical = false, bool block = false)
{
    return DisplayPage::encodeDisplayId (displayType, vertical, block);
}

inline int barItem (int displayType, bool vertical)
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
    /** The window's bounds on the server, in the screen's pixels. */
    juce::Rectangle<int> onServer() const { return server.getBounds (windowId()); }

    /** The display's scale: the screen's pixels per pixel of the program. */
    double scale() const
    {
        auto* peer = window().getPeer();
        return peer != nullptr ? peer->getPlatformScaleFactor() : 1.0;
    }

    /** A size of the program's in the screen's pixels. */
    juce::Point<int> onScreen (juce::Point<int> size) const
    {
        return {juce::roundToInt (size.x * scale()), juce::roundToInt (size.y * scale())};
    }

    /** Whether the program knows the window's bounds as the server has them: exactly at 1x; at 2x
        an odd number of the screen's pixels is half a pixel of the program's, rounded. */
    bool programKnows (juce::Rectangle<int> physical) const
    {
        const auto known = juce::Desktop::getInstance().getDisplays().logicalToPhysical (window().getBounds());
        const int slack = scale() > 1.0 ? 1 : 0;
        return std::abs (known.getX() - physical.getX()) <= slack &&
               std::abs (known.getY() - physical.getY()) <= slack &&
               std::abs (known.getWidth() - physical.getWidth()) <= slack &&
               std::abs (known.getHeight() - physical.getHeight()) <= slack;
    }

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
            pumpUntil ([&] { return programKnows (bounds); }, settleTimeoutMs);
            if (bounds == last && programKnows (bounds))
                return;
            last = bounds;
        }
        ADD_FAILURE() << "the window did not settle: " << onServer().toString() << " on the server, "
                      << window().getBounds().toString() << " in the program";
    }

    /** Lets the program and the window manager settle until the condition holds (the program
        answers a drag's end a moment after the last move); true when it held within the time. */
    bool settleUntil (const std::function<bool()>& condition) const
    {
        const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (settleTimeoutMs);
        for (;;)
        {
            settle();
            if (condition())
                return true;
            if (juce::Time::getMillisecondCounter() >= end)
                return false;
            constexpr int roundMs = 100;
            pumpUntil (condition, roundMs);
        }
    }

    /** Lets the program answer the end of a move: once the window has held still for
        MeterWindow::moveEndMs it takes the size the settings give where it is now. A timer of that
        period started after the move has been heard of fires after the window's (the framework
        calls timers in the order they fall due); then the program and the window manager settle. */
    void letTheMoveEnd() const
    {
        settle();
        struct Marker : juce::Timer
        {
            bool fired = false;
            void timerCallback() override
            {
                fired = true;
                stopTimer();
            }
        } marker;
        marker.startTimer (MeterWindow::moveEndMs);
        ASSERT_TRUE (pumpUntil ([&] { return marker.fired; }, settleTimeoutMs)) << "the message loop stood still";
        settle();
    }

    /** The place the settings take for the user's, in the screen's pixels. */
    juce::Point<int> userPlaceOnScreen() const
    {
        if (! settings().hasUserPlace)
            return {-1, -1};
        return juce::Desktop::getInstance().getDisplays().logicalToPhysical (
            juce::Point<int> (settings().userX, settings().userY));
    }

    /** Whether the window lies whole on the server's screen. */
    bool isWholeOnScreen() const { return server.getScreenBounds().contains (onServer()); }

    /** Moves the window as the program itself does (its position in the program's pixels). */
    void moveTo (juce::Point<int> position)
    {
        window().setTopLeftPosition (position);
        settle();
    }

    /** Moves the window as another program does (`xdotool windowmove`, in the screen's pixels):
        the window manager moves it, the program hears of it. */
    void moveOnServer (juce::Point<int> position)
    {
        server.requestMove (windowId(), position);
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

    /** Whether the window's size hints hold the size it has on the server: a minimum no larger than
        the maximum, and the window within both (its long side up to a pixel below the minimum, as
        a window manager truncating the side it fits to the aspect ratio leaves it). A size past
        the maximum is one the window manager cut down from what the program asked for. */
    bool hintsHoldTheWindow (const char* where, int trip) const
    {
        WindowSizeHints hints;
        const auto bounds = onServer();
        const bool read = server.getSizeHints (windowId(), hints) && hints.hasMinimum && hints.hasMaximum;
        const bool held = read && hints.minimumWidth <= hints.maximumWidth &&
                          hints.minimumHeight <= hints.maximumHeight && bounds.getWidth() <= hints.maximumWidth &&
                          bounds.getHeight() <= hints.maximumHeight && bounds.getWidth() >= hints.minimumWidth - 1 &&
                          bounds.getHeight() >= hints.minimumHeight - 1;
        EXPECT_TRUE (held) << where << ", trip " << trip << ": " << bounds.toString() << " on the server, hints "
                           << hints.minimumWidth << " x " << hints.minimumHeight << " to " << hints.maximumWidth
                           << " x " << hints.maximumHeight;
        return held;
    }

    /** Whether the window, on the server and in the program, has the size the settings give (in
        the screen's pixels), within its own size hints, and the remembered sizes are still the ones
        they held. */
    bool hasSizeOfSettings (const char* where, int trip) const
    {
        const auto expected = onScreen (sizeOfSettings());
        const auto bounds = onServer();
        if (! hintsHoldTheWindow (where, trip))
            return false;
        const bool exact = bounds.getWidth() == expected.x && bounds.getHeight() == expected.y &&
                           programKnows (bounds) && settings().lastBarLength == rememberedBarLength &&
                           settings().lastNeedleMeterHeight == rememberedNeedleHeight;
        EXPECT_TRUE (exact) << where << ", trip " << trip << ": " << bounds.toString() << " on the server, "
                            << window().getBounds().toString() << " in the program, " << expected.toString()
                            << " from the settings; remembered " << settings().lastBarLength.get() << " and "
                            << settings().lastNeedleMeterHeight.get();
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

    /** Whether the window has the size the settings give where the room right of and below it on
        the screen allows that size; where it does not, the size the screen holds it to: whole on
        the screen, in the meters' shape, no larger than the settings' size, and reaching the
        screen's right or lower edge (within the pixels a window manager's rounding of the shape
        leaves). The remembered sizes stay as they were in either case: that size is not the
        user's. */
    bool hasSizeOfSettingsOrIsHeldIn (const char* where, int trip) const
    {
        const auto wanted = onScreen (sizeOfSettings());
        const auto bounds = onServer(), screen = server.getScreenBounds();
        if (wanted.x <= screen.getRight() - bounds.getX() && wanted.y <= screen.getBottom() - bounds.getY())
            return hasSizeOfSettings (where, trip);
        if (! hintsHoldTheWindow (where, trip))
            return false;

        const double aspect = static_cast<double> (wanted.x) / wanted.y;
        const double slack = 1.0 + scale();
        const bool inShape = std::abs (bounds.getWidth() - bounds.getHeight() * aspect) <= slack ||
                             std::abs (bounds.getHeight() - bounds.getWidth() / aspect) <= slack;
        // A pixel more on the short side would take the long one past the edge: the long side
        // stops up to as many pixels short of it as one pixel of the short side gives (4 for
        // upright stereo bars), and a pixel more for the rounding. At 2x a pixel of the program's
        // is two of the screen's, and the window's size is one whose height is an even number of
        // the screen's pixels as the window manager fits it to the width, which can cost two more
        // of the short side's pixels.
        const int shortSidePixel = static_cast<int> (std::ceil (std::max (aspect, 1.0 / aspect)));
        const int edgeSlack = scale() > 1.0 ? shortSidePixel * 3 * juce::roundToInt (scale()) + 3 : shortSidePixel + 1;
        const bool heldIn = screen.contains (bounds) && inShape && bounds.getWidth() <= wanted.x &&
                            bounds.getHeight() <= wanted.y &&
                            (bounds.getRight() >= screen.getRight() - edgeSlack ||
                             bounds.getBottom() >= screen.getBottom() - edgeSlack) &&
                            programKnows (bounds) && settings().lastBarLength == rememberedBarLength &&
                            settings().lastNeedleMeterHeight == rememberedNeedleHeight;
        EXPECT_TRUE (heldIn) << where << ", trip " << trip << ": " << bounds.toString() << " on the server, "
                             << window().getBounds().toString() << " in the program, " << wanted.toString()
                             << " from the settings, held in by " << screen.toString() << "; remembered "
                             << settings().lastBarLength.get() << " and " << settings().lastNeedleMeterHeight.get();
        return heldIn;
    }

    /** From `start` at the window's place to each arrangement and back, `trips` times each: every
        arrangement has the size the settings give or is held in by the screen's edges, and every
        way back gives `start` the size the settings give, to the pixel; the first trip that misses
        ends the arrangement's row. */
    void roundTripsHere (const Arrangement& start, const std::vector<Arrangement>& arrangements, int trips)
    {
        choose (start);
        ASSERT_TRUE (hasSizeOfSettings (start.name, 0));
        const auto place = onServer().getPosition();
        for (const auto& there : arrangements)
        {
            SCOPED_TRACE (there.name);
            for (int trip = 1; trip <= trips; ++trip)
            {
                choose (there);
                if (! hasSizeOfSettingsOrIsHeldIn (there.name, trip))
                    break;
                choose (start);
                if (! hasSizeOfSettings (start.name, trip))
                    break;
                EXPECT_EQ (onServer().getPosition().toString(), place.toString()) << start.name << ", trip " << trip;
            }
        }
    }

    /** The bar arrangements of the Display page, lying and upright, and the twin needles. */
    static const std::vector<Arrangement>& barArrangements()
    {
        static const std::vector<Arrangement> all{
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
        };
        return all;
    }

    /** The needle arrangements of the Display page but the twin needles. */
    static const std::vector<Arrangement>& needleArrangements()
    {
        static const std::vector<Arrangement> all{
            {"mono needle", needleItem (DisplayType::monoNeedle)},
            {"stereo needles (single display)", needleItem (DisplayType::stereoNeedleSingleDisplay)},
            {"M/S needles (twin display)", needleItem (DisplayType::midSideNeedleTwinDisplay)},
            {"M/S needles (single display)", needleItem (DisplayType::midSideNeedleSingleDisplay)},
            {"stereo + M/S needles", needleItem (DisplayType::stereoMidSideNeedles)},
            {"multi-channel needles (horizontal)", needleItem (DisplayType::multiChannelNeedles)},
            {"multi-channel needles (vertical)", needleItem (DisplayType::multiChannelNeedles, true)},
            {"multi-channel needles (block)", needleItem (DisplayType::multiChannelNeedles, false, true)},
        };
        return all;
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
} // namespace openboxtest
