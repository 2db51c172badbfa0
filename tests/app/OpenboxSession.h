#pragma once

#include "RunningProgram.h"

#include <memory>

/** openbox on an X server while the object lives, as on a desktop with several virtual desktops:
    started with a home folder of its own (no user's configuration), waited for until it manages
    the screen, and given the number of desktops asked for. At the end it is asked to end
    (SIGTERM), which gives its windows back to the root window mapped, as at a logout, and waited
    for until it has let go of the screen. For a test that needs a window manager only for some
    of its cases on a server of its own. */
class OpenboxSession
{
public:
    /** On the display of that name (":<number>"); its home folder and log go into `folder`. */
    OpenboxSession (const juce::String& displayName, const juce::File& folder, int desktops);
    ~OpenboxSession();

    OpenboxSession (const OpenboxSession&) = delete;
    OpenboxSession& operator= (const OpenboxSession&) = delete;

    /** True when openbox manages the screen with the desktops asked for. */
    bool isReady() const noexcept { return ready; }

    /** What openbox has written to its log (for a failure's message). */
    juce::String getLog() const { return log.loadFileAsString(); }

    /** Whether openbox still runs, or how it ended, and the end of its log (for a failure's
        message): openbox runs with --debug, which logs what it does with each window. */
    juce::String describe() const;

    /** How long openbox may take to start, to switch or to end on a loaded machine. */
    static constexpr int timeoutMs = 30000;

private:
    XServerView server;
    juce::File log;
    std::unique_ptr<RunningProgram> program;
    bool ready = false;
};
