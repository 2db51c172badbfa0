#include "logging/BatchFileMetering.h"

#include "display/OvnComponent.h"
#include "engine/LoudnessLevelMeasurer.h"
#include "engine/OvnPlugin.h"
#include "logging/CheckedAudioFile.h"
#include "logging/FileMeteringTask.h"
#include "logging/LiveInputMute.h"
#include "logging/LogFile.h"

#include <exception>

namespace
{
/** Runs its function when it goes out of scope, whatever way that is; swallows what it throws. */
class ScopeExit
{
public:
    explicit ScopeExit (std::function<void()> f) : function (std::move (f)) {}
    ~ScopeExit()
    {
        try
        {
            function();
        }
        catch (...)
        {
        }
    }
    ScopeExit (const ScopeExit&) = delete;
    ScopeExit& operator= (const ScopeExit&) = delete;

private:
    std::function<void()> function;
};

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

/** The run up to its alert: everything it changes is restored when this returns or throws. */
BatchFileMetering::Outcome meterAndRestore (OvnPlugin& processor, const OverloadExportTextProvider* textProvider,
                                            const juce::StringArray& paths, const BatchFileMetering::Options& options)
{
    using namespace BatchFileMetering;
    Outcome outcome;
    auto& settings = processor.getSettings();
    auto& group = processor.getMeasurerGroup();
    auto& manager = processor.getMeasurerManager();

    const auto rebuildView = options.rebuildView
                                 ? options.rebuildView
                                 : std::function<void()> (
                                       [&processor]
                                       {
                                           if (auto* view = dynamic_cast<OvnComponent*> (processor.getMainView()))
                                               view->updateSettings();
                                       });

    settings.lastPeakLogFolder =
        paths.isEmpty() ? juce::String() : juce::File (paths[0]).getParentDirectory().getFullPathName();

    const bool timerWasRunning = manager.isTimerRunning();
    const int ticksPerSecond = manager.getTicksPerSecond();

    // Everything below is undone, in this order, on every way out of the run.
    std::unique_ptr<juce::XmlElement> snapshot;
    bool lockedToHost = false;
    bool firstIsLoudness = false;
    std::unique_ptr<LiveInputMute> mute;

    ScopeExit restore (
        [&]
        {
            if (timerWasRunning)
                manager.setTicksPerSecond (ticksPerSecond);

            for (int i = 0; i < group.getNumMeasurers(); ++i)
            {
                if (auto* m = group.getMeasurer (i))
                {
                    m->heldPeak = m->level.get();
                    m->overState = LevelMeasurer::noOver;
                }
            }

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
        });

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

    // Each file is checked and closed again: the worker opens one file at a time, so a batch of
    // thousands of files never holds more than a few descriptors. A file refused for what its
    // header says counts as opened: it gets a result that gives the reason.
    std::vector<juce::int64> lengths;
    bool anyReader = false;
    for (const auto& path : paths)
    {
        const auto opened = CheckedAudioFile::open (juce::File (path));
        anyReader = anyReader || ! opened.couldNotOpen;
        lengths.push_back (opened.couldNotOpen ? -1 : opened.reader != nullptr ? opened.reader->lengthInSamples : 0);
    }

    if (! anyReader)
    {
        outcome.errors.add (noFileOpenedText);
    }
    else
    {
        FileMeteringContext context{processor, textProvider, rebuildView, options.settleMs};
        try
        {
            if (options.showProgressWindow)
            {
                FileMeteringTask task (context, paths, lengths, options.windowParent);
                task.cancelWhen = options.cancelWhen;
                task.runThread();
                outcome.errors.addArray (task.getWorker().getErrors());
            }
            else
            {
                FileMeteringThread thread (context, paths, lengths);
                thread.cancelWhen = options.cancelWhen;
                thread.runToEnd();
                outcome.errors.addArray (thread.getWorker().getErrors());
            }
            outcome.metered = true;
        }
        catch (...)
        {
            outcome.errors.add ("Batch metering stopped: " + describe (std::current_exception()));
        }

        if (paths.size() > 1 && textProvider != nullptr)
        {
            const auto target = LogFile::getSummaryLogFile (juce::File (paths[0]));
            const auto written = LogFile::appendLog (target, textProvider->getSummaryLogText (results));
            if (written.failed())
                outcome.errors.add ("Could not write the summary log " + target.getFullPathName() + ": " +
                                    written.getErrorMessage());
        }
    }

    return outcome;
}
} // namespace

namespace BatchFileMetering
{

Outcome run (OvnPlugin& processor, const OverloadExportTextProvider* textProvider, const juce::StringArray& paths,
             const Options& options)
{
    JUCE_ASSERT_MESSAGE_THREAD

    Outcome outcome;
    try
    {
        outcome = meterAndRestore (processor, textProvider, paths, options);
    }
    catch (...)
    {
        outcome.errors.add ("Batch metering stopped: " + describe (std::current_exception()));
    }

    if (options.showAlert && ! outcome.errors.isEmpty())
        juce::AlertWindow::showMessageBox (juce::MessageBoxIconType::WarningIcon, "Failed to process input files",
                                           outcome.errors.joinIntoString ("\n"));
    return outcome;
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
