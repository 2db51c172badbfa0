// Drives the program itself: starts build/app/Quorvalen on the test's X server with an empty home
// folder, finds its window as a window manager would, and ends it as a user does (through the
// meters' context menu, with the server's own pointer) or as the window manager's close request does;
// and ends it with SIGTERM in the middle of a batch run of audio files.
#include "AppTestSupport.h"
#include "PrivateXServer.h"
#include "RunningProgram.h"
#include "XSettingsScale.h"
#include "settings/CheckedPropertiesFile.h"
#include "settings/MeterSettings.h"
#include "settings/OvnAppProperties.h"
#include "support/RaceRounds.h"
#include "support/Screenshots.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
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

    /** Starts the program on the test's X server, or on the display named, with the environment
        variables given added. */
    std::unique_ptr<RunningProgram> start (const juce::String& displayName = {},
                                           const juce::StringPairArray& moreEnvironment = {})
    {
        // An empty home and configuration folder, and a JACK server name that no server uses, so
        // that the program never joins another test's server.
        juce::StringPairArray environment;
        environment.set ("HOME", home.get().getFullPathName());
        environment.set ("XDG_CONFIG_HOME", home.get().getChildFile (".config").getFullPathName());
        environment.set ("JACK_DEFAULT_SERVER", "qv-no-server-" + juce::String (::getpid()));
        if (displayName.isNotEmpty())
            environment.set ("DISPLAY", displayName);
        environment.addArray (moreEnvironment);
        return std::make_unique<RunningProgram> (juce::StringArray{juce::String (QV_APP_EXECUTABLE)}, environment,
                                                 log());
    }

    /** Ends the program through its window's close request; its exit status. A request that
        reaches the program while it is still starting can wait in the framework's X event queue
        until the next event arrives, so the request is repeated, as a user would click again. */
    int quit (RunningProgram& program, const TopLevelWindow& window) { return quit (xServer, program, window); }

    /** The same on another server (one of the test's own). */
    static int quit (const XServerView& server, RunningProgram& program, const TopLevelWindow& window)
    {
        constexpr int repeatMs = 1000;
        for (int waited = 0; waited < exitTimeoutMs; waited += repeatMs)
        {
            if (! server.findWindows (program.getPid()).empty())
                server.requestClose (window.id);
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

    /** openbox on the private server, once it runs and has stated the desktop's work area (without
        it the framework reads no scale for the displays, and a program started then opens at 1x
        whatever the desktop's scale); null when it did not start (the failure is recorded, with
        openbox's output from openbox.log). */
    std::unique_ptr<RunningProgram> startWindowManager (const PrivateXServer& ownServer,
                                                        const XServerView& server) const
    {
        juce::StringPairArray environment;
        environment.set ("DISPLAY", ownServer.getDisplayName());
        environment.set ("HOME", home.get().getFullPathName());
        auto windowManager = std::make_unique<RunningProgram> (juce::StringArray{"openbox", "--sm-disable"},
                                                               environment, home.get().getChildFile ("openbox.log"));
        if (windowManager->hasStarted() &&
            waitForCondition ([&] { return server.hasWindowManager() && server.hasWorkArea(); }, windowTimeoutMs))
            return windowManager;
        ADD_FAILURE() << "openbox did not start: " << home.get().getChildFile ("openbox.log").loadFileAsString();
        return {};
    }

    /** Waits until the window manager has handled the program's requests and the window's bounds
        on the server hold still (the same after a further round); those bounds. */
    static juce::Rectangle<int> settledBounds (const XServerView& server, const TopLevelWindow& window)
    {
        juce::Rectangle<int> last;
        waitForCondition (
            [&]
            {
                const auto before = last;
                server.waitForWindowManager (windowTimeoutMs);
                last = server.getBounds (window.id);
                return last == before;
            },
            windowTimeoutMs);
        return last;
    }

    /** Waits until the window has that size and its picture has settled (two reads alike) and
        passes the check; the last picture read. */
    juce::Image waitForPicture (const XServerView& server, const TopLevelWindow& window, juce::Point<int> size,
                                const std::function<bool (const juce::Image&)>& check) const
    {
        constexpr int pictureTimeoutMs = 10000, pollMs = 50;
        const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (pictureTimeoutMs);
        juce::Image previous, picture;
        while (juce::Time::getMillisecondCounter() < end)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (pollMs));
            if (server.getBounds (window.id).getWidth() != size.x || server.getBounds (window.id).getHeight() != size.y)
                continue;
            previous = picture;
            picture = server.capture (window.id);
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

    /** Whether the process has a System V shared-memory segment mapped: with the server's MIT-SHM
        extension, the framework's paint image of a window lives in one. */
    static bool holdsSharedImage (pid_t pid)
    {
        std::ifstream maps ("/proc/" + std::to_string (pid) + "/maps");
        std::string line;
        while (std::getline (maps, line))
            if (line.find ("/SYSV") != std::string::npos)
                return true;
        return false;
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

    // The pictures are read from the server: on the shared one, other tests' windows could lie
    // over the window while it is read. This test has a server of its own.
    const PrivateXServer ownServer (home.get().getChildFile ("xvfb.log"));
    ASSERT_TRUE (ownServer.getDisplayName().isNotEmpty()) << home.get().getChildFile ("xvfb.log").loadFileAsString();
    const XServerView server (ownServer.getDisplayName());
    ASSERT_TRUE (server.isOpen());

    auto program = start (ownServer.getDisplayName());
    TopLevelWindow window;
    ASSERT_TRUE (server.waitForOneWindow (program->getPid(), windowTimeoutMs, window));
    const auto natural = window.bounds;
    ASSERT_GT (natural.getHeight(), natural.getWidth()) << "an upright bar";

    // The hints: at least 80 on the short side in the window's shape; at most the screen below the
    // window (the upright bar's height binds): the width that room allows in the shape, and the
    // height that width gives, rounded down, as a window manager that fits the height to the width
    // keeps it; and the window's own shape within a narrow range as the aspect ratio.
    WindowSizeHints hints;
    ASSERT_TRUE (server.getSizeHints (window.id, hints));
    const auto screen = server.getScreenBounds();
    EXPECT_TRUE (hints.hasMinimum);
    EXPECT_EQ (hints.minimumWidth, 80);
    EXPECT_NEAR (hints.minimumHeight, 80.0 * natural.getHeight() / natural.getWidth(), 1.0);
    EXPECT_TRUE (hints.hasMaximum);
    const double shape = natural.getWidth() / static_cast<double> (natural.getHeight());
    const int room = screen.getBottom() - natural.getY();
    EXPECT_EQ (hints.maximumWidth, static_cast<int> (std::floor (room * shape + 1.0e-3)));
    EXPECT_EQ (hints.maximumHeight, static_cast<int> (std::floor (hints.maximumWidth / shape + 1.0e-3)));
    EXPECT_LE (hints.maximumHeight, room);
    EXPECT_TRUE (hints.hasAspect);
    EXPECT_LE (hints.minimumAspect * natural.getHeight(), natural.getWidth());
    EXPECT_GE (hints.maximumAspect * natural.getHeight(), natural.getWidth());
    EXPECT_NEAR (hints.minimumAspect * natural.getHeight(), natural.getWidth(), 0.1);
    EXPECT_NEAR (hints.maximumAspect * natural.getHeight(), natural.getWidth(), 0.1);

    // Given 900 x 500 all the same: the meters keep their shape at the full height, centred.
    const juce::Point<int> imposed (900, 500);
    const int metersWidth =
        juce::roundToInt (imposed.y * natural.getWidth() / static_cast<double> (natural.getHeight()));
    const juce::Rectangle<int> meters ((imposed.x - metersWidth) / 2, 0, metersWidth, imposed.y);
    constexpr int roundingSlack = 1;
    const auto leftMargin = juce::Rectangle<int> (0, 0, meters.getX() - roundingSlack, imposed.y);
    const auto rightMargin =
        juce::Rectangle<int>::leftTopRightBottom (meters.getRight() + roundingSlack, 0, imposed.x, imposed.y);
    const juce::Point<int> topLeft (100, 100);
    server.setBounds (window.id, {topLeft.x, topLeft.y, imposed.x, imposed.y});
    // A picture is taken as the window's once it holds still and shows what is expected (the
    // program may still be painting when the server has the new size): a failure is a picture that
    // did not come within the time.
    constexpr double drawnMeters = 0.25;
    const auto wide = waitForPicture (server, window, imposed,
                                      [&] (const juce::Image& picture)
                                      {
                                          return isBlack (picture, leftMargin) && isBlack (picture, rightMargin) &&
                                                 drawnShare (picture, meters) > drawnMeters;
                                      });
    ASSERT_TRUE (wide.isValid());
    EXPECT_TRUE (isBlack (wide, leftMargin)) << "the meters stretched across the window";
    EXPECT_TRUE (isBlack (wide, rightMargin)) << "the meters stretched across the window";

    // The middle shows what the window shows when it has the meters' own shape at that height.
    server.setBounds (window.id, meters.withPosition (topLeft));
    const auto middle = wide.getClippedImage (meters);
    const auto own = waitForPicture (server, window, meters.getBottomRight() - meters.getPosition(),
                                     [&] (const juce::Image& picture) {
                                         return drawnShare (picture, picture.getBounds()) > drawnMeters &&
                                                alikeShare (middle, picture) > 0.995;
                                     });
    ASSERT_TRUE (own.isValid());
    EXPECT_GT (drawnShare (wide, meters), drawnMeters) << "the bar, its scale and its read-outs";
    EXPECT_GT (drawnShare (own, own.getBounds()), drawnMeters) << "the bar, its scale and its read-outs";
    EXPECT_GT (alikeShare (middle, own), 0.995) << "the meters are not drawn as at their own shape";

    // No window manager has made the close request's atoms on this server: the program ends as the
    // system asks it to.
    ::kill (program->getPid(), SIGTERM);
    EXPECT_EQ (program->waitForExit (exitTimeoutMs), 0);
}

// Under a window manager that applies the aspect ratio after the minimum size (openbox does, for a
// user's drag as for another program's request), a request for 1 x 1 leaves the window at its
// least size: 80 pixels on the short side, in the meters' shape (a lying loudness bar 433 x 80,
// not 80 x 14).
TEST_F (ProgramEndToEnd, UnderAWindowManagerARequestFor1x1KeepsTheShortSideAt80InTheMetersShape)
{
    struct Row
    {
        const char* name;
        const char* shot;
        MeterType type;
        int displayType;
        bool vertical;
    };
    const Row rows[] = {
        {"twin needles", "bbc-twin-needles", MeterType::TypeIIa_BBC, DisplayType::stereoNeedleTwinDisplay, false},
        {"lying loudness bar", "ebu-lying", MeterType::Loudness_EBU, DisplayType::monoBargraph, false},
        {"upright loudness bar", "ebu-upright", MeterType::Loudness_EBU, DisplayType::monoBargraph, true},
        {"lying stereo bars", "din-lying-bars", MeterType::TypeI_DIN, DisplayType::stereoBargraph, false},
    };

    const PrivateXServer ownServer (home.get().getChildFile ("xvfb.log"));
    ASSERT_TRUE (ownServer.getDisplayName().isNotEmpty()) << home.get().getChildFile ("xvfb.log").loadFileAsString();
    const XServerView server (ownServer.getDisplayName());
    ASSERT_TRUE (server.isOpen());
    const auto windowManager = startWindowManager (ownServer, server);
    ASSERT_NE (windowManager, nullptr);

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        MeterSettings settings;
        settings.setMeterTypeByName (settings.getMeterTypeName (row.type));
        settings.getCurrentMeterTypeSettings().displayType = row.displayType;
        settings.getCurrentMeterTypeSettings().isVertical = row.vertical;
        storeSettings (settings);

        auto program = start (ownServer.getDisplayName());
        TopLevelWindow window;
        ASSERT_TRUE (server.waitForOneWindow (program->getPid(), windowTimeoutMs, window));
        const auto natural = window.bounds;
        ASSERT_GT (juce::jmin (natural.getWidth(), natural.getHeight()), 80);
        WindowSizeHints hints;
        ASSERT_TRUE (waitForCondition ([&] { return server.getSizeHints (window.id, hints) && hints.hasAspect; },
                                       windowTimeoutMs));
        const double aspect = hints.minimumAspect;
        EXPECT_NEAR (aspect, natural.getWidth() / static_cast<double> (natural.getHeight()), 2.0 * aspect / 80.0);

        // The least size in the window's shape as a window manager fitting the height to the width
        // keeps it: 80 on the short side; lying, the width that gives a height of 80, upright, the
        // height 80 wide gives, truncated.
        const bool lying = aspect >= 1.0;
        const int longSide = lying ? static_cast<int> (std::ceil (80.0 * aspect - 1.0e-3))
                                   : static_cast<int> (std::floor (80.0 / aspect + 1.0e-3));
        const juce::Point<int> least = lying ? juce::Point<int> (longSide, 80) : juce::Point<int> (80, longSide);
        const auto isLeast = [&]
        {
            const auto bounds = server.getBounds (window.id);
            return std::abs (bounds.getWidth() - least.x) <= 1 && std::abs (bounds.getHeight() - least.y) <= 1 &&
                   juce::jmin (bounds.getWidth(), bounds.getHeight()) == 80;
        };

        // The program may still be writing its hints when it first shows: the request is repeated
        // until the window manager has an answer.
        const bool shrunk = waitForCondition (
            [&]
            {
                server.requestSize (window.id, 1, 1);
                return isLeast();
            },
            windowTimeoutMs);
        const auto shown = server.getBounds (window.id);
        EXPECT_TRUE (shrunk) << "natural " << natural.toString() << ", least " << least.toString() << ", shown "
                             << shown.toString();
        EXPECT_GE (juce::jmin (shown.getWidth(), shown.getHeight()), 80) << shown.toString();
        EXPECT_NEAR (shown.getWidth() / static_cast<double> (shown.getHeight()), aspect, 2.0 * aspect / 80.0)
            << shown.toString();

        // The picture of the window at its least size, as the program drew it: written as
        // main-window-least-size-<row>-1x.png.
        if (shrunk)
        {
            const auto picture =
                waitForPicture (server, window, {shown.getWidth(), shown.getHeight()},
                                [] (const juce::Image& image) { return drawnShare (image, image.getBounds()) > 0.05; });
            if (picture.isValid())
                writeScreenshot (picture, juce::String ("main-window-least-size-") + row.shot + "-1x.png");
        }

        ASSERT_TRUE (server.getSizeHints (window.id, hints));
        EXPECT_TRUE (hints.hasMinimum && hints.hasAspect);
        EXPECT_EQ (hints.minimumWidth, least.x);
        EXPECT_EQ (hints.minimumHeight, least.y);

        ::kill (program->getPid(), SIGTERM);
        EXPECT_EQ (program->waitForExit (exitTimeoutMs), 0);
    }
}

// Under openbox, as a user meets the program: upright bars open at the size the settings give
// (117 x 530, not a pixel short), another program's request for 300 x 300 leaves the window on the
// screen in its shape (not 300 x 1358, its foot and its names below the screen), and a restart
// brings the window back as it was left.
TEST_F (ProgramEndToEnd, UnderAWindowManagerTheWindowKeepsItsSizeStaysOnTheScreenAndComesBackAsLeft)
{
    MeterSettings upright;
    upright.setMeterTypeByName (upright.getMeterTypeName (MeterType::dBFS));
    upright.getCurrentMeterTypeSettings().displayType = DisplayType::stereoBargraph;
    upright.getCurrentMeterTypeSettings().isVertical = true;
    storeSettings (upright);

    const PrivateXServer ownServer (home.get().getChildFile ("xvfb.log"));
    ASSERT_TRUE (ownServer.getDisplayName().isNotEmpty()) << home.get().getChildFile ("xvfb.log").loadFileAsString();
    const XServerView server (ownServer.getDisplayName());
    ASSERT_TRUE (server.isOpen());
    const auto windowManager = startWindowManager (ownServer, server);
    ASSERT_NE (windowManager, nullptr);

    juce::Rectangle<int> left;
    {
        auto program = start (ownServer.getDisplayName());
        TopLevelWindow window;
        ASSERT_TRUE (server.waitForOneWindow (program->getPid(), windowTimeoutMs, window));
        WindowSizeHints hints;
        ASSERT_TRUE (waitForCondition ([&] { return server.getSizeHints (window.id, hints) && hints.hasAspect; },
                                       windowTimeoutMs));
        const auto natural = settledBounds (server, window);
        EXPECT_EQ (natural.getWidth(), 117) << natural.toString();
        EXPECT_EQ (natural.getHeight(), 530) << natural.toString();

        server.requestSize (window.id, 300, 300);
        ASSERT_TRUE (waitForCondition ([&] { return server.getBounds (window.id).getHeight() > natural.getHeight(); },
                                       windowTimeoutMs));
        left = settledBounds (server, window);
        EXPECT_TRUE (server.getScreenBounds().contains (left)) << left.toString();
        EXPECT_NEAR (left.getWidth(), left.getHeight() * 117.0 / 530.0, 1.0) << left.toString();

        // Ended as the system asks it to end, which stores the settings as its own quit does.
        ::kill (program->getPid(), SIGTERM);
        EXPECT_EQ (program->waitForExit (exitTimeoutMs), 0);
    }
    const auto stored = storedSettings();
    ASSERT_NE (stored, nullptr);
    EXPECT_EQ (stored->getStringAttribute ("windowPos"), left.toString());

    auto program = start (ownServer.getDisplayName());
    TopLevelWindow window;
    ASSERT_TRUE (server.waitForOneWindow (program->getPid(), windowTimeoutMs, window));
    WindowSizeHints hints;
    ASSERT_TRUE (
        waitForCondition ([&] { return server.getSizeHints (window.id, hints) && hints.hasAspect; }, windowTimeoutMs));
    EXPECT_EQ (settledBounds (server, window), left);
    ::kill (program->getPid(), SIGTERM);
    EXPECT_EQ (program->waitForExit (exitTimeoutMs), 0);
}

// A few seconds after its last repaint the framework frees a window's paint image, and its next
// paint sends the window's unchanged bounds to the server again, with a size hint property that
// holds only the position and size. The window manager must still see the meters' limits and
// aspect ratio after that.
TEST_F (ProgramEndToEnd, TheSizeHintsStayAfterAnIdleSpellAndAnExpose)
{
    // Windows of other tests on the shared server would keep exposing the window, which would then
    // never be idle: this test has a server of its own.
    const PrivateXServer ownServer (home.get().getChildFile ("xvfb.log"));
    ASSERT_TRUE (ownServer.getDisplayName().isNotEmpty()) << home.get().getChildFile ("xvfb.log").loadFileAsString();
    const XServerView server (ownServer.getDisplayName());
    ASSERT_TRUE (server.isOpen());

    auto program = start (ownServer.getDisplayName());
    TopLevelWindow window;
    ASSERT_TRUE (server.waitForOneWindow (program->getPid(), windowTimeoutMs, window));

    const auto carriesLimits = [] (const WindowSizeHints& hints)
    { return hints.hasMinimum && hints.hasMaximum && hints.hasAspect; };
    WindowSizeHints before;
    ASSERT_TRUE (waitForCondition ([&] { return server.getSizeHints (window.id, before) && carriesLimits (before); },
                                   windowTimeoutMs));
    server.watchSizeHints (window.id);

    // The image goes three seconds after the last paint; the next paint after that rewrites the
    // hints, and the expose makes sure there is one.
    constexpr int imageReleaseTimeoutMs = 10000;
    ASSERT_TRUE (waitForCondition ([&] { return ! holdsSharedImage (program->getPid()); }, imageReleaseTimeoutMs))
        << "the program kept its paint image (or the server lacks MIT-SHM)";
    server.expose (window.id);

    bool rewritten = false;
    WindowSizeHints after;
    const bool kept = waitForCondition (
        [&]
        {
            rewritten = server.sizeHintsWritten() || rewritten;
            return rewritten && server.getSizeHints (window.id, after) && carriesLimits (after);
        },
        windowTimeoutMs);
    EXPECT_TRUE (rewritten) << "the repaint after the idle spell did not rewrite the hints";
    EXPECT_TRUE (kept) << "minimum " << after.hasMinimum << ", maximum " << after.hasMaximum << ", aspect "
                       << after.hasAspect;
    EXPECT_EQ (after.minimumWidth, before.minimumWidth);
    EXPECT_EQ (after.minimumHeight, before.minimumHeight);
    EXPECT_EQ (after.maximumWidth, before.maximumWidth);
    EXPECT_EQ (after.maximumHeight, before.maximumHeight);
    EXPECT_EQ (after.minimumAspect, before.minimumAspect);
    EXPECT_EQ (after.maximumAspect, before.maximumAspect);

    // No window manager has made the close request's atoms on this server: the program ends as the
    // system asks it to.
    ::kill (program->getPid(), SIGTERM);
    EXPECT_EQ (program->waitForExit (exitTimeoutMs), 0);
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

TEST_F (ProgramEndToEnd, WithoutADisplayItSaysSoAndEndsWithAFailure)
{
    // A display whose server does not exist (an empty DISPLAY would not do: the framework then
    // tries :0, where a server may run): the program says why and fails, instead of crashing in the
    // framework's window code.
    juce::StringPairArray environment;
    environment.set ("DISPLAY", "unix:99999");
    auto program = start ({}, environment);
    ASSERT_TRUE (program->hasStarted());
    EXPECT_EQ (program->waitForExit (exitTimeoutMs), 1);
    EXPECT_TRUE (log().loadFileAsString().contains ("needs an X display")) << log().loadFileAsString();
    EXPECT_FALSE (settingsFile().exists()); // nothing was built, so nothing is stored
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

//==============================================================================
// A quit request in the middle of a batch run of audio files: the run ends as its "Cancel" ends
// it, and the program then quits as usual.
constexpr double batchRate = 48000.0;

/** Long enough that the run is surely still metering it when the quit request comes, a few
    seconds after it started (the program meters such a file at some hundred times its speed). */
constexpr double longFileSeconds = 600.0;

/** A 16-bit stereo WAV file of a -20 dBFS 1 kHz tone. */
bool writeToneFile (const juce::File& file, juce::int64 frames)
{
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), batchRate, juce::AudioChannelSet::stereo(), 16, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now

    constexpr int chunk = 48000;
    juce::AudioBuffer<float> buffer (2, chunk);
    for (int i = 0; i < chunk; ++i)
    {
        // A whole number of periods per chunk: the chunks join without a step.
        const auto sample =
            static_cast<float> (0.1 * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / batchRate));
        buffer.setSample (0, i, sample);
        buffer.setSample (1, i, sample);
    }
    for (juce::int64 start = 0; start < frames; start += chunk)
        if (! writer->writeFromAudioSampleBuffer (buffer, 0,
                                                  static_cast<int> (juce::jmin<juce::int64> (chunk, frames - start))))
            return false;
    return true;
}

/** Stands in for the desktop's file dialog, which the framework runs as the program zenity when
    it finds one: this one answers at once with the given files, as a user who picks them, and
    leaves the file `asked` behind. */
bool installFileDialogAnswer (const juce::File& programFolder, const juce::StringArray& paths, const juce::File& asked)
{
    const auto dialog = programFolder.getChildFile ("zenity");
    const auto script =
        "#!/bin/sh\n: > '" + asked.getFullPathName() + "'\nprintf '%s\\n' '" + paths.joinIntoString (":") + "'\n";
    return programFolder.createDirectory() && dialog.replaceWithText (script, false, false, "\n") &&
           dialog.setExecutePermission (true);
}

/** Where the peak-log page of the preferences dialog has its "choose input file(s)" button: the
    dialog's frame is as wide on every side, its content the 600 x 600 panel whose pages lie below
    the row of tabs (70 pixels, then 3), and the button lies at 185, 5 on the page, 120 x 20. */
juce::Point<int> chooseInputButtonCentre (const juce::Rectangle<int>& dialog)
{
    constexpr int panelSide = 600, pageTop = 70 + 3;
    const int frame = (dialog.getWidth() - panelSide) / 2;
    const juce::Point<int> panel (dialog.getX() + frame, dialog.getBottom() - frame - panelSide);
    return panel + juce::Point<int> (185 + 120 / 2, pageTop + 5 + 20 / 2);
}

/** The program on a 1920 x 1080 screen of the test's own under openbox, at a display scale of 1
    or 2, where a user opens the preferences with a double click on the meters. */
class ProgramPreferencesWindow : public ProgramEndToEnd
{
protected:
    static constexpr const char* prefsTitle = "Quorvalen Preferences";
    // The dialog with the whole of its 600 x 600 panel: a border of 1 and a title bar of 26 pixels.
    static constexpr int wholeWidth = 602, wholeHeight = 628;

    /** Starts the server (the screen given), with the display scale stated in the desktop's
        settings, and openbox on it. */
    void startDesktop (int scale)
    {
        ownServer = std::make_unique<PrivateXServer> (home.get().getChildFile ("xvfb.log"), "1920x1080x24");
        ASSERT_TRUE (ownServer->getDisplayName().isNotEmpty())
            << home.get().getChildFile ("xvfb.log").loadFileAsString();
        server = std::make_unique<XServerView> (ownServer->getDisplayName());
        ASSERT_TRUE (server->isOpen());
        ASSERT_TRUE (server->canFakeInput()) << "the X server lacks the XTEST extension";
        settingsManager = std::make_unique<XSettingsScale> (ownServer->getDisplayName(), scale);
        ASSERT_TRUE (settingsManager->isStated());
        windowManager = startWindowManager (*ownServer, *server);
        ASSERT_NE (windowManager, nullptr);
    }

    /** Double-clicks the middle of the window at once, again until the preferences show (a double
        click that comes before the window takes input is lost, and a user clicks again); the
        preferences' window once it holds still. */
    std::optional<TopLevelWindow> openPreferences (RunningProgram& program, const TopLevelWindow& window) const
    {
        const auto findPrefs = [&]() -> std::optional<TopLevelWindow>
        {
            for (const auto& w : server->findWindows (program.getPid()))
                if (w.title == prefsTitle)
                    return w;
            return std::nullopt;
        };
        std::optional<TopLevelWindow> prefs;
        const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (windowTimeoutMs);
        while (! prefs.has_value() && juce::Time::getMillisecondCounter() < end)
        {
            server->click (window.bounds.getCentre(), 1);
            server->click (window.bounds.getCentre(), 1);
            waitForCondition ([&] { return (prefs = findPrefs()).has_value(); }, 1000);
        }
        if (prefs.has_value())
            prefs->bounds = settledBounds (*server, *prefs);
        return prefs;
    }

    std::unique_ptr<PrivateXServer> ownServer;
    std::unique_ptr<XServerView> server;
    std::unique_ptr<XSettingsScale> settingsManager;
    std::unique_ptr<RunningProgram> windowManager;
};

// Opened with a double click the moment the program's window shows, the preferences open centred
// on the screen at their full size, start after start, and close with the program. (A window
// manager still busy with the program's own window let the framework read a state of the dialog's
// window from before its requests were carried out, and send it back: 0, 0, once 128 x 128.)
TEST_F (ProgramPreferencesWindow, OpenedRightAfterTheStartTheyAreCentredAtTheirFullSize)
{
    startDesktop (1);
    ASSERT_FALSE (HasFatalFailure());
    const auto screen = server->getScreenBounds();
    constexpr int starts = raceRounds (40);
    int centred = 0;
    for (int n = 1; n <= starts; ++n)
    {
        SCOPED_TRACE ("start " + std::to_string (n));
        auto program = start (ownServer->getDisplayName());
        TopLevelWindow window;
        ASSERT_TRUE (server->waitForOneWindow (program->getPid(), windowTimeoutMs, window));
        const auto prefs = openPreferences (*program, window);
        ASSERT_TRUE (prefs.has_value()) << "the preferences did not open";
        const auto& bounds = prefs->bounds;
        const bool isCentred = bounds.getWidth() == wholeWidth && bounds.getHeight() == wholeHeight &&
                               bounds.getCentre().getDistanceFrom (screen.getCentre()) <= 1;
        EXPECT_TRUE (isCentred) << bounds.toString();
        centred += isCentred ? 1 : 0;
        ASSERT_EQ (quit (*server, *program, window), 0);
    }
    EXPECT_EQ (centred, starts);
}

// At a display scale of 2 the 1080 lines of the screen are 540 for the program, less than the
// preferences need: they take the screen's height with their title bar at the top of the screen,
// and a page that scrolls (the in-process tests go through every control).
TEST_F (ProgramPreferencesWindow, AtAScaleOf2OnAScreenLowerThanTheyNeedTheyOpenWholeOnTheScreen)
{
    startDesktop (2);
    ASSERT_FALSE (HasFatalFailure());
    const auto screen = server->getScreenBounds();
    auto program = start (ownServer->getDisplayName());
    TopLevelWindow window;
    ASSERT_TRUE (server->waitForOneWindow (program->getPid(), windowTimeoutMs, window));
    const auto prefs = openPreferences (*program, window);
    ASSERT_TRUE (prefs.has_value()) << "the preferences did not open";

    const auto& bounds = prefs->bounds;
    EXPECT_TRUE (screen.contains (bounds)) << bounds.toString();
    EXPECT_EQ (bounds.getY(), screen.getY()) << "the title bar at the top of the screen";
    EXPECT_EQ (bounds.getHeight(), screen.getHeight());
    EXPECT_GE (bounds.getWidth(), 2 * wholeWidth);
    EXPECT_LE (std::abs (bounds.getCentreX() - screen.getCentreX()), 2) << bounds.toString();

    // What the user sees: the dialog's top with the tabs, the page cut at the bottom of the screen,
    // and the scroll bar beside it.
    const auto picture = server->capture (prefs->id);
    EXPECT_TRUE (picture.isValid());
    if (picture.isValid())
        writeScreenshot (picture, "prefs-program-1080-lines-at-2x.png");
    ASSERT_EQ (quit (*server, *program, window), 0);
}

/** The program on a 1920 x 1080 screen of the test's own under openbox, on a desktop whose scale
    only its settings tools tell (no X settings manager states it): stand-ins for gsettings and
    dconf, which the framework starts by their fixed paths (DesktopToolsShim.c puts them in their
    place for the program). gsettings tells the scale after a delay, as on a busy machine, where the
    tool's start alone takes that long; dconf knows no scale. */
class ProgramScaleFromDesktopTools : public ProgramEndToEnd
{
protected:
    static constexpr const char* gsettings = "/usr/bin/gsettings";

    void startDesktop()
    {
        ownServer = std::make_unique<PrivateXServer> (home.get().getChildFile ("xvfb.log"), "1920x1080x24");
        ASSERT_TRUE (ownServer->getDisplayName().isNotEmpty())
            << home.get().getChildFile ("xvfb.log").loadFileAsString();
        server = std::make_unique<XServerView> (ownServer->getDisplayName());
        ASSERT_TRUE (server->isOpen());
        windowManager = startWindowManager (*ownServer, *server);
        ASSERT_NE (windowManager, nullptr);
    }

    /** The stand-ins in a folder of the home: gsettings answers the scale's question after
        delaySeconds (any other question, the theme's, at once), dconf answers nothing. */
    juce::File writeTools (int scale, int delaySeconds) const
    {
        const auto folder = home.get().getChildFile ("desktop-tools");
        EXPECT_TRUE (folder.createDirectory());
        const auto write = [&folder] (const char* name, const juce::String& script)
        {
            const auto tool = folder.getChildFile (name);
            EXPECT_TRUE (tool.replaceWithText (script, false, false, "\n") && tool.setExecutePermission (true));
        };
        const auto answer = "sleep " + juce::String (delaySeconds) + "; echo 'uint32 " + juce::String (scale) + "'";
        write ("gsettings",
               "#!/bin/sh\ncase \"$*\" in\n*scaling-factor*) " + answer + " ;;\n*) echo \"'Adwaita'\" ;;\nesac\n");
        write ("dconf", "#!/bin/sh\nexit 0\n");
        return folder;
    }

    /** Starts the program with the stand-ins in place, waits for its window to settle, ends it; the
        window's size, or an empty one when it did not show. */
    juce::Rectangle<int> sizeOfWindowAt (int scale, int delaySeconds)
    {
        // Each start is a first start: no stored size or place.
        settingsFile().deleteFile();
        juce::StringPairArray environment;
        environment.set ("LD_PRELOAD", QV_DESKTOP_TOOLS_SHIM);
        environment.set ("QV_DESKTOP_TOOLS", writeTools (scale, delaySeconds).getFullPathName());
#if defined(__SANITIZE_ADDRESS__)
        // The stand-ins' library is preloaded, so it comes before the sanitizer's runtime, which
        // would then refuse to start the program; the library only redirects the program's start
        // of the desktop's tools.
        environment.set ("ASAN_OPTIONS",
                         juce::SystemStats::getEnvironmentVariable ("ASAN_OPTIONS", {}) + ":verify_asan_link_order=0");
#endif
        auto program = start (ownServer->getDisplayName(), environment);
        TopLevelWindow window;
        if (! server->waitForOneWindow (program->getPid(), windowTimeoutMs, window))
        {
            ADD_FAILURE() << "no window";
            return {};
        }
        const auto bounds = settledBounds (*server, window);
        EXPECT_EQ (quit (*server, *program, window), 0);
        return bounds.withZeroOrigin();
    }

    std::unique_ptr<PrivateXServer> ownServer;
    std::unique_ptr<XServerView> server;
    std::unique_ptr<RunningProgram> windowManager;
};

// The program opens at the scale the desktop's tools tell, also when the answer comes a second
// late: at 2x its window is twice as wide and as high as at 1x. (The framework waited 200 ms for
// the answer and then took the scale from the screen's resolution: 1.)
TEST_F (ProgramScaleFromDesktopTools, ItOpensAtTheToldScaleAlsoWhenTheAnswerComesLate)
{
    if (! juce::File (gsettings).existsAsFile())
        GTEST_SKIP() << "the framework asks " << gsettings << " only where it is installed";
    startDesktop();
    ASSERT_FALSE (HasFatalFailure());

    const auto atOne = sizeOfWindowAt (1, 0);
    ASSERT_FALSE (atOne.isEmpty());
    struct Row
    {
        int delaySeconds;
        const char* name;
    };
    for (const auto& row : {Row{0, "answered at once"}, Row{1, "answered after a second"}})
    {
        SCOPED_TRACE (row.name);
        const auto atTwo = sizeOfWindowAt (2, row.delaySeconds);
        EXPECT_EQ (atTwo, atOne * 2) << "1x: " << atOne.toString() << ", told 2x: " << atTwo.toString();
    }
}

class ProgramBatchRun : public ProgramEndToEnd
{
protected:
    /** The meter settings the program starts with: the preferences open on the peak-log page, the
        log files are written, and the file dialog starts in the audio folder. */
    void storeStartSettings (const juce::File& audioFolder) const
    {
        MeterSettings settings;
        settings.lastActivePrefsPanelTab = "Peak Log";
        settings.peakLoggingAutoWriteEnabled = true;
        settings.lastPeakLogFolder = audioFolder.getFullPathName();
        settingsFile().deleteFile();
        CheckedPropertiesFile file (settingsFile(), OvnAppProperties::getStorageOptions());
        file.setValue (OvnAppProperties::meterSettingsKey,
                       settings.createXml()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
        ASSERT_TRUE (file.isWritten());
    }

    /** The program's shown window of that title, if any. */
    static std::optional<TopLevelWindow> findWindow (const XServerView& server, const RunningProgram& program,
                                                     const std::function<bool (const juce::String&)>& titleMatches)
    {
        for (const auto& w : server.findWindows (program.getPid()))
            if (titleMatches (w.title))
                return w;
        return std::nullopt;
    }

    /** Starts the batch as a user does: a double click on the meters opens the preferences (on the
        peak-log page), and a click on "choose input file(s)" there opens the file dialog, whose
        answer starts the run. A click that was lost while a window came up is repeated, as a user
        repeats it; the button is not clicked again once the dialog was asked (a second click
        would open a second dialog after the first). True once the run's progress window shows. */
    static bool startBatch (const XServerView& server, const RunningProgram& program, const TopLevelWindow& mainWindow,
                            const juce::File& dialogAsked)
    {
        constexpr int repeatMs = 1000;
        const auto isPreferences = [] (const juce::String& title) { return title.endsWith (" Preferences"); };
        std::optional<TopLevelWindow> preferences;
        for (int waited = 0; waited < windowTimeoutMs && ! preferences; waited += repeatMs)
        {
            server.click (mainWindow.bounds.getCentre(), 1);
            server.click (mainWindow.bounds.getCentre(), 1);
            waitForCondition ([&] { return (preferences = findWindow (server, program, isPreferences)).has_value(); },
                              repeatMs);
        }
        if (! preferences)
            return false;

        for (int waited = 0; waited < windowTimeoutMs && ! dialogAsked.existsAsFile(); waited += repeatMs)
        {
            server.click (chooseInputButtonCentre (preferences->bounds), 1);
            waitForCondition ([&] { return dialogAsked.existsAsFile(); }, repeatMs);
        }

        return waitForCondition (
            [&] {
                return findWindow (server, program, [] (const juce::String& t) { return t == "processing..."; })
                    .has_value();
            },
            windowTimeoutMs);
    }
};

TEST_F (ProgramBatchRun, AQuitRequestDuringABatchRunCancelsTheRunThenQuits)
{
    // The clicks move the server's pointer and its input focus: a server of the test's own.
    const PrivateXServer ownServer (home.get().getChildFile ("xvfb.log"));
    ASSERT_TRUE (ownServer.getDisplayName().isNotEmpty()) << home.get().getChildFile ("xvfb.log").loadFileAsString();
    const XServerView server (ownServer.getDisplayName());
    ASSERT_TRUE (server.isOpen());
    ASSERT_TRUE (server.canFakeInput()) << "the X server lacks the XTEST extension";

    // A long file, which the run meets first and is still metering when the quit request comes
    // (right after the progress window showed), and a short one, which the cancel skips.
    const auto audio = home.get().getChildFile ("audio");
    ASSERT_TRUE (audio.createDirectory());
    const auto shortFile = audio.getChildFile ("short.wav"), longFile = audio.getChildFile ("long.wav");
    constexpr juce::int64 longFrames = static_cast<juce::int64> (longFileSeconds * batchRate);
    ASSERT_TRUE (writeToneFile (shortFile, static_cast<juce::int64> (batchRate)));
    ASSERT_TRUE (writeToneFile (longFile, longFrames));
    const auto shortLog = audio.getChildFile ("short_peaklog.txt"), longLog = audio.getChildFile ("long_peaklog.txt");
    const auto summaryLog = audio.getChildFile ("quorvalen_summarylog.txt");

    const auto programs = home.get().getChildFile ("programs");
    const auto dialogAsked = home.get().getChildFile ("file-dialog-asked");
    ASSERT_TRUE (
        installFileDialogAnswer (programs, {longFile.getFullPathName(), shortFile.getFullPathName()}, dialogAsked));
    juce::StringPairArray environment;
    environment.set ("PATH", programs.getFullPathName() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", {}));
    environment.set ("KDE_FULL_SESSION", {}); // the framework would ask kdialog instead

    storeStartSettings (audio);

    auto program = start (ownServer.getDisplayName(), environment);
    TopLevelWindow window;
    ASSERT_TRUE (server.waitForOneWindow (program->getPid(), windowTimeoutMs, window));
    ASSERT_TRUE (startBatch (server, *program, window, dialogAsked)) << "the batch run did not start";

    // What a logout, a shutdown or a service manager sends.
    ::kill (program->getPid(), SIGTERM);
    ASSERT_EQ (program->waitForExit (exitTimeoutMs), 0) << "the program did not quit";

    // Stored at the end, as at any quit.
    const auto stored = storedSettings();
    ASSERT_NE (stored, nullptr);
    EXPECT_EQ (stored->getStringAttribute ("windowPos"), window.bounds.toString());
    EXPECT_EQ (stored->getStringAttribute ("lastPeakLogFolder"), audio.getFullPathName());

    // The long file was cancelled part of the way, and its log and the summary log were written.
    const auto longText = longLog.loadFileAsString().toStdString();
    std::smatch found;
    ASSERT_TRUE (std::regex_search (longText, found, std::regex ("Cancelled after ([0-9]+) of ([0-9]+) samples!")))
        << longText;
    EXPECT_LT (std::stoll (found[1].str()), longFrames);
    EXPECT_EQ (std::stoll (found[2].str()), longFrames);
    EXPECT_FALSE (shortLog.exists());
    EXPECT_TRUE (summaryLog.loadFileAsString().contains ("long.wav")) << summaryLog.loadFileAsString();
}
} // namespace
