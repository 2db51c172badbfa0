// The JUCE library as this project compiles it (cmake/juce-patches): a child process's output pipe
// is closed once. A second close of the same number closes whatever another thread has opened
// under it in the meantime (a host's file, in a plug-in); alone, it fails with EBADF, which is what
// this program counts.

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>

namespace
{
std::atomic<bool> counting{false};
std::atomic<int> closesOfNoDescriptor{0};
} // namespace

// The program is linked with --wrap=close: every call of close() from its objects and from the JUCE
// library comes here first (the C library's own closes, such as fclose's, do not).
extern "C" int __real_close (int descriptor);
extern "C" int __wrap_close (int descriptor)
{
    const int result = __real_close (descriptor);
    const int error = errno;
    if (result != 0 && error == EBADF && counting)
        ++closesOfNoDescriptor;
    errno = error;
    return result;
}

TEST (JuceChildProcess, ClosesTheOutputPipeOnceWhetherTheOutputWasReadOrNot)
{
    struct Row
    {
        const char* name;
        bool readsOutput;
    };
    const Row rows[] = {
        {"its output read, through a stream made of the pipe", true},
        {"its output left unread", false},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        closesOfNoDescriptor = 0;
        counting = true;
        {
            juce::ChildProcess child;
            ASSERT_TRUE (child.start (juce::StringArray{"sh", "-c", "echo out"}));
            if (row.readsOutput)
            {
                EXPECT_EQ (child.readAllProcessOutput().trim(), "out");
            }
            EXPECT_TRUE (child.waitForProcessToFinish (60000));
        }
        counting = false;
        EXPECT_EQ (closesOfNoDescriptor.load(), 0) << "a descriptor closed that was not open";
    }
}
