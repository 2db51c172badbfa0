#include "PrivateXServer.h"

#include <algorithm>
#include <chrono>
#include <thread>

PrivateXServer::PrivateXServer (const juce::File& logFile, const juce::String& screen,
                                const juce::StringArray& arguments)
{
    // Servers that other programs start at the same time race for display numbers: one that lost
    // ends at once ("server already running"), and a new one looks again for a free number.
    const auto giveUpAt = juce::Time::getMillisecondCounter() + 60000u;
    for (int attempt = 0;; ++attempt)
    {
        if (attempt > 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (std::min (100 * attempt, 1000)));
        if (start (logFile, screen, arguments) != Attempt::ended || juce::Time::getMillisecondCounter() > giveUpAt)
            return;
    }
}

PrivateXServer::Attempt PrivateXServer::start (const juce::File& logFile, const juce::String& screen,
                                               const juce::StringArray& arguments)
{
    // Only this attempt's part of the log is read: an earlier attempt's output stays before it.
    const auto logStart = logFile.getSize();

    // With -displayfd the server writes the number of the display it took, on a line of its own,
    // once it takes connections; its output goes to the log file.
    juce::StringArray command{"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", screen};
    command.addArray (arguments);
    server = std::make_unique<RunningProgram> (command, juce::StringPairArray(), logFile);
    if (! server->hasStarted())
        return Attempt::timedOut;

    // A server starts within a second on an idle machine; on one loaded many processes to a core
    // its start (keyboard map compiled by a child process included) has taken more than five.
    constexpr int startTimeoutMs = 30000;
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (startTimeoutMs);
    while (juce::Time::getMillisecondCounter() < end)
    {
        const bool ended = server->waitForExit (0) >= 0;
        juce::StringArray lines;
        lines.addLines (logFile.loadFileAsString().substring (static_cast<int> (logStart)));
        for (const auto& line : lines)
        {
            if (line.isNotEmpty() && line.containsOnly ("0123456789"))
            {
                displayName = ":" + line;
                return Attempt::started;
            }
        }
        if (ended)
            return Attempt::ended;
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    return Attempt::timedOut;
}

std::unique_ptr<PrivateXServer> PrivateXServer::startRetrying (const juce::File& logFolder, juce::String& failure,
                                                               const juce::String& screen,
                                                               const juce::StringArray& arguments)
{
    const auto log = logFolder.getChildFile ("xvfb.log");
    auto server = std::make_unique<PrivateXServer> (log, screen, arguments);
    if (server->getDisplayName().isNotEmpty())
        return server;
    failure = log.loadFileAsString();
    return nullptr;
}
