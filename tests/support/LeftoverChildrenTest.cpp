#include "support/LeftoverChildren.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

// A test program's children left when it ends: one that never ends by itself (as a forked copy
// stuck before exec), one that has ended but was never waited for. Both are gone afterwards, and
// the program's own process is untouched.
TEST (LeftoverChildren, EveryChildStillThereIsEndedAndReaped)
{
    const pid_t stuck = ::fork();
    ASSERT_GE (stuck, 0);
    if (stuck == 0)
        for (;;)
            ::pause();

    const pid_t ended = ::fork();
    ASSERT_GE (ended, 0);
    if (ended == 0)
        ::_exit (0);

    EXPECT_EQ (LeftoverChildren::endAll(), 2);

    for (const pid_t child : {stuck, ended})
    {
        errno = 0;
        EXPECT_EQ (::waitpid (child, nullptr, WNOHANG), -1) << "child " << child << " was not reaped";
        EXPECT_EQ (errno, ECHILD);
    }
    EXPECT_EQ (LeftoverChildren::endAll(), 0);
}
