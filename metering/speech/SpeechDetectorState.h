#pragma once

#include <cstdint>

// Byte layout of the dialogue detection engine's state block. Private to the engine: callers only
// see the opaque block that speechDetectorInit lays out. Every history is a ring with a write index
// wrapped by masking; time order starts at the write index, oldest first.

/** Polyphase FIR converter to 16 kHz, N outputs per run. */
struct SpeechDetectorResampler
{
    static constexpr std::uint32_t maxHistory = 256;

    std::uint32_t L;       ///< interpolation factor
    std::uint32_t M;       ///< decimation factor
    std::uint32_t N;       ///< outputs per run
    std::uint32_t blockIn; ///< ceil (M N / L): inputs of a run without a pending sample
    std::uint32_t K;       ///< filter length
    std::uint32_t H;       ///< history length, smallest power of two >= ceil (K / L)
    std::uint32_t mask;    ///< H - 1
    std::uint32_t phase;   ///< 0 before the first output, then 1 .. L
    std::uint32_t w;       ///< index of the newest history sample
    std::uint32_t pending; ///< 1 while pendingSample waits to be pushed first in the next run
    std::uint32_t started; ///< 0 until the first run has seeded the history
    float pendingSample;
    const float* coef;
    float history[maxHistory];
};

struct SpeechDetectorVotes
{
    float scores[4]; ///< the last four ensemble scores, 0 at start
    std::uint32_t index;
};

struct SpeechDetectorFluxBlock ///< feature 0
{
    float history[32];
    std::uint32_t index;
    float previousMagnitudes[512];
    float re[1024];
    float im[1024];
};

struct SpeechDetectorTiltBlock ///< feature 1
{
    float history[64];
    std::uint32_t index;
    float peaks[16]; ///< last 16 half-block peaks, 32768 at start
    std::uint32_t peakIndex;
    float re[512];
    float im[512];
};

struct SpeechDetectorLowEnergyBlock ///< feature 2
{
    float history[128];
    std::uint32_t index;
};

struct SpeechDetectorCrossingBlock ///< features 3 and 4 (4 adds the sort area)
{
    float history[128];
    std::uint32_t index;
    std::uint32_t sign; ///< 1 after a negative sample, 0 after a positive one
};

struct SpeechDetectorMedianBlock ///< feature 4
{
    SpeechDetectorCrossingBlock counts;
    float sortArea[128];
};

struct SpeechDetectorModulationBlock ///< feature 5
{
    float history[128];
    std::uint32_t index;
    float latest[128];   ///< A: the latest unsmoothed autocorrelation
    float previous[128]; ///< B: the one before
    float re[256];
    float im[256];
};

struct SpeechDetectorPeriodicityBlock ///< feature 6
{
    float history[128];
    std::uint32_t index;
    float preceding[128]; ///< X: the 128 energies that preceded the history
    float re[512];
    float im[512];
};

struct SpeechDetectorState
{
    float features[7];
    std::uint32_t sampleRate;
    std::int32_t blockCounter; ///< -24 after init; a decision is made when it reaches 8
    std::int32_t lastDecision; ///< -1 until the first decision
    std::uint32_t frameLength;

    SpeechDetectorFluxBlock flux;
    SpeechDetectorTiltBlock tilt;
    SpeechDetectorLowEnergyBlock lowEnergy;
    SpeechDetectorCrossingBlock crossings;
    SpeechDetectorMedianBlock median;
    SpeechDetectorModulationBlock modulation;
    SpeechDetectorPeriodicityBlock periodicity;
    SpeechDetectorVotes votes;
    SpeechDetectorResampler resampler;

    float block16k[1024];

    // Variable-length parts, laid out after this header inside the same block.
    float* scaledInput;         ///< frameLength floats
    float* work;                ///< blockIn floats: the converter's input
    float* ring;                ///< ringCapacity floats
    std::uint32_t ringCapacity; ///< 2 max (blockIn, frameLength)
    std::uint32_t ringWrite;
    std::uint32_t ringRead;
};
