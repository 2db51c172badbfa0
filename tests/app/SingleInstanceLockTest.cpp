#include "app/SingleInstanceLock.h"
#include "AppTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
TEST (SingleInstanceLock, OneHolderPerLockFileUntilItEnds)
{
    TemporaryFolder temp;
    const auto lockFile = temp.get().getChildFile ("config/tenvar/Quorvalen3/Quorvalen3.lock");
    const auto otherFile = temp.get().getChildFile ("other/Quorvalen3.lock");

    auto first = std::make_unique<SingleInstanceLock> (lockFile);
    EXPECT_TRUE (first->isOnlyInstance());
    EXPECT_TRUE (lockFile.existsAsFile());

    struct stat info
    {
    };
    ASSERT_EQ (::stat (lockFile.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0600u);
    ASSERT_EQ (::stat (lockFile.getParentDirectory().getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0700u);

    EXPECT_FALSE (SingleInstanceLock (lockFile).isOnlyInstance()) << "a second instance on the same settings";
    EXPECT_TRUE (SingleInstanceLock (otherFile).isOnlyInstance()) << "other settings run independently";

    first.reset();
    EXPECT_TRUE (SingleInstanceLock (lockFile).isOnlyInstance()) << "the lock ends with its holder";
}

TEST (SingleInstanceLock, ALinkInPlaceOfTheFileIsNotFollowed)
{
    TemporaryFolder temp;
    const auto target = temp.get().getChildFile ("target");
    const auto lockFile = temp.get().getChildFile ("Quorvalen3.lock");
    ASSERT_TRUE (target.createSymbolicLink (lockFile, true) || lockFile.isSymbolicLink());

    SingleInstanceLock lock (lockFile);
    EXPECT_FALSE (target.exists());
}

TEST (SingleInstanceLock, NoFileLocksNothing)
{
    EXPECT_TRUE (SingleInstanceLock (juce::File()).isOnlyInstance());
}
} // namespace
