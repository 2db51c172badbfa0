/*
 * Tests the log file helpers: how a peak log's name comes from an audio file's name, where peak
 * and summary logs are placed, how text becomes CR LF file bytes, and how writeLog and appendLog
 * behave. Both writers go through the same cases via the writers table. The cases check that a
 * write lands whole, that a failed write leaves any old file and the folder's entries as they
 * were, and that an error message carries the target path and the system's reason. POSIX calls
 * (fork, setuid, setrlimit, link, mkfifo, chmod) set up the failure conditions.
 */
#include "logging/LogFile.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace logfiletest
{

namespace
{
// Gives the folders of these cases their own prefix.
struct TempFolder : testsupport::TempFolder
{
    TempFolder() : testsupport::TempFolder ("qv-logfile") {}
};

// Returns a marker text instead of failing, so an unreadable file shows up as a visible mismatch
// in the comparison.
std::string bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    if (! file.loadFileAsData (block))
        return "<unreadable>";
    return std::string (static_cast<const char*> (block.getData()), block.getSize());
}

bool writeBytes (const juce::File& file, const std::string& bytes)
{
    return file.replaceWithData (bytes.data(), bytes.size());
}

// The text holds one lone line feed, one CR LF pair and non-ASCII UTF-8 bytes. logBytes is the
// exact file content expected for it: the lone line feed becomes CR LF and the UTF-8 bytes are
// kept.
const juce::String logText (juce::CharPointer_UTF8 ("line 1\r\nline 2\nK\xc3\xa4se"));
const std::string logBytes ("line 1\r\nline 2\r\nK\xc3\xa4se");

using Writer = juce::Result (*) (const juce::File&, const juce::String&);
// Both writers share one signature, so each case below loops over this table and checks them
// alike.
const std::pair<const char*, Writer> writers[] = {{"writeLog", LogFile::writeLog}, {"appendLog", LogFile::appendLog}};
} // namespace

TEST (LogFile, PeakLogNameKeepsEveryCharacterButSlash)
{
    // Each row maps an audio name to a log name. The last extension is dropped, so
    // "archive.tar.wav" keeps ".tar" and ".wav" leaves an empty stem. Characters that other file
    // systems reject pass through, and only '/' becomes '_'.
    const std::pair<const char*, const char*> rows[] = {
        {"take 1.wav", "take 1_peaklog.txt"},
        {"archive.tar.wav", "archive.tar_peaklog.txt"},
        {"no extension", "no extension_peaklog.txt"},
        {".wav", "_peaklog.txt"},
        {"K\xc3\xa4se \xe2\x80\x93 \xe6\x97\xa5\xe6\x9c\xac.aiff",
         "K\xc3\xa4se \xe2\x80\x93 \xe6\x97\xa5\xe6\x9c\xac_peaklog.txt"},
        {"a:b*c?d\"e<f>g|h\\i.wav", "a:b*c?d\"e<f>g|h\\i_peaklog.txt"},
        {"~take.wav", "~take_peaklog.txt"},
        {"left/right.wav", "left_right_peaklog.txt"},
    };
    for (const auto& [audio, log] : rows)
        EXPECT_EQ (LogFile::makePeakLogFileName (juce::CharPointer_UTF8 (audio)),
                   juce::String (juce::CharPointer_UTF8 (log)))
            << audio;
}

TEST (LogFile, LogsSitInTheAudioFilesFolder)
{
    EXPECT_EQ (LogFile::getPeakLogFile (juce::File ("/data/session/take 1.wav")).getFullPathName(),
               "/data/session/take 1_peaklog.txt");
    EXPECT_EQ (LogFile::getPeakLogFile (juce::File ("/data/session/~take.wav")).getFullPathName(),
               "/data/session/~take_peaklog.txt");
    // "..wav" loses only its last extension, which leaves the stem "." and so "._peaklog.txt".
    EXPECT_EQ (LogFile::getPeakLogFile (juce::File ("/..wav")).getFullPathName(), "/._peaklog.txt");
    // The summary log has a fixed name in the audio file's folder, whatever the audio file is
    // called.
    EXPECT_EQ (LogFile::getSummaryLogFile (juce::File ("/data/session/take 1.wav")).getFullPathName(),
               "/data/session/quorvalen_summarylog.txt");
}

TEST (LogFile, FileBytesTurnLoneLineFeedsIntoCrLf)
{
    // A line feed gains a carriage return only when it doesn't already follow one. A lone carriage
    // return and the empty text pass through unchanged.
    const std::pair<const char*, const char*> rows[] = {
        {"", ""},
        {"a\nb", "a\r\nb"},
        {"a\r\nb", "a\r\nb"},
        {"heading:\n\r\nnext", "heading:\r\n\r\nnext"},
        {"\n\n", "\r\n\r\n"},
        {"cr\ronly", "cr\ronly"},
        {"\xc3\xa4\n\xe6\x97\xa5", "\xc3\xa4\r\n\xe6\x97\xa5"},
    };
    for (const auto& [text, bytes] : rows)
        EXPECT_EQ (LogFile::toFileBytes (juce::CharPointer_UTF8 (text)), std::string (bytes)) << text;
}

TEST (LogFile, WritesTheWholeLogUnderANonAsciiName)
{
    TempFolder temp;
    // The spaces, angle brackets, colon and non-ASCII characters in this name check that the log
    // path reaches the file system unchanged.
    const auto audio = temp.file (juce::CharPointer_UTF8 ("Aufnahme K\xc3\xa4se <1>: \xe6\x97\xa5\xe6\x9c\xac.wav"));
    const auto target = LogFile::getPeakLogFile (audio);

    for (const auto& [name, write] : writers)
    {
        SCOPED_TRACE (name);
        // Deleted first, so appendLog also starts from no file and both writers must produce
        // exactly logBytes.
        target.deleteFile();
        const auto result = write (target, logText);
        EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
        EXPECT_EQ (bytesOf (target), logBytes);
        EXPECT_EQ (temp.names(), juce::StringArray (target.getFileName())); // no temporary file left
    }
}

TEST (LogFile, UnwritableTargetsReportTheirReason)
{
    TempFolder temp;
    ASSERT_TRUE (writeBytes (temp.file ("plain.txt"), "a file, not a folder"));
    ASSERT_TRUE (temp.file ("taken_peaklog.txt").createDirectory().wasOk());

    struct Case
    {
        const char* what;
        juce::File target;
        const char* reason;
    };
    // Each case fails at a different point: a missing parent, a parent that is a regular file, and
    // a target that is itself a folder. The reason texts are the system's error strings.
    const Case cases[] = {
        {"missing folder", temp.file ("missing/take_peaklog.txt"), "No such file or directory"},
        {"folder is a regular file", temp.file ("plain.txt/take_peaklog.txt"), "Not a directory"},
        {"target is a folder", temp.file ("taken_peaklog.txt"), "Is a directory"},
    };

    for (const auto& c : cases)
    {
        for (const auto& [name, write] : writers)
        {
            SCOPED_TRACE (juce::String (c.what) + ", " + name);
            const auto result = write (c.target, logText);
            ASSERT_TRUE (result.failed());
            EXPECT_TRUE (result.getErrorMessage().contains (c.target.getFullPathName())) << result.getErrorMessage();
            EXPECT_TRUE (result.getErrorMessage().contains (c.reason)) << result.getErrorMessage();
            // After each failure the folder must still hold only the two prepared entries, and the
            // regular file must be unchanged.
            EXPECT_EQ (temp.names(), juce::StringArray ({"plain.txt", "taken_peaklog.txt"}));
            EXPECT_EQ (bytesOf (temp.file ("plain.txt")), "a file, not a folder");
        }
    }
}

TEST (LogFile, ReadOnlyFolderRefusesTheLog)
{
    TempFolder temp;
    const auto folder = temp.file ("read-only");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    // Mode 0555 takes write permission away from everyone, so a non-root process can't create any
    // file inside.
    ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0555), 0);
    const juce::File target (folder.getFullPathName() + "/take_peaklog.txt");

    // Root writes into any folder whatever its permission bits say; the writes then run in a child
    // process that has dropped to an unprivileged user.
    const auto tryWrites = [&target]
    {
        juce::String report;
        for (const auto& [name, write] : writers)
        {
            const auto result = write (target, logText);
            report << (result.failed() ? "failed: " : "succeeded: ") << result.getErrorMessage() << "\n";
        }
        return report;
    };

    juce::String report;
    if (::geteuid() != 0)
    {
        report = tryWrites();
    }
    else
    {
        // The child exits with this status when it can't switch user, and the parent turns that
        // into a skipped test.
        constexpr int cannotDropPrivileges = 77;
        int fds[2];
        ASSERT_EQ (::pipe (fds), 0);
        const pid_t child = ::fork();
        ASSERT_GE (child, 0);
        if (child == 0)
        {
            ::close (fds[0]);
            // The group is set before the user, because once the user id is unprivileged, setgid
            // is no longer permitted.
            if (::setgid (65534) != 0 || ::setuid (65534) != 0)
                ::_exit (cannotDropPrivileges);
            const auto text = tryWrites();
            // The child ends with _exit, so the forked copy of the test runner runs no exit
            // handlers and flushes no stdio buffers it shares with the parent.
            const bool sent = ::write (fds[1], text.toRawUTF8(), text.getNumBytesAsUTF8()) >= 0;
            ::_exit (sent ? 0 : 1);
        }

        ::close (fds[1]);
        char buffer[4096];
        ssize_t numRead = 0;
        std::string received;
        // End of file arrives only because the parent closed its own write end above. The pipe is
        // read to the end before waitpid, so a report larger than the pipe's buffer can't leave
        // the child blocked on its write while the parent waits.
        while ((numRead = ::read (fds[0], buffer, sizeof (buffer))) > 0)
            received.append (buffer, static_cast<size_t> (numRead));
        ::close (fds[0]);

        int status = 0;
        ASSERT_EQ (::waitpid (child, &status, 0), child);
        ASSERT_TRUE (WIFEXITED (status));
        if (WEXITSTATUS (status) == cannotDropPrivileges)
            GTEST_SKIP() << "running as root without the right to switch to an unprivileged user (setuid 65534 "
                            "failed), so no folder is read-only here";
        ASSERT_EQ (WEXITSTATUS (status), 0);
        report = juce::String::fromUTF8 (received.data(), static_cast<int> (received.size()));
    }

    // trimEnd drops the final newline, so the report splits into exactly one line per writer.
    const auto lines = juce::StringArray::fromLines (report.trimEnd());
    ASSERT_EQ (lines.size(), 2) << report;
    for (const auto& line : lines)
    {
        EXPECT_TRUE (line.startsWith ("failed: ")) << line;
        EXPECT_TRUE (line.contains ("Permission denied")) << line;
        EXPECT_TRUE (line.contains (target.getFullPathName())) << line;
    }
    // The folder must stay empty, so neither writer may leave a temporary file behind in it.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
}

TEST (LogFile, ExistingFileIsReplacedOnlyThroughTheRename)
{
    TempFolder temp;
    const auto target = temp.file ("take_peaklog.txt");
    const auto witness = temp.file ("witness");
    const std::string old ("old log\r\n");

    for (const auto& [name, write] : writers)
    {
        SCOPED_TRACE (name);
        target.deleteFile();
        witness.deleteFile();
        ASSERT_TRUE (writeBytes (target, old));
        // A second name for the old file: had the writer opened the old file to truncate or add to
        // it, the witness would show it.
        ASSERT_EQ (::link (target.getFullPathName().toRawUTF8(), witness.getFullPathName().toRawUTF8()), 0);

        const auto result = write (target, logText);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

        const bool appends = juce::String (name) == "appendLog";
        // appendLog must give the old bytes followed by the new ones. Yet the witness, which still
        // names the original file, keeps only the old bytes, so the result is a new file put in
        // the target's place.
        EXPECT_EQ (bytesOf (target), appends ? old + logBytes : logBytes);
        EXPECT_EQ (bytesOf (witness), old);
        EXPECT_EQ (temp.names(), juce::StringArray ({"take_peaklog.txt", "witness"}));
    }
}

TEST (LogFile, WriteThatCannotFinishLeavesTheOldFile)
{
    TempFolder temp;
    const auto target = temp.file ("take_peaklog.txt");
    const std::string old ("old log\r\n");
    const juce::String longText = juce::String::repeatedString ("0123456789abcdef\n", 4096); // 70 kB in the file

    // The largest file this process may write, as a full disk would stop it partway (EFBIG
    // instead of ENOSPC); the signal that comes with it is ignored.
    rlimit saved{};
    ASSERT_EQ (::getrlimit (RLIMIT_FSIZE, &saved), 0);
    // With SIGXFSZ ignored, the write that crosses the limit fails with EFBIG instead of ending
    // the process.
    const auto previousHandler = std::signal (SIGXFSZ, SIG_IGN);

    for (const auto& [name, write] : writers)
    {
        SCOPED_TRACE (name);
        ASSERT_TRUE (writeBytes (target, old));

        rlimit limited = saved;
        // 16384 bytes is well below what the text needs: 4096 lines of 18 bytes each after CR LF
        // conversion, or 73728 bytes. The write therefore stops partway.
        limited.rlim_cur = 16384;
        ASSERT_EQ (::setrlimit (RLIMIT_FSIZE, &limited), 0);
        const auto result = write (target, longText);
        // The limit is restored before any assertion, because a failed ASSERT returns from the
        // test and would otherwise leave later tests under the lowered limit.
        ASSERT_EQ (::setrlimit (RLIMIT_FSIZE, &saved), 0);

        ASSERT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().contains ("File too large")) << result.getErrorMessage();
        EXPECT_EQ (bytesOf (target), old);
        EXPECT_EQ (temp.names(), juce::StringArray (target.getFileName()));
    }

    std::signal (SIGXFSZ, previousHandler);
}

TEST (LogFile, SummaryLogAppendedTwiceHoldsBothTextsInOrder)
{
    TempFolder temp;
    const auto target = LogFile::getSummaryLogFile (temp.file ("first.wav"));
    const juce::String first ("results overview:\n\r\nfirst"), second ("results overview:\n\r\nsecond");

    ASSERT_TRUE (LogFile::appendLog (target, first).wasOk());
    ASSERT_TRUE (LogFile::appendLog (target, second).wasOk());
    // Each append converts its own text, and no separator goes between appended texts, so "first"
    // runs straight into the second heading.
    EXPECT_EQ (bytesOf (target), "results overview:\r\n\r\nfirstresults overview:\r\n\r\nsecond");
}

TEST (LogFile, PeakLogsOfOneRunNeverShareAName)
{
    // Names compared without regard to case, as a case-insensitive file system would.
    const juce::File folder ("/audio");
    juce::StringArray taken, chosen;
    for (const char* name : {"take.wav", "take.WAV", "take.aif", "take.wav", "Take.wav"})
    {
        // Names are compared without regard to case. take.wav gets take_peaklog.txt. take.WAV and
        // take.aif find that stem taken and keep their extension. The second take.wav finds
        // take_peaklog.txt and take.wav_peaklog.txt (as take.WAV_peaklog.txt) taken, so it gets "
        // (2)". Take.wav collides with all of these and gets " (3)".
        const auto log = LogFile::getPeakLogFile (folder.getChildFile (name), taken);
        EXPECT_EQ (log.getParentDirectory(), folder);
        taken.add (log.getFullPathName());
        chosen.add (log.getFileName());
    }
    EXPECT_EQ (chosen, (juce::StringArray{"take_peaklog.txt", "take.WAV_peaklog.txt", "take.aif_peaklog.txt",
                                          "take.wav (2)_peaklog.txt", "Take.wav (3)_peaklog.txt"}));
}

TEST (LogFile, AppendingNeitherFollowsALinkNorWaitsForAFifoAndKeepsTheMode)
{
    TempFolder temp;
    const auto secret = temp.file ("secret.txt");
    ASSERT_TRUE (writeBytes (secret, "secret"));
    const auto link = temp.file ("link.txt");
    ASSERT_TRUE (secret.createSymbolicLink (link, true));
    // The symbolic link must not be followed: the append fails, the link stays a link and the file
    // it points to is untouched.
    EXPECT_TRUE (LogFile::appendLog (link, logText).failed());
    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_EQ (bytesOf (secret), "secret");

    const auto fifo = temp.file ("fifo.txt");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    // Opening a FIFO for writing would block until a reader appears, so the append has to fail
    // instead or the test would hang.
    EXPECT_TRUE (LogFile::appendLog (fifo, logText).failed());

    // A log its owner made private stays private when appended to.
    const auto privateLog = temp.file ("private.txt");
    ASSERT_TRUE (writeBytes (privateLog, "old\r\n"));
    ASSERT_EQ (::chmod (privateLog.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (LogFile::appendLog (privateLog, logText).wasOk());
    EXPECT_EQ (bytesOf (privateLog), "old\r\n" + logBytes);
    struct stat info
    {
    };
    ASSERT_EQ (::stat (privateLog.getFullPathName().toRawUTF8(), &info), 0);
    // Only the permission bits are compared. The appended file must carry the old file's 0600
    // mode.
    EXPECT_EQ (info.st_mode & 0777, 0600u);
}
} // namespace logfiletest
