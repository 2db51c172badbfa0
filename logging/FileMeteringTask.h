#pragma once

#include "logging/FileMeteringWorker.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

/** The batch worker on its own thread behind a modal progress window titled "processing...", with
    a progress bar, the name of the current file and a "Cancel" button.

    "Cancel" only asks the worker to stop: the current file ends after its current block, still gets
    its result and its settings back, and the thread then ends by itself. (The framework's own
    cancel button would close the window and wait for the thread on the message thread, which the
    worker needs for every step that touches the settings or the views.) The window waits up to
    10,000 ms for the thread when it is destroyed early.

    Message thread, except the worker's calls on its thread. */
class FileMeteringTask final : public juce::ThreadWithProgressWindow, private FileMeteringProgress
{
public:
    FileMeteringTask (FileMeteringContext& context, const juce::StringArray& fileNames,
                      const std::vector<juce::int64>& lengths, juce::Component* centreAround = nullptr);
    ~FileMeteringTask() override;

    void run() override;

    /** Any thread: asks the worker to stop, as "Cancel" does. */
    void requestCancel() noexcept { cancelRequested = true; }

    /** Message thread: what pressing "Cancel" does (the request, and the button disabled). */
    void cancel();

    /** Polled with the frames metered so far after every block; true cancels (a way for tests to
        press "Cancel" at a known point). Set before the thread starts. */
    std::function<bool (juce::int64 samplesDone)> cancelWhen;

    const FileMeteringWorker& getWorker() const noexcept { return worker; }

    static constexpr int cancellingTimeOutMs = 10000;

private:
    bool shouldStop() override;
    void setProgress (double proportion) override { ThreadWithProgressWindow::setProgress (proportion); }
    void setStatusMessage (const juce::String& text) override { ThreadWithProgressWindow::setStatusMessage (text); }

    FileMeteringWorker worker;
    std::atomic<bool> cancelRequested{false};
    juce::TextButton cancelButton{"Cancel"};
};

/** The batch worker on a plain thread, without a window, while the calling (message) thread keeps
    dispatching messages until it is done: the run of a program or test that shows no window. */
class FileMeteringThread final : public juce::Thread, private FileMeteringProgress
{
public:
    FileMeteringThread (FileMeteringContext& context, const juce::StringArray& fileNames,
                        const std::vector<juce::int64>& lengths);
    ~FileMeteringThread() override;

    /** Message thread: starts the thread and dispatches messages until it has ended. */
    void runToEnd();

    void run() override { worker.run(); }

    void requestCancel() noexcept { cancelRequested = true; }
    std::function<bool (juce::int64 samplesDone)> cancelWhen;

    const FileMeteringWorker& getWorker() const noexcept { return worker; }

private:
    bool shouldStop() override;
    void setProgress (double) override {}
    void setStatusMessage (const juce::String&) override {}

    FileMeteringWorker worker;
    std::atomic<bool> cancelRequested{false};
};
