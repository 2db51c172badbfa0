#include "preferences/DocumentOpener.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
/** How often the running handlers are checked for their end. */
constexpr int reapIntervalMs = 200;
} // namespace

JUCE_IMPLEMENT_SINGLETON (DocumentOpener)

DocumentOpener::~DocumentOpener()
{
    // Handlers still running (a viewer left open) are left to the system, which reaps them once
    // the program has ended.
    stopTimer();
    clearSingletonInstance();
}

bool DocumentOpener::open (const juce::String& target, const juce::String& description)
{
    JUCE_ASSERT_MESSAGE_THREAD
    return getInstance()->start (target, description);
}

bool DocumentOpener::isWatchingHandlers()
{
    auto* opener = getInstanceWithoutCreating();
    return opener != nullptr && ! opener->handlers.empty();
}

juce::String DocumentOpener::failureMessage (const juce::String& target, const juce::String& description,
                                             const juce::String& reason)
{
    return description + " could not be opened: " + reason + ".\n\nIt is here:\n" + target;
}

bool DocumentOpener::start (const juce::String& target, const juce::String& description)
{
    const std::string program (handlerProgram), argument (target.toStdString());
    char* argv[] = {const_cast<char*> (program.c_str()), const_cast<char*> (argument.c_str()), nullptr};

    // The handler starts in a session of its own, as a program launched from the desktop does, with
    // the signal mask and the quit signals' handling a new program expects.
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    sigset_t none, defaults;
    sigemptyset (&none);
    sigemptyset (&defaults);
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGCHLD})
        sigaddset (&defaults, signalNumber);
    posix_spawnattr_setsigmask (&attributes, &none);
    posix_spawnattr_setsigdefault (&attributes, &defaults);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // The handler, and the viewer it may start, can outlive the program: they get the standard
    // streams and nothing else. Every other descriptor that is not close-on-exec (the framework's
    // message-queue sockets among them) is closed in the child before the handler runs.
    posix_spawn_file_actions_t fileActions;
    int error = posix_spawn_file_actions_init (&fileActions);
    if (error == 0)
    {
        error = posix_spawn_file_actions_addclosefrom_np (&fileActions, STDERR_FILENO + 1);
        pid_t pid = -1;
        if (error == 0)
            error = ::posix_spawnp (&pid, argv[0], &fileActions, &attributes, argv, environ);
        posix_spawn_file_actions_destroy (&fileActions);
        if (error == 0)
            handlers.push_back ({pid, target, description});
    }
    posix_spawnattr_destroy (&attributes);

    if (error != 0)
    {
        reportFailure (target, description,
                       error == ENOENT ? juce::String (handlerProgram) + " was not found"
                                       : juce::String (handlerProgram) + " could not be started (" +
                                             juce::String (std::strerror (error)) + ")");
        return false;
    }

    startTimer (reapIntervalMs);
    return true;
}

void DocumentOpener::timerCallback()
{
    for (auto it = handlers.begin(); it != handlers.end();)
    {
        int status = 0;
        const auto result = ::waitpid (it->pid, &status, WNOHANG);
        if (result == 0 || (result < 0 && errno == EINTR))
        {
            ++it;
            continue;
        }

        const auto handler = *it;
        it = handlers.erase (it);
        if (result < 0)
            continue; // no longer our child to wait for

        if (WIFEXITED (status) && WEXITSTATUS (status) != 0)
            reportFailure (handler.target, handler.description,
                           juce::String (handlerProgram) + " ended with status " + juce::String (WEXITSTATUS (status)));
        else if (WIFSIGNALED (status))
            reportFailure (handler.target, handler.description,
                           juce::String (handlerProgram) + " was ended by signal " + juce::String (WTERMSIG (status)));
    }

    if (handlers.empty())
        stopTimer();
}

void DocumentOpener::reportFailure (const juce::String& target, const juce::String& description,
                                    const juce::String& reason)
{
    // Shown without waiting; the box deletes itself when dismissed. Its message is also its
    // accessible description.
    const auto message = failureMessage (target, description, reason);
    auto* box = juce::LookAndFeel::getDefaultLookAndFeel().createAlertWindow (
        failureTitle, message, "OK", {}, {}, juce::MessageBoxIconType::WarningIcon, 1, nullptr);
    box->setDescription (message);
    box->enterModalState (true, nullptr, true);
}

//==============================================================================
DocumentLink::DocumentLink (const juce::String& what) : description (what) {}

juce::String DocumentLink::getTarget() const
{
    const auto& address = getURL();
    return address.isLocalFile() ? address.getLocalFile().getFullPathName() : address.toString (true);
}

void DocumentLink::clicked()
{
    if (getURL().isWellFormed() || getURL().isLocalFile())
        DocumentOpener::open (getTarget(), description);
}
