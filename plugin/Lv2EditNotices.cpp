/*
 * Turns each of the processor's non-parameter state change notices, when it arrives on the message
 * thread, into a write of a new value to the edits control port through the host's write function.
 * The counter follows what the host reports for that port, so each write differs from the host's
 * current value.
 */
#include "plugin/Lv2EditNotices.h"

#include "engine/OvnPlugin.h"

#include <cmath>
#include <cstring>

Lv2EditNotices::Lv2EditNotices (juce::AudioProcessor& p, LV2UI_Write_Function writeFunction,
                                LV2UI_Controller hostController)
    : processor (p), write (writeFunction), controller (hostController)
{
    processor.addListener (this);
}

Lv2EditNotices::~Lv2EditNotices()
{
    processor.removeListener (this);
}

float Lv2EditNotices::nextCount (float value) noexcept
{
    // Non-finite, negative or too-large values restart at 0; e.g. 2.7 gives 3, 65535 gives 0.
    if (! std::isfinite (value) || value < 0.0f || value >= maxCount)
        return 0.0f;
    return std::floor (value) + 1.0f;
}

void Lv2EditNotices::hostReportedPort (std::uint32_t index, std::uint32_t bufferSize, std::uint32_t format,
                                       const void* buffer)
{
    // Only a float-sized control value (format 0) for the edits port is taken.
    if (index != portIndex || format != 0 || bufferSize != sizeof (float) || buffer == nullptr)
        return;
    std::memcpy (&portValue, buffer, sizeof (float));
}

void Lv2EditNotices::tellPendingEdits()
{
    if (auto* plugin = dynamic_cast<OvnPlugin*> (&processor))
        plugin->publishChangedSettings();
}

void Lv2EditNotices::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details)
{
    // Only the processor's own notices of the user's edits; the write function belongs to the UI
    // thread, which is the message thread while the UI lives.
    if (! details.nonParameterStateChanged || write == nullptr || ! juce::MessageManager::existsAndIsCurrentThread())
        return;

    // Stored before writing, so the next notice counts on from this value unless the host reports
    // another.
    portValue = nextCount (portValue);
    const float value = portValue;
    write (controller, portIndex, sizeof (float), 0, &value);
}
