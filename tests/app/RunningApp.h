#pragma once

#include "AppTestSupport.h"
#include "FakeAudioDevice.h"
#include "app/LevelMeterApp.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class OvnComponent;
class MeterSettings;

/** The program in this process with a settings folder of its own (or the one given, for a
    restart), its device manager given only the fake device type (with the inputs and the stored
    set-up given), initialised as at start-up and shut down at the end as at quitting. */
class RunningApp
{
public:
    explicit RunningApp (juce::StringArray inputs = eightInputNames(), const char* storedSetup = nullptr,
                         bool devicesPresent = true, const juce::File& configFolder = {});
    ~RunningApp();

    RunningApp (const RunningApp&) = delete;
    RunningApp& operator= (const RunningApp&) = delete;

    void shutDown();

    OvnComponent& view() const;
    OvnDeviceManager& devices() const { return *app->getDeviceManager(); }
    MeterSettings& settings() const;
    bool deviceRuns() const;
    juce::String noticeText() const;

    TemporaryFolder temp;
    ScopedEnvironmentVariable config;
    std::unique_ptr<LevelMeterApp> app;
    FakeAudioDeviceType* type = nullptr;
};

/** The first component of that type below root (root included), depth first, with that name when
    one is given; null when there is none: a control in the program's windows. */
template <typename Type> Type* findChild (juce::Component& root, const juce::String& name = {})
{
    if (auto* found = dynamic_cast<Type*> (&root); found != nullptr && (name.isEmpty() || root.getName() == name))
        return found;
    for (auto* child : root.getChildren())
        if (auto* found = findChild<Type> (*child, name))
            return found;
    return nullptr;
}
