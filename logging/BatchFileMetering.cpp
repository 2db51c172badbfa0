#include "logging/BatchFileMetering.h"

#include "display/OvnComponent.h"
#include "engine/LoudnessLevelMeasurer.h"
#include "engine/OvnPlugin.h"
#include "logging/CheckedAudioFile.h"
#include "logging/FileMeteringTask.h"
#include "logging/LiveInputMute.h"
#include "logging/LogFile.h"

#include <exception>
#include <functional>
#include <iostream>
#include <memory>
#include <utility>
#include <vector>

namespace
{
juce::String describe (const std::exception_ptr& error)
{
    try
    {
        std::rethrow_exception (error);
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    catch (...)
    {
        return "unknown error";
    }
}

/** The rebuild the run asks for after each file's settings: the caller's, else the processor's main
    view's. */
std::function<void()> chooseRebuildView (OvnPlugin& processor, const BatchFileMetering::Options& options)
{
    if (options.rebuildView)
        return options.rebuildView;

    return [&processor]
    {
        if (auto* view = dynamic_cast<OvnComponent*> (processor.getMainView()))
            view->updateSettings();
    };
}

/** The files' held peaks and overs are not the live input's: live metering starts without them. */
void clearHeldPeaksAndOvers (LevelMeasurerGroup& group)
{
    for (int i = 0; i < group.getNumMeasurers(); ++i)
    {
        if (auto* m = group.getMeasurer (i))
        {
            m->restartHeldPeak();
            m->clearOverState();
        }
    }
}

/** What a run changes in live metering, the settings and the view: begin() makes the changes, and
    the destructor undoes as much of them as was made, on every way out of the run (whatever the
    undoing throws is swallowed). */
class LiveStatePause
{
public:
    LiveStatePause (OvnPlugin& p, std::function<void()> rebuild)
        : processor (p), settings (p.getSettings()), group (p.getMeasurerGroup()), manager (p.getMeasurerManager()),
          rebuildView (std::move (rebuild)), timerWasRunning (manager.isTimerRunning()),
          ticksPerSecond (manager.getTicksPerSecond())
    {
    }

    ~LiveStatePause()
    {
        try
        {
            restore();
        }
        catch (...)
        {
        }
    }

    LiveStatePause (const LiveStatePause&) = delete;
    LiveStatePause& operator= (const LiveStatePause&) = delete;

    /** Mutes the live input, empties the results, stops the manager's timer and shows the run's
        notice in place of the meters. */
    void begin()
    {
        mute = std::make_unique<LiveInputMute> (processor);

        auto& results = processor.getFileResults();
        while (! results.isEmpty())
            results.removeLast();

        manager.stopTimer();

        if (auto* first = group.getMeasurer (0))
            settings.getCurrentMeterTypeSettings().additionalViewFlags = first->getScale().getViewState();

        snapshot = settings.createXml();

        auto& current = settings.getCurrentMeterTypeSettings();
        current.batchProcessing = true;
        current.displayType = DisplayType::multiChannelBargraph;

        if (auto* loudness = dynamic_cast<LoudnessLevelMeasurer*> (group.getMeasurer (0)))
        {
            firstIsLoudness = true;
            lockedToHost = loudness->isLockedToHostTransport();
        }
    }

private:
    void restore()
    {
        if (timerWasRunning)
            manager.setTicksPerSecond (ticksPerSecond);

        clearHeldPeaksAndOvers (group);

        settings.getCurrentMeterTypeSettings().batchProcessing = false;
        if (snapshot != nullptr)
        {
            settings.readFromXml (snapshot.get());
            settings.getCurrentMeterTypeSettings().batchProcessing = false;
        }
        try
        {
            rebuildView();
        }
        catch (...)
        {
        }
        mute.reset();

        if (firstIsLoudness)
            if (auto* loudness = dynamic_cast<LoudnessLevelMeasurer*> (group.getMeasurer (0)))
                loudness->setLockedToHostTransport (lockedToHost);
    }

    OvnPlugin& processor;
    MeterSettings& settings;
    LevelMeasurerGroup& group;
    LevelMeasurerManager& manager;
    const std::function<void()> rebuildView;

    const bool timerWasRunning;
    const int ticksPerSecond;
    std::unique_ptr<LiveInputMute> mute;
    std::unique_ptr<juce::XmlElement> snapshot;
    bool firstIsLoudness = false;
    bool lockedToHost = false;
};

/** Each file's frame count as the worker expects it (-1: it could not be opened), found by opening
    it and closing it again: the worker opens one file at a time, so a batch of thousands of files
    never holds more than a few descriptors. A file refused for what its header says counts as
    opened: it gets a result that gives the reason. */
struct FileLengths
{
    std::vector<juce::int64> lengths;
    bool anyOpened = false;
};

FileLengths findFileLengths (const juce::StringArray& paths)
{
    FileLengths found;
    for (const auto& path : paths)
    {
        const auto opened = CheckedAudioFile::open (juce::File (path));
        found.anyOpened = found.anyOpened || ! opened.couldNotOpen;
        found.lengths.push_back (opened.couldNotOpen        ? -1
                                 : opened.reader != nullptr ? opened.reader->lengthInSamples
                                                            : 0);
    }
    return found;
}

/** The run that is going, as a request from outside the run (cancelActiveRun) meets it. Message
    thread only. */
struct ActiveRun
{
    /** Stops the worker as "Cancel" does; empty while no worker runs. */
    std::function<void()> cancelWorker;
    bool cancelRequested = false;
    std::vector<std::function<void()>> afterRun;
};

ActiveRun* activeRun = nullptr;

/** Lets a cancel request reach the worker while the worker lives; one that came before it stops
    the worker at its first block. */
class WorkerCancel
{
public:
    WorkerCancel (ActiveRun& r, std::function<void()> cancel) : run (r)
    {
        run.cancelWorker = std::move (cancel);
        if (run.cancelRequested)
            run.cancelWorker();
    }
    ~WorkerCancel() { run.cancelWorker = nullptr; }

    WorkerCancel (const WorkerCancel&) = delete;
    WorkerCancel& operator= (const WorkerCancel&) = delete;

private:
    ActiveRun& run;
};

/** Meters the files on the worker, behind the progress window or without one. */
BatchFileMetering::Outcome meterFiles (FileMeteringContext& context, const juce::StringArray& paths,
                                       const std::vector<juce::int64>& lengths,
                                       const BatchFileMetering::Options& options, ActiveRun& run)
{
    BatchFileMetering::Outcome outcome;
    try
    {
        if (options.showProgressWindow)
        {
            FileMeteringTask task (context, paths, lengths, options.windowParent);
            task.cancelWhen = options.cancelWhen;
            const WorkerCancel cancel (run, [&task] { task.cancel(); });
            task.runThread();
            outcome.errors.addArray (task.getWorker().getErrors());
        }
        else
        {
            FileMeteringThread thread (context, paths, lengths);
            thread.cancelWhen = options.cancelWhen;
            const WorkerCancel cancel (run, [&thread] { thread.requestCancel(); });
            thread.runToEnd();
            outcome.errors.addArray (thread.getWorker().getErrors());
        }
        outcome.metered = true;
    }
    catch (...)
    {
        outcome.errors.add ("Batch metering stopped: " + describe (std::current_exception()));
    }
    return outcome;
}

/** Appends the batch's summary to the summary log beside the first file; an error line when that
    fails. */
void appendSummaryLog (OvnPlugin& processor, const OverloadExportTextProvider& textProvider,
                       const juce::String& firstPath, juce::StringArray& errors)
{
    const auto target = LogFile::getSummaryLogFile (juce::File (firstPath));
    const auto written = LogFile::appendLog (target, textProvider.getSummaryLogText (processor.getFileResults()));
    if (written.failed())
        errors.add ("Could not write the summary log " + target.getFullPathName() + ": " + written.getErrorMessage());
}

/** The run up to its alert: everything it changes is restored when this returns or throws. */
BatchFileMetering::Outcome meterAndRestore (OvnPlugin& processor, const OverloadExportTextProvider* textProvider,
                                            const juce::StringArray& paths, const BatchFileMetering::Options& options,
                                            ActiveRun& run)
{
    const auto rebuildView = chooseRebuildView (processor, options);
    processor.getSettings().lastPeakLogFolder =
        paths.isEmpty() ? juce::String() : juce::File (paths[0]).getParentDirectory().getFullPathName();

    LiveStatePause pause (processor, rebuildView);
    pause.begin();

    const auto found = findFileLengths (paths);
    if (! found.anyOpened)
    {
        BatchFileMetering::Outcome outcome;
        outcome.errors.add (BatchFileMetering::noFileOpenedText);
        return outcome;
    }

    FileMeteringContext context{processor, textProvider, rebuildView, options.settleMs};
    auto outcome = meterFiles (context, paths, found.lengths, options, run);
    if (paths.size() > 1 && textProvider != nullptr)
        appendSummaryLog (processor, *textProvider, paths[0], outcome.errors);
    return outcome;
}
} // namespace

namespace BatchFileMetering
{

Outcome run (OvnPlugin& processor, const OverloadExportTextProvider* textProvider, const juce::StringArray& paths,
             const Options& options)
{
    JUCE_ASSERT_MESSAGE_THREAD

    // Once the program has been told to quit (a request that ended a run in a loop this one was
    // started from), the message loop dispatches nothing more: a run would wait for it for good.
    if (auto* messages = juce::MessageManager::getInstanceWithoutCreating();
        messages != nullptr && messages->hasStopMessageBeenSent())
        return {};

    ActiveRun thisRun;
    auto* const outerRun = std::exchange (activeRun, &thisRun);

    Outcome outcome;
    try
    {
        outcome = meterAndRestore (processor, textProvider, paths, options, thisRun);
    }
    catch (...)
    {
        outcome.errors.add ("Batch metering stopped: " + describe (std::current_exception()));
    }
    activeRun = outerRun;

    if (! thisRun.afterRun.empty())
    {
        // The program is ending: no alert would stay up long enough to be read.
        for (const auto& line : outcome.errors)
            std::cerr << "Failed to process input files: " << line << std::endl;
        for (const auto& call : thisRun.afterRun)
            call();
        return outcome;
    }

    // The alert belongs to the window the run was started from: centred on it, at its scale.
    if (options.showAlert && ! outcome.errors.isEmpty())
        juce::AlertWindow::showMessageBox (
            juce::MessageBoxIconType::WarningIcon, "Failed to process input files",
            outcome.errors.joinIntoString ("\n"), {},
            options.windowParent != nullptr ? options.windowParent->getTopLevelComponent() : nullptr);
    return outcome;
}

bool isRunGoing()
{
    JUCE_ASSERT_MESSAGE_THREAD
    return activeRun != nullptr;
}

bool cancelActiveRun (std::function<void()> afterRun)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (activeRun == nullptr)
        return false;

    activeRun->afterRun.push_back (std::move (afterRun));
    activeRun->cancelRequested = true;
    if (activeRun->cancelWorker)
        activeRun->cancelWorker();
    return true;
}

} // namespace BatchFileMetering

juce::StringArray matchesWildcardList (const juce::StringArray& paths, const juce::String& patternList)
{
    juce::StringArray extensions;
    extensions.addTokens (patternList.removeCharacters ("*"), ";", {});
    extensions.removeEmptyStrings();

    juce::StringArray matching;
    for (const auto& path : paths)
    {
        const auto name = juce::File::createFileWithoutCheckingPath (path).getFileName();
        const int dot = name.lastIndexOfChar ('.');
        const auto extension = dot >= 0 ? name.substring (dot) : juce::String();
        for (const auto& wanted : extensions)
        {
            if (extension.equalsIgnoreCase (wanted))
            {
                matching.add (path);
                break;
            }
        }
    }
    return matching;
}
