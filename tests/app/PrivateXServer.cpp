#include "PrivateXServer.h"

#include <algorithm>
#include <chrono>
#include <thread>

PrivateXServer::PrivateXServer (const juce::File& logFile, const juce::String& screen)
{
    // With -displayfd the server writes the number of the display it took, on a line of its own,
    // once it takes connections; its output goes to the log file.
    server = std::make_unique<RunningProgram> (
        juce::StringArray{"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", screen},
        juce::StringPairArray(), logFile);
    if (! server->hasStarted())
        return;

    // A server starts within a second on an idle machine; on one loaded many processes to a core
    // its start (keyboard map compiled by a child process included) has taken more than five.
    constexpr int startTimeoutMs = 30000;
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (startTimeoutMs);
    while (juce::Time::getMillisecondCounter() < end && server->waitForExit (0) < 0)
    {
        juce::StringArray lines;
        lines.addLines (logFile.loadFileAsString());
        for (const auto& line : lines)
        {
            if (line.isNotEmpty() && line.containsOnly ("0123456789"))
            {
                displayName = ":" + line;
                return;
            }
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
}

std::unique_ptr<PrivateXServer> PrivateXServer::startRetrying (const juce::File& logFolder, juce::String& failure,
                                                               const juce::String& screen)
{
    const auto giveUpAt = juce::Time::getMillisecondCounter() + 60000u;
    for (int attempt = 0;; ++attempt)
    {
        if (attempt > 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (std::min (100 * attempt, 1000)));
        const auto log = logFolder.getChildFile ("xvfb-" + juce::String (attempt) + ".log");
        auto server = std::make_unique<PrivateXServer> (log, screen);
        if (server->getDisplayName().isNotEmpty())
            return server;
        if (juce::Time::getMillisecondCounter() > giveUpAt)
        {
            failure = log.loadFileAsString();
            return nullptr;
        }
    }
}
