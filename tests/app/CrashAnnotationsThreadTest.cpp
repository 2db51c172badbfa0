#include "app/crash/CrashAnnotations.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace crashannotationsthreadtest
{

namespace
{
using namespace tenvar;

/** The message thread keeps changing the annotations while a crash path begins and reads the list
    prepared last: the list it reads is complete and stays valid (ThreadSanitizer and
    AddressSanitizer see any race or early free). */
TEST (CrashAnnotationsThreadTest, CrashPathReadsACompleteListWhileTheAnnotationsChange)
{
    CrashAnnotations annotations;
    annotations.set ("os", "Linux");
    std::atomic<int> changes{0};
    std::atomic<bool> crashRead{false};

    std::thread crashPath (
        [&]
        {
            while (changes.load() < 200)
                std::this_thread::yield();
            auto* prepared = annotations.beginCrash();
            size_t characters = 0;
            for (size_t i = 2; prepared->arguments[i] != nullptr; ++i)
                characters += std::strlen (prepared->arguments[i]);
            EXPECT_STREQ (prepared->arguments[2], "--annotation=os=Linux");
            EXPECT_GT (characters, 0u);
            std::snprintf (prepared->crashTime.getValue(), prepared->crashTime.getValueCapacity(), "written");
            crashRead.store (true);
        });

    for (int i = 0; i < 2000 && ! (crashRead.load() && i > 400); ++i)
    {
        annotations.set ("audioDeviceName", "device " + std::to_string (i));
        changes.fetch_add (1);
    }
    crashPath.join();
    EXPECT_TRUE (crashRead.load());
}
} // namespace
} // namespace crashannotationsthreadtest
