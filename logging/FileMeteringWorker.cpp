#include "logging/FileMeteringWorker.h"

#include "engine/LoudnessLevelMeasurer.h"
#include "engine/OvnPlugin.h"
#include "logging/CheckedAudioFile.h"
#include "logging/FileChannelLayouts.h"
#include "logging/FileMeteringConsumer.h"
#include "logging/LogFile.h"
#include "logging/LogText.h"
#include "settings/MessageThreadCall.h"

#include <cmath>
#include <cstring>
#include <exception>
#include <iostream>
#include <optional>
#include <vector>

namespace
{
/** Integer samples are read at full scale of 32 bits. */
constexpr float intToFloatScale = 1.0f / 2147483648.0f;

/** The frames a WAV or AIFF file is read in at a time (whole blocks of them): large reads, few calls. */
constexpr int framesPerRead = 8192;

/** The processor's measurers take a file's frames as if a host were playing. */
constexpr int hostPlayback = 0;

/** Replaces every sample that is not finite or beyond the meters' range by silence; answers how
    many there were. */
juce::int64 silenceUnusableSamples (float* samples, int n)
{
    juce::int64 count = 0;
    for (int i = 0; i < n; ++i)
    {
        if (! (std::abs (samples[i]) <= FileMeteringWorker::maxSampleMagnitude)) // NaN fails every comparison
        {
            samples[i] = 0.0f;
            ++count;
        }
    }
    return count;
}

/** One file's read buffers for all its channels: the samples of up to `capacity` frames as the
    reader delivers them (integers, or floats in the same bits), and the floats of one block that the
    core meters. */
struct ReadBuffers
{
    ReadBuffers (int numChannels, int capacity, int blockSize)
        : samples (static_cast<std::size_t> (numChannels) * static_cast<std::size_t> (capacity)),
          channels (static_cast<std::size_t> (numChannels)), floats (numChannels, blockSize)
    {
        for (std::size_t c = 0; c < channels.size(); ++c)
            channels[c] = samples.data() + c * static_cast<std::size_t> (capacity);
    }

    /** Turns `n` samples of every channel, from `offset` on, into the floats the core meters;
        answers how many floating-point samples were unusable (metered as silence). */
    juce::int64 convert (bool isFloatingPoint, int offset, int n)
    {
        juce::int64 unusable = 0;
        for (std::size_t c = 0; c < channels.size(); ++c)
        {
            auto* dest = floats.getWritePointer (static_cast<int> (c));
            const auto* source = channels[c] + offset;
            if (isFloatingPoint)
            {
                std::memcpy (dest, source, static_cast<std::size_t> (n) * sizeof (float));
                unusable += silenceUnusableSamples (dest, n);
            }
            else
            {
                // Exact: an integer becomes the nearest float, and the scale is a power of two.
                juce::FloatVectorOperations::convertFixedToFloat (dest, source, intToFloatScale, n);
            }
        }
        return unusable;
    }

    std::vector<int> samples;
    std::vector<int*> channels;
    juce::AudioBuffer<float> floats;
};

/** Where the frames of a WAV file of 16, 24 or 32-bit samples lie, so that they can be read
    straight from its stream: the framework's reader converts every sample through a general path,
    while these files need only their bytes moved to the top of a 32-bit word, which is exactly what
    the reader delivers (integers at full scale of 32 bits, floats in their own bits). */
struct WavFrames
{
    juce::int64 dataStart = 0;
    int numChannels = 0;
    int bytesPerSample = 0;

    int bytesPerFrame() const noexcept { return numChannels * bytesPerSample; }

    /** Reads `n` frames from `start` into the buffers, as the reader would; false on a short read
        (the buffers then hold what could be read and zeros). */
    bool read (CheckedAudioFile::Stream& stream, std::vector<unsigned char>& raw, ReadBuffers& buffers,
               juce::int64 start, int n) const
    {
        const auto wanted = static_cast<std::size_t> (n) * static_cast<std::size_t> (bytesPerFrame());
        // Zeros beyond the frames: every sample is loaded as a 4-byte word.
        raw.resize (juce::jmax (raw.size(), wanted + 3));
        stream.setPosition (dataStart + start * bytesPerFrame());
        const auto got = static_cast<std::size_t> (juce::jmax (0, stream.read (raw.data(), static_cast<int> (wanted))));
        std::fill (raw.begin() + static_cast<std::ptrdiff_t> (got), raw.end(), static_cast<unsigned char> (0));

        const auto step = static_cast<std::size_t> (bytesPerFrame());
        for (int c = 0; c < numChannels; ++c)
        {
            auto* dest = buffers.channels[static_cast<std::size_t> (c)];
            const auto* source = raw.data() + c * bytesPerSample;
            // The sample's bytes at the top of the word, as the reader delivers them.
            const int shift = 8 * (4 - bytesPerSample);
            for (int i = 0; i < n; ++i, source += step)
                dest[i] = static_cast<int> (juce::ByteOrder::littleEndianInt (source) << shift);
        }
        return got == wanted && ! stream.hadShortRead();
    }
};

/** Reads `n` frames from `start` into the buffers, straight from the stream when `direct` is given,
    else through the reader; false when the reader failed, stalled or met the end of the file early
    (the buffers then hold what could be read and zeros). */
bool readFrames (CheckedAudioFile::Opened& opened, const std::optional<WavFrames>& direct,
                 std::vector<unsigned char>& raw, ReadBuffers& buffers, juce::int64 start, int n)
{
    bool readOk = false;
    try
    {
        if (direct.has_value())
            return direct->read (*opened.stream, raw, buffers, start, n);

        readOk =
            opened.reader->read (buffers.channels.data(), static_cast<int> (buffers.channels.size()), start, n, false);
    }
    catch (const CheckedAudioFile::ReaderStalled&)
    {
    }
    return readOk && ! (opened.stream != nullptr && opened.stream->hadShortRead());
}

/** The layout of a WAV file's frames, when its samples are 16, 24 or 32 bits and the first frames
    read straight from the stream agree with the reader's; else nothing, and the reader reads. The
    reader's first frame shows where its data starts. Leaves the stream's checks as they were. */
std::optional<WavFrames> findWavFrames (CheckedAudioFile::Opened& opened, ReadBuffers& buffers, int capacity)
{
    auto& reader = *opened.reader;
    auto* stream = opened.stream;
    const auto bits = static_cast<int> (reader.bitsPerSample);
    const int numChannels = static_cast<int> (reader.numChannels);
    if (opened.kind != CheckedAudioFile::Kind::wav || stream == nullptr || numChannels <= 0 ||
        reader.lengthInSamples <= 0 || ! (bits == 16 || bits == 24 || bits == 32) ||
        (reader.usesFloatingPointData && bits != 32))
        return std::nullopt;

    WavFrames frames;
    frames.numChannels = numChannels;
    frames.bytesPerSample = bits / 8;

    std::optional<WavFrames> result;
    std::vector<unsigned char> raw;
    if (readFrames (opened, std::nullopt, raw, buffers, 0, 1))
    {
        frames.dataStart = stream->getPosition() - frames.bytesPerFrame();
        const int n = static_cast<int> (juce::jmin<juce::int64> (capacity, reader.lengthInSamples));
        if (readFrames (opened, std::nullopt, raw, buffers, 0, n))
        {
            const auto fromReader = buffers.samples;
            if (frames.read (*stream, raw, buffers, 0, n) && buffers.samples == fromReader)
                result = frames;
        }
    }
    stream->restartChecks();
    return result;
}

template <typename Call> void forEachMeasurer (LevelMeasurerGroup& group, Call&& call)
{
    for (int i = 0; i < group.getNumMeasurers(); ++i)
        if (auto* m = group.getMeasurer (i))
            call (*m);
}
} // namespace

//==============================================================================
/** The state of one file between its steps. */
struct FileMeteringWorker::FileRun
{
    juce::String path;
    juce::String fileName;
    juce::AudioChannelSet layout;
    ChannelRoutingPreset preset;
    double sampleRate = 0.0;
    int blockSize = 0;
    int numChannels = 0;
    juce::BigInteger loggedChannels;

    // What the file changes and puts back.
    juce::AudioChannelSet previousBusLayout;
    std::unique_ptr<juce::XmlElement> settingsSnapshot;
    bool settingsChanged = false;

    // How the metering went.
    bool openFailed = false;
    bool readFailed = false;
    bool cancelled = false;
    juce::String endFault;
    juce::int64 nonFiniteSamples = 0;
    juce::int64 framesMetered = 0;
    juce::int64 framesExpected = 0;
};

/** What went wrong with a file: the text that leads its summary, and its error line (both empty for
    a clean file). */
struct FileMeteringWorker::Faults
{
    juce::String summaryPrefix;
    juce::String errorLine;
};

FileMeteringWorker::FileMeteringWorker (FileMeteringContext& c, FileMeteringProgress& p, const juce::StringArray& names,
                                        const std::vector<juce::int64>& l)
    : context (c), progress (p), fileNames (names), lengths (l)
{
}

juce::String FileMeteringWorker::makeOpenFailureText (const juce::String& fileName)
{
    return "Failed to open " + fileName + ". Please check it is a valid WAV or AIFF file.";
}

void FileMeteringWorker::run()
{
    totalSamples = 0;
    for (auto length : lengths)
        totalSamples += juce::jmax<juce::int64> (0, length);

    const double startMs = juce::Time::getMillisecondCounterHiRes();

    for (std::size_t i = 0; i < lengths.size(); ++i)
    {
        const auto path = fileNames[static_cast<int> (i)];
        const auto fileName = juce::File (path).getFileName();

        // One reader at a time, closed when the file is done: a batch of thousands of files never
        // runs out of descriptors.
        auto opened = lengths[i] < 0 ? CheckedAudioFile::Opened{} : CheckedAudioFile::open (juce::File (path));
        if (lengths[i] < 0 || opened.couldNotOpen)
        {
            // Skipped, but said: a file of the batch that was never metered must not pass unseen.
            errors.add (makeOpenFailureText (LogText::toOneLine (fileName)));
        }
        else if (opened.refusal.isNotEmpty())
        {
            addRefusedResult (fileName, opened.refusal);
        }
        else
        {
            const auto error = processFile (path, *opened.reader);
            if (error.isNotEmpty())
                errors.add (error);
        }

        if (progress.shouldStop())
            break;
    }

    const double seconds = (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0;
    std::cerr << "Processed " << samplesDone << " samples in " << LogText::formatDefaultNumber (seconds) << " seconds."
              << std::endl;
}

void FileMeteringWorker::addRefusedResult (const juce::String& fileName, const juce::String& reason)
{
    errors.add (LogText::toOneLine (fileName) + ": " + reason);
    callOnMessageThread (
        [&]
        {
            auto result = std::make_unique<OverloadHistory>();
            result->fileName = fileName;
            result->summaryText = reason;
            context.processor.getFileResults().add (result.release());
        });
}

juce::String FileMeteringWorker::processFile (const juce::String& path, juce::AudioFormatReader& reader)
{
    FileRun run;
    run.path = path;
    run.fileName = juce::File (path).getFileName();
    run.layout = reader.getChannelLayout();
    run.sampleRate = reader.sampleRate;
    run.numChannels = static_cast<int> (reader.numChannels);
    run.framesExpected = juce::jmax<juce::int64> (0, reader.lengthInSamples);

    progress.setStatusMessage (run.fileName);

    auto preset = FileChannelLayouts::choosePreset (run.layout);
    if (! preset.has_value())
    {
        addRefusedResult (run.fileName, unsupportedLayoutText);
        return {};
    }
    run.preset = *preset;

    if (! std::isfinite (run.sampleRate) || run.sampleRate < minSampleRate || run.sampleRate > maxSampleRate)
    {
        addRefusedResult (run.fileName,
                          "Sample rate of " + LogText::formatDefaultNumber (run.sampleRate) + " Hz not supported!");
        return {};
    }
    run.blockSize = static_cast<int> (std::floor (run.sampleRate / 100.0));

    juce::String error;
    try
    {
        error = meterFile (run);
    }
    catch (const std::exception& e)
    {
        error = LogText::toOneLine (run.fileName) + ": " + e.what();
    }
    catch (...)
    {
        error = LogText::toOneLine (run.fileName) + ": unknown error";
    }

    try
    {
        restoreAfterFile (run);
    }
    catch (const std::exception& e)
    {
        error = error.isEmpty() ? LogText::toOneLine (run.fileName) + ": " + e.what() : error;
    }

    return error;
}

juce::String FileMeteringWorker::meterFile (FileRun& run)
{
    applyFileRouting (run);
    if (context.settleMs > 0)
        juce::Thread::sleep (context.settleMs);
    prepareForFile (run);

    auto& group = context.processor.getMeasurerGroup();
    forEachMeasurer (group, [] (LevelMeasurer& m) { m.transportStarted (hostPlayback); });
    readAndMeter (run);
    forEachMeasurer (group, [] (LevelMeasurer& m) { m.transportStopped (hostPlayback); });
    forEachMeasurer (group, [] (LevelMeasurer& m) { m.finishMeasurement(); });

    const auto faults = describeFaults (run);
    const auto logText = storeResult (run, faults.summaryPrefix);
    if (context.textProvider != nullptr)
        writePeakLog (run, logText);

    return faults.errorLine;
}

void FileMeteringWorker::applyFileRouting (FileRun& run)
{
    callOnMessageThread (
        [&]
        {
            auto& processor = context.processor;
            if (auto* bus = processor.getBus (true, 0))
            {
                run.previousBusLayout = bus->getCurrentLayout();
                processor.setChannelLayoutOfBus (true, 0, run.layout);
            }

            auto& settings = processor.getSettings();
            run.settingsSnapshot = settings.createXml();
            run.settingsChanged = true;

            const auto& speakers = run.preset.layout.speakers;
            settings.channelWeights = MeterSettings::createDefaultChannelWeights (run.preset);
            run.loggedChannels.clear();
            run.loggedChannels.setRange (0, static_cast<int> (speakers.size()), true);
            settings.peakLogChans = run.loggedChannels;
            for (int i = 0; i < settings.channelDisplays.size(); ++i)
            {
                if (auto* entry = settings.channelDisplays[i])
                {
                    entry->channelNum = i < run.numChannels ? i : -1;
                    entry->label = i < static_cast<int> (speakers.size())
                                       ? juce::String (speakers[static_cast<std::size_t> (i)].id)
                                       : juce::String();
                }
            }

            if (context.rebuildView)
                context.rebuildView();
        });
}

void FileMeteringWorker::prepareForFile (const FileRun& run)
{
    callOnMessageThread (
        [&]
        {
            auto& processor = context.processor;
            if (auto* loudness = dynamic_cast<LoudnessLevelMeasurer*> (processor.getMeasurerGroup().getMeasurer (0)))
                loudness->setLockedToHostTransport (true);

            processor.setRateAndBufferSizeDetails (run.sampleRate, run.blockSize);
            processor.prepareToPlay (run.sampleRate, run.blockSize);

            auto& history = processor.getOverloadHistory();
            history.clear();
            if (history.loggingState.get() != OverloadHistory::logging)
                history.startLogging();
        });
}

void FileMeteringWorker::readAndMeter (FileRun& run)
{
    juce::AudioPlayHead::PositionInfo position;
    position.setIsPlaying (true);
    position.setTimeInSeconds (0.0);
    FileMeteringConsumer consumer (context.processor, &position);

    auto opened = CheckedAudioFile::open (juce::File (run.path));
    if (opened.reader == nullptr)
        consumer.sourceFailed();
    else
        meterBlocks (run, opened, consumer, position);

    run.openFailed = consumer.hasOpenFailed();
    if (! run.openFailed && ! run.readFailed && ! run.cancelled)
        run.endFault = CheckedAudioFile::checkEnd (juce::File (run.path), opened.kind, run.framesExpected);
    // The file is closed (opened goes) before the next one opens.
}

void FileMeteringWorker::meterBlocks (FileRun& run, CheckedAudioFile::Opened& opened, FileMeteringConsumer& consumer,
                                      juce::AudioPlayHead::PositionInfo& position)
{
    auto& reader = *opened.reader;
    auto& group = context.processor.getMeasurerGroup();
    const int numChannels = static_cast<int> (reader.numChannels);
    const juce::int64 length = juce::jmax<juce::int64> (0, reader.lengthInSamples);
    run.framesExpected = length;
    consumer.beginStream (numChannels, run.blockSize, length);

    // The WAV and AIFF readers copy whole frames from the file: they read many blocks at a time.
    // The decoders of the compressed formats are asked for one block at a time, as they always were.
    const bool readsFrames = opened.kind == CheckedAudioFile::Kind::wav || opened.kind == CheckedAudioFile::Kind::aiff;
    int blocksPerRead = readsFrames ? juce::jmax (1, framesPerRead / run.blockSize) : 1;
    ReadBuffers buffers (numChannels, blocksPerRead * run.blockSize, run.blockSize);
    const auto direct = findWavFrames (opened, buffers, blocksPerRead * run.blockSize);
    std::vector<unsigned char> raw;

    // The frames the buffers hold: [heldFrom, heldTo).
    juce::int64 heldFrom = 0, heldTo = 0;
    juce::int64 readPosition = 0;
    while (readPosition < length && ! (run.cancelled = progress.shouldStop()))
    {
        const int n = static_cast<int> (juce::jmin<juce::int64> (run.blockSize, length - readPosition));

        if (readPosition >= heldTo)
        {
            heldFrom = readPosition;
            heldTo = juce::jmin<juce::int64> (length, readPosition + (juce::int64)blocksPerRead * run.blockSize);
            bool readOk = readFrames (opened, direct, raw, buffers, heldFrom, static_cast<int> (heldTo - heldFrom));
            if (! readOk && blocksPerRead > 1)
            {
                // The file ends (or fails) somewhere in these blocks: from here on they are read
                // one by one, so that every block before the fault is metered and the result says
                // after which block the audio could not be read.
                blocksPerRead = 1;
                if (opened.stream != nullptr)
                    opened.stream->restartChecks();
                heldTo = readPosition + n;
                readOk = readFrames (opened, direct, raw, buffers, heldFrom, n);
            }
            if (! readOk)
            {
                // The block holds what could be read and zeros for the rest: not the file's audio.
                run.readFailed = true;
                break;
            }
        }

        run.nonFiniteSamples +=
            buffers.convert (reader.usesFloatingPointData, static_cast<int> (readPosition - heldFrom), n);

        readPosition += n;
        consumer.consumeBlock (buffers.floats.getArrayOfWritePointers(), numChannels, n);
        if (readPosition >= length)
            consumer.finalBlockReached (numChannels);

        // The file's clock, from the frame count (no sum of rounded block durations).
        const double seconds = static_cast<double> (readPosition) / run.sampleRate;
        position.setTimeInSeconds (seconds);
        group.tick (FileMeteringConsumer::toMilliseconds (seconds));

        run.framesMetered = readPosition;
        samplesDone += n;
        progress.setProgress (totalSamples > 0 ? static_cast<double> (samplesDone) / static_cast<double> (totalSamples)
                                               : 1.0);
    }
}

FileMeteringWorker::Faults FileMeteringWorker::describeFaults (const FileRun& run)
{
    // The failures, if any, lead the summary, so that no failed file reads like a clean one.
    const auto name = LogText::toOneLine (run.fileName);
    Faults faults;
    juce::StringArray errorLines;
    if (run.openFailed)
    {
        faults.summaryPrefix = makeOpenFailureText (name);
        errorLines.add (faults.summaryPrefix);
    }
    else if (run.readFailed)
    {
        faults.summaryPrefix = "Read error after " + juce::String (run.framesMetered) + " of " +
                               juce::String (run.framesExpected) + " samples! ";
        errorLines.add (name + ": the audio could not be read after sample " + juce::String (run.framesMetered) +
                        " of " + juce::String (run.framesExpected) + "; the result covers the part before.");
    }
    else if (run.cancelled && run.framesMetered < run.framesExpected)
    {
        // Said in the result only: the user pressed "Cancel" and expects no alert for it.
        faults.summaryPrefix = "Cancelled after " + juce::String (run.framesMetered) + " of " +
                               juce::String (run.framesExpected) + " samples! ";
    }
    if (run.endFault.isNotEmpty())
    {
        faults.summaryPrefix += run.endFault + " ";
        errorLines.add (name + ": " + run.endFault);
    }
    if (run.nonFiniteSamples > 0)
    {
        const auto text = juce::String (run.nonFiniteSamples) + (run.nonFiniteSamples == 1 ? " sample" : " samples") +
                          " not finite or out of range, metered as silence!";
        faults.summaryPrefix += text + " ";
        errorLines.add (name + ": " + text);
    }
    faults.errorLine = errorLines.joinIntoString (" ");
    return faults;
}

juce::String FileMeteringWorker::storeResult (const FileRun& run, const juce::String& summaryPrefix)
{
    juce::String logText;
    callOnMessageThread (
        [&]
        {
            auto& processor = context.processor;
            auto& history = processor.getOverloadHistory();
            juce::String loudnessResults;
            if (auto* first = processor.getMeasurerGroup().getMeasurer (0))
                loudnessResults = first->getScale().getScaleName();

            const auto summary = LogText::makeResultSummary (processor.getSettings().currentType, loudnessResults,
                                                             history, run.loggedChannels);
            history.summaryText = run.openFailed ? summaryPrefix : summaryPrefix + summary;

            processor.releaseResources();
            if (history.loggingState.get() == OverloadHistory::logging)
                history.stopLogging();

            auto result = std::make_unique<OverloadHistory> (history);
            result->fileName = run.fileName;
            result->channelMask = run.loggedChannels;
            if (context.textProvider != nullptr)
                logText = context.textProvider->getPeakLogText (*result);
            processor.getFileResults().add (result.release());
        });
    return logText;
}

void FileMeteringWorker::writePeakLog (const FileRun& run, const juce::String& logText)
{
    const auto target = LogFile::getPeakLogFile (juce::File (run.path), peakLogsWritten);
    peakLogsWritten.add (target.getFullPathName());
    const auto written = LogFile::writeLog (target, logText);
    if (written.failed())
        errors.add ("Could not write the peak log " + LogText::toOneLine (target.getFullPathName()) + ": " +
                    written.getErrorMessage());
}

void FileMeteringWorker::restoreAfterFile (const FileRun& run)
{
    callOnMessageThread (
        [&]
        {
            auto& processor = context.processor;
            auto& settings = processor.getSettings();
            if (run.settingsChanged)
            {
                settings.readFromXml (run.settingsSnapshot.get());
                // The run's notice stays up until the run itself ends.
                settings.getCurrentMeterTypeSettings().batchProcessing = true;
            }
            if (auto* bus = processor.getBus (true, 0);
                bus != nullptr && bus->getCurrentLayout() != run.previousBusLayout)
                processor.setChannelLayoutOfBus (true, 0, run.previousBusLayout);
        });
}
