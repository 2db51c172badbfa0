#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

class OvnPlugin;

/** What a block reader hands audio on to: a stream of blocks of all channels, then the end of the
    source, or the news that the source could not be opened. Called on the reader's thread. */
class CtnvAudioBlockConsumerIf
{
public:
    virtual ~CtnvAudioBlockConsumerIf() = default;

    /** Before the first block. */
    virtual void beginStream (int numChannels, int blockSize, juce::int64 totalFrames) = 0;

    /** One block: numChannels channel pointers of numFrames samples each. The consumer may write
        into the samples (the process core clears them once metered). */
    virtual void consumeBlock (float* const* channels, int numChannels, int numFrames) = 0;

    /** After the block that reached the end of the source has been consumed. */
    virtual void finalBlockReached (int numChannels) = 0;

    /** The source cannot be opened; no block follows. */
    virtual void sourceFailed() = 0;
};

/** Feeds file blocks into the processor's process core with the file's transport position.

    Every block, the last one included, is metered: the block that reaches the end of the file
    goes through consumeBlock like every other, and finalBlockReached only marks the end. Each block
    carries the position `position` points to (the worker's, advanced after each block) and is
    stamped with the same time in milliseconds, the clock the worker ticks the group with. The block
    that brings the stream to the length beginStream announced ends it: the meters that run behind
    their input (true peak) measure what they still hold with it, so the file's last samples reach
    the reading.

    Threads: the batch worker's, while the processor is fed by nothing else. */
class FileMeteringConsumer final : public CtnvAudioBlockConsumerIf
{
public:
    /** Neither is owned; both must outlive the consumer. */
    FileMeteringConsumer (OvnPlugin& processorToFeed, const juce::AudioPlayHead::PositionInfo* positionOfNextBlock)
        : processor (processorToFeed), position (positionOfNextBlock)
    {
    }

    void beginStream (int, int, juce::int64 totalFrames) override { framesLeft = totalFrames; }
    void consumeBlock (float* const* channels, int numChannels, int numFrames) override;
    void finalBlockReached (int) override { endReached = true; }
    void sourceFailed() override { openFailed = true; }

    bool hasOpenFailed() const noexcept { return openFailed; }
    bool hasReachedEnd() const noexcept { return endReached; }

    /** The millisecond stamp of a transport time in seconds: rounded to the nearest millisecond,
        counted modulo 2^32 like the group's clock; 0 for a time that is not finite or negative. */
    static juce::uint32 toMilliseconds (double seconds) noexcept;

private:
    OvnPlugin& processor;
    const juce::AudioPlayHead::PositionInfo* position;
    juce::AudioBuffer<float> buffer;
    juce::int64 framesLeft = -1; ///< until the stream's announced end; negative: not announced
    bool openFailed = false;
    bool endReached = false;
};
