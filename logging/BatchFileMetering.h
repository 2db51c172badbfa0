#pragma once

#include "logging/OverloadExportTextProvider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class OvnPlugin;

/** Metering a list of audio files offline, as the peak-log page's batch run does it: the live
    input muted, the main view showing that metering is disabled, the manager's timer stopped, each
    file metered by the worker (FileMeteringWorker) into one result in the processor's results,
    per-file peak logs and one appended summary log written when a text provider is given; then
    every setting, the meters and live metering as before the run.

    Message thread; run() returns when the run is over. */
namespace BatchFileMetering
{

struct Options
{
    /** Meter behind the modal progress window; false: on a worker thread without a window. */
    bool showProgressWindow = true;

    /** The component the progress window is centred on (null: the screen); the run's windows take
        its scale, and the failure alert is centred on its window. */
    juce::Component* windowParent = nullptr;

    /** Show the alert "Failed to process input files" listing the error lines at the end. */
    bool showAlert = true;

    /** Pause after each file's view rebuild (ms). */
    int settleMs = 500;

    /** Rebuilds the meters from the settings. Empty: the processor's main view's rebuild
        (OvnComponent::updateSettings) when it has one. */
    std::function<void()> rebuildView;

    /** Polled on the worker's thread after every block with the frames metered so far; true works
        like "Cancel". */
    std::function<bool (juce::int64 samplesDone)> cancelWhen;
};

struct Outcome
{
    juce::StringArray errors; ///< in the order they arose
    bool metered = false;     ///< at least one file could be opened and the worker ran
};

/** The text of the alert when no file of the list could be opened. */
constexpr const char* noFileOpenedText =
    "None of the audio files could be opened. Please ensure they are valid WAV or AKIFF files.";

/** Runs the batch over `paths`, in their order. `textProvider` null: no log files. Once the
    message loop has been told to stop (the program quits), nothing runs and nothing changes. */
Outcome run (OvnPlugin& processor, const OverloadExportTextProvider* textProvider, const juce::StringArray& paths,
             const Options& options);

/** Ends the run that is going, for a caller that is about to end the program (a quit request that
    arrives while run() holds the message thread in its loop, which must not be stopped under it):
    the run stops as its "Cancel" button stops it (the file in hand ends after its current block and
    keeps its result and its peak log, the other files are skipped, the summary log is written), it
    puts back everything it changed, writes its error lines to standard error instead of showing
    the closing alert (nobody would be left to read it), and then calls `afterRun`, still inside
    run(). Another request during the same run adds its `afterRun`; each is called once, in order.

    Answers false, and does nothing, when no run is going: the caller goes on at once.
    Message thread. */
bool cancelActiveRun (std::function<void()> afterRun);

/** True while run() holds the message thread in its loop: what the run's caller owns (the page
    that started it, the dialog around that page) must stay until it returns. Message thread. */
bool isRunGoing();

} // namespace BatchFileMetering

/** The paths whose file extension (from the last "." of the file name on, dot included) equals one
    of the patterns of `patternList` ("*.wav;*.aif": every "*" removed, split at ";"), compared
    without regard to case, as the file chooser compares them. Each path appears once, in its
    order. */
juce::StringArray matchesWildcardList (const juce::StringArray& paths, const juce::String& patternList);
