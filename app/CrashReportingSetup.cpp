/*
 * Collects system facts as crash annotations and installs the crash handler unless a debugger is
 * attached. describeOperatingSystem joins the framework's system name, the kernel release from
 * uname and the os-release PRETTY_NAME. setUpCrashReporting stores these through the annotations
 * object.
 */
#include "app/CrashReportingSetup.h"

#include "app/ProductInfo.h"
#include "app/crash/CrashReporter.h"

#include <sys/utsname.h>

namespace
{
/** PRETTY_NAME of the system's os-release file (empty when there is none). */
juce::String distributionName()
{
    // Only the first of these files that exists is read; the second is read only when the first is
    // missing.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"})
    {
        const juce::File file (path);
        if (! file.existsAsFile())
            continue;

        juce::StringArray lines;
        file.readLines (lines);
        for (const auto& line : lines)
            if (line.startsWith ("PRETTY_NAME="))
                return line.fromFirstOccurrenceOf ("=", false, false).trim().unquoted().trim();
        // A file without PRETTY_NAME gives an empty name and does not fall back to the other path.
        return {};
    }
    return {};
}
} // namespace

juce::String describeOperatingSystem()
{
    auto text = juce::SystemStats::getOperatingSystemName();

    struct utsname names
    {
    };
    // When uname fails, the text keeps only the framework's system name.
    if (::uname (&names) == 0)
        text << " " << juce::String (names.release);

    if (const auto distribution = distributionName(); distribution.isNotEmpty())
        text << " (" << distribution << ")";
    return text;
}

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
        set ("os", describeOperatingSystem());
        set ("cpu", juce::SystemStats::getCpuModel());
        set ("memory", juce::String (juce::SystemStats::getMemorySizeInMegabytes()) + " MB");
        set ("JUCE", juce::SystemStats::getJUCEVersion());
        set ("is64Bit", sizeof (void*) == 8 ? "true" : "false");
        tenvar::CrashReporter::initializeImpl (crashFolder);
    }

    // The product annotations are set in both branches, so they are present even under a debugger.
    set ("prodId", ProductInfo::crashProductId);
    set ("prod", ProductInfo::name);
    set ("prodVersion", ProductInfo::version);
    set ("prodRevision", ProductInfo::revision);
}
