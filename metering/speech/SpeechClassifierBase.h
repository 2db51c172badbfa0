#pragma once

#include <cstdint>

namespace tenvar
{
namespace Metering
{

/** Interface of a speech classifier: initialise for a sample rate, then classify one frame of mono
    audio at a time as speech, no speech or undecided. One thread at a time (the audio thread of
    the meter engine). */
class SpeechClassifierBase
{
public:
    /** Held in 32 bits. Unscoped so that both Class::speech and SpeechClassifierBase::speech read. */
    enum Class : std::int32_t
    {
        speech = 0,
        noSpeech = 1,
        undecided = 2
    };

    virtual ~SpeechClassifierBase() = default;

    /** Sets the classifier up for audio at sampleRate Hz and starts it from its undecided state.
        May allocate. Returns false when it could not be set up; it then answers undecided. */
    virtual bool init (float sampleRate) = 0;

    /** Classifies count samples (at most getFrameLength) and returns the latest class. */
    virtual Class classify (const float* samples, unsigned int count) = 0;

    /** Starts again from the undecided state with the same sample rate. */
    virtual void reset() = 0;

    /** Samples that classify expects per call (may be fractional; callers truncate). */
    virtual float getFrameLength() = 0;

    /** Delay between the audio and the class it earns, in samples. */
    virtual int getLatency() = 0;
};

} // namespace Metering
} // namespace tenvar
