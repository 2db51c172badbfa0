#pragma once

#include "metering/speech/SpeechClassifierBase.h"

namespace tenvar
{
namespace Metering
{

/** The speech classifier over the dialogue detection engine (SpeechDetector.h). Frames of 512 ms;
    the first class other than undecided comes with the fourth frame after init or reset (the engine
    decides over the last 2.048 s), so the latency is 1536 ms. Supported rates: 16000, 32000, 44100
    and 48000 Hz; the meter runs it at 16000 Hz (8192-sample frames, latency 24576 samples). */
class DolbyDialogueIntelligence : public SpeechClassifierBase
{
public:
    DolbyDialogueIntelligence() = default;
    ~DolbyDialogueIntelligence() override;

    DolbyDialogueIntelligence (const DolbyDialogueIntelligence&) = delete;
    DolbyDialogueIntelligence& operator= (const DolbyDialogueIntelligence&) = delete;

    /** Message thread (allocates). Frees any previous state, stores the rate and sets the engine up
        with frames of sampleRate x 512 / 1000 samples (truncated). Returns false, keeping no state,
        when the state block cannot be allocated or the rate is not one the engine supports. */
    bool init (float sampleRate) override;

    /** Audio thread; never allocates. Passes the samples to the engine: speech, noSpeech, or
        undecided before the engine's first decision and whenever there is no engine state. */
    Class classify (const float* samples, unsigned int count) override;

    /** Restarts the engine from its start state with the stored rate. Re-initialises the existing
        block in place (no allocation) when there is one; otherwise does what init does. */
    void reset() override;

    /** sampleRate x 512 / 1000 in single precision, not rounded: 8192 at 16 kHz, 22579.2 at 44.1 kHz.
        0 before init. */
    float getFrameLength() override;

    /** sampleRate x 1536 / 1000, rounded half away from zero: 24576 at 16 kHz, 67738 at 44.1 kHz.
        0 before init. */
    int getLatency() override;

private:
    void releaseState();

    void* state = nullptr; ///< engine state block, malloc'ed; null before init or after a failed one
    unsigned long long stateSize = 0;
    float sampleRate = 0.0f; ///< unset (0) until init
};

/** Factory passed as "classifierFactory": a new DolbyDialogueIntelligence without state. The caller
    owns it and deletes it through the base. */
SpeechClassifierBase* createDolbyDialogueIntelligence();

} // namespace Metering
} // namespace tenvar
