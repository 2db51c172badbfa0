#include "OpenboxSession.h"

OpenboxSession::OpenboxSession (const juce::String& displayName, const juce::File& folder, int desktops)
    : server (displayName), log (folder.getChildFile ("openbox.log"))
{
    if (! server.isOpen() || server.windowManagerRuns())
        return;

    juce::StringPairArray environment;
    environment.set ("DISPLAY", displayName);
    environment.set ("HOME", folder.getFullPathName());
    environment.set ("XDG_CONFIG_HOME", folder.getChildFile (".config").getFullPathName());
    // --debug: the log tells what openbox did with each window, for a failure's message.
    program =
        std::make_unique<RunningProgram> (juce::StringArray{"openbox", "--sm-disable", "--debug"}, environment, log);
    // It holds the screen's selection first and answers requests once it manages the screen; a
    // request that came before is not answered, and is asked again.
    constexpr int answerTimeoutMs = 500;
    ready = program->hasStarted() && waitForCondition ([this] { return server.windowManagerRuns(); }, timeoutMs) &&
            waitForCondition ([this] { return server.waitForWindowManager (answerTimeoutMs); }, timeoutMs) &&
            server.setNumberOfDesktops (desktops, timeoutMs) && server.showDesktop (0, timeoutMs);
}

OpenboxSession::~OpenboxSession()
{
    program.reset();
    waitForCondition ([this] { return ! server.windowManagerRuns(); }, timeoutMs);
}

juce::String OpenboxSession::describe() const
{
    if (program == nullptr || ! program->hasStarted())
        return "openbox was not started";
    const int status = program->waitForExit (0);
    juce::StringArray lines;
    lines.addLines (getLog());
    constexpr int linesShown = 120;
    lines.removeRange (0, lines.size() - linesShown);
    return (status < 0 ? juce::String ("openbox runs") : "openbox ended with status " + juce::String (status)) +
           ", the end of its log:\n" + lines.joinIntoString ("\n");
}
