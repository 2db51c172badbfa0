#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <sys/types.h>
#include <vector>

/** Waits up to timeoutMs for a condition that another process makes true (a window of the
    program, a file it writes), checking it every 20 ms; true when it held. */
bool waitForCondition (const std::function<bool()>& condition, int timeoutMs);

/** A program started as a child process (no shell: the arguments pass unchanged) with the test's
    environment plus the variables given (under AddressSanitizer with its leak check off: see the
    constructor), its output appended to a log file. At the end a process
    that still runs is asked to end (SIGTERM) and killed when it does not within a few seconds. */
class RunningProgram
{
public:
    RunningProgram (const juce::StringArray& arguments, const juce::StringPairArray& environment,
                    const juce::File& logFile);
    ~RunningProgram();

    RunningProgram (const RunningProgram&) = delete;
    RunningProgram& operator= (const RunningProgram&) = delete;

    pid_t getPid() const noexcept { return pid; }
    bool hasStarted() const noexcept { return pid > 0; }

    /** Waits up to timeoutMs for the process to end; its exit status (the signal number + 128 for a
        signal), or -1 when it still runs. */
    int waitForExit (int timeoutMs);

private:
    pid_t pid = -1;
    int exitStatus = -1;
};

/** A top-level window on the X server. */
struct TopLevelWindow
{
    unsigned long id = 0;
    juce::String title;
    juce::Rectangle<int> bounds;
};

/** What a window tells the window manager about the sizes it takes (WM_NORMAL_HINTS); each part
    is set only when the window gave it. */
struct WindowSizeHints
{
    bool hasMinimum = false, hasMaximum = false, hasAspect = false;
    int minimumWidth = 0, minimumHeight = 0, maximumWidth = 0, maximumHeight = 0;
    /** The smallest and the largest aspect ratio allowed, as width / height. */
    double minimumAspect = 0.0, maximumAspect = 0.0;
};

/** An X server as a window manager sees it. */
class XServerView
{
public:
    /** Connects to the display of that name, or to $DISPLAY's for an empty name. */
    explicit XServerView (const juce::String& displayName = {});
    ~XServerView();

    XServerView (const XServerView&) = delete;
    XServerView& operator= (const XServerView&) = delete;

    bool isOpen() const noexcept { return display != nullptr; }
    juce::Rectangle<int> getScreenBounds() const;

    /** The shown top-level windows of the process `pid` (by their _NET_WM_PID), also inside a
        window manager's frames: those with a title, or all of them (pop-up menus have none). */
    std::vector<TopLevelWindow> findWindows (pid_t pid, bool titledOnly = true) const;

    /** Waits up to timeoutMs for exactly one such window; true when there is one. */
    bool waitForOneWindow (pid_t pid, int timeoutMs, TopLevelWindow& window) const;

    /** The window's size hints; false when it has none. */
    bool getSizeHints (unsigned long window, WindowSizeHints& hints) const;

    /** From now on, notes each time the window's size hints are written (as a window manager
        hears of it), whoever writes them. */
    void watchSizeHints (unsigned long window) const;

    /** Whether the watched window's size hints have been written since the last call. */
    bool sizeHintsWritten() const;

    /** Tells the window that its whole area needs drawing again, as the server does when another
        window that covered it goes away (an expose). */
    void expose (unsigned long window) const;

    /** Whether a window manager runs on the server (it has announced itself on the root window). */
    bool hasWindowManager() const;

    /** Whether the window manager has told the root window the desktop's work area
        (_NET_WORKAREA), which it does a moment after announcing itself: the framework reads the
        displays (and their scales) from the server's outputs only when it is there. */
    bool hasWorkArea() const;

    /** Whether a window manager runs now: it holds the selection WM_S0 (ICCCM), which it lets go
        when it ends (its announcement on the root window may outlive it). */
    bool windowManagerRuns() const;

    /** Asks the window manager for that many desktops, as a pager or `wmctrl -n` does
        (_NET_NUMBER_OF_DESKTOPS), and waits until it has them; true when it did within the time. */
    bool setNumberOfDesktops (int count, int timeoutMs) const;

    /** Asks the window manager to show desktop `index` (0 the first), as a pager or `wmctrl -s`
        does (_NET_CURRENT_DESKTOP), and waits until it says it shows it; true when it did within
        the time. */
    bool showDesktop (int index, int timeoutMs) const;

    /** Asks the window manager to minimise the window, as its minimise button does (ICCCM
        WM_CHANGE_STATE to IconicState, as `xdotool windowminimize` asks). */
    void minimise (unsigned long window) const;

    /** The window's state as its window manager wrote it (ICCCM WM_STATE): 1 normal, 3 iconic; 0
        withdrawn, unmanaged or gone. */
    int getWmState (unsigned long window) const;

    /** Whether the window is viewable: mapped, and every window it lies in too. */
    bool isViewable (unsigned long window) const;

    /** Asks for a new size of a window as another program does (`xdotool windowsize`): under a
        window manager the request goes to it, which applies the window's size hints. */
    void requestSize (unsigned long window, int width, int height) const;

    /** Asks for a new place of a window as another program does (`xdotool windowmove`): under a
        window manager the request goes to it, which moves the window's frame there. */
    void requestMove (unsigned long window, juce::Point<int> position) const;

    /** Gives a window a place and a size as a window manager does when it maximises or tiles it
        (or as `xdotool windowmove` and `windowsize` do), whatever the window's hints say. */
    void setBounds (unsigned long window, juce::Rectangle<int> bounds) const;

    /** The window's bounds on the screen now; empty when it is gone. */
    juce::Rectangle<int> getBounds (unsigned long window) const;

    /** The window's pixels as the server holds them; a null image when they cannot be read (the
        window must lie on the screen whole). */
    juce::Image capture (unsigned long window) const;

    /** Asks a window to close as a window manager does (WM_DELETE_WINDOW). */
    void requestClose (unsigned long window) const;

    /** Whether the server can take input as if from its own mouse (the XTEST extension). */
    bool canFakeInput() const;

    /** Moves the server's pointer to a screen position and presses and releases a mouse button
        there (1 is the left, 3 the right button), as a user's click does. */
    void click (juce::Point<int> screenPosition, unsigned int button) const;

    /** Drags as a user does with a key held down: presses the key (an X keysym; 0 for none), moves
        the pointer to `from`, presses the button, moves to `to` in steps, and lets go of both.
        Under openbox, the right button with Alt held resizes the window under the pointer. */
    void drag (juce::Point<int> from, juce::Point<int> to, unsigned int button, unsigned long keysym) const;

    /** Waits until the window manager has handled everything the server received before this
        call: it is asked, after all of that, for the frame extents of a window of this view's own,
        and handles its requests in order. True when it answered within the time. */
    bool waitForWindowManager (int timeoutMs) const;

private:
    void* display = nullptr;
    mutable unsigned long probeWindow = 0;
};
