#pragma once

#include <cstdint>

/** Bandlimited sample-rate conversion (J. O. Smith's digital resampling): each output sample is
    the input convolved with a Kaiser-windowed sinc, read from a table of 256 entries per zero
    crossing and linearly interpolated between entries (128 steps).

    A core converts interleaved frames of up to the channel count given at creation, block by
    block, keeping the history it needs between calls. Output frame k lies at input time
    offset + k * inRate / outRate exactly (no phase shift); the first output waits until `reach`
    input frames of look-ahead have arrived. Before the first input the history holds `reach`
    frames of silence, or the frames given to prefill.

    Thread: one thread drives a core. Creation allocates every buffer; process never allocates.
    Use the free functions of tenvar::Resample (or process directly). */
class CResampleBase
{
public:
    static constexpr int stepsPerZeroCrossing = 256;
    static constexpr int minInterpolatorLength = 1;
    static constexpr int maxInterpolatorLength = 120;

    virtual ~CResampleBase();

    CResampleBase (const CResampleBase&) = delete;
    CResampleBase& operator= (const CResampleBase&) = delete;

    /** Converts inCount frames of numChannels interleaved samples (float or int16, by variant) and
        writes the output frames interleaved; returns how many. The rates may change between calls
        (the reach only grows). Refused, with 0 frames and nothing consumed: numChannels outside
        1 .. the creation count, inCount outside 0 .. the maximum block size, a rate that is not
        positive, and a ratio whose reach the history cannot hold (inRate / outRate above 1000). */
    virtual int process (const void* in, void* out, int numChannels, int inCount, float inRate, float outRate);

    /** Right after a reset: count frames of earlier audio take the place of the initial silence
        (the last `reach` of them when more are given). */
    virtual void prefill (const void* samples, int numChannels, int count);

    /** How many frames process would produce for inputCount more input frames now. */
    virtual int getNumOutputSamples (int inputCount, float inRate, float outRate) const;

    /** Clears the history, the pending output and the position; the reach returns to 2 (L + 1). */
    virtual void reset();

    /** Allocates the buffers and builds the table. 0, or 1000001 when memory cannot be obtained
        (nothing is then held). */
    virtual int allocate();
    virtual void release();

    // Read-outs for the block resamplers.
    int getInterpolatorLength() const { return interpolatorLength; }
    int getTableLength() const { return tableLength; }
    int getReach() const { return reach; }
    float getRolloff() const { return rolloff; }
    float getGain() const { return gain; }
    int getMaxBlockSize() const { return maxBlockSize; }
    bool isFirstCall() const { return firstCall; }
    int getPendingOutput() const { return pendingOutput; }
    /** Input frames held beyond the next output's position, less the look-ahead. */
    double getFramesBuffered() const;

    /** The reach that a ratio needs: max (reach, (int) (max (inRate / outRate, 1) (L + 1) + 1)). */
    int reachFor (float inRate, float outRate) const;

    /** Raises the reach for the ratio (new history frames are silence in front). */
    void raiseReach (float inRate, float outRate);

    void setGain (float newGain) { gain = newGain; }
    void addToTime (double offset) { time += offset; }

    /** The scratch output frames of tenvar::Resample::resamplerCoreProcess. */
    int deliver (const void* in, void* out, int numChannels, int inCount, int outCount, float inRate, float outRate);

protected:
    CResampleBase (int interpolatorLength, int maxBlockSize, int numChannels, int flag, int bytesPerSample);

    virtual void buildFilterTable (int tableLength) = 0;

    /** Computes count output frames from `time` on, stepping by `step`, into out (interleaved,
        numChannels per frame). */
    virtual void produce (void* out, int numChannels, int count, double startTime, float step, float factor) const = 0;

    /** Storage of the history, one array per channel, in the variant's sample type. */
    virtual void storeFrames (const void* interleaved, int numChannels, int count, int atFrame) = 0;
    virtual void moveFrames (int from, int to, int count) = 0;
    virtual void zeroFrames (int from, int count) = 0;
    virtual int allocateStorage (int framesPerChannel) = 0;
    virtual void releaseStorage() = 0;

    bool isUsable (int numChannels, float inRate, float outRate) const;
    int countOutputs (double startTime, double limit, float step) const;

    const int interpolatorLength;
    const int maxBlockSize;
    const int maxChannels;
    const int flag;
    const int bytesPerSample;
    const int tableLength;
    const int halfLength;
    const int maxReach;
    int capacityFrames = 0;

    int reach;
    float rolloff;
    float beta = 9.0f;
    float gain = 0.99f;
    double time;
    int framesInBuffer;
    bool firstCall = true;
    int pendingOutput = 0;
    unsigned char* scratch = nullptr;
    int scratchCapacitySamples = 0;
    int numChannels = 1;
};

/** Float samples. */
class CResampleFloat : public CResampleBase
{
public:
    CResampleFloat (int interpolatorLength, int maxBlockSize, int numChannels, int flag);
    ~CResampleFloat() override;

    const float* getTable() const { return table; }
    const float* getTableDelta() const { return tableDelta; }

protected:
    void buildFilterTable (int length) override;
    void produce (void* out, int numChannels, int count, double startTime, float step, float factor) const override;
    void storeFrames (const void* interleaved, int numChannels, int count, int atFrame) override;
    void moveFrames (int from, int to, int count) override;
    void zeroFrames (int from, int count) override;
    int allocateStorage (int framesPerChannel) override;
    void releaseStorage() override;

private:
    float* table = nullptr;
    float* tableDelta = nullptr;
    float** history = nullptr;
};

/** 16-bit integer samples with fixed-point arithmetic; results saturate at the int16 range. */
class CResampleInt : public CResampleBase
{
public:
    CResampleInt (int interpolatorLength, int maxBlockSize, int numChannels, int flag);
    ~CResampleInt() override;

    const std::int16_t* getTable() const { return table; }

protected:
    void buildFilterTable (int length) override;
    void produce (void* out, int numChannels, int count, double startTime, float step, float factor) const override;
    void storeFrames (const void* interleaved, int numChannels, int count, int atFrame) override;
    void moveFrames (int from, int to, int count) override;
    void zeroFrames (int from, int count) override;
    int allocateStorage (int framesPerChannel) override;
    void releaseStorage() override;

private:
    std::int16_t* table = nullptr;
    std::int16_t* tableDelta = nullptr;
    std::int16_t** history = nullptr;
};

namespace tenvar
{
namespace Resample
{
/** Core types of resamplerCoreCreate. */
enum CoreType : int
{
    coreFloat = 0,
    coreInt16 = 1,
};

/** Makes a core: 5000003 for an interpolator length outside 1..120, an unknown type, a block size
    or channel count below 1. Sets *out to null first; throws std::bad_alloc (nothing left
    allocated) when memory runs out; otherwise *out receives the core and 0 is returned. The flag
    is kept and has no effect. */
int resamplerCoreCreate (CResampleBase** out, int interpolatorLength, int maxBlockSize, int numChannels, int type,
                         int flag);

/** Deletes the core, if any, and clears the pointer. */
void resamplerCoreDestroy (CResampleBase** core);

/** The output scale (0.99 at creation): a gain that is not above 0 gives 5000003 and is ignored. */
int resamplerCoreSetGain (CResampleBase* core, float gain);

/** Resets the core, raises the reach for the ratio, then delays the output grid by
    fractionalOffset input frames. */
void resamplerCoreReset (CResampleBase* core, float fractionalOffset, float inRate, float outRate);

/** The number of frames of earlier audio that prefill wants for the ratio. */
int resamplerCoreGetNumPrefillSamples (CResampleBase* core, float inRate, float outRate);

/** Input frames needed for n more output frames (with a = inRate, b = outRate); 0 at least. */
int resamplerCoreGetInputLength (CResampleBase* core, int n, float a, float b);

/** As resamplerCoreGetInputLength without counting pending output frames. */
int resamplerCoreGetOutputLength (CResampleBase* core, int n, float a, float b);

/** Converts inCount frames and delivers exactly min (available, outCount) frames, keeping the
    frames produced beyond outCount for the next call; returns the number of frames written.
    Grows its scratch buffer (an allocation) only when a larger request than before needs it. */
int resamplerCoreProcess (CResampleBase* core, const void* in, void* out, int numChannels, int inCount, int outCount,
                          float inRate, float outRate);
} // namespace Resample
} // namespace tenvar
