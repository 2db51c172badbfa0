#pragma once

#include "logging/MutingAudioProcessor.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <memory>

class OvnPlugin;

/** Implemented by an audio device manager that owns the processor player feeding the processor
    (the standalone application's), so that a batch run can hand the player a muting processor. */
class ProcessorPlayerOwner
{
public:
    virtual ~ProcessorPlayerOwner() = default;
    virtual juce::AudioProcessorPlayer& getProcessorPlayer() = 0;
};

/** Keeps the live input away from the processor while it lives.

    On construction the processor is suspended: whatever player feeds it plays silence and no
    longer enters its process block, and the construction returns only once the audio thread has
    left it. When the processor's audio device manager owns the player (ProcessorPlayerOwner), the
    player is also given a MutingAudioProcessor in the processor's place. On destruction the player
    gets the processor back (which prepares it for the device), or, without a player, the processor
    is prepared again for the open device's rate and block size; then it is resumed and the device
    manager sends its change message.

    Message thread. */
class LiveInputMute
{
public:
    explicit LiveInputMute (OvnPlugin& processor);
    ~LiveInputMute();

    LiveInputMute (const LiveInputMute&) = delete;
    LiveInputMute& operator= (const LiveInputMute&) = delete;

    /** True when the player was given the muting processor. */
    bool hasSwappedPlayer() const noexcept { return player != nullptr; }

private:
    OvnPlugin& processor;
    juce::AudioProcessorPlayer* player = nullptr;
    std::unique_ptr<MutingAudioProcessor> mute;
    bool wasSuspended = false;
    double previousRate = 0.0;
    int previousBlockSize = 0;
};
