#pragma once

#include "logging/CheckedAudioFile.h"
#include "logging/OverloadExportTextProvider.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <vector>

class FileMeteringConsumer;
class OvnPlugin;

/** What one batch run shares with the worker that meters its files. Lives as long as the run. */
struct FileMeteringContext
{
    /** The processor whose core, measurers and overload history meter the files. */
    OvnPlugin& processor;

    /** The peak-log text of each file's result comes from here; null: no log files are written. */
    const OverloadExportTextProvider* textProvider = nullptr;

    /** Rebuilds the main view's measurers and meters from the settings (message thread). Empty:
        nothing is rebuilt, the group's measurers stay. */
    std::function<void()> rebuildView;

    /** Pause after each file's view rebuild, so the notice on the main view can be seen (ms). */
    int settleMs = 500;
};

/** How the worker reports progress and learns that it should stop. Called on the worker's thread. */
class FileMeteringProgress
{
public:
    virtual ~FileMeteringProgress() = default;

    /** Asked after every block: true ends the current file after that block and skips the rest. */
    virtual bool shouldStop() = 0;

    /** The share of all frames metered so far, 0 to 1. */
    virtual void setProgress (double proportion) = 0;

    /** The name of the file being metered. */
    virtual void setStatusMessage (const juce::String& text) = 0;
};

/** Meters the files of a batch one after the other through the processor's process core.

    Per file: the processor's input bus takes the file's channel layout and the settings the file's
    routing (preset by the layout, channel weights, logged channels, channel labels); the main view
    is rebuilt; the processor is prepared for the file's rate with blocks of a hundredth of a second;
    the overload history is cleared and logs; every block, the last one included, goes through the
    core and the group is ticked with the file's own clock; the speech-gated loudness then measures
    what it still holds back; the history becomes the file's result (a copy with the file's name and
    a one-line summary, appended to the processor's results) and, with a text provider, the file's
    peak log is written beside it; last the file's settings and the bus layout are put back, on
    every way out.

    Each file is opened when its turn comes and closed after it (CheckedAudioFile: no FIFO, no
    damaged header and no sample size the reader cannot take gets as far as a read). Refused
    without metering, each with an empty result whose summary is the reason and an error line: a
    damaged header, an unsupported sample size, a file without audio, a channel layout that has no
    routing, and a sample rate outside 100 Hz to 768 kHz (below 100 Hz a block would hold no
    frame). A file counts as metered only when every frame its header promises was read and the
    audio ended where the file says; one that cannot be opened again, is shorter than its header
    says, fails or stalls while being read, or holds samples that are not finite gets a result
    whose summary starts with the reason, never a clean-looking count of overs, and an error line.
    Samples that are not finite, or so large that the meters' sums would overflow, are counted and
    metered as silence (only those of the blocks metered). WAV and AIFF files are read many blocks
    at a time (a WAV file of 16, 24 or 32-bit samples straight from its stream, once its first
    frames read the same through the framework's reader); where such a read meets the early end of
    the file, the blocks from there on are read one by one, so the result names the same block as
    a read of every block on its own would. A log file that cannot be written adds an error line; a peak log never
    replaces one written earlier in the same run (take.wav and take.WAV get two).

    Threads: run() on the batch worker's thread (or on the message thread itself, for a run without
    a thread). Everything that touches settings, views, the bus layout, the history's list or the
    results is posted to the message thread and waited for; the worker itself only reads files,
    calls the process core, ticks the group and finishes the measurement, which is safe because the
    live player is muted and the manager's timer stopped meanwhile. The message thread must keep
    dispatching messages while the worker runs. */
class FileMeteringWorker
{
public:
    /** `lengths` holds one entry per path: the frame count the up-front pass found, or a negative
        number where no reader could be made. No reader is kept between the files. */
    FileMeteringWorker (FileMeteringContext& context, FileMeteringProgress& progress,
                        const juce::StringArray& fileNames, const std::vector<juce::int64>& lengths);

    /** Meters every file that can be opened, in order, until asked to stop; writes "Processed N
        samples in S seconds." to standard error at the end (N: the frames metered). */
    void run();

    /** Meters one file (see the class comment). Returns an error line or an empty text. */
    juce::String processFile (const juce::String& path, juce::AudioFormatReader& reader);

    /** The error lines, in the order they arose. */
    const juce::StringArray& getErrors() const noexcept { return errors; }

    juce::int64 getSamplesDone() const noexcept { return samplesDone; }
    juce::int64 getTotalSamples() const noexcept { return totalSamples; }

    /** Sample rates a file may have (Hz). */
    static constexpr double minSampleRate = 100.0;
    static constexpr double maxSampleRate = 768000.0;

    static constexpr const char* unsupportedLayoutText = "No supported channel layout found!";

    /** Samples beyond this magnitude (2^32, +192.7 dBFS) are counted with the non-finite ones: no
        recording holds them, and their squares overflow the loudness meters' sums. */
    static constexpr float maxSampleMagnitude = 4294967296.0f;

    /** "Failed to open <name>. Please check it is a valid WAV or AIFF file." */
    static juce::String makeOpenFailureText (const juce::String& fileName);

private:
    struct FileRun;
    struct Faults;

    void addRefusedResult (const juce::String& fileName, const juce::String& reason);

    /** The steps of metering one accepted file, in their order; meterFile runs them and answers the
        file's error line. */
    juce::String meterFile (FileRun& run);
    void applyFileRouting (FileRun& run);
    void prepareForFile (const FileRun& run);
    void readAndMeter (FileRun& run);
    void meterBlocks (FileRun& run, CheckedAudioFile::Opened& opened, FileMeteringConsumer& consumer,
                      juce::AudioPlayHead::PositionInfo& position);
    static Faults describeFaults (const FileRun& run);
    juce::String storeResult (const FileRun& run, const juce::String& summaryPrefix);
    void writePeakLog (const FileRun& run, const juce::String& logText);

    /** Puts the file's settings and the bus layout back; run on every way out of meterFile. */
    void restoreAfterFile (const FileRun& run);

    FileMeteringContext& context;
    FileMeteringProgress& progress;
    const juce::StringArray& fileNames;
    const std::vector<juce::int64>& lengths;
    juce::StringArray peakLogsWritten;
    juce::StringArray errors;
    juce::int64 samplesDone = 0;
    juce::int64 totalSamples = 0;
};
