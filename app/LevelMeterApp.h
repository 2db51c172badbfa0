#pragma once

#include "app/MeterWindow.h"
#include "app/OvnDeviceManager.h"
#include "app/QuitSignals.h"
#include "app/SingleInstanceLock.h"
#include "display/OvnDisplayViewFactory.h"
#include "display/X11QueuedEvents.h"
#include "engine/OvnPlugin.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The standalone program: the metering processor, its window and the audio device manager that
    feeds it the live input.

    Construction builds, in this order, the processor with its main view, the window (sized for the
    stored meter settings, at the stored position or centred, titled "Quorvalen", shown) and the
    device manager. initialise installs the crash reporting, starts the meters' timer at 30 ticks a
    second, opens the stored or the default audio device and attaches the processor. shutdown
    stores the device set-up; destruction then removes the player from the device, stores the
    meter settings with the window position (the window's destructor) and deletes the processor.

    One instance runs per settings folder: a second start builds nothing and ends at once, leaving
    the running instance alone. Message thread. */
class LevelMeterApp : public juce::JUCEApplication, public juce::ChangeListener
{
public:
    LevelMeterApp();
    ~LevelMeterApp() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;

    /** The framework's own check (a lock file for all users in /var/tmp, taken only after the
        window was built) is replaced by the lock on the settings folder: see the class comment. */
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String&) override {}
    /** Also on SIGTERM, SIGHUP and SIGINT, the context menu's "Quit" and the main window's close
        request: the program ends as by its own quit, storing its settings. During a batch run the
        run is first ended as its "Cancel" button ends it; the program quits once the run has put
        everything back. */
    void systemRequestedQuit() override;

    /** A change of the device manager: the crash annotations describe the open device (or none). */
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** Null in an instance that found another one running. */
    OvnPlugin* getProcessor() const noexcept { return processor.get(); }
    MeterWindow* getWindow() const noexcept { return window.get(); }
    OvnDeviceManager* getDeviceManager() const noexcept { return deviceManager.get(); }

    /** The lock file beside the properties file. */
    static juce::File getLockFile();

    /** The meter timer's rate. */
    static constexpr int ticksPerSecond = 30;

private:
    void restoreOverlayStates();

    SingleInstanceLock instanceLock;
    // No display to open the window on: nothing is built, and initialise ends with a failure.
    bool lacksDisplay = false;
    OvnDisplayViewFactory viewFactory;

    // Built in this order and destroyed the other way (see the destructor): the device manager goes
    // first, so that no block reaches the processor once the window and the processor go.
    std::unique_ptr<OvnPlugin> processor;
    std::unique_ptr<MeterWindow> window;
    std::unique_ptr<OvnDeviceManager> deviceManager;

    std::unique_ptr<QuitSignals> quitSignals;

    // X events that the framework's own waits for the server left undispatched.
    X11QueuedEvents queuedEvents;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeterApp)
};
