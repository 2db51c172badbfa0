#pragma once

#include "metering/classic/Metering.h"

namespace tnvMetering
{

/** Peak programme meter (factory types 0, 1 and 2; type 7 underneath the true-peak adapters).

    Types 1 and 2 are the calibrated quasi-peak meters of IEC 60268-10: when the rectified sample
    exceeds the state, the state charges with the attack coefficient, otherwise it falls by a
    constant factor per sample (24 dB within the release time). Every change of their times
    recalibrates the output gain so that a steady full-scale 1 kHz sine reads 1.0 (0 dB).
    The factory sets 5 ms / 2400 ms for type 1 (IEC 60268-10 Type I: 5 ms integration time,
    20 dB fall in 2.0 s) and 10 ms / 2800 ms for type 2 (24 dB fall in 2.8 s, as Type II).

    The other types use a plain peak follower computed in double:
    s = (1 - release) s + attack max (x - s, 0).

    Thread: one thread drives a meter. setParam of types 1 and 2 runs the calibration (about two
    seconds of signal through the ballistics, no allocation); processing never allocates. */
class CPPM : public CMetering
{
public:
    /** Throws std::bad_alloc (after releasing its arrays) when memory runs out. */
    CPPM (int sampleRate, int numChannels, int type);

    /** The base parameter law (index 0 attack, 1 release, in ms; negative times and other indices
        give 5000003); types 1 and 2 then recalibrate. Returns the base result. */
    int setParam (int index, float valueMs) override;

    /** Base reset. For the calibrated types the calibration gain takes the place of 1.0, so a
        reset never changes the scale of the reading. */
    int reset (bool keepState) override;

    float getAttackCoefficient() const { return attackCoefficient; }
    float getReleaseCoefficient() const { return releaseCoefficient; }
    float getGain() const { return gain; }

protected:
    int applyBallisticsInterleaved (float* buf, int frames) override;
    int applyBallisticsNonInterleaved (float* const* bufs, int count) override;

private:
    bool isCalibratedType() const { return type == typePpmNordic || type == typePpmDin; }

    /** Runs the ballistics over one channel's samples at the given stride; s is the state. */
    void runBallistics (float* x, int count, int stride, float& s) const;

    /** Finds the peak reading m of a steady full-scale 1 kHz sine at the meter's own rate and
        sets the gain to 1 / m (1.0 when m <= 0). Clears the state and the maximum hold. */
    void calibrate();

    float calibrationGain = 1.0f;
};

} // namespace tnvMetering
