/*
 * Starts the program under test as a child process and stops it again. The child gets the parent's
 * environment plus the given variables, and its stdout and stderr are appended to a log file. The
 * destructor reaps the child, escalating from SIGTERM to SIGKILL. XServerView keeps its own X
 * connection to find the child's top-level windows by _NET_WM_PID, read window-manager state, send
 * EWMH and ICCCM requests, fake input through XTest and read back window pixels. Most requests are
 * followed by XSync, and results are awaited by polling through waitForCondition.
 */
#include "RunningProgram.h"

#include "support/OwnXConnections.h"
#include "support/WindowManagerProtocol.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>

extern char** environ;

RunningProgram::RunningProgram (const juce::StringArray& arguments, const juce::StringPairArray& environment,
                                const juce::File& logFile)
{
    juce::StringPairArray variables;
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        // The text is split at the first '=', so "A=b=c" gives key A and value "b=c".
        const juce::String text{juce::CharPointer_UTF8 (*entry)};
        variables.set (text.upToFirstOccurrenceOf ("=", false, false), text.fromFirstOccurrenceOf ("=", false, false));
    }
    // Given variables replace inherited ones of the same key.
    variables.addArray (environment);
#if defined(__SANITIZE_ADDRESS__)
    // The framework unloads libX11 at its end, and what Xlib keeps for the process's lifetime then
    // reads as leaks in an unknown module. The program's own objects are leak-checked in app_tests,
    // which build the application in-process under a test main that keeps the library loaded.
    variables.set ("ASAN_OPTIONS", variables["ASAN_OPTIONS"] + ":detect_leaks=0");
#endif

    // The strings in texts own the storage that envp points into. They are not resized after that,
    // so the pointers stay valid through the spawn.
    std::vector<std::string> texts;
    for (const auto& key : variables.getAllKeys())
        texts.push_back ((key + "=" + variables[key]).toStdString());
    std::vector<char*> envp;
    for (auto& text : texts)
        envp.push_back (text.data());
    envp.push_back (nullptr);

    std::vector<std::string> argumentTexts;
    for (const auto& argument : arguments)
        argumentTexts.push_back (argument.toStdString());
    std::vector<char*> argv;
    for (auto& text : argumentTexts)
        argv.push_back (text.data());
    // Both arrays end in a null pointer, as posix_spawn requires.
    argv.push_back (nullptr);
    // With no arguments there is no program to run, so nothing is spawned.
    if (argumentTexts.empty())
        return;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    const auto log = logFile.getFullPathName().toStdString();
    // The log is opened on the child's descriptor 1 (append, create, mode 0600). The dup2 below
    // then makes stderr the same file, so this open has to come first.
    posix_spawn_file_actions_addopen (&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2 (&actions, 1, 2);
    // posix_spawnp looks argv[0] up on the search path. On failure pid becomes -1, which
    // waitForExit and the destructor treat as no child.
    if (::posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy (&actions);
}

RunningProgram::~RunningProgram()
{
    constexpr int endTimeoutMs = 3000;
    // A timeout of 0 checks once without waiting. If the child still runs, it gets SIGTERM and up
    // to 3 s, then SIGKILL and another 3 s to be reaped.
    if (pid > 0 && waitForExit (0) < 0)
    {
        ::kill (pid, SIGTERM);
        if (waitForExit (endTimeoutMs) < 0)
        {
            ::kill (pid, SIGKILL);
            waitForExit (endTimeoutMs);
        }
    }
}

int RunningProgram::waitForExit (int timeoutMs)
{
    // A reaped child cannot be waited for again, so a stored status is returned straight away.
    if (pid <= 0 || exitStatus >= 0)
        return exitStatus;

    // Even with a timeout of 0, waitpid is tried once before -1 is returned.
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    for (;;)
    {
        int status = 0;
        if (::waitpid (pid, &status, WNOHANG) == pid)
        {
            // A child killed by a signal is reported shell-style, so SIGTERM (15) gives 143.
            exitStatus = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
            return exitStatus;
        }
        if (juce::Time::getMillisecondCounter() >= end)
            return -1;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
}

//==============================================================================

bool waitForCondition (const std::function<bool()>& condition, int timeoutMs)
{
    // The condition is checked at least once even with timeout 0, then every 20 ms until the
    // deadline.
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    for (;;)
    {
        if (condition())
            return true;
        if (juce::Time::getMillisecondCounter() >= end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
}

namespace
{
Display* asDisplay (void* d)
{
    return static_cast<Display*> (d);
}

} // namespace

XServerView::XServerView (const juce::String& displayName)
    : display (OwnXConnections::open (displayName.isEmpty() ? nullptr : displayName.toRawUTF8()))
{
}

XServerView::~XServerView()
{
    // The connection opened in the constructor is closed here.
    OwnXConnections::close (asDisplay (display));
}

juce::Rectangle<int> XServerView::getScreenBounds() const
{
    auto* d = asDisplay (display);
    const int screen = DefaultScreen (d);
    return {0, 0, DisplayWidth (d, screen), DisplayHeight (d, screen)};
}

std::vector<TopLevelWindow> XServerView::findWindows (pid_t pid, bool titledOnly) const
{
    std::vector<TopLevelWindow> found;
    auto* d = asDisplay (display);
    // XSync first, so windows the server has just mapped are already seen.
    XSync (d, False);

    // The atom is looked up without creating it. If no client ever interned it, no window can
    // carry it, and the result is empty.
    const Atom pidAtom = XInternAtom (d, "_NET_WM_PID", True);
    if (pidAtom == None)
        return found;

    const ::Window root = DefaultRootWindow (d);
    const auto childrenOf = [d] (::Window parentWindow)
    {
        std::vector<::Window> list;
        ::Window rootReturn = 0, parentReturn = 0, *children = nullptr;
        unsigned int numChildren = 0;
        // XQueryTree allocates the child list, which is copied and then freed.
        if (XQueryTree (d, parentWindow, &rootReturn, &parentReturn, &children, &numChildren) != 0)
            list.assign (children, children + numChildren);
        if (children != nullptr)
            XFree (children);
        return list;
    };

    // The top-level windows: the root's children, and under a window manager that frames them,
    // its frames' children.
    std::vector<::Window> candidates = childrenOf (root);
    // Only one level below the root's children is searched, which covers a manager that reparents
    // each client into a frame.
    for (const auto frame : childrenOf (root))
        for (const auto child : childrenOf (frame))
            candidates.push_back (child);

    for (const ::Window w : candidates)
    {
        Atom type = None;
        int format = 0;
        unsigned long numItems = 0, remaining = 0;
        unsigned char* data = nullptr;
        // Xlib returns format-32 properties as arrays of long, hence the read through unsigned
        // long.
        const bool hasPid = XGetWindowProperty (d, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &numItems,
                                                &remaining, &data) == Success &&
                            data != nullptr && numItems == 1 && format == 32;
        const bool isOurs = hasPid && static_cast<pid_t> (*reinterpret_cast<unsigned long*> (data)) == pid;
        if (data != nullptr)
            XFree (data);
        if (! isOurs)
            continue;

        XWindowAttributes attributes{};
        // Unmapped windows and iconified windows, which are not viewable, are skipped.
        if (XGetWindowAttributes (d, w, &attributes) == 0 || attributes.map_state != IsViewable)
            continue;

        TopLevelWindow window;
        window.id = w;
        XTextProperty name{};
        if (XGetWMName (d, w, &name) != 0 && name.value != nullptr)
        {
            // WM_NAME is taken as UTF-8 with nitems bytes.
            window.title = juce::String (juce::CharPointer_UTF8 (reinterpret_cast<const char*> (name.value)),
                                         static_cast<size_t> (name.nitems));
            XFree (name.value);
        }
        if (titledOnly && window.title.isEmpty())
            continue;

        int x = 0, y = 0;
        ::Window child = 0;
        // The position is the client window's origin in root coordinates. Under a framing manager
        // this lies inside the frame, and the bounds exclude the frame.
        XTranslateCoordinates (d, w, root, 0, 0, &x, &y, &child);
        window.bounds = {x, y, attributes.width, attributes.height};
        found.push_back (window);
    }
    return found;
}

bool XServerView::hasWindowManager() const
{
    auto* d = asDisplay (display);
    const Atom checkAtom = XInternAtom (d, "_NET_SUPPORTING_WM_CHECK", True);
    if (checkAtom == None)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long numItems = 0, remaining = 0;
    unsigned char* data = nullptr;
    // This only checks that the root holds the EWMH check property with one window. Whether a
    // manager currently holds the screen is asked by windowManagerRuns instead.
    const bool has = XGetWindowProperty (d, DefaultRootWindow (d), checkAtom, 0, 1, False, XA_WINDOW, &type, &format,
                                         &numItems, &remaining, &data) == Success &&
                     data != nullptr && numItems == 1;
    if (data != nullptr)
        XFree (data);
    return has;
}

bool XServerView::hasWorkArea() const
{
    auto* d = asDisplay (display);
    const Atom workArea = XInternAtom (d, "_NET_WORKAREA", True);
    if (workArea == None)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long numItems = 0, remaining = 0;
    unsigned char* data = nullptr;
    // Only the first four values are read: one desktop's x, y, width and height.
    const bool has = XGetWindowProperty (d, DefaultRootWindow (d), workArea, 0, 4, False, XA_CARDINAL, &type, &format,
                                         &numItems, &remaining, &data) == Success &&
                     data != nullptr && numItems == 4;
    if (data != nullptr)
        XFree (data);
    return has;
}

bool XServerView::windowManagerRuns() const
{
    auto* d = asDisplay (display);
    // The atom is created if needed. An owner of None means no window manager has claimed screen
    // 0.
    const Atom selection = XInternAtom (d, "WM_S0", False);
    return XGetSelectionOwner (d, selection) != None;
}

namespace
{
/** The first 32-bit value of a window's property; `fallback` when it has none. */
long firstValueOf (Display* d, ::Window window, const char* property, Atom type, long fallback)
{
    Atom actualType = None;
    int format = 0;
    unsigned long numItems = 0, remaining = 0;
    unsigned char* data = nullptr;
    // The fallback is returned when the read fails, the property is missing or its format is not
    // 32.
    long value = fallback;
    if (XGetWindowProperty (d, window, XInternAtom (d, property, False), 0, 1, False, type, &actualType, &format,
                            &numItems, &remaining, &data) == Success &&
        data != nullptr && numItems >= 1 && format == 32)
        value = *reinterpret_cast<long*> (data);
    if (data != nullptr)
        XFree (data);
    return value;
}

/** Sends the root window a client message about `window`, as EWMH and ICCCM have pagers and
    programs ask the window manager for things. */
void askWindowManager (Display* d, ::Window window, const char* messageType, long first, long second = 0)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom (d, messageType, False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = first;
    event.xclient.data.l[1] = second;
    // The substructure masks make the root deliver the message to the window manager, which
    // selects redirect on the root.
    XSendEvent (d, DefaultRootWindow (d), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync (d, False);
}
} // namespace

bool XServerView::setNumberOfDesktops (int count, int timeoutMs) const
{
    auto* d = asDisplay (display);
    askWindowManager (d, DefaultRootWindow (d), "_NET_NUMBER_OF_DESKTOPS", count);
    // The call succeeds once the root's property reports the new count, or fails at the timeout.
    return waitForCondition (
        [&] { return firstValueOf (d, DefaultRootWindow (d), "_NET_NUMBER_OF_DESKTOPS", XA_CARDINAL, 0) == count; },
        timeoutMs);
}

bool XServerView::showDesktop (int index, int timeoutMs) const
{
    auto* d = asDisplay (display);
    // The second value is the request's timestamp. A fallback of -1 keeps a missing property from
    // matching desktop 0.
    askWindowManager (d, DefaultRootWindow (d), "_NET_CURRENT_DESKTOP", index, CurrentTime);
    return waitForCondition (
        [&] { return firstValueOf (d, DefaultRootWindow (d), "_NET_CURRENT_DESKTOP", XA_CARDINAL, -1) == index; },
        timeoutMs);
}

void XServerView::minimise (unsigned long window) const
{
    auto* d = asDisplay (display);
    // This only asks the window manager to iconify the window and does not wait for it.
    askWindowManager (d, window, "WM_CHANGE_STATE", IconicState);
}

int XServerView::getWmState (unsigned long window) const
{
    auto* d = asDisplay (display);
    const Atom wmState = XInternAtom (d, "WM_STATE", False);
    // The first value is the ICCCM state (NormalState 1, IconicState 3). An absent property gives
    // 0, the same as WithdrawnState.
    return static_cast<int> (firstValueOf (d, window, "WM_STATE", wmState, 0));
}

bool XServerView::isViewable (unsigned long window) const
{
    auto* d = asDisplay (display);
    XWindowAttributes attributes{};
    return XGetWindowAttributes (d, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

void XServerView::requestSize (unsigned long window, int width, int height) const
{
    auto* d = asDisplay (display);
    // This is only a request. A window manager may change or refuse it, and XSync sends it without
    // waiting for the outcome.
    XResizeWindow (d, window, static_cast<unsigned int> (width), static_cast<unsigned int> (height));
    XSync (d, False);
}

void XServerView::requestMove (unsigned long window, juce::Point<int> position) const
{
    auto* d = asDisplay (display);
    XMoveWindow (d, window, position.x, position.y);
    XSync (d, False);
}

bool XServerView::waitForOneWindow (pid_t pid, int timeoutMs, TopLevelWindow& window) const
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    for (;;)
    {
        const auto windows = findWindows (pid);
        // Zero windows or several matching windows keep the poll going until the deadline.
        if (windows.size() == 1)
        {
            window = windows.front();
            return true;
        }
        if (juce::Time::getMillisecondCounter() >= end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
}

bool XServerView::getSizeHints (unsigned long window, WindowSizeHints& hints) const
{
    auto* d = asDisplay (display);
    XSizeHints raw{};
    long supplied = 0;
    if (XGetWMNormalHints (d, window, &raw, &supplied) == 0)
        return false;

    hints = {};
    hints.hasMinimum = (raw.flags & PMinSize) != 0;
    hints.hasMaximum = (raw.flags & PMaxSize) != 0;
    // Aspect limits are used only when both denominators are positive, so neither division below
    // can divide by zero. For example 16/9 gives about 1.778.
    hints.hasAspect = (raw.flags & PAspect) != 0 && raw.min_aspect.y > 0 && raw.max_aspect.y > 0;
    hints.minimumWidth = raw.min_width;
    hints.minimumHeight = raw.min_height;
    hints.maximumWidth = raw.max_width;
    hints.maximumHeight = raw.max_height;
    if (hints.hasAspect)
    {
        hints.minimumAspect = raw.min_aspect.x / static_cast<double> (raw.min_aspect.y);
        hints.maximumAspect = raw.max_aspect.x / static_cast<double> (raw.max_aspect.y);
    }
    return true;
}

void XServerView::watchSizeHints (unsigned long window) const
{
    auto* d = asDisplay (display);
    // This must be called before sizeHintsWritten, so that the changes come to this connection. It
    // replaces this connection's event mask on the window.
    XSelectInput (d, window, PropertyChangeMask);
}

bool XServerView::sizeHintsWritten() const
{
    auto* d = asDisplay (display);
    bool written = false;
    // The whole queue is drained and unrelated events are discarded. The result tells whether any
    // of them was a WM_NORMAL_HINTS change.
    while (XPending (d) > 0)
    {
        XEvent event{};
        XNextEvent (d, &event);
        written = written || (event.type == PropertyNotify && event.xproperty.atom == XA_WM_NORMAL_HINTS);
    }
    return written;
}

void XServerView::expose (unsigned long window) const
{
    auto* d = asDisplay (display);
    // A width and height of 0 extend to the window's edges, and exposures set to True make the
    // server send Expose events so the program repaints.
    XClearArea (d, window, 0, 0, 0, 0, True);
}

void XServerView::setBounds (unsigned long window, juce::Rectangle<int> bounds) const
{
    auto* d = asDisplay (display);
    XMoveResizeWindow (d, window, bounds.getX(), bounds.getY(), static_cast<unsigned int> (bounds.getWidth()),
                       static_cast<unsigned int> (bounds.getHeight()));
    XSync (d, False);
}

juce::Rectangle<int> XServerView::getBounds (unsigned long window) const
{
    auto* d = asDisplay (display);
    XWindowAttributes attributes{};
    if (XGetWindowAttributes (d, window, &attributes) == 0)
        return {};
    int x = 0, y = 0;
    ::Window child = 0;
    XTranslateCoordinates (d, window, DefaultRootWindow (d), 0, 0, &x, &y, &child);
    return {x, y, attributes.width, attributes.height};
}

juce::Image XServerView::capture (unsigned long window) const
{
    auto* d = asDisplay (display);
    const auto bounds = getBounds (window);
    // getBounds is empty when the attributes cannot be read, and no image is taken then.
    if (bounds.isEmpty())
        return {};

    auto* raw = XGetImage (d, window, 0, 0, static_cast<unsigned int> (bounds.getWidth()),
                           static_cast<unsigned int> (bounds.getHeight()), AllPlanes, ZPixmap);
    if (raw == nullptr)
        return {};

    // A true-colour visual: each pixel's channels lie under the image's masks.
    const auto channel = [] (unsigned long pixel, unsigned long mask)
    {
        // A zero mask would make the shift loop below run without end.
        if (mask == 0)
            return static_cast<juce::uint8> (0);
        int shift = 0;
        // The shift finds the mask's lowest set bit. For a mask of 0xF800 the shift is 11 and the
        // maximum is 31, so a field of 16 scales to 16·255/31 = 131.
        while (((mask >> shift) & 1) == 0)
            ++shift;
        const unsigned long maximum = mask >> shift;
        return static_cast<juce::uint8> ((((pixel & mask) >> shift) * 255) / maximum);
    };

    juce::Image image (juce::Image::RGB, bounds.getWidth(), bounds.getHeight(), false);
    for (int y = 0; y < bounds.getHeight(); ++y)
        for (int x = 0; x < bounds.getWidth(); ++x)
        {
            const auto pixel = XGetPixel (raw, x, y);
            image.setPixelAt (x, y,
                              juce::Colour (channel (pixel, raw->red_mask), channel (pixel, raw->green_mask),
                                            channel (pixel, raw->blue_mask)));
        }
    // Pixels are read one by one with XGetPixel and the X image is freed once copied.
    XDestroyImage (raw);
    return image;
}

void XServerView::requestClose (unsigned long window) const
{
    auto* d = asDisplay (display);
    sendWindowManagerProtocol (d, window, "WM_DELETE_WINDOW");
}

bool XServerView::canFakeInput() const
{
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    // Callers can check this before click and drag, which rely on XTest.
    return XTestQueryExtension (asDisplay (display), &eventBase, &errorBase, &major, &minor) != 0;
}

void XServerView::click (juce::Point<int> screenPosition, unsigned int button) const
{
    auto* d = asDisplay (display);
    // The pointer is moved to the absolute position on the default screen, then the button is
    // pressed and released.
    XTestFakeMotionEvent (d, DefaultScreen (d), screenPosition.x, screenPosition.y, CurrentTime);
    XTestFakeButtonEvent (d, button, True, CurrentTime);
    XTestFakeButtonEvent (d, button, False, CurrentTime);
    XSync (d, False);
}

void XServerView::drag (juce::Point<int> from, juce::Point<int> to, unsigned int button, unsigned long keysym) const
{
    auto* d = asDisplay (display);
    const int screen = DefaultScreen (d);
    // An optional key, looked up from its keysym, is held for the whole drag. A keysym of 0, or
    // one with no keycode, holds no key.
    const KeyCode key = keysym != 0 ? XKeysymToKeycode (d, keysym) : 0;
    if (key != 0)
        XTestFakeKeyEvent (d, key, True, CurrentTime);
    XTestFakeMotionEvent (d, screen, from.x, from.y, CurrentTime);
    XTestFakeButtonEvent (d, button, True, CurrentTime);
    XSync (d, False);
    constexpr int steps = 10;
    for (int step = 1; step <= steps; ++step)
    {
        // Each step moves linearly. From (0,0) to (100,50), step 3 of 10 gives (30,15), and step
        // 10 ends exactly on the target.
        const auto at = from + (to - from) * step / steps;
        XTestFakeMotionEvent (d, screen, at.x, at.y, CurrentTime);
        XSync (d, False);
        // The window manager follows each step, as it does a hand's.
        constexpr int stepTimeoutMs = 5000;
        waitForWindowManager (stepTimeoutMs);
    }
    XTestFakeButtonEvent (d, button, False, CurrentTime);
    if (key != 0)
        XTestFakeKeyEvent (d, key, False, CurrentTime);
    XSync (d, False);
}

bool XServerView::waitForWindowManager (int timeoutMs) const
{
    auto* d = asDisplay (display);
    const ::Window root = DefaultRootWindow (d);
    // The 1×1 probe window is created on first use and reused afterwards. It stays unmapped and
    // only reports property changes.
    if (probeWindow == 0)
    {
        probeWindow = XCreateSimpleWindow (d, root, 0, 0, 1, 1, 0, 0, 0);
        XSelectInput (d, probeWindow, PropertyChangeMask);
    }
    const Atom extents = XInternAtom (d, "_NET_FRAME_EXTENTS", False);
    // The extents property is deleted first, so only a value set in answer to this request counts.
    // The deletion's own notification has state PropertyDelete and is ignored below.
    XDeleteProperty (d, probeWindow, extents);

    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = probeWindow;
    request.xclient.message_type = XInternAtom (d, "_NET_REQUEST_FRAME_EXTENTS", False);
    request.xclient.format = 32;
    // A manager answers _NET_REQUEST_FRAME_EXTENTS by setting the property on the probe. Seeing it
    // shows the manager has got as far as this request.
    XSendEvent (d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
    XSync (d, False);

    return waitForCondition (
        [&]
        {
            // XSync on each poll pulls new events into the queue. XCheckTypedWindowEvent then
            // takes out only the probe's property events and leaves the others.
            XSync (d, False);
            XEvent event{};
            while (XCheckTypedWindowEvent (d, probeWindow, PropertyNotify, &event))
                if (event.xproperty.atom == extents && event.xproperty.state == PropertyNewValue)
                    return true;
            return false;
        },
        timeoutMs);
}
