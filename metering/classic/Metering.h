#pragma once

#include "metering/classic/ResultCodes.h"

/** The interface of the classic meters, which report failures as integer result codes.

    Every meter is used through a pointer to this interface and made by CreateInstance. One thread
    drives an instance at a time; nothing here locks. */
class CMeteringIf
{
public:
    /** Meter types the factory builds. */
    enum Type : int
    {
        typePeak = 0,
        typePpmNordic = 1,
        typePpmDin = 2,
        typeRms = 3,
        typeVu = 4,
        typeLeqA = 5,
        typeLeq1770 = 6,
        typeFastTruePeak = 7,
        typeTruePeak = 8,
    };

    virtual ~CMeteringIf() = default;

    virtual int processInterleaved (const float* in, float* out, int frames) = 0;
    virtual int prefilterInterleaved (const float* in, float* out, int frames) = 0;
    virtual int processNonInterleaved (const float* const* in, float* const* out, int count) = 0;
    virtual int prefilterNonInterleaved (const float* const* in, float* const* out, int count) = 0;
    virtual int setParam (int index, float valueMs) = 0;
    virtual float getParam (int index) const = 0;
    virtual int setAddNoise (bool shouldAddNoise) = 0;
    virtual bool getAddNoise() const = 0;
    virtual int setOutputInDb (bool shouldOutputDb) = 0;
    virtual bool getOutputInDb() const = 0;
    /** which = 0: per-channel maximum of the last block; 1: maximum since construction or reset. */
    virtual int getLevels (int which, float* out) const = 0;
    virtual int reset (bool keepState) = 0;

    /** Builds a meter of type 0..8. Sets *out to null first; a type above 8 gives 5000003, an
        exhausted heap 1000001 (nothing is left allocated); otherwise *out receives the meter and 0. */
    static int CreateInstance (CMeteringIf** out, int sampleRate, int numChannels, int type);

    /** Deletes the meter and clears the pointer; an empty pointer gives 5000003. */
    static int DestroyInstance (CMeteringIf** p);
};

namespace tnvMetering
{

/** Base of the classic meters: a three-stage pipeline (rectify, ballistics, gain) over interleaved
    or per-channel buffers, with per-block maxima and a maximum hold.

    The sample rate and channel count are fixed at construction; all arrays are allocated there from
    the vector table, so processing never allocates. A constructor throws std::bad_alloc after
    releasing what it had already allocated. */
class CMetering : public CMeteringIf
{
public:
    static constexpr int noiseTableSize = 512;
    static constexpr float levelFloor = -1e20f;

    CMetering (int sampleRate, int numChannels, int type);
    ~CMetering() override;

    CMetering (const CMetering&) = delete;
    CMetering& operator= (const CMetering&) = delete;

    int processInterleaved (const float* in, float* out, int frames) override;
    int prefilterInterleaved (const float* in, float* out, int frames) override;
    int processNonInterleaved (const float* const* in, float* const* out, int count) override;
    int prefilterNonInterleaved (const float* const* in, float* const* out, int count) override;
    int setParam (int index, float valueMs) override;
    float getParam (int index) const override;
    int setAddNoise (bool shouldAddNoise) override;
    bool getAddNoise() const override;
    int setOutputInDb (bool shouldOutputDb) override;
    bool getOutputInDb() const override;
    int getLevels (int which, float* out) const override;
    int reset (bool keepState) override;

    void setGain (float gainLinear) { gain = gainLinear; }

    int getNumChannels() const { return numChannels; }
    int getSampleRate() const { return sampleRate; }

protected:
    virtual int rectifyInterleaved (float* buf, int frames);
    virtual int applyBallisticsInterleaved (float* buf, int frames);
    virtual int applyGainInterleaved (float* buf, int frames);
    virtual int rectifyNonInterleaved (float* const* bufs, int count);
    virtual int applyBallisticsNonInterleaved (float* const* bufs, int count);
    virtual int applyGainNonInterleaved (float* const* bufs, int count);

    /** Copies count values to out, adding the anti-denormal noise when addNoise is set. The noise
        index restarts at 0 in every call. */
    void copyWithNoise (const float* in, float* out, int count) const;

    /** Applies gain, then (with outputInDb) 20*log10 with a floor of 1e-17, in place. */
    void applyBaseGain (float* buf, int count) const;

    int sampleRate;
    int numChannels;
    int type;
    float attackCoefficient = 1.0f;
    float releaseCoefficient = 0.0f;
    float params[2] = {0.0f, 0.0f};
    float* state = nullptr;
    bool addNoise = true;
    bool outputInDb = true;
    float* noise = nullptr;
    float* currentLevels = nullptr;
    float* maxHoldLevels = nullptr;
    float gain = 1.0f;

private:
    void releaseArrays();
    void updateLevels (const float* interleaved, int frames);
};

} // namespace tnvMetering
