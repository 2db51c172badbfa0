// Drives the program itself: starts build/app/Quorvalen on the test's X server with an empty home
// folder, finds its window as a window manager would, and ends it as a user does (through the
// meters' context menu, with the server's own pointer) or as the window manager's close request does.
#include "AppTestSupport.h"
#include "PrivateXServer.h"
#include "RunningProgram.h"
#include "settings/CheckedPropertiesFile.h"
#include "settings/MeterSettings.h"
#include "settings/OvnAppProperties.h"
#include "support/Screenshots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <thread>
#include <unistd.h>

namespace
{
constexpr int windowTimeoutMs = 10000, exitTimeoutMs = 10000;

class ProgramEndToEnd : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (xServer.isOpen()) << "needs an X display (run under xvfb-run)";
        ASSERT_TRUE (home.get().isDirectory());
    }

    void TearDown() override
    {
        if (HasFailure())
            std::cerr << "Program output:\n" << log().loadFileAsString() << std::endl;
    }

    juce::File log() const { return home.get().getChildFile ("program.log"); }
    juce::File settingsFile() const
    {
        return home.get().getChildFile (".config/tenvar/Quorvalen3/Quorvalen3.settings");
    }

    /** Starts the program on the test's X server, or on the display named. */
    std::unique_ptr<RunningProgram> start (const juce::String& displayName = {})
    {
        // An empty home and configuration folder, and a JACK server name that no server uses, so
        // that the program never joins another test's server.
        juce::StringPairArray environment;
        environment.set ("HOME", home.get().getFullPathName());
        environment.set ("XDG_CONFIG_HOME", home.get().getChildFile (".config").getFullPathName());
        environment.set ("JACK_DEFAULT_SERVER", "qv-no-server-" + juce::String (::getpid()));
        if (displayName.isNotEmpty())
            environment.set ("DISPLAY", displayName);
#if defined(__SANITIZE_ADDRESS__)
        // The framework unloads libX11 at its end, and what Xlib keeps for the process's lifetime
        // then reads as leaks in an unknown module. The program's own objects are leak-checked in
        // app_tests, which build the application in-process under a test main that keeps the
        // library loaded.
        environment.set ("ASAN_OPTIONS",
                         juce::SystemStats::getEnvironmentVariable ("ASAN_OPTIONS", {}) + ":detect_leaks=0");
#endif
        return std::make_unique<RunningProgram> (juce::StringArray{juce::String (QV_APP_EXECUTABLE)}, environment,
                                                 log());
    }

    /** Ends the program through its window's close request; its exit status. A request that
        reaches the program while it is still starting can wait in the framework's X event queue
        until the next event arrives, so the request is repeated, as a user would click again. */
    int quit (RunningProgram& program, const TopLevelWindow& window)
    {
        constexpr int repeatMs = 1000;
        for (int waited = 0; waited < exitTimeoutMs; waited += repeatMs)
        {
            if (! xServer.findWindows (program.getPid()).empty())
                xServer.requestClose (window.id);
            if (const int status = program.waitForExit (repeatMs); status >= 0)
                return status;
        }
        return -1;
    }

    /** The program's shown windows other than its main window: its pop-up menu while one is up. */
    static std::vector<TopLevelWindow> findMenus (const XServerView& server, const RunningProgram& program,
                                                  const TopLevelWindow& mainWindow)
    {
        auto windows = server.findWindows (program.getPid(), false);
        windows.erase (std::remove_if (windows.begin(), windows.end(),
                                       [&] (const TopLevelWindow& w) { return w.id == mainWindow.id; }),
                       windows.end());
        return windows;
    }

    /** Ends the program as a user does: a right click on the meters opens their context menu, and
        a click on its last item, "Quit", chooses it; its exit status. The menu takes a click only
        once it has been up for a moment (an earlier click is lost), and a click that misses closes
        it; so each step repeats as a user would repeat it, until the program ends or the time is
        up. menuShown tells whether a menu came up at all. */
    static int quitThroughContextMenu (const XServerView& server, RunningProgram& program, const TopLevelWindow& window,
                                       bool& menuShown)
    {
        constexpr int stepMs = 500;
        // Inside the last item, above the menu's lower border.
        constexpr int lastItemFromBottom = 10;
        const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (exitTimeoutMs);

        menuShown = false;
        while (juce::Time::getMillisecondCounter() < end)
        {
            const auto menus = findMenus (server, program, window);
            if (menus.size() == 1)
            {
                menuShown = true;
                const auto& menu = menus.front().bounds;
                server.click ({menu.getCentreX(), menu.getBottom() - lastItemFromBottom}, 1);
            }
            else if (menus.empty())
            {
                server.click (window.bounds.getCentre(), 3);
            }

            if (const int status = program.waitForExit (stepMs); status >= 0)
                return status;
        }
        return -1;
    }

    /** The stored meter settings element, read back from the file as the program left it. */
    std::unique_ptr<juce::XmlElement> storedSettings() const
    {
        CheckedPropertiesFile file (settingsFile(), OvnAppProperties::getStorageOptions());
        EXPECT_EQ (file.getLoadResult(), CheckedPropertiesFile::LoadResult::loaded);
        return file.getXmlValueChecked (OvnAppProperties::meterSettingsKey);
    }

    static juce::String withoutPosition (juce::XmlElement element)
    {
        element.removeAttribute ("windowPos");
        return element.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    }

    void expectCentredWithTitle (const TopLevelWindow& window) const
    {
        EXPECT_EQ (window.title, "Quorvalen");
        EXPECT_GT (window.bounds.getWidth(), 20);
        EXPECT_GT (window.bounds.getHeight(), 20);
        EXPECT_LE (window.bounds.getCentre().getDistanceFrom (xServer.getScreenBounds().getCentre()), 1)
            << window.bounds.toString();
    }

    /** Stores meter settings for the next start, as the program stores them at its end. */
    void storeSettings (const MeterSettings& settings) const
    {
        ASSERT_TRUE (settingsFile().getParentDirectory().createDirectory());
        const auto xml = settings.createXml();
        ASSERT_NE (xml, nullptr);
        CheckedPropertiesFile file (settingsFile(), OvnAppProperties::getStorageOptions());
        file.setValue (OvnAppProperties::meterSettingsKey,
                       xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
        ASSERT_TRUE (file.isWritten());
    }

    /** Waits until the window has that size and its picture has settled (two reads alike) and
        passes the check; the last picture read. */
    juce::Image waitForPicture (const TopLevelWindow& window, juce::Point<int> size,
                                const std::function<bool (const juce::Image&)>& check) const
    {
        constexpr int pictureTimeoutMs = 10000, pollMs = 50;
        const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (pictureTimeoutMs);
        juce::Image previous, picture;
        while (juce::Time::getMillisecondCounter() < end)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (pollMs));
            if (xServer.getBounds (window.id).getWidth() != size.x ||
                xServer.getBounds (window.id).getHeight() != size.y)
                continue;
            previous = picture;
            picture = xServer.capture (window.id);
            if (previous.isValid() && picture.isValid() && samePixels (previous, picture) && check (picture))
                break;
        }
        return picture;
    }

    /** True when every pixel of the area is the window's black background. */
    static bool isBlack (const juce::Image& picture, juce::Rectangle<int> area)
    {
        area = area.getIntersection (picture.getBounds());
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (picture.getPixelAt (x, y).getARGB() != 0xff000000)
                    return false;
        return true;
    }

    /** The share of the pixels of two pictures of one size that look alike: no channel differs
        by more than the edges of text and frames drawn at another place on the screen do. */
    static double alikeShare (const juce::Image& a, const juce::Image& b)
    {
        constexpr int channelTolerance = 40;
        if (a.getBounds() != b.getBounds() || a.getBounds().isEmpty())
            return 0.0;
        int alike = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
            {
                const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
                alike += std::abs (p.getRed() - q.getRed()) <= channelTolerance &&
                                 std::abs (p.getGreen() - q.getGreen()) <= channelTolerance &&
                                 std::abs (p.getBlue() - q.getBlue()) <= channelTolerance
                             ? 1
                             : 0;
            }
        return alike / static_cast<double> (a.getWidth() * a.getHeight());
    }

    /** The share of the area's pixels that are not black. */
    static double drawnShare (const juce::Image& picture, juce::Rectangle<int> area)
    {
        area = area.getIntersection (picture.getBounds());
        int drawn = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                drawn += picture.getPixelAt (x, y).getARGB() != 0xff000000 ? 1 : 0;
        return area.isEmpty() ? 0.0 : drawn / static_cast<double> (area.getWidth() * area.getHeight());
    }

    XServerView xServer;
    TemporaryFolder home;
};

TEST_F (ProgramEndToEnd, FirstStartIsCentredAndARestartOpensAtTheStoredPosition)
{
    TopLevelWindow window;
    {
        auto program = start();
        ASSERT_TRUE (program->hasStarted());
        ASSERT_TRUE (xServer.waitForOneWindow (program->getPid(), windowTimeoutMs, window));
        expectCentredWithTitle (window);
        ASSERT_EQ (quit (*program, window), 0);
    }

    auto stored = storedSettings();
    ASSERT_NE (stored, nullptr) << "\"unlock\" is stored at the end";
    EXPECT_EQ (stored->getStringAttribute ("windowPos"), window.bounds.toString());

    // As if the window had been left elsewhere.
    const juce::Rectangle<int> elsewhere (100, 80, window.bounds.getWidth(), window.bounds.getHeight());
    stored->setAttribute ("windowPos", elsewhere.toString());
    {
        CheckedPropertiesFile file (settingsFile(), OvnAppProperties::getStorageOptions());
        file.setValue (OvnAppProperties::meterSettingsKey,
                       stored->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
        ASSERT_TRUE (file.isWritten());
    }

    auto program = start();
    TopLevelWindow restarted;
    ASSERT_TRUE (xServer.waitForOneWindow (program->getPid(), windowTimeoutMs, restarted));
    EXPECT_EQ (restarted.bounds, elsewhere);
    EXPECT_EQ (restarted.title, "Quorvalen");
    EXPECT_EQ (quit (*program, restarted), 0);
}

// A window manager that maximises or tiles the window, or `xdotool windowsize`, may give it any
// size. The window tells the window manager the sizes it takes (the meters' limits and aspect
// ratio), and a size it is given all the same keeps the meters at their own shape: a vertical
// loudness bar in a wide, low window is the bar as drawn at that height, centred on black.
TEST_F (ProgramEndToEnd, AWindowSizeTheDesktopImposesKeepsTheMetersInTheirShape)
{
    MeterSettings verticalLoudness;
    verticalLoudness.setMeterTypeByName (verticalLoudness.getMeterTypeName (MeterType::Loudness_EBU));
    verticalLoudness.getCurrentMeterTypeSettings().isVertical = true;
    storeSettings (verticalLoudness);

    auto program = start();
    TopLevelWindow window;
    ASSERT_TRUE (xServer.waitForOneWindow (program->getPid(), windowTimeoutMs, window));
    const auto natural = window.bounds;
    ASSERT_GT (natural.getHeight(), natural.getWidth()) << "an upright bar";

    // The hints: at least 80 x 80, at most the screen right of and below the window, and the
    // window's own shape as the one aspect ratio.
    WindowSizeHints hints;
    ASSERT_TRUE (xServer.getSizeHints (window.id, hints));
    const auto screen = xServer.getScreenBounds();
    EXPECT_TRUE (hints.hasMinimum);
    EXPECT_EQ (hints.minimumWidth, 80);
    EXPECT_EQ (hints.minimumHeight, 80);
    EXPECT_TRUE (hints.hasMaximum);
    EXPECT_EQ (hints.maximumWidth, screen.getRight() - natural.getX());
    EXPECT_EQ (hints.maximumHeight, screen.getBottom() - natural.getY());
    EXPECT_TRUE (hints.hasAspect);
    EXPECT_EQ (hints.minimumAspect, hints.maximumAspect);
    EXPECT_NEAR (hints.minimumAspect * natural.getHeight(), natural.getWidth(), 1.0);

    // Given 900 x 300 all the same: the meters keep their shape at the full height, centred.
    const juce::Point<int> imposed (900, 300);
    const int metersWidth =
        juce::roundToInt (imposed.y * natural.getWidth() / static_cast<double> (natural.getHeight()));
    const juce::Rectangle<int> meters ((imposed.x - metersWidth) / 2, 0, metersWidth, imposed.y);
    constexpr int roundingSlack = 1;
    const auto leftMargin = juce::Rectangle<int> (0, 0, meters.getX() - roundingSlack, imposed.y);
    const auto rightMargin =
        juce::Rectangle<int>::leftTopRightBottom (meters.getRight() + roundingSlack, 0, imposed.x, imposed.y);
    const juce::Point<int> topLeft (100, 100);
    xServer.setBounds (window.id, {topLeft.x, topLeft.y, imposed.x, imposed.y});
    const auto wide = waitForPicture (window, imposed,
                                      [&] (const juce::Image& picture) {
                                          return isBlack (picture, leftMargin) && isBlack (picture, rightMargin) &&
                                                 drawnShare (picture, meters) > 0.0;
                                      });
    ASSERT_TRUE (wide.isValid());
    EXPECT_TRUE (isBlack (wide, leftMargin)) << "the meters stretched across the window";
    EXPECT_TRUE (isBlack (wide, rightMargin)) << "the meters stretched across the window";

    // The middle shows what the window shows when it has the meters' own shape at that height.
    xServer.setBounds (window.id, meters.withPosition (topLeft));
    const auto own =
        waitForPicture (window, meters.getBottomRight() - meters.getPosition(),
                        [] (const juce::Image& picture) { return drawnShare (picture, picture.getBounds()) > 0.0; });
    ASSERT_TRUE (own.isValid());
    EXPECT_GT (drawnShare (own, own.getBounds()), 0.25) << "the bar, its scale and its read-outs";
    EXPECT_GT (alikeShare (wide.getClippedImage (meters), own), 0.995)
        << "the meters are not drawn as at their own shape";

    EXPECT_EQ (quit (*program, window), 0);
}

TEST_F (ProgramEndToEnd, QuitThroughTheContextMenuStoresTheSettings)
{
    // The clicks move the server's pointer and its input focus, which would close the pop-up menus
    // of other tests on the shared server: this test has a server of its own.
    const PrivateXServer ownServer (home.get().getChildFile ("xvfb.log"));
    ASSERT_TRUE (ownServer.getDisplayName().isNotEmpty()) << home.get().getChildFile ("xvfb.log").loadFileAsString();
    const XServerView server (ownServer.getDisplayName());
    ASSERT_TRUE (server.isOpen());
    ASSERT_TRUE (server.canFakeInput()) << "the X server lacks the XTEST extension";

    auto program = start (ownServer.getDisplayName());
    TopLevelWindow window;
    ASSERT_TRUE (server.waitForOneWindow (program->getPid(), windowTimeoutMs, window));
    EXPECT_EQ (window.title, "Quorvalen");

    bool menuShown = false;
    ASSERT_EQ (quitThroughContextMenu (server, *program, window, menuShown), 0);
    EXPECT_TRUE (menuShown);

    const auto stored = storedSettings();
    ASSERT_NE (stored, nullptr) << "\"unlock\" is stored at the end";
    EXPECT_EQ (stored->getStringAttribute ("windowPos"), window.bounds.toString());
}

TEST_F (ProgramEndToEnd, ASecondStartEndsAndLeavesTheFirstWindowAlone)
{
    auto first = start();
    TopLevelWindow window;
    ASSERT_TRUE (xServer.waitForOneWindow (first->getPid(), windowTimeoutMs, window));

    auto second = start();
    ASSERT_TRUE (second->hasStarted());
    EXPECT_EQ (second->waitForExit (exitTimeoutMs), 0);
    EXPECT_TRUE (xServer.findWindows (second->getPid()).empty());

    const auto windows = xServer.findWindows (first->getPid());
    ASSERT_EQ (windows.size(), 1u);
    EXPECT_EQ (windows.front().bounds, window.bounds);
    EXPECT_EQ (quit (*first, window), 0);
}

TEST_F (ProgramEndToEnd, TheSystemsQuitRequestEndsItAsItsOwnQuitDoes)
{
    for (const int signalNumber : {SIGTERM, SIGHUP, SIGINT})
    {
        SCOPED_TRACE (signalNumber);
        settingsFile().deleteFile();
        auto program = start();
        TopLevelWindow window;
        ASSERT_TRUE (xServer.waitForOneWindow (program->getPid(), windowTimeoutMs, window));
        ::kill (program->getPid(), signalNumber);
        EXPECT_EQ (program->waitForExit (exitTimeoutMs), 0);

        const auto stored = storedSettings();
        ASSERT_NE (stored, nullptr);
        EXPECT_EQ (stored->getStringAttribute ("windowPos"), window.bounds.toString());
    }
}

TEST_F (ProgramEndToEnd, ADamagedSettingsFileGivesTheDefaults)
{
    // What a first start stores.
    {
        auto program = start();
        TopLevelWindow window;
        ASSERT_TRUE (xServer.waitForOneWindow (program->getPid(), windowTimeoutMs, window));
        ASSERT_EQ (quit (*program, window), 0);
    }
    const auto defaults = storedSettings();
    ASSERT_NE (defaults, nullptr);

    // The file replaced by bytes that are no properties file at all.
    juce::Random random (25);
    juce::MemoryBlock garbage (4096);
    for (size_t i = 0; i < garbage.getSize(); ++i)
        garbage[i] = static_cast<char> (random.nextInt (256));
    ASSERT_TRUE (settingsFile().replaceWithData (garbage.getData(), garbage.getSize()));

    auto program = start();
    TopLevelWindow window;
    ASSERT_TRUE (xServer.waitForOneWindow (program->getPid(), windowTimeoutMs, window));
    expectCentredWithTitle (window);
    ASSERT_EQ (quit (*program, window), 0);

    const auto stored = storedSettings();
    ASSERT_NE (stored, nullptr);
    EXPECT_EQ (withoutPosition (*stored), withoutPosition (*defaults));
}
} // namespace
