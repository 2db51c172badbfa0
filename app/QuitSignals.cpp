/*
 * Turns SIGTERM, SIGHUP and SIGINT into a call on the message thread. The constructor makes a
 * non-blocking pipe, has the event loop drain its read end and then call the callback, and
 * installs a handler that writes one byte to the write end. The destructor puts back the earlier
 * handlers before it closes the pipe.
 */
#include "app/QuitSignals.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace
{
// The handler reaches the write end only through this atomic, since a signal can come at any
// moment; -1 means the handler writes nothing.
std::atomic<int> wakeDescriptor{-1};

void handleQuitSignal (int) noexcept
{
    // The write may change errno, and the interrupted code may be about to read it.
    const int savedErrno = errno;
    const char byte = 'q';
    if (const int fd = wakeDescriptor.load(); fd >= 0)
    {
        // A full pipe already wakes the message loop: the result does not matter.
        const auto written = ::write (fd, &byte, 1);
        static_cast<void> (written);
    }
    errno = savedErrno;
}
} // namespace

QuitSignals::QuitSignals (std::function<void()> callback) : onQuitRequest (std::move (callback))
{
    // If this fails, wakePipe keeps -1, no handler is installed, and the destructor returns at
    // once.
    if (::pipe2 (wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    wakeDescriptor = wakePipe[1];
    juce::LinuxEventLoop::registerFdCallback (wakePipe[0],
                                              [this] (int fd)
                                              {
                                                  char bytes[16];
                                                  // One wake-up drains every queued byte, so several
                                                  // signals before the loop runs give a single call.
                                                  while (::read (fd, bytes, sizeof (bytes)) > 0)
                                                  {
                                                  }
                                                  if (onQuitRequest)
                                                      onQuitRequest();
                                              });

    struct sigaction action
    {
    };
    action.sa_handler = handleQuitSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size (handledSignals); ++i)
        ::sigaction (handledSignals[i], &action, &previousActions[i]);
}

QuitSignals::~QuitSignals()
{
    if (wakePipe[0] < 0)
        return;

    for (size_t i = 0; i < std::size (handledSignals); ++i)
        ::sigaction (handledSignals[i], &previousActions[i], nullptr);
    // Cleared before the pipe closes, so a handler still running writes nothing into a closed
    // descriptor.
    wakeDescriptor = -1;
    juce::LinuxEventLoop::unregisterFdCallback (wakePipe[0]);
    ::close (wakePipe[0]);
    ::close (wakePipe[1]);
}
