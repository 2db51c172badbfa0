#pragma once

#include <string>

/** An X server (Xvfb) of a test program's own: a 1280 x 1024 screen at 24 bits without a window
    manager, on which no other program opens windows, moves the pointer or takes the focus.

    The server is not a child of the program: a short-lived process in between starts it, so that
    the tests that wait for or count the program's own children (the crash handler's, the help
    page's) see only theirs. It ends by itself once its last client has left (Xvfb's -terminate):
    the program keeps a connection to it from start to end (BareXServer), so it ends with the
    program and the children the tests started on it, also when the program crashes or is killed
    and runs no destructor. */
class ProgramXServer
{
public:
    /** Starts the server and waits until it takes connections. Servers that other programs start
        at the same time race for display numbers: a server that found none is started again, after
        a pause that grows, for up to a minute. */
    ProgramXServer();

    ProgramXServer (const ProgramXServer&) = delete;
    ProgramXServer& operator= (const ProgramXServer&) = delete;

    /** The display's name (":<number>"), or an empty text when no server started. */
    const std::string& getDisplayName() const noexcept { return displayName; }

    /** Why no server started: the last attempt's output, or why the server could not be run. */
    const std::string& getFailure() const noexcept { return failure; }

private:
    enum class Attempt
    {
        started,
        failed,     // the server ended before it took connections, or did not take them in time
        cannotBeRun // no Xvfb to run: trying again cannot help
    };

    Attempt start();

    std::string displayName, failure;
};
