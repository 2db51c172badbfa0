// The cases of the test of how ctest runs our test programs (tests/CMakeLists.txt). With
// QV_END_EARLY=1 the middle case ends the program with exit status 0 before the last case has run,
// as a call of exit() in the code under test would: ctest must count that run as failed. Without it
// every case passes, and so must the run.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace earlyendprobe
{
namespace
{
bool endsEarly()
{
    const char* value = std::getenv ("QV_END_EARLY");
    return value != nullptr && std::strcmp (value, "1") == 0;
}

TEST (EarlyEnd, RunsBeforeTheEnd)
{
    SUCCEED();
}

TEST (EarlyEnd, EndsTheProgramWithSuccess)
{
    if (endsEarly())
        std::exit (0);
}

TEST (EarlyEnd, RunsAfterTheEnd)
{
    SUCCEED();
}
} // namespace
} // namespace earlyendprobe
