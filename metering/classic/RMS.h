#pragma once

#include "metering/classic/Metering.h"

namespace tnvMetering
{

/** RMS meter (factory type 3): the squared signal, averaged by a one-pole with an integration time
    of 300 ms (10 % to 90 % rise in that time), read as 10*log10 of the mean square, or as the RMS
    amplitude when output in dB is off. The gain field is not applied.

    Thread: one thread drives a meter; processing never allocates. */
class CRMS : public CMetering
{
public:
    /** Throws std::bad_alloc (after releasing its arrays) when memory runs out. */
    CRMS (int sampleRate, int numChannels, int type = typeRms);

protected:
    int rectifyInterleaved (float* buf, int frames) override;
    int rectifyNonInterleaved (float* const* bufs, int count) override;
    int applyGainInterleaved (float* buf, int frames) override;
    int applyGainNonInterleaved (float* const* bufs, int count) override;

private:
    void applyOutputLaw (float* values, int count) const;
};

} // namespace tnvMetering
