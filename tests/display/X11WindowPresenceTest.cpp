// How an X window stands with the user's desktops, asked on an X connection of its own: windows of
// another program (a top-level window holding an inner one, as a host's window holds a plug-in's
// editor) on the test's own X server (OwnXServerTestMain), judged by what a window manager writes
// on them: first a stand-in written by the test, state by state, then openbox with two desktops
// as the user meets it; and windows that vanish while they are asked about raise no error in the
// process's Xlib connections.

// GoogleTest before Xlib, whose macros (None, Bool) would break its names.
#include <gtest/gtest.h>

#include "OpenboxSession.h"
#include "RunningProgram.h"
#include "display/X11WindowPresence.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace windowpresencetest
{
constexpr int timeoutMs = 20000;
constexpr long normalState = 1, iconicState = 3, withdrawnState = 0;

const char* nameOf (WindowPresence presence)
{
    switch (presence)
    {
    case WindowPresence::shown:
        return "shown";
    case WindowPresence::onAnotherDesktop:
        return "on another desktop";
    case WindowPresence::minimised:
        return "minimised";
    case WindowPresence::hidden:
        return "hidden";
    }
    return "?";
}

/** A program's windows on the X server, from a connection of their own: a top-level window
    holding an inner one, both mapped. */
class HostWindows
{
public:
    HostWindows() : display (XOpenDisplay (nullptr))
    {
        if (display == nullptr)
            return;
        const ::Window root = DefaultRootWindow (display);
        outer = XCreateSimpleWindow (display, root, 40, 40, 300, 200, 0, 0, 0);
        XStoreName (display, outer, "host");
        inner = XCreateSimpleWindow (display, outer, 10, 10, 100, 50, 0, 0, 0);
        XMapWindow (display, inner);
        XMapWindow (display, outer);
        XSync (display, False);
    }

    ~HostWindows()
    {
        if (display == nullptr)
            return;
        if (outer != 0)
            XDestroyWindow (display, outer);
        XCloseDisplay (display);
    }

    HostWindows (const HostWindows&) = delete;
    HostWindows& operator= (const HostWindows&) = delete;

    /** The program hides its top-level window, as a host hides the window holding an editor:
        ICCCM's withdrawal (unmapped, and the window manager told). */
    void withdraw() const
    {
        XWithdrawWindow (display, outer, DefaultScreen (display));
        XSync (display, False);
    }

    void unmapInner() const
    {
        XUnmapWindow (display, inner);
        XSync (display, False);
    }

    void destroy()
    {
        XDestroyWindow (display, outer);
        XSync (display, False);
        outer = inner = 0;
    }

    Display* display = nullptr;
    ::Window outer = 0, inner = 0;
};

/** What a window manager writes, written by the test in its place on a server where none runs:
    the frame it puts a window in (a window of the test's own connection, as a window manager's
    frames are its own), the window's WM_STATE and _NET_WM_STATE, the EWMH states it publishes on
    the root window, and its hold of the screen's selection WM_S0. Undone at the end. */
class StandInWindowManager
{
public:
    StandInWindowManager() : display (XOpenDisplay (nullptr)) {}

    ~StandInWindowManager()
    {
        if (display == nullptr)
            return;
        XSetSelectionOwner (display, atom ("WM_S0"), None, CurrentTime);
        XDeleteProperty (display, DefaultRootWindow (display), atom ("_NET_SUPPORTED"));
        if (frame != 0)
            XDestroyWindow (display, frame);
        XCloseDisplay (display);
    }

    StandInWindowManager (const StandInWindowManager&) = delete;
    StandInWindowManager& operator= (const StandInWindowManager&) = delete;

    Atom atom (const char* name) const { return XInternAtom (display, name, False); }

    void run (bool publishesHiddenState)
    {
        selectionOwner = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner (display, atom ("WM_S0"), selectionOwner, CurrentTime);
        std::vector<Atom> supported{atom ("_NET_WM_STATE"), atom ("_NET_WM_DESKTOP")};
        if (publishesHiddenState)
            supported.push_back (atom ("_NET_WM_STATE_HIDDEN"));
        XChangeProperty (display, DefaultRootWindow (display), atom ("_NET_SUPPORTED"), XA_ATOM, 32, PropModeReplace,
                         reinterpret_cast<unsigned char*> (supported.data()), static_cast<int> (supported.size()));
        XSync (display, False);
    }

    /** Puts the window into a frame of its own, both mapped, as a window manager does when the
        window is mapped. */
    void frameWindow (::Window window)
    {
        frame = XCreateSimpleWindow (display, DefaultRootWindow (display), 30, 20, 320, 230, 0, 0, 0);
        XReparentWindow (display, window, frame, 5, 25);
        XMapWindow (display, window);
        XMapWindow (display, frame);
        XSync (display, False);
    }

    void setFrameMapped (bool mapped) const
    {
        if (mapped)
            XMapWindow (display, frame);
        else
            XUnmapWindow (display, frame);
        XSync (display, False);
    }

    void setWmState (::Window window, long state) const
    {
        const long values[] = {state, 0};
        XChangeProperty (display, window, atom ("WM_STATE"), atom ("WM_STATE"), 32, PropModeReplace,
                         reinterpret_cast<const unsigned char*> (values), 2);
        XSync (display, False);
    }

    void setHidden (::Window window) const
    {
        const Atom hidden = atom ("_NET_WM_STATE_HIDDEN");
        XChangeProperty (display, window, atom ("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                         reinterpret_cast<const unsigned char*> (&hidden), 1);
        XSync (display, False);
    }

    Display* display = nullptr;

private:
    ::Window selectionOwner = 0, frame = 0;
};

/** One state a window manager can leave a managed top-level window in, and how the window and the
    one inside it stand then. */
struct ManagedState
{
    const char* name;
    bool windowManagerRuns, publishesHiddenState;
    bool frameMapped, windowMapped;
    long wmState; // -1: no WM_STATE
    bool markedHidden;
    WindowPresence expected;
};

const ManagedState managedStates[] = {
    {"shown in its frame", true, true, true, true, normalState, false, WindowPresence::shown},
    {"minimised: hidden state and iconic", true, true, false, false, iconicState, true, WindowPresence::minimised},
    {"minimised, before it is marked iconic", true, true, false, false, normalState, true, WindowPresence::minimised},
    {"iconic without the hidden state: on another desktop", true, true, false, false, iconicState, false,
     WindowPresence::onAnotherDesktop},
    {"unmapped for a desktop switch, before it is marked iconic", true, true, false, false, normalState, false,
     WindowPresence::onAnotherDesktop},
    {"only its frame unmapped", true, true, false, true, normalState, false, WindowPresence::onAnotherDesktop},
    {"only its frame unmapped, marked hidden", true, true, false, true, normalState, true, WindowPresence::minimised},
    {"iconic under a window manager that publishes no hidden state", true, false, false, false, iconicState, false,
     WindowPresence::minimised},
    {"withdrawn", true, true, true, false, withdrawnState, false, WindowPresence::hidden},
    {"unmapped, its WM_STATE taken away", true, true, true, false, -1, false, WindowPresence::hidden},
    {"unmapped and marked normal, with no window manager left", false, true, true, false, normalState, false,
     WindowPresence::hidden},
};

class X11WindowPresenceStates : public ::testing::TestWithParam<ManagedState>
{
};

TEST_P (X11WindowPresenceStates, AManagedWindowIsJudgedByWhatItsWindowManagerWrote)
{
    const auto& row = GetParam();
    HostWindows host;
    StandInWindowManager windowManager;
    ASSERT_NE (host.display, nullptr) << "needs the X server the test main starts";
    ASSERT_NE (windowManager.display, nullptr);

    if (row.windowManagerRuns)
        windowManager.run (row.publishesHiddenState);
    windowManager.frameWindow (host.outer);
    if (row.markedHidden)
        windowManager.setHidden (host.outer);
    if (row.wmState >= 0)
        windowManager.setWmState (host.outer, row.wmState);
    if (! row.windowMapped)
    {
        XUnmapWindow (host.display, host.outer);
        XSync (host.display, False);
    }
    windowManager.setFrameMapped (row.frameMapped);

    X11WindowPresence presence ({});
    EXPECT_STREQ (nameOf (presence.of (static_cast<std::uint32_t> (host.outer))), nameOf (row.expected))
        << "the top-level window";
    EXPECT_STREQ (nameOf (presence.of (static_cast<std::uint32_t> (host.inner))), nameOf (row.expected))
        << "the window inside it";
}

INSTANTIATE_TEST_SUITE_P (WindowManagerStates, X11WindowPresenceStates, ::testing::ValuesIn (managedStates),
                          [] (const ::testing::TestParamInfo<ManagedState>& param)
                          {
                              std::string name;
                              for (const char* c = param.param.name; *c != 0; ++c)
                                  if (std::isalnum (static_cast<unsigned char> (*c)) != 0)
                                      name += *c;
                              return name;
                          });

// Without a window manager: the windows' own mapping decides, and a window that is gone is hidden.
TEST (X11WindowPresence, WithoutAWindowManagerAnUnmappedWindowOrOneInsideItIsHidden)
{
    struct Row
    {
        const char* name;
        void (*act) (HostWindows&);
        WindowPresence outer, inner;
    };
    const Row rows[] = {
        {"both mapped", [] (HostWindows&) {}, WindowPresence::shown, WindowPresence::shown},
        {"the top-level window unmapped", [] (HostWindows& h) { h.withdraw(); }, WindowPresence::hidden,
         WindowPresence::hidden},
        {"the inner window unmapped", [] (HostWindows& h) { h.unmapInner(); }, WindowPresence::shown,
         WindowPresence::hidden},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        HostWindows host;
        ASSERT_NE (host.display, nullptr) << "needs the X server the test main starts";
        row.act (host);
        X11WindowPresence presence ({});
        EXPECT_STREQ (nameOf (presence.of (static_cast<std::uint32_t> (host.outer))), nameOf (row.outer));
        EXPECT_STREQ (nameOf (presence.of (static_cast<std::uint32_t> (host.inner))), nameOf (row.inner));
    }

    HostWindows host;
    const auto inner = static_cast<std::uint32_t> (host.inner);
    host.destroy();
    X11WindowPresence presence ({});
    EXPECT_STREQ (nameOf (presence.of (inner)), "hidden") << "a window that is gone";
}

/** Counts the X errors of every Xlib connection of the process while it lives. */
class CountedXlibErrors
{
public:
    CountedXlibErrors() : previous (XSetErrorHandler (count)) { counted = 0; }
    ~CountedXlibErrors() { XSetErrorHandler (previous); }

    CountedXlibErrors (const CountedXlibErrors&) = delete;
    CountedXlibErrors& operator= (const CountedXlibErrors&) = delete;

    static int get() { return counted.load(); }

private:
    static int count (Display*, XErrorEvent*)
    {
        ++counted;
        return 0;
    }

    static inline std::atomic<int> counted{0};
    XErrorHandler previous;
};

// A host destroys its windows while the plug-in asks about the window inside them: every question
// about a window already gone is answered "hidden", and no error reaches Xlib's error handler of
// the process (which in a GTK host ends the host).
TEST (X11WindowPresence, WindowsThatVanishWhileAskedAboutAreHiddenAndRaiseNoXlibError)
{
    const CountedXlibErrors errors;
    std::atomic<bool> stop{false};
    std::atomic<std::uint32_t> latestInner{0};
    std::atomic<int> windowsGone{0};
    std::thread host (
        [&]
        {
            while (! stop.load())
            {
                HostWindows windows;
                if (windows.display == nullptr)
                    return;
                latestInner = static_cast<std::uint32_t> (windows.inner);
                std::this_thread::sleep_for (std::chrono::microseconds (200));
                windows.destroy();
                ++windowsGone;
            }
        });

    X11WindowPresence presence ({});
    int answers = 0, hiddenAnswers = 0;
    while (windowsGone.load() < 300 && answers < 100000)
    {
        if (const auto inner = latestInner.load(); inner != 0)
        {
            const auto answer = presence.of (inner);
            ++answers;
            hiddenAnswers += answer == WindowPresence::hidden ? 1 : 0;
            EXPECT_TRUE (answer == WindowPresence::shown || answer == WindowPresence::hidden) << nameOf (answer);
        }
    }
    stop = true;
    host.join();

    EXPECT_GE (windowsGone.load(), 300);
    EXPECT_GT (hiddenAnswers, 0) << "no question met a window already gone in " << answers;
    EXPECT_EQ (CountedXlibErrors::get(), 0);
}

/** openbox with two desktops on the test's server for one test. */
class X11WindowPresenceUnderOpenbox : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (server.isOpen()) << "needs the X server the test main starts";
        ASSERT_TRUE (folder.createDirectory());
        openbox = std::make_unique<OpenboxSession> (std::getenv ("DISPLAY"), folder, 2);
        ASSERT_TRUE (openbox->isReady()) << "openbox did not start: " << openbox->getLog();
    }

    void TearDown() override
    {
        openbox.reset();
        folder.deleteRecursively();
    }

    /** Waits until both windows stand as expected; false with what they were when the time ran out. */
    ::testing::AssertionResult standAs (X11WindowPresence& presence, const HostWindows& host,
                                        WindowPresence expected) const
    {
        WindowPresence outer{}, inner{};
        if (waitForCondition (
                [&]
                {
                    outer = presence.of (static_cast<std::uint32_t> (host.outer));
                    inner = presence.of (static_cast<std::uint32_t> (host.inner));
                    return outer == expected && inner == expected;
                },
                timeoutMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the top-level window " << nameOf (outer) << ", the one inside it "
                                             << nameOf (inner) << ", expected " << nameOf (expected);
    }

    const XServerView server;
    const juce::File folder =
        juce::File::getSpecialLocation (juce::File::tempDirectory)
            .getNonexistentChildFile ("qv-window-presence-" + juce::String (::getpid()), "", false);
    std::unique_ptr<OpenboxSession> openbox;
};

// A desktop switch, as openbox makes it, and back: the windows stay on a desktop at every moment
// (openbox unmaps them before it marks them iconic); a minimise, and the program hiding its
// window, are told apart from it.
TEST_F (X11WindowPresenceUnderOpenbox, ADesktopSwitchIsToldApartFromAMinimiseAndFromTheProgramHidingItsWindow)
{
    HostWindows host;
    X11WindowPresence presence ({});
    ASSERT_TRUE (standAs (presence, host, WindowPresence::shown));

    constexpr int switches = 10;
    for (int round = 1; round <= switches; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        // The request goes out; the window is asked about again and again until openbox has made
        // the switch and marked it iconic.
        XEvent request{};
        request.xclient.type = ClientMessage;
        request.xclient.window = DefaultRootWindow (host.display);
        request.xclient.message_type = XInternAtom (host.display, "_NET_CURRENT_DESKTOP", False);
        request.xclient.format = 32;
        request.xclient.data.l[0] = 1;
        XSendEvent (host.display, DefaultRootWindow (host.display), False,
                    SubstructureRedirectMask | SubstructureNotifyMask, &request);
        XSync (host.display, False);
        std::vector<WindowPresence> seen;
        ASSERT_TRUE (waitForCondition (
            [&]
            {
                const auto answer = presence.of (static_cast<std::uint32_t> (host.inner));
                if (seen.empty() || seen.back() != answer)
                    seen.push_back (answer);
                return server.getWmState (host.outer) == iconicState && ! server.isViewable (host.outer);
            },
            timeoutMs))
            << "openbox did not switch";
        for (const auto answer : seen)
            EXPECT_TRUE (answer == WindowPresence::shown || answer == WindowPresence::onAnotherDesktop)
                << nameOf (answer) << " while the desktop switched";
        EXPECT_TRUE (standAs (presence, host, WindowPresence::onAnotherDesktop));

        ASSERT_TRUE (server.showDesktop (0, timeoutMs));
        EXPECT_TRUE (standAs (presence, host, WindowPresence::shown));
    }

    server.minimise (host.outer);
    EXPECT_TRUE (standAs (presence, host, WindowPresence::minimised));
    XMapWindow (host.display, host.outer); // restored, as from a task bar
    XSync (host.display, False);
    EXPECT_TRUE (standAs (presence, host, WindowPresence::shown));

    // Hidden on another desktop by its program: hidden, not on another desktop.
    ASSERT_TRUE (server.showDesktop (1, timeoutMs));
    ASSERT_TRUE (standAs (presence, host, WindowPresence::onAnotherDesktop));
    host.withdraw();
    EXPECT_TRUE (standAs (presence, host, WindowPresence::hidden));
    ASSERT_TRUE (server.showDesktop (0, timeoutMs));
    EXPECT_TRUE (standAs (presence, host, WindowPresence::hidden));

    HostWindows shownHost;
    ASSERT_TRUE (standAs (presence, shownHost, WindowPresence::shown));
    shownHost.withdraw();
    EXPECT_TRUE (standAs (presence, shownHost, WindowPresence::hidden));
}
} // namespace windowpresencetest
