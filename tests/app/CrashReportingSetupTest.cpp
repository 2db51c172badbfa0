#include "app/CrashReportingSetup.h"
#include "AppTestSupport.h"
#include "ProductVersion.h"
#include "app/crash/CrashReporter.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <sys/utsname.h>

namespace
{
using Annotations = std::vector<std::pair<std::string, std::string>>;

Annotations annotationsWithKeys (std::initializer_list<const char*> keys)
{
    Annotations found;
    for (const auto& entry : tenvar::CrashReporter::getAnnotations().getAll())
        for (const auto* key : keys)
            if (entry.first == key)
                found.push_back (entry);
    return found;
}

const Annotations productAnnotations{
    {"prodId", "5c0f3a1e-7b2d-4e9a-9f41-2d8c6b1e0a73"},
    {"prod", "Quorvalen"},
    {"prodVersion", ProductVersion::text},
    {"prodRevision", ProductVersion::revision},
};

// One test: the annotations are the process's own, and the debugger case must come first to show
// that it sets none of the machine's annotations. They stay for the rest of the process, so an
// earlier run of the tests in the same process leaves them in place: then the debugger case must
// leave them as they are.
TEST (CrashReportingSetup, UnderADebuggerOnlyTheProductIsAnnotatedOtherwiseTheHandlerIsInstalled)
{
    TemporaryFolder temp;
    const auto crashFolder = temp.get().getChildFile ("Crash Reports");
    const auto machineBefore = annotationsWithKeys ({"os", "cpu", "memory", "JUCE", "is64Bit"});

    std::ostringstream errorText;
    setUpCrashReporting (true, crashFolder, errorText);
    EXPECT_EQ (errorText.str(), "While debugging no CrashReporter is available.\n");
    EXPECT_FALSE (tenvar::CrashReporter::isInstalled());
    EXPECT_EQ (annotationsWithKeys ({"os", "cpu", "memory", "JUCE", "is64Bit"}), machineBefore);
    EXPECT_EQ (annotationsWithKeys ({"prodId", "prod", "prodVersion", "prodRevision"}), productAnnotations);
    EXPECT_FALSE (crashFolder.exists());

    std::ostringstream noText;
    setUpCrashReporting (false, crashFolder, noText);
    EXPECT_TRUE (noText.str().empty());
    EXPECT_TRUE (tenvar::CrashReporter::isInstalled());
    EXPECT_TRUE (crashFolder.getChildFile ("Pending").isDirectory());

    const auto machine = annotationsWithKeys ({"os", "cpu", "memory", "JUCE", "is64Bit"});
    ASSERT_EQ (machine.size(), 5u);
    EXPECT_EQ (machine[0].second, describeOperatingSystem().toStdString());
    EXPECT_TRUE (std::regex_match (machine[2].second, std::regex ("[1-9][0-9]* MB"))) << machine[2].second;
    EXPECT_EQ (machine[3].second, "JUCE v7.0.5");
    EXPECT_EQ (machine[4].second, "true");
    EXPECT_EQ (annotationsWithKeys ({"prodId", "prod", "prodVersion", "prodRevision"}), productAnnotations);

    tenvar::CrashReporter::shutdown();
}

// "os" tells the system's version: the kernel release, and the distribution where it names itself.
TEST (CrashReportingSetup, TheOperatingSystemCarriesItsVersion)
{
    struct utsname names
    {
    };
    ASSERT_EQ (::uname (&names), 0);
    const auto text = describeOperatingSystem();
    EXPECT_TRUE (text.startsWith (juce::SystemStats::getOperatingSystemName() + " " + juce::String (names.release)))
        << text;

    juce::StringArray lines;
    juce::File ("/etc/os-release").readLines (lines);
    for (const auto& line : lines)
    {
        if (line.startsWith ("PRETTY_NAME="))
        {
            EXPECT_TRUE (text.endsWith (" (" + line.fromFirstOccurrenceOf ("=", false, false).unquoted() + ")"))
                << text;
        }
    }
}
} // namespace
