#pragma once

#include "metering/speech/SpeechDetector.h"
#include "metering/speech/SpeechDetectorState.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace speechtest
{

/** Samples of a 16-bit PCM mono WAV file as floats (full scale 1.0); empty when unreadable. */
std::vector<float> readWav16Mono (const std::string& path, std::uint32_t& sampleRate);

/** The recorded speech fixture: synthetic English speech at 16 kHz. */
std::vector<float> speechFixture16k();

/** A sustained A major chord (A3, C#4, E4, A4 with four harmonics each) of the given length. */
std::vector<float> sustainedChord (double sampleRateHz, double seconds);

/** An engine state block owned by the test, initialised for a rate and frame length. */
class Engine
{
public:
    Engine (std::uint32_t sampleRateHz, std::uint32_t frameLength);

    int process (const float* samples, std::size_t count);
    /** Processes all of x in calls of at most chunk samples; returns every call's decision. */
    std::vector<int> processInChunks (const std::vector<float>& x, std::size_t chunk);

    SpeechDetectorState& state() { return *reinterpret_cast<SpeechDetectorState*> (storage.data()); }
    void* block() { return storage.data(); }

private:
    std::vector<std::max_align_t> storage;
};

} // namespace speechtest
