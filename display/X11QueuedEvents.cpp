// The framework's X11 declarations (its XWindowSystem with the display connection, and the Xlib
// functions it has loaded) come with its GUI header only when asked for before the first include.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "display/X11QueuedEvents.h"

#include "display/FrameworkXDisplay.h"

/** The process's one check of the queue: it runs while it lives, and it lives while any
    X11QueuedEvents does (juce::SharedResourcePointer makes it with the first, deletes it with the
    last). */
class X11QueuedEvents::Check : private juce::Timer
{
public:
    Check() { startTimer (checkIntervalMs); }
    ~Check() override { stopTimer(); }

private:
    void timerCallback() override { wakeReaderIfEventsWait(); }
};

X11QueuedEvents::X11QueuedEvents() = default;

X11QueuedEvents::~X11QueuedEvents() = default;

bool X11QueuedEvents::wakeReaderIfEventsWait()
{
    auto* display = frameworkXDisplay();
    auto* peer = juce::ComponentPeer::getNumPeers() > 0 ? juce::ComponentPeer::getPeer (0) : nullptr;
    if (display == nullptr || peer == nullptr)
        return false;

    const auto windowHandle = reinterpret_cast<::Window> (peer->getNativeHandle());
    if (windowHandle == 0)
        return false;

    auto* x11 = juce::X11Symbols::getInstance();
    const juce::XWindowSystemUtilities::ScopedXLock xLock;

    // Only what Xlib holds already: this neither reads from nor writes to the socket.
    if (x11->xEventsQueued (display, QueuedAlready) <= 0)
        return false;

    // A client message of a type the framework does not know: its window handler ignores it.
    static const ::Atom wakeUpType = x11->xInternAtom (display, "_QV_WAKE_UP", False);

    XEvent wakeUp{};
    wakeUp.xclient.type = ClientMessage;
    wakeUp.xclient.display = display;
    wakeUp.xclient.window = windowHandle;
    wakeUp.xclient.message_type = wakeUpType;
    wakeUp.xclient.format = 32;
    x11->xSendEvent (display, windowHandle, False, NoEventMask, &wakeUp);
    x11->xFlush (display);
    return true;
}
