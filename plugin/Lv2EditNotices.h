#pragma once

// How an LV2 UI tells its host of the user's edits whether or not the host has run the plug-in.

#include <juce_audio_processors/juce_audio_processors.h>

#include <lv2/ui/ui.h>

#include <cstdint>

/** Tells the host of every edit of the user through the UI's own way to the host: a write of the
    plug-in's "settings_edits" control port (a counter that the meter does not read) with a new
    value, through the write function the host gave the UI. JUCE's LV2 client tells the host only
    with a state:StateChanged message on the plug-in's atom output, inside run(); a host that has
    not run the plug-in yet (Qtractor with its transport stopped, after opening a session or
    inserting the plug-in) never hears of an edit made before. A changed control port is an edit
    for every host: Qtractor and Ardour mark the session modified; jalv sets the port.

    It follows the processor's notices of the user's edits (AudioProcessorListener, a
    non-parameter state change: OvnPlugin sends one only for an edit of what the meters measure or
    show, never for a look at the preferences, a restore or the host's own actions) and writes the
    port once per notice. The value written is one more than the port's value as the host last
    reported it or as it was last written (wrapping to 0 after maxCount), so the host always sees a
    change; the host's own values (a restored session, an undo) are followed and never answered.

    Host's UI thread, which is the plug-in's message thread while the UI lives: the notices come on
    that thread, and the write function may be called only there. */
class Lv2EditNotices : private juce::AudioProcessorListener
{
public:
    /** The port's index: after the ports of JUCE's client (audio, atom in and out, latency,
        free-wheeling, enabled), as the bundle's Turtle states it. */
    static constexpr std::uint32_t portIndex = QV_LV2_EDITS_PORT_INDEX;

    /** The port's largest value (its Turtle's lv2:maximum). */
    static constexpr float maxCount = 65535.0f;

    /** Listens to the processor until destroyed; the processor must outlive this. */
    Lv2EditNotices (juce::AudioProcessor& processor, LV2UI_Write_Function write, LV2UI_Controller controller);
    ~Lv2EditNotices() override;

    Lv2EditNotices (const Lv2EditNotices&) = delete;
    Lv2EditNotices& operator= (const Lv2EditNotices&) = delete;

    /** A port event from the host: the port's value as the host has it now (others are ignored). */
    void hostReportedPort (std::uint32_t index, std::uint32_t bufferSize, std::uint32_t format, const void* buffer);

    /** Before the UI goes: an edit the processor has not told yet (it tells edits that no rebuild
        published at its next tick) is told now, while the host still listens to this UI. */
    void tellPendingEdits();

    /** The value written after `value`: one more, wrapping to 0 after maxCount. */
    static float nextCount (float value) noexcept;

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override;

    juce::AudioProcessor& processor;
    const LV2UI_Write_Function write;
    const LV2UI_Controller controller;
    float portValue = 0.0f;
};
