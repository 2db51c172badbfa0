#pragma once

#include "RunningProgram.h"

#include <memory>

/** An X server (Xvfb) of the test's own, for a test that moves the server's pointer and its input
    focus as a user does: other tests that run at the same time on the shared server keep their
    pop-up menus and focus. The server picks a free display number itself. It ends with the object. */
class PrivateXServer
{
public:
    /** The screen of a server unless one is asked for: width x height x depth. */
    static constexpr const char* defaultScreen = "1280x1024x24";

    /** Starts the server with one screen of that size (Xvfb's "WxHxDEPTH") and the further
        arguments given (a resolution, say), and waits for it to take connections. Its output is
        appended to logFile.
        Other programs start servers at the same time (one per test case when ctest runs them in
        parallel, and the test programs' own servers) and race for display numbers: a server that
        lost the race and ended is started again, after a pause that grows, for up to a minute. */
    explicit PrivateXServer (const juce::File& logFile, const juce::String& screen = defaultScreen,
                             const juce::StringArray& arguments = {});

    /** A server whose log goes into logFolder (xvfb.log), the screen and further arguments as for
        the constructor. Null when none started; then `failure` holds the log. */
    static std::unique_ptr<PrivateXServer> startRetrying (const juce::File& logFolder, juce::String& failure,
                                                          const juce::String& screen = defaultScreen,
                                                          const juce::StringArray& arguments = {});

    /** The display's name (":<number>"), or an empty text when the server did not start. */
    const juce::String& getDisplayName() const noexcept { return displayName; }

private:
    enum class Attempt
    {
        started,
        ended,   // the server ended before it took connections: another took its display number
        timedOut // no server, or one that did not take connections in time
    };

    Attempt start (const juce::File& logFile, const juce::String& screen, const juce::StringArray& arguments);

    std::unique_ptr<RunningProgram> server;
    juce::String displayName;
};
