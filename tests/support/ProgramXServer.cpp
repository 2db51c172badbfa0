#include "support/ProgramXServer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace
{
using Clock = std::chrono::steady_clock;

// A server takes connections within a second on an idle machine; on one loaded many processes to a
// core (its keyboard map compiled by a child process included) its start has taken more than five.
constexpr auto startTimeout = std::chrono::seconds (30);
constexpr auto retryFor = std::chrono::seconds (60);

// The descriptor on which the server writes its display number, on a line of its own, once it
// takes connections (-displayfd).
constexpr int numberDescriptor = 3;

// The server's command line: the number on descriptor 3; no TCP; ending when its last client has
// left; no GLX (nothing the tests draw uses OpenGL, and setting it up, Mesa's software renderer,
// takes some 40 % of the server's start); the screen.
const char* const serverArguments[] = {"Xvfb",       "-displayfd", "3",       "-nolisten", "tcp",          "-terminate",
                                       "-extension", "GLX",        "-screen", "0",         "1280x1024x24", nullptr};

/** What the process in between tells: the error of starting the server (0: none) and its id. */
struct StartReport
{
    int error = ENOEXEC;
    pid_t server = -1;
};

/** The descriptor moved above those the server is given, close-on-exec. */
int movedAside (int descriptor)
{
    const int moved = ::fcntl (descriptor, F_DUPFD_CLOEXEC, 10);
    ::close (descriptor);
    return moved;
}

bool readFully (int descriptor, void* data, size_t size)
{
    auto* bytes = static_cast<char*> (data);
    for (size_t done = 0; done < size;)
    {
        const auto count = ::read (descriptor, bytes + done, size - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        done += static_cast<size_t> (count);
    }
    return true;
}

std::string readFromStart (int descriptor)
{
    std::string text;
    char buffer[4096];
    for (off_t offset = 0;;)
    {
        const auto count = ::pread (descriptor, buffer, sizeof (buffer), offset);
        if (count <= 0)
            return text;
        text.append (buffer, static_cast<size_t> (count));
        offset += count;
    }
}

enum class Line
{
    read,
    ended,   // the pipe ended first: the server is gone
    timedOut // the server still runs
};

Line readLine (int descriptor, Clock::time_point deadline, std::string& line)
{
    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();
        if (left <= 0)
            return Line::timedOut;
        pollfd readable{descriptor, POLLIN, 0};
        const int polled = ::poll (&readable, 1, static_cast<int> (left));
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled == 0)
            return Line::timedOut;
        char character = 0;
        const auto count = polled > 0 ? ::read (descriptor, &character, 1) : -1;
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return Line::ended;
        if (character == '\n')
            return Line::read;
        line += character;
    }
}
} // namespace

ProgramXServer::ProgramXServer()
{
    const auto giveUpAt = Clock::now() + retryFor;
    for (int attempt = 0;; ++attempt)
    {
        if (attempt > 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (std::min (100 * attempt, 1000)));
        const auto result = start();
        if (result != Attempt::failed || Clock::now() > giveUpAt)
            return;
    }
}

ProgramXServer::Attempt ProgramXServer::start()
{
    // The server's output goes to a file that is removed at once: this program reads it through
    // its descriptor when the server does not start.
    char logPath[] = "/tmp/qv-x-server-XXXXXX";
    const int log = ::mkostemp (logPath, O_CLOEXEC);
    int numberPipe[2] = {-1, -1}, reportPipe[2] = {-1, -1};
    if (log < 0 || ::pipe2 (numberPipe, O_CLOEXEC) != 0 || ::pipe2 (reportPipe, O_CLOEXEC) != 0)
    {
        failure = std::string ("no file or pipe for the X server: ") + std::strerror (errno);
        return Attempt::cannotBeRun;
    }
    ::unlink (logPath);
    const int numberWrite = movedAside (numberPipe[1]);

    const pid_t between = ::fork();
    if (between == 0)
    {
        // Starts the server and ends, so that the server is not this program's child.
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init (&actions);
        ::posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
        ::posix_spawn_file_actions_adddup2 (&actions, log, 1);
        ::posix_spawn_file_actions_adddup2 (&actions, log, 2);
        ::posix_spawn_file_actions_adddup2 (&actions, numberWrite, numberDescriptor);
        // Nothing else of the program's reaches the server (a test's pipe it held open would keep
        // the test's reader waiting for as long as the server runs).
        ::posix_spawn_file_actions_addclosefrom_np (&actions, numberDescriptor + 1);

        StartReport report;
        // posix_spawnp takes the arguments as modifiable for history's sake; it does not modify them.
        report.error = ::posix_spawnp (&report.server, serverArguments[0], &actions, nullptr,
                                       const_cast<char* const*> (serverArguments), environ);
        const auto written = ::write (reportPipe[1], &report, sizeof (report));
        ::_exit (written == static_cast<ssize_t> (sizeof (report)) ? 0 : 1);
    }

    ::close (numberWrite);
    ::close (reportPipe[1]);
    StartReport report;
    const bool reported = between > 0 && readFully (reportPipe[0], &report, sizeof (report));
    ::close (reportPipe[0]);
    if (between > 0)
        while (::waitpid (between, nullptr, 0) < 0 && errno == EINTR)
        {
        }

    if (! reported || report.error != 0)
    {
        ::close (numberPipe[0]);
        ::close (log);
        failure = std::string ("Xvfb could not be run: ") + std::strerror (reported ? report.error : errno);
        return Attempt::cannotBeRun;
    }

    std::string number;
    const auto line = readLine (numberPipe[0], Clock::now() + startTimeout, number);
    ::close (numberPipe[0]);
    if (line == Line::read && ! number.empty() && number.find_first_not_of ("0123456789") == std::string::npos)
    {
        ::close (log);
        displayName = ":" + number;
        return Attempt::started;
    }

    // A server that is still starting would never end by itself: no client will ever leave it.
    if (line == Line::timedOut)
        ::kill (report.server, SIGTERM);
    failure = readFromStart (log);
    ::close (log);
    return Attempt::failed;
}
