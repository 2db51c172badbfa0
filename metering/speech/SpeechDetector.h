#pragma once

#include <cstdint>

// Dialogue detection engine: decides from mono audio whether the last few seconds hold speech.
//
// Plain functions over one state block the caller allocates. Audio at 16000, 32000, 44100 or
// 48000 Hz is scaled to 16-bit units, converted to 16 kHz and cut into 1024-sample blocks; every
// 8th block (512 ms) seven features over the last 2.048 s (one over 4.096 s) are scored by 20
// decision stumps, and the engine decides for speech when the last four scores sum to zero or
// more. The first decision comes after 32 blocks (2.048 s of audio).
//
// Calling order: size, allocate, init, then process as often as needed; init again restarts.
// A state block is used by one thread at a time; after init nothing allocates.

/** Any thread. Bytes of the state block for an input rate and the largest number of samples one
    process call passes. 0 when the rate is not one of 16000, 32000, 44100, 48000 Hz or
    frameLength is 0: such a block cannot be set up. */
std::uint64_t speechDetectorGetStateSize (std::uint32_t sampleRate, std::uint32_t frameLength);

/** Any thread. Lays out the block and sets every part to its start state. Returns 0; returns -1,
    writing nothing, when state is null, the rate is unsupported, frameLength is 0 or size is
    smaller than speechDetectorGetStateSize reports. */
int speechDetectorInit (void* state, std::uint64_t size, std::uint32_t sampleRate, std::uint32_t frameLength);

/** Audio thread. Consumes count samples (full scale 1.0) and returns the last decision: 1 speech,
    0 no speech, -1 while no decision has been made since init. Never allocates. A call longer than
    the frame length given to init is consumed frame length by frame length, so it gives the same
    result as the same samples passed in several calls. A null state returns -1. */
int speechDetectorProcess (void* state, const float* samples, std::uint32_t count);

// ---- The engine's internal stages, each callable on its own. ----

/** Forward DFT X_k = sum x_n e^(-2 pi i k n / n), in place on separate real and imaginary arrays,
    by radix-2 decimation in frequency in single precision. n must be 2, 4, ..., 1024: any other n
    returns -1 and leaves the data unchanged; otherwise returns 0. */
int speechDetectorFft (float* re, float* im, std::uint32_t n);

struct SpeechDetectorResampler;
struct SpeechDetectorVotes;

/** Bytes of a converter from inRate to outRate yielding n outputs per run (including its history),
    0 for an unsupported pair of rates. */
std::uint64_t speechDetectorResamplerSize (std::uint32_t inRate, std::uint32_t outRate, std::uint32_t n);

/** Sets up a converter in a block of speechDetectorResamplerSize bytes. Returns 0, or -1 (nothing
    written) for an unsupported pair of rates. */
int speechDetectorResamplerInit (SpeechDetectorResampler* r, std::uint32_t inRate, std::uint32_t outRate,
                                 std::uint32_t n);

/** One run: consumes speechDetectorResamplerInputNeeded samples of x (nIn of them are given) and
    writes n outputs to y. */
void speechDetectorResamplerProcess (SpeechDetectorResampler* r, const float* x, std::uint32_t nIn, float* y);

/** Input samples the next run needs: the block length less one while a pending sample is held. */
std::uint32_t speechDetectorResamplerInputNeeded (const SpeechDetectorResampler* r);

/** Scores the seven features with the stump ensemble, stores the score in the vote block and returns
    1 (speech) when the last four scores sum to 0 or more (or to not-a-number), else 0. */
int speechDetectorClassify (SpeechDetectorVotes* votes, const float features[7]);
