#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <sys/types.h>
#include <vector>

/** A program started directly, never through a shell, with its arguments as an array, and watched
    until it ends.

    The program runs in a process group of its own, with the signal mask and the quit signals'
    handling a new program expects: the signals meant for this process's group (a terminal's
    interrupt, quit and stop keys and its hangup, a shell's signals to the job) do not reach it,
    and it runs on when this process ends. It stays in this process's session: Linux schedules the
    processes of a session as one group (the scheduler's autogroups), and in a session of its own
    the program was a group of its own, whose every new process waited seconds for a core that a
    busy session held (xdg-utils start dozens: minutes; the README says more, under Tests). It
    inherits the standard streams and no other descriptor of the process (every other descriptor
    that is not close-on-exec, the framework's message-queue sockets among them, is closed in the
    child before the program runs), so that it and what it starts may outlive the process. Its
    standard output and error can go into a pipe instead, which poll() reads without blocking.
    poll() reaps the program once it has ended; a program still running when its object goes is
    reaped by a thread of its own once it ends: none stays behind as a defunct child, also after
    the code that started it has gone.

    One thread starts and polls a program (the message thread, for DocumentOpener). */
class ChildProgram
{
public:
    enum class Output
    {
        inherited, // the process's own standard output and error
        captured   // both into a pipe that poll() reads into getOutput()
    };

    /** Starts the program, looked up on the PATH, with these arguments after its name. Null when it
        could not be started; `error` then holds the reason as an errno value (ENOENT: no such
        program on the PATH). */
    static std::unique_ptr<ChildProgram> start (const juce::String& program, const juce::StringArray& arguments,
                                                Output output, int& error);

    /** Does not wait: a program that still runs goes on running, and a thread that waits for its
        end reaps it then. That thread keeps this code loaded: a plug-in's module stays in its host
        until the process ends once such a program has outlived its object. */
    ~ChildProgram();

    /** Reads what the program has written so far (when captured) and reaps it when it has ended.
        True while it runs. Never blocks. */
    bool poll();

    /** A descriptor that becomes readable once the program has ended (its process descriptor), so
        that its end can be waited for with the other descriptors a loop watches; -1 where the
        system gives none (Linux before 5.3): then only poll() tells. Owned by this object. */
    int getEndDescriptor() const noexcept { return endDescriptor; }

    bool hasEnded() const noexcept { return ended; }
    /** After the end: true when the program exited by itself, with getExitStatus(). */
    bool hasExited() const noexcept;
    int getExitStatus() const noexcept;
    /** After the end: the signal that ended the program; 0 when it exited. */
    int getEndingSignal() const noexcept;

    /** Its standard output and error as read so far (captured only), as UTF-8 text. */
    juce::String getOutput() const;

    /** The argument lists of the processes the program has started itself and that run now (its
        children, not theirs), as the system lists them. Empty once the program has ended. */
    std::vector<juce::StringArray> getChildrenArguments() const;

private:
    ChildProgram (pid_t processId, int outputDescriptor);

    void readOutput();

    const pid_t pid;
    int outputPipe; // read end; -1 when not captured or once closed
    int endDescriptor;
    juce::MemoryBlock output;
    bool ended = false;
    int waitStatus = 0;

    JUCE_DECLARE_NON_COPYABLE (ChildProgram)
};
