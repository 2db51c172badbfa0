#pragma once

// The one door through which the engine reaches the classic loudness meters and the true-peak
// detector. Their init functions take long runs of ints and floats that convert silently into each
// other; here every argument is a named field of the type the meter expects, filled one by one, so
// a swapped or mistyped argument is a compile-time warning (-Wconversion) or error, not a meter
// quietly configured with a gate for a window.

#include "metering/classic/LoudnessMeters.h"
#include "metering/classic/ResultCodes.h"
#include "metering/classic/TruePeakDetector.h"

#include <cstdint>

namespace classicloudness
{
/** Configuration of one windowed, gated classic loudness meter (programme or range meter). */
struct GatedMeterSetup
{
    int sampleRateHz = 0;
    int numChannels = 0;
    std::uint64_t maxDurationSamples = 0; ///< longest programme the block store holds
    int maxBlockSize = 0;                 ///< largest piece handed to process in one go
    float absoluteGateLufs = -70.0f;
    float relativeGateLu = -10.0f;
    float windowMs = 400.0f;
    float hopMs = 100.0f;
};

/** CProgrammeLoudnessMeter::init in its own argument order. Returns the meter's result code. */
inline int initProgrammeMeter (tnvMetering::CProgrammeLoudnessMeter& meter, const GatedMeterSetup& setup)
{
    return meter.init (setup.sampleRateHz, setup.numChannels, setup.maxDurationSamples, setup.maxBlockSize,
                       setup.absoluteGateLufs, setup.relativeGateLu, setup.windowMs, setup.hopMs);
}

/** CHistogramBasedLoudnessRangeMeter::init in its own argument order; histogram bins of
    10^-binDecimals LU. Returns the meter's result code. */
inline int initRangeMeter (tnvMetering::CHistogramBasedLoudnessRangeMeter& meter, const GatedMeterSetup& setup,
                           int binDecimals)
{
    return meter.init (setup.sampleRateHz, setup.numChannels, setup.maxDurationSamples, setup.maxBlockSize, binDecimals,
                       setup.absoluteGateLufs, setup.relativeGateLu, setup.windowMs, setup.hopMs);
}

/** Configuration of the oversampling true-peak detector. */
struct TruePeakSetup
{
    int numChannels = 0;
    int maxBlockSize = 0;
    float sampleRateHz = 0.0f;
    float oversampledRateHintHz = 0.0f; ///< must be positive; otherwise unused by the detector
};

/** CTruePeakDetector::init in its own argument order. Returns the detector's result code. */
inline int initTruePeakDetector (CTruePeakDetector& detector, const TruePeakSetup& setup)
{
    return detector.init (setup.numChannels, setup.maxBlockSize, setup.sampleRateHz, setup.oversampledRateHintHz);
}
} // namespace classicloudness
