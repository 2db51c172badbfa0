#pragma once

#include "metering/classic/Metering.h"

namespace tnvMetering
{

/** A classic meter that weights its input with a cascade of two biquads (direct form II, in float)
    before measuring the mean square. The pre-filter and the rectify stage share the filter memory.
    Coefficients are fixed at construction from the sample rate. */
class CWeightedLeqMeter : public CMetering
{
public:
    /** Stage 1 b0 b1 b2, stage 2 b0 b1 b2, stage 1 f1 f2, stage 2 f1 f2, where f = -a of the usual
        difference equation (the sign that is added in the recursion). */
    static constexpr int numCoefficients = 10;

    ~CWeightedLeqMeter() override;

    int prefilterInterleaved (const float* in, float* out, int frames) override;
    int prefilterNonInterleaved (const float* const* in, float* const* out, int count) override;

    /** Base reset; unless keepState, the filter memory is cleared too. Never allocates. */
    int reset (bool keepState) override;

    const float* getCoefficients() const { return coefficients; }

protected:
    CWeightedLeqMeter (int sampleRate, int numChannels, int type);

    /** Runs the two-stage filter in place: interleaved frame by frame, or one channel's samples. */
    void filterInterleaved (float* buf, int frames);
    void filterChannel (float* samples, int count, int channel);

    float coefficients[numCoefficients] = {};

private:
    void filterStrided (float* samples, int count, int stride, int channel);

    float* filterState[4] = {nullptr, nullptr, nullptr, nullptr}; // s1 and s2 of stage 1, then of stage 2
    float* laneScratch = nullptr; // frames of up to eight channels side by side; null for one channel

public:
    /** The filter over count frames of up to eight channels in registers (in, out, lanes, count,
        noise table or null, coefficients, lane state). */
    using ChannelFilter = void (*) (const float* const*, float* const*, int, int, const float*, const float*,
                                    float*) noexcept;

private:
    ChannelFilter channelFilter = nullptr; // chosen for the processor; null: through laneScratch
};

/** K-weighting after ITU-R BS.1770 (factory type 6): the high shelf, then the RLB high-pass.
    Processing gives the exponentially averaged (300 ms) K-weighted mean square per sample,
    converted with 20*log10 when output in dB is set. The loudness meters use only its per-channel
    pre-filter, its add-noise switch and its reset. */
class CLeq1770 : public CWeightedLeqMeter
{
public:
    CLeq1770 (int sampleRate, int numChannels, int type = typeLeq1770);

    /** The coefficients for an integer sample rate: BS.1770's published table at exactly 48 kHz,
        otherwise the bilinear-transform design, computed in double and rounded to float. */
    static void designKWeighting (int sampleRate, float* coefficients);

protected:
    int rectifyInterleaved (float* buf, int frames) override;
    int rectifyNonInterleaved (float* const* bufs, int count) override;
};

/** An A-weighting approximation (factory type 5): a band-pass around 2.7 kHz with +1.3 dB, then a
    120 Hz high-pass. Its output stage gives 10*log10 of the mean square, or the RMS amplitude. */
class CLEQA : public CWeightedLeqMeter
{
public:
    CLEQA (int sampleRate, int numChannels, int type = typeLeqA);

    static void designAWeighting (int sampleRate, float* coefficients);

protected:
    int rectifyInterleaved (float* buf, int frames) override;
    int rectifyNonInterleaved (float* const* bufs, int count) override;
    int applyGainInterleaved (float* buf, int frames) override;
    int applyGainNonInterleaved (float* const* bufs, int count) override;

private:
    void applyOutputLaw (float* values, int count) const;
};

} // namespace tnvMetering
