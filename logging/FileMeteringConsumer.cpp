/*
 * Hands each block the reader delivers to the processor, stamped with the worker's current
 * transport position and its time in milliseconds. It counts down the announced frames to pick the
 * block that ends the stream.
 */
#include "logging/FileMeteringConsumer.h"

#include "engine/OvnPlugin.h"

#include <cmath>

juce::uint32 FileMeteringConsumer::toMilliseconds (double seconds) noexcept
{
    if (! std::isfinite (seconds) || seconds <= 0.0)
        return 0;

    // 2^32 ms is 49.7 days; the modulo keeps a longer file's clock running like the system's.
    const double ms = std::round (seconds * 1000.0);
    // A 50-day time, 4,320,000,000 ms, is stamped 25,032,704.
    return static_cast<juce::uint32> (static_cast<juce::uint64> (std::fmod (ms, 4294967296.0)));
}

void FileMeteringConsumer::consumeBlock (float* const* channels, int numChannels, int numFrames)
{
    buffer.setDataToReferTo (channels, numChannels, numFrames);
    const juce::Optional<juce::AudioPlayHead::PositionInfo> blockPosition (*position);
    const auto msCounter = toMilliseconds (position->getTimeInSeconds().orFallback (0.0));
    // With 1000 frames announced and 512-frame blocks, the second block (512 >= 488) ends the
    // stream. A negative count never ends it.
    const bool endsStream = framesLeft > 0 && numFrames >= framesLeft;
    if (framesLeft > 0)
        framesLeft -= numFrames;

    if (endsStream)
        processor.processLastAudio (blockPosition, buffer, msCounter);
    else
        processor.processAudio (blockPosition, buffer, msCounter);
}
