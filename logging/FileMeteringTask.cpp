#include "logging/FileMeteringTask.h"

FileMeteringTask::FileMeteringTask (FileMeteringContext& context, const juce::StringArray& fileNames,
                                    const std::vector<juce::int64>& lengths, juce::Component* centreAround)
    : juce::ThreadWithProgressWindow ("processing...", true, false, cancellingTimeOutMs, {}, centreAround),
      worker (context, *this, fileNames, lengths)
{
    // The alert window writes a custom component's name above it as a caption: the button's
    // own text says all, so it has no name.
    cancelButton.setName ({});
    cancelButton.setSize (120, 24);
    cancelButton.onClick = [this] { cancel(); };
    getAlertWindow()->addCustomComponent (&cancelButton);
}

void FileMeteringTask::cancel()
{
    JUCE_ASSERT_MESSAGE_THREAD
    requestCancel();
    cancelButton.setEnabled (false);
}

FileMeteringTask::~FileMeteringTask()
{
    stopThread (cancellingTimeOutMs);
    if (auto* window = getAlertWindow())
        window->removeCustomComponent (window->getNumCustomComponents() - 1);
}

void FileMeteringTask::run()
{
    worker.run();
}

bool FileMeteringTask::shouldStop()
{
    if (! cancelRequested && cancelWhen && cancelWhen (worker.getSamplesDone()))
        cancelRequested = true;
    return cancelRequested || threadShouldExit();
}

//==============================================================================
FileMeteringThread::FileMeteringThread (FileMeteringContext& context, const juce::StringArray& fileNames,
                                        const std::vector<juce::int64>& lengths)
    : juce::Thread ("file metering"), worker (context, *this, fileNames, lengths)
{
}

FileMeteringThread::~FileMeteringThread()
{
    // runToEnd waits for the end; this only guards an early destruction.
    stopThread (FileMeteringTask::cancellingTimeOutMs);
}

void FileMeteringThread::runToEnd()
{
    JUCE_ASSERT_MESSAGE_THREAD
    startThread();
    // The worker posts every step that touches settings or views to this thread and waits for it.
    while (isThreadRunning())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}

bool FileMeteringThread::shouldStop()
{
    if (! cancelRequested && cancelWhen && cancelWhen (worker.getSamplesDone()))
        cancelRequested = true;
    return cancelRequested || threadShouldExit();
}
