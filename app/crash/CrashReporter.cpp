#include "app/crash/CrashReporter.h"

#include "app/crash/CrashHandler.h"
#include "app/crash/CrashText.h"

#include <initializer_list>

namespace tenvar::CrashReporter
{
namespace
{
/** The process-wide values, created by static initialisation. The annotations are declared first so
    that they outlive the handler, which reads them, at exit. */
struct ProcessState
{
    CrashAnnotations annotations;
    juce::uint32 startMillis = CrashText::getMillisecondCounter();
    std::unique_ptr<CrashHandler> handler;
};

ProcessState& getState()
{
    static ProcessState state;
    return state;
}

// Taken at static initialisation, as close to the start of the program as this library gets.
[[maybe_unused]] const ProcessState& initialState = getState();
} // namespace

CrashAnnotations& getAnnotations()
{
    return getState().annotations;
}

void setStartTime (juce::uint32 millisecondCounter)
{
    getState().startMillis = millisecondCounter;
}

juce::File getDefaultCrashFolder()
{
    const auto configHome = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    const auto configFolder =
        juce::File::isAbsolutePath (configHome)
            ? juce::File (configHome)
            : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");
    return configFolder.getChildFile ("tenvar").getChildFile ("Quorvalen3").getChildFile ("Crash Reports");
}

juce::File getDefaultCompanion()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("CrashReporter");
}

void initializeImpl (const juce::File& crashFolder, const juce::File& companion)
{
    if (auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
        messageManager != nullptr && ! messageManager->isThisTheMessageThread())
    {
        juce::MessageManager::callAsync ([crashFolder, companion] { initializeImpl (crashFolder, companion); });
        return;
    }

    auto& state = getState();
    state.handler.reset();
    CrashHandler::preparePendingFolder (crashFolder.getFullPathName().toStdString());

    CrashHandler::Options options;
    options.crashFolder = crashFolder.getFullPathName().toStdString();
    options.companionPath = companion.getFullPathName().toStdString();
    options.startMillis = state.startMillis;
    state.handler = std::make_unique<CrashHandler> (state.annotations, std::move (options));
}

bool isInstalled()
{
    return getState().handler != nullptr && getState().handler->isInstalled();
}

void shutdown()
{
    getState().handler.reset();
}

void setAudioDevice (juce::AudioIODevice* device)
{
    auto& annotations = getAnnotations();
    auto set = [&annotations] (const char* key, const juce::String& value)
    { annotations.set (key, value.toStdString()); };
    if (device == nullptr)
    {
        for (auto* key : {"audioDeviceType", "audioDeviceName", "audioDeviceBitDepth", "audioDeviceBufferSize",
                          "audioDeviceSampleRate", "audioDeviceNumInputChannels", "audioDeviceNumOutputChannels"})
            set (key, {});
        return;
    }
    set ("audioDeviceType", device->getTypeName());
    set ("audioDeviceName", device->getName());
    set ("audioDeviceBitDepth", juce::String (device->getCurrentBitDepth()));
    set ("audioDeviceBufferSize", juce::String (device->getCurrentBufferSizeSamples()));
    set ("audioDeviceSampleRate", juce::String (device->getCurrentSampleRate()));
    set ("audioDeviceNumInputChannels", juce::String (device->getActiveInputChannels().countNumberOfSetBits()));
    set ("audioDeviceNumOutputChannels", juce::String (device->getActiveOutputChannels().countNumberOfSetBits()));
}
} // namespace tenvar::CrashReporter
