/*
 * Checks a lock that admits one holder per lock file. A second lock on the same file fails while
 * the first lives, and a lock on another file does not. The lock file gets mode 0600 and its
 * folder 0700. A symbolic link, a linked folder or a FIFO at the lock's path makes the lock fail
 * instead of being followed. A lock on no file counts as the only instance.
 */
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

    // The struct starts zeroed for stat to fill; masking with 0777 keeps only the permission bits,
    // so the owner-only modes compare exactly.
    struct stat info
    {
    };
    ASSERT_EQ (::stat (lockFile.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0600u);
    ASSERT_EQ (::stat (lockFile.getParentDirectory().getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0700u);

    EXPECT_FALSE (SingleInstanceLock (lockFile).isOnlyInstance()) << "a second instance on the same settings";
    EXPECT_TRUE (SingleInstanceLock (otherFile).isOnlyInstance()) << "other settings run independently";

    // Dropping the first holder must release the lock, so a new lock on the same file then
    // succeeds.
    first.reset();
    EXPECT_TRUE (SingleInstanceLock (lockFile).isOnlyInstance()) << "the lock ends with its holder";
}

TEST (SingleInstanceLock, ALinkInPlaceOfTheFileIsNotFollowed)
{
    TemporaryFolder temp;
    const auto target = temp.get().getChildFile ("target");
    const auto lockFile = temp.get().getChildFile ("Quorvalen3.lock");
    // The link may be made now or already be there. It points at a target that does not exist, so
    // a lock that followed it would create that file, which the check below rules out.
    ASSERT_TRUE (target.createSymbolicLink (lockFile, true) || lockFile.isSymbolicLink());

    SingleInstanceLock lock (lockFile);
    EXPECT_FALSE (target.exists());
    EXPECT_FALSE (lock.isOnlyInstance()) << "a lock that two instances could take fails closed";
}

TEST (SingleInstanceLock, ALinkedFolderOrAFifoFailsClosed)
{
    TemporaryFolder temp;
    const auto elsewhere = temp.get().getChildFile ("elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory());
    ::chmod (elsewhere.getFullPathName().toRawUTF8(), 0755);
    const auto linkedFolder = temp.get().getChildFile ("Quorvalen3");
    ASSERT_TRUE (elsewhere.createSymbolicLink (linkedFolder, true));
    EXPECT_FALSE (SingleInstanceLock (linkedFolder.getChildFile ("Quorvalen3.lock")).isOnlyInstance());
    EXPECT_FALSE (elsewhere.getChildFile ("Quorvalen3.lock").exists());
    struct stat info
    {
    };
    ASSERT_EQ (::stat (elsewhere.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0755u) << "no chmod through the link";

    const auto fifo = temp.get().getChildFile ("fifo.lock");
    // A FIFO at the lock's path is not a regular file, and the lock must refuse it rather than
    // open it.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_FALSE (SingleInstanceLock (fifo).isOnlyInstance());
}

TEST (SingleInstanceLock, NoFileLocksNothing)
{
    EXPECT_TRUE (SingleInstanceLock (juce::File()).isOnlyInstance());
}
} // namespace
