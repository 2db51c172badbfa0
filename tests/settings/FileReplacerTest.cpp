#include "settings/FileReplacer.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
/** A folder of its own for each test. */
class FileReplacerTest : public testing::Test
{
protected:
    juce::StringArray names() const { return temp.names(); }

    static mode_t modeOf (const juce::File& file)
    {
        struct stat info
        {
        };
        EXPECT_EQ (::lstat (file.getFullPathName().toRawUTF8(), &info), 0);
        return info.st_mode & 07777;
    }

    testsupport::TempFolder temp{"qv-replace"};
    const juce::File& folder = temp.folder;
};

const std::string newContent = "the new content\n";

FileReplacer::Outcome replaceWithNewContent (const juce::File& target, const FileReplacer::Options& options = {})
{
    return FileReplacer::replace (target, options, newContent.data(), newContent.size());
}
} // namespace

TEST_F (FileReplacerTest, ReplacesTheWholeFileThroughATemporaryNamedAsAsked)
{
    const auto target = folder.getChildFile ("settings.xml");
    ASSERT_TRUE (target.replaceWithText ("an older and much longer content that must not survive in part"));

    FileReplacer::Options options;
    options.temporaryPrefix = ".settings.xml.";
    options.temporarySuffix = "~";
    juce::StringArray seenWhileWriting;
    const auto outcome = FileReplacer::replace (target, options,
                                                [&] (int fd)
                                                {
                                                    seenWhileWriting = names();
                                                    return FileReplacer::writeAll (fd, "new", 3);
                                                });

    ASSERT_TRUE (outcome.wasReplaced()) << FileReplacer::describeError (outcome.error);
    EXPECT_EQ (target.loadFileAsString(), "new");
    EXPECT_EQ (names(), juce::StringArray ("settings.xml")) << "no temporary is left";

    // While the content is written the target is untouched and the temporary sits beside it.
    ASSERT_EQ (seenWhileWriting.size(), 2) << seenWhileWriting.joinIntoString (", ");
    const auto temporary = seenWhileWriting[0];
    EXPECT_EQ (seenWhileWriting[1], "settings.xml");
    EXPECT_TRUE (temporary.startsWith (".settings.xml.") && temporary.endsWith ("~")) << temporary;
    const auto randomPart = temporary.substring (14, temporary.length() - 1);
    EXPECT_EQ (randomPart.length(), 6) << temporary;
    EXPECT_TRUE (randomPart.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"))
        << temporary;
}

TEST_F (FileReplacerTest, TheNewFileTakesTheModeItsCallerNeeds)
{
    const auto previousMask = ::umask (022);

    struct Row
    {
        const char* name;
        mode_t creationMode;
        int exactMode;
        bool syncFolder;
        mode_t expected;
    };
    const Row rows[] = {
        {"a file the user saves: 0666 less the umask", 0666, -1, false, 0644},
        {"a private file", 0600, 0600, true, 0600},
        {"the mode of the file it replaces, whatever the umask", 0666, 0664, false, 0664},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto target = folder.getChildFile ("file.txt");
        FileReplacer::Options options;
        options.creationMode = row.creationMode;
        options.exactMode = row.exactMode;
        options.syncFolder = row.syncFolder;
        ASSERT_TRUE (replaceWithNewContent (target, options).wasReplaced());
        EXPECT_EQ (modeOf (target), row.expected);
    }

    ::umask (previousMask);
}

// Every way the replacement can fail leaves the old file whole (or no file where there was none),
// reports the system's reason, and leaves no temporary behind.
TEST_F (FileReplacerTest, EveryFailureKeepsTheOldFileAndLeavesNoTemporary)
{
    const auto elsewhere = folder.getChildFile ("elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory().wasOk());
    const auto secret = elsewhere.getChildFile ("secret.txt");
    ASSERT_TRUE (secret.replaceWithText ("secret"));
    const auto old = folder.getChildFile ("old.txt");
    ASSERT_TRUE (old.replaceWithText ("the old content"));
    const auto link = folder.getChildFile ("link.txt");
    ASSERT_TRUE (secret.createSymbolicLink (link, true));
    const auto dangling = folder.getChildFile ("dangling.txt");
    ASSERT_TRUE (elsewhere.getChildFile ("missing.txt").createSymbolicLink (dangling, true));
    const auto plain = folder.getChildFile ("plain");
    ASSERT_TRUE (plain.replaceWithText ("a file, not a folder"));
    const juce::StringArray before = names();

    const auto writesHalfThenFails = [] (int fd)
    {
        FileReplacer::writeAll (fd, "half", 4);
        return ENOSPC;
    };
    const auto writesHalfThenThrows = [] (int fd) -> int
    {
        FileReplacer::writeAll (fd, "half", 4);
        throw std::runtime_error ("the content could not be made");
    };
    const FileReplacer::ContentWriter writesTheNewContent = [] (int fd)
    { return FileReplacer::writeAll (fd, newContent.data(), newContent.size()); };

    using Failure = FileReplacer::Outcome::Failure;
    struct Row
    {
        const char* name;
        juce::File target;
        FileReplacer::ContentWriter write;
        Failure failure;
        int error;
    };
    const Row rows[] = {
        {"the target's folder is missing", folder.getChildFile ("missing/new.txt"), writesTheNewContent,
         Failure::cannotCreate, ENOENT},
        {"the target's folder is a regular file", plain.getChildFile ("new.txt"), writesTheNewContent,
         Failure::cannotCreate, ENOTDIR},
        {"a link stands at the target", link, writesTheNewContent, Failure::cannotCreate, ELOOP},
        {"a link to nothing stands at the target", dangling, writesTheNewContent, Failure::cannotCreate, ELOOP},
        {"the target is a folder", elsewhere, writesTheNewContent, Failure::cannotCreate, EISDIR},
        {"the target has no name", juce::File(), writesTheNewContent, Failure::cannotCreate, ENOENT},
        {"the content fails half-way", old, writesHalfThenFails, Failure::cannotWrite, ENOSPC},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        bool wroteAnything = false;
        const auto outcome = FileReplacer::replace (row.target, {},
                                                    [&] (int fd)
                                                    {
                                                        wroteAnything = true;
                                                        return row.write (fd);
                                                    });
        EXPECT_FALSE (outcome.wasReplaced());
        EXPECT_EQ (outcome.failure, row.failure);
        EXPECT_EQ (outcome.error, row.error) << FileReplacer::describeError (outcome.error);
        EXPECT_EQ (wroteAnything, row.failure == Failure::cannotWrite);

        EXPECT_EQ (names(), before);
        EXPECT_EQ (old.loadFileAsString(), "the old content");
        EXPECT_EQ (secret.loadFileAsString(), "secret");
        EXPECT_TRUE (link.isSymbolicLink());
        EXPECT_TRUE (dangling.isSymbolicLink());
        EXPECT_FALSE (elsewhere.getChildFile ("missing.txt").exists()) << "a link to nothing is not followed";
        EXPECT_EQ (elsewhere.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
    }

    SCOPED_TRACE ("the content writer throws");
    EXPECT_THROW (FileReplacer::replace (old, {}, writesHalfThenThrows), std::runtime_error);
    EXPECT_EQ (names(), before);
    EXPECT_EQ (old.loadFileAsString(), "the old content");
}

// A disk that fills up part-way, made with a file-size limit: the system cuts the write short and
// gives its reason; the old file stays whole and the part written is removed.
TEST_F (FileReplacerTest, AWriteTheSystemCutsShortKeepsTheOldFile)
{
    const auto target = folder.getChildFile ("large.bin");
    ASSERT_TRUE (target.replaceWithText ("the old content"));
    const std::vector<char> large (1 << 20, 'x');

    rlimit previousLimit{};
    ASSERT_EQ (::getrlimit (RLIMIT_FSIZE, &previousLimit), 0);
    const auto previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit limit = previousLimit;
    limit.rlim_cur = 100000; // bytes
    ASSERT_EQ (::setrlimit (RLIMIT_FSIZE, &limit), 0);

    const auto outcome = FileReplacer::replace (target, {}, large.data(), large.size());

    ::setrlimit (RLIMIT_FSIZE, &previousLimit);
    std::signal (SIGXFSZ, previousHandler);

    EXPECT_EQ (outcome.failure, FileReplacer::Outcome::Failure::cannotWrite);
    EXPECT_EQ (outcome.error, EFBIG);
    EXPECT_EQ (FileReplacer::describeError (outcome.error), "File too large");
    EXPECT_EQ (target.loadFileAsString(), "the old content");
    EXPECT_EQ (names(), juce::StringArray ("large.bin"));
}
