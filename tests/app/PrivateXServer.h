#pragma once

#include "RunningProgram.h"

#include <memory>

/** An X server (Xvfb) of the test's own, for a test that moves the server's pointer and its input
    focus as a user does: other tests that run at the same time on the shared server keep their
    pop-up menus and focus. The server picks a free display number itself. It ends with the object. */
class PrivateXServer
{
public:
    /** Starts the server and waits up to a few seconds for it to take connections. Its output is
        appended to logFile. */
    explicit PrivateXServer (const juce::File& logFile);

    /** The display's name (":<number>"), or an empty text when the server did not start. */
    const juce::String& getDisplayName() const noexcept { return displayName; }

private:
    std::unique_ptr<RunningProgram> server;
    juce::String displayName;
};
