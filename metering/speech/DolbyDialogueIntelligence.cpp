#include "metering/speech/DolbyDialogueIntelligence.h"
#include "metering/speech/SpeechDetector.h"

#include <cmath>
#include <cstdlib>

namespace tenvar
{
namespace Metering
{

namespace
{
constexpr float kFrameMilliseconds = 512.0f;    // the engine decides every 8 blocks of 64 ms
constexpr float kLatencyMilliseconds = 1536.0f; // first decision with the fourth frame
constexpr float kLargestRate = 4294967040.0f;   // largest float below 2^32: truncates to uint32 safely

/** The rate as the engine's unsigned integer, or 0 when it cannot be one (negative, NaN, too large). */
std::uint32_t engineRate (float sampleRate)
{
    return (sampleRate >= 1.0f && sampleRate <= kLargestRate) ? static_cast<std::uint32_t> (sampleRate) : 0u;
}

std::uint32_t engineFrameLength (float sampleRate)
{
    const float frame = sampleRate * kFrameMilliseconds / 1000.0f;
    return (frame >= 1.0f && frame <= kLargestRate) ? static_cast<std::uint32_t> (frame) : 0u;
}
} // namespace

DolbyDialogueIntelligence::~DolbyDialogueIntelligence()
{
    releaseState();
}

void DolbyDialogueIntelligence::releaseState()
{
    std::free (state);
    state = nullptr;
    stateSize = 0;
}

bool DolbyDialogueIntelligence::init (float newSampleRate)
{
    releaseState();
    sampleRate = newSampleRate;
    const std::uint32_t rate = engineRate (newSampleRate);
    const std::uint32_t frameLength = engineFrameLength (newSampleRate);
    const std::uint64_t size = speechDetectorGetStateSize (rate, frameLength);
    if (size == 0) // a rate the engine cannot run at: no state, every frame undecided
        return false;
    void* block = std::malloc (static_cast<std::size_t> (size));
    if (block == nullptr)
        return false;
    speechDetectorInit (block, size, rate, frameLength);
    state = block;
    stateSize = size;
    return true;
}

SpeechClassifierBase::Class DolbyDialogueIntelligence::classify (const float* samples, unsigned int count)
{
    if (state == nullptr)
        return undecided;
    const int r = speechDetectorProcess (state, samples, count);
    switch (r)
    {
    case 1:
        return speech;
    case 0:
        return noSpeech;
    default:
        return undecided;
    }
}

void DolbyDialogueIntelligence::reset()
{
    if (state != nullptr)
        speechDetectorInit (state, stateSize, engineRate (sampleRate), engineFrameLength (sampleRate));
    else
        init (sampleRate);
}

float DolbyDialogueIntelligence::getFrameLength()
{
    return sampleRate * kFrameMilliseconds / 1000.0f;
}

int DolbyDialogueIntelligence::getLatency()
{
    const double latency = static_cast<double> (sampleRate * kLatencyMilliseconds / 1000.0f);
    if (! (std::fabs (latency) < 2147483647.0))
        return 0;
    return static_cast<int> (std::round (latency));
}

SpeechClassifierBase* createDolbyDialogueIntelligence()
{
    return new DolbyDialogueIntelligence();
}

} // namespace Metering
} // namespace tenvar
