#pragma once

#include "metering/classic/FastTruePeakDetector.h"
#include "metering/classic/PPM.h"
#include "metering/classic/TruePeakDetector.h"

namespace tnvMetering
{

/** A classic peak meter whose rectify stage is a true-peak detector: every sample is replaced by
    the largest magnitude of its oversampled neighbourhood, then the peak follower (type 7: attack
    coefficient 1, release 300 ms as a 10 % to 90 % fall) and the base gain stage follow.

    Detector is a class with init (channels, maxBlock, rate, oversampledRate) -> int and
    process (in, n, out). Calls longer than the block size are split. An adapter whose detector
    could not be set up reads silence; the factory refuses to hand such an adapter out.

    Thread: one thread drives a meter; processing never allocates. */
template <typename Detector> class CTruePeakMeteringAdapterBase : public CPPM
{
public:
    /** The oversampling hint of every caller: 4.13 points per input sample. */
    static constexpr float oversamplingHint = 4.13f;

    /** Throws std::bad_alloc (after releasing its arrays) when memory runs out. */
    CTruePeakMeteringAdapterBase (int sampleRate, int numChannels, int blockSize);
    ~CTruePeakMeteringAdapterBase() override;

    /** 0 when the detector is set up, else its result code. */
    int getDetectorResult() const { return detectorResult; }
    int getBlockSize() const { return blockSize; }

protected:
    int rectifyInterleaved (float* buf, int frames) override;
    int rectifyNonInterleaved (float* const* bufs, int count) override;

    Detector detector;

private:
    void releaseBuffers();

    int blockSize;
    int detectorResult = resultInvalidArgument;
    float** channelBuffers = nullptr;
};

/** Factory type 8: the polyphase true-peak detector after ITU-R BS.1770 (4 times oversampled at
    44.1 kHz and above, 6 times below); its per-sample output is delayed by the filter's delay. */
class CTruePeakMeteringAdapter : public CTruePeakMeteringAdapterBase<CTruePeakDetector>
{
public:
    CTruePeakMeteringAdapter (int sampleRate, int numChannels, int blockSize);
};

/** Factory type 7: Catmull-Rom interpolation at 4.13 points per sample. */
class CFastTruePeakMeteringAdapter : public CTruePeakMeteringAdapterBase<CFastTruePeakDetector>
{
public:
    CFastTruePeakMeteringAdapter (int sampleRate, int numChannels, int blockSize);
};

} // namespace tnvMetering
