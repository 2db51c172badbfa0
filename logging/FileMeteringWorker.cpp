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
#include <exception>
#include <iostream>
#include <vector>

namespace
{
/** Integer samples are read at full scale of 32 bits. */
constexpr float intToFloatScale = 1.0f / 2147483648.0f;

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
} // namespace

//==============================================================================
/** The state of one file between its steps. */
struct FileMeteringWorker::FileRun
{
    juce::String fileName;
    juce::AudioChannelSet layout;
    ChannelRoutingPreset preset;
    double sampleRate = 0.0;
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

    juce::String error;
    try
    {
        error = meterFile (run, path);
    }
    catch (const std::exception& e)
    {
        error = LogText::toOneLine (run.fileName) + ": " + e.what();
    }
    catch (...)
    {
        error = LogText::toOneLine (run.fileName) + ": unknown error";
    }

    // Put the file's settings and the bus layout back on every way out.
    try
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
    catch (const std::exception& e)
    {
        error = error.isEmpty() ? LogText::toOneLine (run.fileName) + ": " + e.what() : error;
    }

    return error;
}

juce::String FileMeteringWorker::meterFile (FileRun& run, const juce::String& path)
{
    auto& processor = context.processor;
    auto& history = processor.getOverloadHistory();
    auto& group = processor.getMeasurerGroup();
    const int blockSize = static_cast<int> (std::floor (run.sampleRate / 100.0));

    // The file's routing, and the view rebuilt for it.
    callOnMessageThread (
        [&]
        {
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

    if (context.settleMs > 0)
        juce::Thread::sleep (context.settleMs);

    callOnMessageThread (
        [&]
        {
            if (auto* loudness = dynamic_cast<LoudnessLevelMeasurer*> (group.getMeasurer (0)))
                loudness->setLockedToHostTransport (true);

            processor.setRateAndBufferSizeDetails (run.sampleRate, blockSize);
            processor.prepareToPlay (run.sampleRate, blockSize);

            history.clear();
            if (history.loggingState.get() != OverloadHistory::logging)
                history.startLogging();
        });

    const auto forEachMeasurer = [&group] (auto&& call)
    {
        for (int i = 0; i < group.getNumMeasurers(); ++i)
            if (auto* m = group.getMeasurer (i))
                call (*m);
    };

    constexpr int hostPlayback = 0;
    forEachMeasurer ([] (LevelMeasurer& m) { m.transportStarted (hostPlayback); });

    juce::AudioPlayHead::PositionInfo position;
    position.setIsPlaying (true);
    position.setTimeInSeconds (0.0);
    FileMeteringConsumer consumer (processor, &position);

    auto opened = CheckedAudioFile::open (juce::File (path));
    auto& reader = opened.reader;
    if (reader == nullptr)
    {
        consumer.sourceFailed();
    }
    else
    {
        const int numChannels = static_cast<int> (reader->numChannels);
        const juce::int64 length = juce::jmax<juce::int64> (0, reader->lengthInSamples);
        run.framesExpected = length;
        consumer.beginStream (numChannels, blockSize, length);

        // One read buffer per file for all channels: the integers as read, and the floats the core meters.
        juce::HeapBlock<int> intData (static_cast<std::size_t> (numChannels) * static_cast<std::size_t> (blockSize));
        juce::AudioBuffer<float> floats (numChannels, blockSize);
        std::vector<int*> intChannels (static_cast<std::size_t> (numChannels));
        for (int c = 0; c < numChannels; ++c)
            intChannels[static_cast<std::size_t> (c)] =
                intData.get() + static_cast<std::size_t> (c) * static_cast<std::size_t> (blockSize);

        juce::int64 readPosition = 0;
        while (readPosition < length && ! (run.cancelled = progress.shouldStop()))
        {
            const int n = static_cast<int> (juce::jmin<juce::int64> (blockSize, length - readPosition));

            bool readOk = false;
            try
            {
                readOk = reader->read (intChannels.data(), numChannels, readPosition, n, false);
            }
            catch (const CheckedAudioFile::ReaderStalled&)
            {
            }
            if (! readOk || (opened.stream != nullptr && opened.stream->hadShortRead()))
            {
                // The block holds what could be read and zeros for the rest: not the file's audio.
                run.readFailed = true;
                break;
            }

            for (int c = 0; c < numChannels; ++c)
            {
                auto* dest = floats.getWritePointer (c);
                const auto* source = intChannels[static_cast<std::size_t> (c)];
                if (reader->usesFloatingPointData)
                {
                    std::memcpy (dest, source, static_cast<std::size_t> (n) * sizeof (float));
                    run.nonFiniteSamples += silenceUnusableSamples (dest, n);
                }
                else
                {
                    for (int i = 0; i < n; ++i)
                        dest[i] = static_cast<float> (source[i]) * intToFloatScale;
                }
            }

            readPosition += n;
            consumer.consumeBlock (floats.getArrayOfWritePointers(), numChannels, n);
            if (readPosition >= length)
                consumer.finalBlockReached (numChannels);

            // The file's clock, from the frame count (no sum of rounded block durations).
            const double seconds = static_cast<double> (readPosition) / run.sampleRate;
            position.setTimeInSeconds (seconds);
            group.tick (FileMeteringConsumer::toMilliseconds (seconds));

            run.framesMetered = readPosition;
            samplesDone += n;
            progress.setProgress (
                totalSamples > 0 ? static_cast<double> (samplesDone) / static_cast<double> (totalSamples) : 1.0);
        }
    }

    run.openFailed = consumer.hasOpenFailed();
    if (! run.openFailed && ! run.readFailed && ! run.cancelled)
        run.endFault = CheckedAudioFile::checkEnd (juce::File (path), opened.kind, run.framesExpected);
    opened = {}; // the file is closed before the next one opens

    forEachMeasurer ([] (LevelMeasurer& m) { m.transportStopped (hostPlayback); });
    forEachMeasurer ([] (LevelMeasurer& m) { m.finishMeasurement(); });

    // The failures, if any, lead the summary, so that no failed file reads like a clean one.
    const auto name = LogText::toOneLine (run.fileName);
    juce::String failure;
    juce::StringArray errorLines;
    if (run.openFailed)
    {
        failure = makeOpenFailureText (name);
        errorLines.add (failure);
    }
    else if (run.readFailed)
    {
        failure = "Read error after " + juce::String (run.framesMetered) + " of " + juce::String (run.framesExpected) +
                  " samples! ";
        errorLines.add (name + ": the audio could not be read after sample " + juce::String (run.framesMetered) +
                        " of " + juce::String (run.framesExpected) + "; the result covers the part before.");
    }
    else if (run.cancelled && run.framesMetered < run.framesExpected)
    {
        // Said in the result only: the user pressed "Cancel" and expects no alert for it.
        failure = "Cancelled after " + juce::String (run.framesMetered) + " of " + juce::String (run.framesExpected) +
                  " samples! ";
    }
    if (run.endFault.isNotEmpty())
    {
        failure += run.endFault + " ";
        errorLines.add (name + ": " + run.endFault);
    }
    if (run.nonFiniteSamples > 0)
    {
        const auto text = juce::String (run.nonFiniteSamples) + (run.nonFiniteSamples == 1 ? " sample" : " samples") +
                          " not finite or out of range, metered as silence!";
        failure += text + " ";
        errorLines.add (name + ": " + text);
    }
    const auto errorLine = errorLines.joinIntoString (" ");

    juce::String logText;
    callOnMessageThread (
        [&]
        {
            const auto& settings = processor.getSettings();
            juce::String loudnessResults;
            if (auto* first = group.getMeasurer (0))
                loudnessResults = first->getScale().getScaleName();

            const auto summary =
                LogText::makeResultSummary (settings.currentType, loudnessResults, history, run.loggedChannels);
            history.summaryText = run.openFailed ? failure : failure + summary;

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

    if (context.textProvider != nullptr)
    {
        const auto target = LogFile::getPeakLogFile (juce::File (path), peakLogsWritten);
        peakLogsWritten.add (target.getFullPathName());
        const auto written = LogFile::writeLog (target, logText);
        if (written.failed())
        {
            const auto line = "Could not write the peak log " + LogText::toOneLine (target.getFullPathName()) + ": " +
                              written.getErrorMessage();
            errors.add (line);
        }
    }

    return errorLine;
}
