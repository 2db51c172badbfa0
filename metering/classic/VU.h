#pragma once

#include "metering/classic/Metering.h"

namespace tnvMetering
{

/** VU meter (factory type 4): the rectified signal through a second-order low-pass at 2.1 Hz with
    a quality factor of 0.62, which gives the needle dynamics of IEC 60268-17: a step reaches 99 %
    of its final reading in about 300 ms and overshoots by about 1.4 %. Readings never go negative.

    The low-pass runs while the integration time (index 0) is exactly 300 ms; any other time
    switches to the base one-pole with that time. Its recursion is kept in double so the 2.1 Hz
    poles stay accurate at high sample rates.

    Thread: one thread drives a meter; processing and reset never allocate. */
class CVU : public CMetering
{
public:
    /** Throws std::bad_alloc (after releasing its arrays) when memory runs out. */
    CVU (int sampleRate, int numChannels, int type = typeVu);
    ~CVU() override;

    /** Base reset; unless keepState, the low-pass memory is cleared too. */
    int reset (bool keepState) override;

    /** b0, b1, b2 (float) and the recursion coefficients f1, f2 (double, added with this sign). */
    void getCoefficients (float* b, double* f) const;

protected:
    int rectifyInterleaved (float* buf, int frames) override;
    int rectifyNonInterleaved (float* const* bufs, int count) override;
    int applyBallisticsInterleaved (float* buf, int frames) override;
    int applyBallisticsNonInterleaved (float* const* bufs, int count) override;

private:
    void design();
    bool usesLowPass() const { return params[0] == needleIntegrationTimeMs; }
    void runLowPass (float* x, int count, int stride, int channel);
    void runOnePole (float* x, int count, int stride, int channel);

    static constexpr float needleIntegrationTimeMs = 300.0f;

    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;
    double f1 = 0.0, f2 = 0.0;
    double* s1 = nullptr; // w[n-1] per channel
    double* s2 = nullptr; // w[n-2] per channel
};

} // namespace tnvMetering
