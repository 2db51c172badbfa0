// An X event that the framework's own wait for the server read into Xlib's queue must still reach
// its window, even when the server sends nothing after it. A second client resizes a window as a
// window manager does; a sync on the framework's connection (the wait it does after each paint)
// then leaves the window's configure event in Xlib's queue with the socket drained. The queue is
// checked once per interval in the process, however many windows (the program's, each plug-in
// editor) ask for the check.

// GoogleTest before Xlib's macros (None, Bool, ...); the framework's GUI header with its X
// declarations before anything else that includes Xlib's.
#include <gtest/gtest.h>

#include "support/MessageLoop.h"

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "display/X11QueuedEvents.h"

#include "display/OvnDisplayViewFactory.h"
#include "display/OvnPluginEditor.h"
#include "engine/OvnPlugin.h"

#include <X11/Xlib.h>

#include <memory>

namespace
{
struct OtherClient
{
    OtherClient() : display (XOpenDisplay (nullptr)) {}
    ~OtherClient()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    Display* display;
};

TEST (X11QueuedEvents, AnEventAWaitForTheServerQueuedReachesItsWindow)
{
    const OtherClient other;
    auto* windowSystem = juce::XWindowSystem::getInstance();
    ASSERT_TRUE (other.display != nullptr && windowSystem->isX11Available())
        << "needs an X display (run under xvfb-run)";

    const X11QueuedEvents waker;

    juce::Component window;
    window.setOpaque (true);
    window.setBounds (100, 100, 200, 150);
    window.addToDesktop (0);
    window.setVisible (true);
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    // The framework's first paint of a window sends the window's bounds to the server again; done
    // now, it cannot undo the other client's resize below however late the repaint timer runs.
    window.repaint();
    peer->performAnyPendingRepaintsNow();
    ASSERT_TRUE (deliverPendingMessages (3));

    const auto handle = reinterpret_cast<::Window> (peer->getNativeHandle());
    {
        XMoveResizeWindow (other.display, handle, 100, 100, 320, 240);
        XSync (other.display, False);
    }

    // The server has sent the configure event before it answers the sync: Xlib reads it into its
    // queue, and the socket is left with nothing to read.
    auto* x11 = juce::X11Symbols::getInstance();
    auto* display = windowSystem->getDisplay();
    {
        const juce::XWindowSystemUtilities::ScopedXLock xLock;
        x11->xSync (display, False);
        ASSERT_GT (x11->xEventsQueued (display, QueuedAlready), 0);
    }

    EXPECT_TRUE (pumpUntil ([&] { return window.getWidth() == 320 && window.getHeight() == 240; }))
        << window.getBounds().toString();
    window.removeFromDesktop();
}
/** Counts the checks of Xlib's queue that the wake-up makes (XEventsQueued with QueuedAlready; the
    framework's reader asks QueuedAfterFlush) while it lives, standing in for the framework's
    loaded Xlib function. */
class CountedQueueChecks
{
public:
    CountedQueueChecks() : symbols (*juce::X11Symbols::getInstance())
    {
        original = symbols.xEventsQueued;
        counted = 0;
        symbols.xEventsQueued = count;
    }

    ~CountedQueueChecks() { symbols.xEventsQueued = original; }

    CountedQueueChecks (const CountedQueueChecks&) = delete;
    CountedQueueChecks& operator= (const CountedQueueChecks&) = delete;

    static int get() { return counted; }

private:
    static int count (::Display* display, int mode)
    {
        if (mode == QueuedAlready)
            ++counted;
        return original (display, mode);
    }

    juce::X11Symbols& symbols;
    static inline juce::X11Symbols::XEventsQueued original = nullptr;
    static inline int counted = 0;
};

/** A timer of the wake-up's interval that counts its calls: the intervals that passed, as the
    message thread has run the timers. */
class IntervalCount : private juce::Timer
{
public:
    IntervalCount() { startTimer (X11QueuedEvents::checkIntervalMs); }
    ~IntervalCount() override { stopTimer(); }

    /** The checks of the queue while the message loop ran that many intervals. */
    int checksOver (int intervals)
    {
        const auto checksBefore = CountedQueueChecks::get();
        passed = 0;
        EXPECT_TRUE (pumpUntil ([&] { return passed >= intervals; }, 20000));
        return CountedQueueChecks::get() - checksBefore;
    }

private:
    void timerCallback() override { ++passed; }

    int passed = 0;
};

/** A processor in a host, with the editor the host opens (the editor the plug-in gives). */
struct HostedPlugin
{
    HostedPlugin() : plugin (&factory, OvnPlugin::Hosting::pluginHost), editor (plugin.createEditorIfNeeded()) {}

    ~HostedPlugin()
    {
        plugin.editorBeingDeleted (editor.get());
        editor.reset();
    }

    OvnDisplayViewFactory factory;
    OvnPlugin plugin;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

// The program's window and plug-in editors in one process: one check per interval, not one per
// window or editor; it stops when the last has gone, and starts again with a new editor.
TEST (X11QueuedEvents, TheWindowsOfAProcessShareOneCheckThatStopsAfterTheLast)
{
    ASSERT_TRUE (juce::XWindowSystem::getInstance()->isX11Available()) << "needs an X display";
    // The check asks Xlib only while a window of the framework is on the desktop.
    juce::Component window;
    window.setBounds (100, 100, 200, 150);
    window.addToDesktop (0);
    window.setVisible (true);
    ASSERT_NE (window.getPeer(), nullptr);

    const CountedQueueChecks checks;
    IntervalCount intervals;
    constexpr int rounds = 25;

    auto programWindow = std::make_unique<X11QueuedEvents>(); // as the application holds it
    auto first = std::make_unique<HostedPlugin>();
    auto second = std::make_unique<HostedPlugin>();
    ASSERT_NE (dynamic_cast<OvnPluginEditor*> (first->editor.get()), nullptr);
    ASSERT_NE (dynamic_cast<OvnPluginEditor*> (second->editor.get()), nullptr);
    const auto sharedChecks = intervals.checksOver (rounds);
    EXPECT_GE (sharedChecks, rounds / 2);
    EXPECT_LE (sharedChecks, rounds + rounds / 2) << "a check for each window and editor";

    programWindow.reset();
    first.reset();
    EXPECT_GE (intervals.checksOver (rounds), rounds / 2) << "the last editor's check stopped with the others";

    second.reset();
    EXPECT_EQ (intervals.checksOver (rounds), 0) << "checks after the last editor went";

    const HostedPlugin another;
    EXPECT_GE (intervals.checksOver (rounds), rounds / 2) << "no check for a new editor";
    window.removeFromDesktop();
}
} // namespace
