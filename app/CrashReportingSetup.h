#pragma once

#include <juce_core/juce_core.h>

#include <ostream>

/** The operating system with its version, as the crash annotation "os" gives it: the framework's
    name of the system, a blank and the kernel release, followed, where the system names its
    distribution (PRETTY_NAME of os-release), by a blank and that name in parentheses; for example
    "Linux 6.1.0-18-amd64 (Debian GNU/Linux 12 (bookworm))". Any thread. */
juce::String describeOperatingSystem();

/** Start-up of the crash reporting. Without a debugger: remembers the start time, sets the
    annotations "os" (describeOperatingSystem), "cpu", "memory" (installed memory in MiB followed by " MB"), "JUCE" (the
    framework's real version) and "is64Bit", and installs the crash handler, which writes its dumps
    below `crashFolder`. With a debugger attached it writes "While debugging no CrashReporter is
    available." and a line break to `errorStream` instead and installs nothing. In both cases it
    then sets "prodId", "prod", "prodVersion" and "prodRevision". Message thread. */
void setUpCrashReporting (bool isDebuggerAttached, const juce::File& crashFolder, std::ostream& errorStream);
