#include "app/CrashReportingSetup.h"

#include "app/ProductInfo.h"
#include "app/crash/CrashReporter.h"

void setUpCrashReporting (bool isDebuggerAttached, const juce::File& crashFolder, std::ostream& errorStream)
{
    auto& annotations = tenvar::CrashReporter::getAnnotations();
    const auto set = [&annotations] (const char* key, const juce::String& value)
    { annotations.set (key, value.toStdString()); };

    if (isDebuggerAttached)
    {
        errorStream << "While debugging no CrashReporter is available." << std::endl;
    }
    else
    {
        tenvar::CrashReporter::setStartTime (juce::Time::getMillisecondCounter());
        set ("os", juce::SystemStats::getOperatingSystemName());
        set ("cpu", juce::SystemStats::getCpuModel());
        set ("memory", juce::String (juce::SystemStats::getMemorySizeInMegabytes()) + " MB");
        set ("JUCE", juce::SystemStats::getJUCEVersion());
        set ("is64Bit", sizeof (void*) == 8 ? "true" : "false");
        tenvar::CrashReporter::initializeImpl (crashFolder);
    }

    set ("prodId", ProductInfo::crashProductId);
    set ("prod", ProductInfo::name);
    set ("prodVersion", ProductInfo::version);
    set ("prodRevision", ProductInfo::revision);
}
