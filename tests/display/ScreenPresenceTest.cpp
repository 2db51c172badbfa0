// Whether a view is still on one of the user's desktops: showing in a window that the X server
// shows, or that the window manager keeps on a desktop not shown now. A window embedded in another
// program's window (a plug-in's editor in its host's) stays mapped when the window around it is
// hidden: the framework still takes its components for showing, the server does not show them.
// And a window manager marks the windows of a desktop it does not show iconic, which the framework
// takes for minimised. A host may also destroy its windows, and the editor's with them, before it
// closes the editor. On the test's own X server (OwnXServerTestMain): bare, and with openbox and
// two desktops.

#include "display/ScreenPresence.h"

#include "display/FrameworkXDisplay.h"

#include "OpenboxSession.h"
#include "RunningProgram.h"
#include "support/MessageLoop.h"
#include "support/NeedsDisplay.h"

#include <gtest/gtest.h>

// Xlib after the framework's headers and GoogleTest, whose names its macros (None, Bool) break.
#include <X11/Xlib.h>

#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace screenpresencetest
{
constexpr int timeoutMs = 20000;

/** A host's top-level window with an editor's window embedded in it, as a plug-in host holds a
    plug-in's editor. */
struct HostAndEditor
{
    HostAndEditor()
    {
        host.setBounds (40, 40, 200, 100);
        host.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        host.setVisible (true);
        editor.setBounds (0, 0, 100, 50);
        editor.addToDesktop (0, host.getWindowHandle());
        editor.setVisible (true);
    }

    unsigned long hostWindow() const { return reinterpret_cast<unsigned long> (host.getWindowHandle()); }

    juce::Component host, editor;
};

TEST (ScreenPresence, AnEmbeddedWindowLeavesTheScreenWithTheWindowAroundIt)
{
    SKIP_WITHOUT_DISPLAY();
    HostAndEditor windows;
    auto& host = windows.host;
    auto& editor = windows.editor;
    ScreenPresence presence;
    EXPECT_TRUE (presence.isOnADesktop (host));
    EXPECT_TRUE (presence.isOnADesktop (editor));

    host.setVisible (false);
    EXPECT_TRUE (editor.isShowing());
    EXPECT_FALSE (presence.isOnADesktop (editor));
    EXPECT_FALSE (presence.isOnADesktop (host));

    host.setVisible (true);
    EXPECT_TRUE (presence.isOnADesktop (editor));

    // Hidden itself, or off the desktop: not on the screen either.
    editor.setVisible (false);
    EXPECT_FALSE (presence.isOnADesktop (editor));
    editor.setVisible (true);
    editor.removeFromDesktop();
    EXPECT_FALSE (presence.isOnADesktop (editor));
}

/** A host program's top-level window, made on a connection of the host's own, with an editor's
    window embedded in it, as a plug-in host holds a plug-in's editor. */
struct OtherProgramsHostWindow
{
    OtherProgramsHostWindow() : display (XOpenDisplay (nullptr))
    {
        if (display == nullptr)
            return;
        window = XCreateSimpleWindow (display, DefaultRootWindow (display), 40, 40, 200, 100, 0, 0, 0);
        XMapWindow (display, window);
        XSync (display, False);
    }

    ~OtherProgramsHostWindow()
    {
        if (display == nullptr)
            return;
        destroy();
        XCloseDisplay (display);
    }

    void destroy()
    {
        if (window != 0)
            XDestroyWindow (display, window);
        window = 0;
        XSync (display, False);
    }

    Display* display;
    ::Window window = 0;
};

// A host destroys its window around the editor before it closes the editor: the server destroys
// the editor's window with it, while the editor's peer still lives. The questions about the
// editor's own window fail then (their errors go to the process's Xlib error handler, here one
// that ignores them, as the framework's own questions' do), and the editor is off the desktop, so
// that the preferences close; it is never taken for shown.
TEST (ScreenPresence, AnEmbeddedWindowWhoseHostDestroyedItsWindowsIsOffTheDesktop)
{
    SKIP_WITHOUT_DISPLAY();
    OtherProgramsHostWindow host;
    ASSERT_NE (host.display, nullptr);
    juce::Component editor;
    editor.setBounds (0, 0, 100, 50);
    editor.addToDesktop (0, reinterpret_cast<void*> (host.window));
    editor.setVisible (true);
    ScreenPresence presence;
    ASSERT_TRUE (pumpUntil ([&] { return presence.isOnADesktop (editor); }, timeoutMs));

    host.destroy();
    EXPECT_TRUE (editor.isShowing()) << "the framework does not know";
    EXPECT_FALSE (presence.isOnADesktop (editor));
    EXPECT_FALSE (isOnScreen (editor));
    editor.removeFromDesktop();
}

class ScreenPresenceUnderOpenbox : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_DISPLAY();
        ASSERT_TRUE (server.isOpen());
        ASSERT_TRUE (folder.createDirectory());
        openbox = std::make_unique<OpenboxSession> (std::getenv ("DISPLAY"), folder, 2);
        ASSERT_TRUE (openbox->isReady()) << "openbox did not start: " << openbox->getLog();
    }

    void TearDown() override
    {
        openbox.reset();
        folder.deleteRecursively();
    }

    const XServerView server;
    const juce::File folder =
        juce::File::getSpecialLocation (juce::File::tempDirectory)
            .getNonexistentChildFile ("qv-screen-presence-" + juce::String (::getpid()), "", false);
    std::unique_ptr<OpenboxSession> openbox;
};

// The user looks at another desktop and comes back: the views stay on a desktop, though the
// framework takes the host's window for minimised then. Minimised, or hidden by the host, they
// leave it.
TEST_F (ScreenPresenceUnderOpenbox, ViewsStayOnADesktopThroughADesktopSwitchAndLeaveWhenMinimisedOrHidden)
{
    HostAndEditor windows;
    ScreenPresence presence;
    const auto bothOnADesktop = [&]
    { return presence.isOnADesktop (windows.host) && presence.isOnADesktop (windows.editor); };
    const auto neitherOnADesktop = [&]
    { return ! presence.isOnADesktop (windows.host) && ! presence.isOnADesktop (windows.editor); };
    ASSERT_TRUE (pumpUntil ([&] { return server.isViewable (windows.hostWindow()); }, timeoutMs));
    EXPECT_TRUE (bothOnADesktop());

    ASSERT_TRUE (server.showDesktop (1, timeoutMs));
    ASSERT_TRUE (pumpUntil (
        [&] { return server.getWmState (windows.hostWindow()) == 3 && ! server.isViewable (windows.hostWindow()); },
        timeoutMs))
        << "openbox did not put the host's window away";
    EXPECT_FALSE (windows.host.isShowing()) << "the framework takes the window for minimised";
    EXPECT_TRUE (presence.isOnADesktop (windows.host));
    EXPECT_TRUE (presence.isOnADesktop (windows.editor));

    ASSERT_TRUE (server.showDesktop (0, timeoutMs));
    EXPECT_TRUE (pumpUntil (bothOnADesktop, timeoutMs));

    server.minimise (windows.hostWindow());
    EXPECT_TRUE (pumpUntil (neitherOnADesktop, timeoutMs)) << "still on a desktop after a minimise";

    // Restored as a program restores its window (mapped again), then hidden by the host.
    windows.host.setVisible (false);
    windows.host.setVisible (true);
    EXPECT_TRUE (pumpUntil (bothOnADesktop, timeoutMs)) << "not on a desktop again after it was restored";

    windows.host.setVisible (false);
    EXPECT_TRUE (pumpUntil ([&] { return ! presence.isOnADesktop (windows.editor); }, timeoutMs))
        << "the editor stayed on a desktop after the host hid its window";
}
} // namespace screenpresencetest
