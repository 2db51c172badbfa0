#pragma once

#include <juce_graphics/juce_graphics.h>

#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

/** A window manager of the test's own that lags: on a server where no other one runs, it takes
    the requests that programs make of their top-level windows (a place and a size, being shown)
    and carries them out one at a time, when the test says so. A busy window manager does the
    same in effect: a program hears of each state the window manager reaches (the server reports
    it) while its own later requests still wait. Nothing else of a window manager's is done (no
    focus); a request is carried out exactly as asked. Every look at what waits first brings in
    what the framework of the test's process has asked of the server until then.

    It can also frame the windows it shows, as openbox does: it takes a window in by reparenting
    it into a new frame at 0, 0 that is not yet shown (one step), and then places the frame where
    the window was and shows both (the next step). The window is then where it asked to be, and
    openbox tells it nothing more; this one neither.

    It works through a connection of its own to the server DISPLAY names, and ends its role when
    it is deleted, after carrying out what still waits (and removing its frames). Message thread of
    the test. */
class LaggingWindowManager
{
public:
    enum class Frames
    {
        none,
        asOpenboxDoes
    };

    explicit LaggingWindowManager (Frames framesWindows = Frames::none);
    ~LaggingWindowManager();

    LaggingWindowManager (const LaggingWindowManager&) = delete;
    LaggingWindowManager& operator= (const LaggingWindowManager&) = delete;

    /** True when it took the role (no other window manager runs on the server). */
    bool isRunning() const noexcept { return running; }

    /** Whether a program's request waits, after taking in what the server has sent until now (a
        frame's second step is none). */
    bool hasWaitingRequest();

    /** Carries out the oldest waiting request; false when none waits. */
    bool carryOutOne();

    /** Lets the message loop run and carries out the requests as they come in, one at a time and
        each once the framework of the test's process has heard of the state the last one left,
        until none waits and `done` holds; false when that did not come within the time. A request
        made while the test waits (a window shown only after a few turns of the loop) is carried
        out as those made before: a window manager does not wait to be asked. */
    bool carryOutUntil (const std::function<bool()>& done, int timeoutMilliseconds);

    /** Whether a request to show that window waits. */
    bool isShowingWaitedFor (unsigned long window);

    /** Carries out every waiting request but those that show a window. */
    void carryOutAllButShowing();

    /** True when the framework of the test's process has read and handled every event the server
        has sent it so far (nothing waits on its connection nor in Xlib's queue): after a step
        carried out, it has heard of the state the step left. Events left in Xlib's queue, which
        the framework takes only when more data arrives, are brought to it (for the next look). */
    static bool frameworkHasHeardEverything();

    /** The window's bounds on the screen as the server holds them now; empty when it is gone. */
    juce::Rectangle<int> boundsOnServer (unsigned long window) const;

private:
    struct Request;
    static void bringInFrameworksRequests();
    void takeInRequests();
    void carryOut (const Request& request);
    unsigned long frameOf (unsigned long window) const;

    void* display = nullptr;
    bool running = false;
    Frames framing;
    std::deque<std::shared_ptr<Request>> waiting;
    std::vector<std::pair<unsigned long, unsigned long>> frames; ///< (window, its frame)
};
