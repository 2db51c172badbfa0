#include "app/LevelMeterApp.h"

#include "app/X11SizeHints.h"

#include "app/CrashReportingSetup.h"
#include "app/ProductInfo.h"
#include "app/crash/CrashReporter.h"
#include "display/MeterWindowSize.h"
#include "display/OvnComponent.h"
#include "logging/BatchFileMetering.h"
#include "preferences/OvnPrefsDialogWindow.h"
#include "settings/OvnAppProperties.h"

#include <iostream>

namespace
{
constexpr int minWindowSide = 20, maxWindowSide = 2048;

std::unique_ptr<juce::XmlElement> readStoredElement (const char* key)
{
    if (auto* properties = OvnAppProperties::getInstance())
        return properties->getXmlValue (key);
    return {};
}

/** Paints the window once while it is still hidden. The framework's first paint of a native window
    sends the window's position and size to the server again (the component's bounds as the program
    knows them then). Done after the window is shown, that paint would undo a size or position the
    desktop gave the window in the meantime (a window manager placing or maximising it, a tiling
    layout), before the program has heard of it; done before, it has nothing to undo. Sending the
    bounds also replaces the window's size hints, which are written again. */
void paintBeforeShowing (juce::ResizableWindow& window)
{
    if (auto* peer = window.getPeer())
    {
        peer->repaint (window.getLocalBounds());
        peer->performAnyPendingRepaintsNow();
    }
    if (auto* sizeRules = window.getConstrainer())
        X11SizeHints::apply (window, *sizeRules);
}
} // namespace

juce::File LevelMeterApp::getLockFile()
{
    const auto settingsFile = OvnAppProperties::getLocations().current;
    return settingsFile == juce::File() ? juce::File() : settingsFile.withFileExtension ("lock");
}

LevelMeterApp::LevelMeterApp() : instanceLock (getLockFile())
{
    // Another instance runs with these settings: build nothing; initialise ends this one.
    if (! instanceLock.isOnlyInstance())
        return;

    // Without a display (no server answers on DISPLAY, or on the framework's fallback :0 when it is
    // not set) the framework finds no screen, and the window could neither be placed nor shown: say
    // so instead of failing inside it.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        lacksDisplay = true;
        const auto displayName = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {});
        std::cerr << ProductInfo::name << " needs an X display for its window and found none ("
                  << (displayName.isEmpty() ? juce::String ("DISPLAY is not set, and no X server answers on :0")
                                            : "the display \"" + displayName + "\" cannot be opened")
                  << ")." << std::endl;
        return;
    }

    // From the moment the window can be seen, the system's quit request ends the program as its
    // own quit does.
    quitSignals = std::make_unique<QuitSignals> ([this] { systemRequestedQuit(); });

    // The main view's way into the preferences (through the password check), before it is built.
    installPreferences();

    processor = std::make_unique<OvnPlugin> (&viewFactory);
    processor->releaseApplicationObjects = [] { OvnAppProperties::deleteInstance(); };
    auto& settings = processor->getSettings();
    auto* mainView = dynamic_cast<OvnComponent*> (processor->getMainView());

    window = std::make_unique<MeterWindow> (settings, mainView);
    window->setResizable (true, false);
    window->setResizeLimits (minWindowSide, minWindowSide, maxWindowSide, maxWindowSide);

    const auto stored = readStoredElement (OvnAppProperties::meterSettingsKey);

    window->setConstrainer (&processor->getConstrainer());
    settings.readFromXml (stored.get());
    computePreferredSize (settings, *window, processor->getConstrainer(), processor->getMeasurerGroup());

    if (mainView != nullptr)
    {
        mainView->setHostComponent (window.get());
        window->setContentNonOwned (mainView, false);
        if (mainView->getNeedleMeter() == nullptr && mainView->getBarMeter() == nullptr)
            mainView->updateSettings();
    }

    restoreOverlayStates();
    window->restorePosition (stored != nullptr ? stored->getStringAttribute ("windowPos") : juce::String());
    window->setName (ProductInfo::name);
    window->setAlwaysOnTop (settings.alwaysOnTop);
    paintBeforeShowing (*window);
    window->setVisible (true);

    deviceManager = std::make_unique<OvnDeviceManager>();
}

LevelMeterApp::~LevelMeterApp()
{
    quitSignals.reset();
    deviceManager.reset();
    window.reset();
    processor.reset();
}

const juce::String LevelMeterApp::getApplicationName()
{
    return ProductInfo::name;
}

const juce::String LevelMeterApp::getApplicationVersion()
{
    return ProductInfo::version;
}

void LevelMeterApp::restoreOverlayStates()
{
    const int flags = processor->getSettings().getCurrentMeterTypeSettings().additionalViewFlags;
    auto& group = processor->getMeasurerGroup();
    const int n = group.getNumMeasurers();

    // One measurer keeps the switches its fresh scale has on; with several the stored flags replace
    // each scale's state.
    for (int i = 0; i < n; ++i)
    {
        if (auto* measurer = group.getMeasurer (i))
        {
            auto& scale = measurer->getScale();
            scale.setViewState (n == 1 ? (scale.getViewState() | flags) : flags);
        }
    }
}

void LevelMeterApp::initialise (const juce::String&)
{
    if (processor == nullptr)
    {
        if (lacksDisplay)
            setApplicationReturnValue (1);
        quit();
        return;
    }

    setUpCrashReporting (juce::Process::isRunningUnderDebugger(), tenvar::CrashReporter::getDefaultCrashFolder(),
                         std::cerr);

    processor->getMeasurerManager().setTicksPerSecond (ticksPerSecond);
    deviceManager->addChangeListener (this);

    const auto deviceSetup = readStoredElement (OvnDeviceManager::deviceSetupKey);
    deviceManager->openStoredOrDefaultDevice (deviceSetup.get());

    deviceManager->getPlayer().setProcessor (processor.get());
    processor->setDeviceManager (deviceManager.get());

    // The crash annotations name the device from the start, with empty values when none opened;
    // the device manager's own listener then shapes the processor for the device (or tells that
    // the stored one is missing), even when opening sent no change of its own.
    tenvar::CrashReporter::setAudioDevice (deviceManager->getCurrentAudioDevice());
    deviceManager->sendChangeMessage();
}

void LevelMeterApp::shutdown()
{
    if (deviceManager == nullptr)
        return;

    deviceManager->removeChangeListener (this);

    // Only a set-up that was read or chosen is stored (or the one of a device still waited for);
    // the default devices leave none.
    if (const auto setup = deviceManager->createSetupToStore())
        if (auto* properties = OvnAppProperties::getInstance())
            properties->setXmlValue (OvnDeviceManager::deviceSetupKey, *setup);
}

void LevelMeterApp::systemRequestedQuit()
{
    // A batch run holds the message thread in the loop of its progress window. Stopping the message
    // loop under it would leave that loop spinning for good: every nested loop returns at once from
    // then on, so the window's timer, which ends it, never fires again, and the worker's steps on
    // the message thread never run. The run is cancelled instead, and the quit follows it.
    if (! BatchFileMetering::cancelActiveRun ([] { quit(); }))
        quit();
}

void LevelMeterApp::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (deviceManager != nullptr && source == deviceManager.get())
        tenvar::CrashReporter::setAudioDevice (deviceManager->getCurrentAudioDevice());
}
