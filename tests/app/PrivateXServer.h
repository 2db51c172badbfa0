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
        arguments given (a resolution, say), and waits up to a few seconds for it to take
        connections. Its output is appended to logFile. */
    explicit PrivateXServer (const juce::File& logFile, const juce::String& screen = defaultScreen,
                             const juce::StringArray& arguments = {});

    /** A server for a whole test program, started while others may start theirs (one per test case
        when ctest runs them in parallel, and other programs' servers beside them) and race for
        display numbers: a server that found none is tried again, after a pause that grows, for up
        to a minute. The screen and further arguments as for the constructor. The logs go into logFolder
       (xvfb-<attempt>.log). Null when none started; then `failure` holds the last log. */
    static std::unique_ptr<PrivateXServer> startRetrying (const juce::File& logFolder, juce::String& failure,
                                                          const juce::String& screen = defaultScreen,
                                                          const juce::StringArray& arguments = {});

    /** The display's name (":<number>"), or an empty text when the server did not start. */
    const juce::String& getDisplayName() const noexcept { return displayName; }

private:
    std::unique_ptr<RunningProgram> server;
    juce::String displayName;
};
