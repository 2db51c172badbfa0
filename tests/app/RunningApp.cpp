/*
 * Runs the level meter application inside the test process. Its settings folder is a temporary one
 * or a given one, and its device manager gets a fake device type with the given inputs before
 * start-up. The constructor sets the config variable first (member order), then resets the
 * properties singleton and seeds it, then registers the fake type and initialises. The destructor
 * shuts the application down unless shutDown already did, then releases the crash reporter and the
 * properties singleton.
 */
#include "RunningApp.h"

#include "app/crash/CrashReporter.h"
#include "display/MeterNotice.h"
#include "display/OvnComponent.h"
#include "settings/OvnAppProperties.h"

RunningApp::RunningApp (juce::StringArray inputs, const char* storedSetup, bool devicesPresent,
                        const juce::File& configFolder)
    : config ("XDG_CONFIG_HOME",
              (configFolder != juce::File() ? configFolder : temp.get().getChildFile ("config")).getFullPathName())
{
    // Dropping any earlier singleton means getInstance below builds a new one only after the
    // config folder variable has been set.
    OvnAppProperties::deleteInstance();
    if (storedSetup != nullptr)
        OvnAppProperties::getInstance()->setXmlValue (OvnDeviceManager::deviceSetupKey, *juce::parseXML (storedSetup));

    app = std::make_unique<LevelMeterApp>();
    auto fake = std::make_unique<FakeAudioDeviceType> (std::move (inputs), twoOutputNames());
    // A raw pointer is kept before ownership moves to the device manager below. It stays valid
    // only while app lives.
    type = fake.get();
    type->setPresent (devicesPresent);
    type->scanForDevices();
    // The fake type must be registered before initialise, so start-up opens fake devices.
    app->getDeviceManager()->addAudioDeviceType (std::move (fake));
    app->initialise ({});
}

RunningApp::~RunningApp()
{
    // After shutDown, app is null, so the application is not shut down twice.
    if (app != nullptr)
        shutDown();
    tenvar::CrashReporter::shutdown();
    OvnAppProperties::deleteInstance();
}

void RunningApp::shutDown()
{
    app->shutdown();
    app.reset();
}

OvnComponent& RunningApp::view() const
{
    return *dynamic_cast<OvnComponent*> (app->getProcessor()->getMainView());
}

MeterSettings& RunningApp::settings() const
{
    return app->getProcessor()->getSettings();
}

bool RunningApp::deviceRuns() const
{
    auto* device = devices().getCurrentAudioDevice();
    return device != nullptr && device->isOpen() && device->isPlaying();
}

juce::String RunningApp::noticeText() const
{
    auto* notice = view().getNotice();
    return notice != nullptr && notice->isVisible() ? notice->getText() : juce::String();
}
