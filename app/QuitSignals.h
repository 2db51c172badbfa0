#pragma once

#include <juce_events/juce_events.h>

#include <csignal>
#include <functional>

/** The operating system's request to quit, as Linux makes it: SIGTERM (the session ends, a
    service manager or kill stops the program), SIGHUP (its terminal goes away) and SIGINT
    (Ctrl+C). While an object lives, each of these calls `onQuitRequest` on the message thread
    instead of ending the process at once, so that the program ends the way its own quit does and
    stores what it stores at the end. The signal handler only writes one byte into a pipe that the
    message loop watches. One object at a time; message thread. */
class QuitSignals
{
public:
    explicit QuitSignals (std::function<void()> onQuitRequest);

    /** Puts back the handlers found at construction. */
    ~QuitSignals();

    QuitSignals (const QuitSignals&) = delete;
    QuitSignals& operator= (const QuitSignals&) = delete;

    static constexpr int handledSignals[] = {SIGTERM, SIGHUP, SIGINT};

private:
    std::function<void()> onQuitRequest;
    int wakePipe[2]{-1, -1};
    struct sigaction previousActions[std::size (handledSignals)]{};
};
