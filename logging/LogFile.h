#pragma once

#include <juce_core/juce_core.h>

#include <string>

/** The peak-log and summary-log files: their names and folders, their bytes, and writing them so
    that a log is either written completely or not at all.

    A log file is UTF-8 without a byte-order mark, with every line feed that is not already preceded
    by a carriage return written as CR LF.

    Writing never touches the target in place: the whole new content goes into a temporary file in
    the target's folder, is flushed to the disk, and only then renamed over the target in one step
    (FileReplacer). A symbolic link or a folder in the target's place is refused. A failure at any
    point (folder missing or not writable, disk full, a name the file system does not take) leaves
    an existing target as it was, removes the temporary file and comes back as a failed result with
    the reason. Any thread; a log is not written from the audio thread. */
namespace LogFile
{

/** The name of the batch summary log in the folder of the batch's first file. */
constexpr const char* summaryLogFileName = "quorvalen_summarylog.txt";

/** Appended to the audio file's name without its extension. */
constexpr const char* peakLogSuffix = "_peaklog.txt";

/** The bytes of a log text in a file: UTF-8, lone line feeds turned into CR LF. */
std::string toFileBytes (const juce::String& text);

/** The peak log's name for an audio file's name (a name, not a path): the name without its
    extension (from its last "."), followed by "_peaklog.txt" ("take 1.wav" gives
    "take 1_peaklog.txt"). Every character is kept except the two a file name cannot hold on the
    file system, "/" and NUL, which become "_". */
juce::String makePeakLogFileName (const juce::String& audioFileName);

/** The peak log of an audio file: its name by makePeakLogFileName, in the audio file's folder. */
juce::File getPeakLogFile (const juce::File& audioFile);

/** The peak log of an audio file that takes no name in `taken` (full paths of the logs written
    earlier in the same run, compared without regard to case): the usual name when it is free,
    else the audio file's whole name followed by "_peaklog.txt" ("take.WAV_peaklog.txt"), else that
    name with a number (" (2)", " (3)" ...) before the suffix. Inputs whose names differ only in the
    extension or its case never share a log. */
juce::File getPeakLogFile (const juce::File& audioFile, const juce::StringArray& taken);

/** The summary log of a batch: "quorvalen_summarylog.txt" in the folder of its first file. */
juce::File getSummaryLogFile (const juce::File& firstAudioFile);

/** Makes `target` hold the log text and nothing else, replacing an existing file only through the
    final rename. */
juce::Result writeLog (const juce::File& target, const juce::String& text);

/** Makes `target` hold its present content (none when it does not exist) followed by the log text;
    the old content stays untouched until the final rename, and the new file keeps the old one's
    permissions. A target that is not a regular file (a symbolic link, a FIFO) is not read: the
    call fails, so that no other file's text is copied into a log. */
juce::Result appendLog (const juce::File& target, const juce::String& text);

} // namespace LogFile
