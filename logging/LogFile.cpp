#include "logging/LogFile.h"

#include "settings/FileReplacer.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace LogFile
{
namespace
{
juce::Result failure (const juce::String& what, const juce::File& file, int error)
{
    return juce::Result::fail (what + " \"" + file.getFullPathName() + "\": " + FileReplacer::describeError (error));
}

/** The whole content of an existing file and its permissions; an empty text when it does not
    exist. A link is not followed and a FIFO not waited for: neither is a log of ours. */
juce::Result readExisting (const juce::File& file, std::string& content, int& mode)
{
    content.clear();
    mode = -1;

    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT ? juce::Result::ok() : failure ("Cannot read the log file", file, errno);

    struct stat info
    {
    };
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        const int error = S_ISDIR (info.st_mode) ? EISDIR : EINVAL;
        ::close (fd);
        return failure ("Cannot read the log file", file, error);
    }
    mode = static_cast<int> (info.st_mode & 07777);

    char buffer[16384];
    for (;;)
    {
        const ssize_t numRead = ::read (fd, buffer, sizeof (buffer));
        if (numRead == 0)
            break;
        if (numRead < 0)
        {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close (fd);
            return failure ("Cannot read the log file", file, error);
        }
        content.append (buffer, static_cast<size_t> (numRead));
    }

    ::close (fd);
    return juce::Result::ok();
}

/** Puts `bytes` into the target in one step (FileReplacer). `mode` >= 0: the permissions the new
    file takes. */
juce::Result replaceWith (const juce::File& target, const std::string& bytes, int mode = -1)
{
    if (target.getFullPathName().isEmpty())
        return juce::Result::fail ("Cannot write a log file without a name");

    // A short temporary name, so that a long target name still leaves room for it.
    FileReplacer::Options options;
    options.temporaryPrefix = ".qvlog-";
    options.exactMode = mode;
    const auto outcome = FileReplacer::replace (target, options, bytes.data(), bytes.size());
    if (! outcome.wasReplaced())
        return failure ("Cannot write the log file", target, outcome.error);

    return juce::Result::ok();
}

juce::String replaceUnstorableCharacters (const juce::String& name)
{
    // A juce::String ends at its first NUL, so only "/" can still be inside it here.
    return name.replaceCharacter ('/', '_');
}
} // namespace

std::string toFileBytes (const juce::String& text)
{
    const char* utf8 = text.toRawUTF8();
    std::string bytes;
    bytes.reserve (text.getNumBytesAsUTF8() + 64);

    // In UTF-8 the byte 0x0A is always a line feed, never part of a longer character.
    char previous = 0;
    for (const char* p = utf8; *p != 0; ++p)
    {
        if (*p == '\n' && previous != '\r')
            bytes.push_back ('\r');
        bytes.push_back (*p);
        previous = *p;
    }
    return bytes;
}

juce::String makePeakLogFileName (const juce::String& audioFileName)
{
    const int lastDot = audioFileName.lastIndexOfChar ('.');
    const auto stem = lastDot >= 0 ? audioFileName.substring (0, lastDot) : audioFileName;
    return replaceUnstorableCharacters (stem) + peakLogSuffix;
}

juce::File getPeakLogFile (const juce::File& audioFile)
{
    // Built as text and not with getChildFile, which would read a name beginning with "~" as a
    // home folder.
    const auto folder = audioFile.getParentDirectory().getFullPathName();
    return juce::File (juce::File::addTrailingSeparator (folder) + makePeakLogFileName (audioFile.getFileName()));
}

juce::File getPeakLogFile (const juce::File& audioFile, const juce::StringArray& taken)
{
    const auto usual = getPeakLogFile (audioFile);
    if (! taken.contains (usual.getFullPathName(), true))
        return usual;

    const auto folder = juce::File::addTrailingSeparator (audioFile.getParentDirectory().getFullPathName());
    const auto stem = replaceUnstorableCharacters (audioFile.getFileName());
    for (int number = 1;; ++number)
    {
        const auto candidate = juce::File (
            folder + stem + (number == 1 ? juce::String() : " (" + juce::String (number) + ")") + peakLogSuffix);
        if (! taken.contains (candidate.getFullPathName(), true))
            return candidate;
    }
}

juce::File getSummaryLogFile (const juce::File& firstAudioFile)
{
    return firstAudioFile.getParentDirectory().getChildFile (summaryLogFileName);
}

juce::Result writeLog (const juce::File& target, const juce::String& text)
{
    return replaceWith (target, toFileBytes (text));
}

juce::Result appendLog (const juce::File& target, const juce::String& text)
{
    std::string content;
    int mode = -1;
    const auto readResult = readExisting (target, content, mode);
    if (readResult.failed())
        return readResult;

    content += toFileBytes (text);
    return replaceWith (target, content, mode);
}

} // namespace LogFile
