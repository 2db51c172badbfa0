#pragma once

#include <juce_core/juce_core.h>

#include <ostream>

/** Start-up of the crash reporting. Without a debugger: remembers the start time, sets the
    annotations "os", "cpu", "memory" (installed memory in MiB followed by " MB"), "JUCE" (the
    framework's real version) and "is64Bit", and installs the crash handler, which writes its dumps
    below `crashFolder`. With a debugger attached it writes "While debugging no CrashReporter is
    available." and a line break to `errorStream` instead and installs nothing. In both cases it
    then sets "prodId", "prod", "prodVersion" and "prodRevision". Message thread. */
void setUpCrashReporting (bool isDebuggerAttached, const juce::File& crashFolder, std::ostream& errorStream);
