#pragma once

#include "app/crash/CrashAnnotations.h"

#include <juce_audio_devices/juce_audio_devices.h>

/** The process's crash reporting: the annotations that describe the program, the machine and the
    audio device, and the installed crash handler (see CrashHandler), which writes a minidump into
    "<crash folder>/Pending" and starts the companion "CrashReporter" with the crash folder and the
    annotations. Every function runs on the message thread. */
namespace tenvar::CrashReporter
{
/** The process-wide annotations, in the order their keys were first set. */
CrashAnnotations& getAnnotations();

/** The start time for "processUptime": juce::Time::getMillisecondCounter() at start-up. Until it
    is set, the moment the program's static data was initialised. Set it before initializeImpl. */
void setStartTime (juce::uint32 millisecondCounter);

/** The crash folder: "Crash Reports" in the configuration folder, which is
    $XDG_CONFIG_HOME/tenvar/Quorvalen3 (when that variable holds an absolute path), otherwise
    ~/.config/tenvar/Quorvalen3. */
juce::File getDefaultCrashFolder();

/** The companion: "CrashReporter" in the folder of the program's executable. */
juce::File getDefaultCompanion();

/** Installs the crash handler. Called elsewhere than on the message thread, it posts itself there
    and returns. Prepares "<crash folder>/Pending", keeping the newest crash reports
    (CrashHandler::preparePendingFolder; a crash leaves no dump when that fails), then installs a handler that starts
   companion after a dump; a handler installed before is removed first. */
void initializeImpl (const juce::File& crashFolder, const juce::File& companion = getDefaultCompanion());

/** Whether a crash handler is installed. */
bool isInstalled();

/** Removes the crash handler (at the latest, static destruction at exit does). */
void shutdown();

/** Stores the seven audio-device annotations, in this order: "audioDeviceType",
    "audioDeviceName", "audioDeviceBitDepth", "audioDeviceBufferSize", "audioDeviceSampleRate"
    (the framework's text of a double), "audioDeviceNumInputChannels" and
    "audioDeviceNumOutputChannels" (active channels); all empty without a device. */
void setAudioDevice (juce::AudioIODevice* device);
} // namespace tenvar::CrashReporter
