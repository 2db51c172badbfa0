#include "preferences/ReferenceToneWriter.h"

#include "settings/FileReplacer.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <memory>
#include <unistd.h>
#include <vector>

namespace
{
/** Buffered output into a file descriptor that the caller owns and closes. The WAV writer deletes
    its stream when it is done, so the first failure (an errno value) goes into a variable of the
    caller; once it is set, every further write and seek fails. A short write is written on until
    the system refuses with a reason (ENOSPC, EFBIG, ...). */
class DescriptorOutputStream final : public juce::OutputStream
{
public:
    DescriptorOutputStream (int fileDescriptor, int& firstErrorToSet)
        : fd (fileDescriptor), firstError (firstErrorToSet)
    {
        buffer.reserve (ReferenceToneWriter::streamBufferBytes);
    }

    ~DescriptorOutputStream() override { flushBuffer(); }

    void flush() override { flushBuffer(); }

    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        if (! flushBuffer())
            return false;
        if (::lseek (fd, static_cast<off_t> (newPosition), SEEK_SET) < 0)
            return fail (errno);
        position = newPosition;
        return true;
    }

    bool write (const void* data, size_t numBytes) override
    {
        const auto* bytes = static_cast<const char*> (data);
        if (buffer.size() + numBytes > buffer.capacity() && ! flushBuffer())
            return false;
        if (firstError != 0)
            return false;

        if (numBytes >= buffer.capacity())
        {
            if (! writeAll (bytes, numBytes))
                return false;
        }
        else
        {
            buffer.insert (buffer.end(), bytes, bytes + numBytes);
        }

        position += static_cast<juce::int64> (numBytes);
        return true;
    }

private:
    bool flushBuffer()
    {
        const bool ok = writeAll (buffer.data(), buffer.size());
        buffer.clear();
        return ok;
    }

    bool writeAll (const char* data, size_t numBytes)
    {
        if (firstError != 0)
            return false;
        const int error = FileReplacer::writeAll (fd, data, numBytes);
        return error == 0 || fail (error);
    }

    bool fail (int error)
    {
        if (firstError == 0)
            firstError = error;
        return false;
    }

    const int fd;
    int& firstError;
    std::vector<char> buffer;
    juce::int64 position = 0;
};

/** Generates the tone into the writer block by block; false when a block was not written. */
bool writeTone (juce::AudioFormatWriter& writer, const ReferenceToneWriter::Options& options)
{
    juce::ToneGeneratorAudioSource tone;
    tone.setAmplitude (ReferenceToneWriter::getAmplitude (options.levelDb, options.bitsPerSample));
    tone.setFrequency (options.frequencyHz);
    tone.prepareToPlay (ReferenceToneWriter::framesPerBlock, options.sampleRateHz);

    juce::AudioBuffer<float> block (static_cast<int> (writer.getNumChannels()), ReferenceToneWriter::framesPerBlock);
    for (auto remaining = ReferenceToneWriter::getNumFrames (options.sampleRateHz); remaining > 0;)
    {
        const int numFrames = static_cast<int> (std::min<juce::int64> (remaining, ReferenceToneWriter::framesPerBlock));
        block.clear (0, numFrames);
        tone.getNextAudioBlock (juce::AudioSourceChannelInfo (&block, 0, numFrames));
        if (! writer.writeFromAudioSampleBuffer (block, 0, numFrames))
            return false;
        remaining -= numFrames;
    }
    return true;
}

ReferenceToneWriter::Result failure (ReferenceToneWriter::Outcome outcome, const juce::String& reason)
{
    return {outcome, reason};
}
} // namespace

juce::String ReferenceToneWriter::Result::getMessageText() const
{
    switch (outcome)
    {
    case Outcome::cannotOpen:
        return "Couldn't write to that file...\n\nCheck that it's not read-only or being used by an application\n\n" +
               reason;
    case Outcome::writeFailed:
        return "An error occurred while trying to write to the file...\n\n" + reason;
    case Outcome::written:
        break;
    }
    return {};
}

float ReferenceToneWriter::getAmplitude (int levelDb, int bitsPerSample)
{
    const float fullScale = static_cast<float> (juce::int64 (1) << (bitsPerSample - 1));
    return std::pow (10.0f, static_cast<float> (levelDb) / 20.0f) * ((fullScale - 1.0f) / fullScale);
}

ReferenceToneWriter::Result ReferenceToneWriter::write (const juce::File& target, const Options& options)
{
    if (options.bitsPerSample != 16 && options.bitsPerSample != 24)
        return failure (Outcome::writeFailed, "Only 16-bit and 24-bit files are written.");
    if (options.sampleRateHz <= 0 || options.frequencyHz <= 0)
        return failure (Outcome::writeFailed, "The sample rate and the frequency must be positive.");
    if (target.getFullPathName().isEmpty())
        return failure (Outcome::cannotOpen, "The file has no name.");

    // The WAV writer reports a failure of its own without a reason; the stream keeps the system's.
    int streamError = 0;
    bool complete = false;
    const auto writeWav = [&options, &streamError, &complete] (int fd)
    {
        auto stream = std::make_unique<DescriptorOutputStream> (fd, streamError);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
            stream.get(), options.sampleRateHz, juce::AudioChannelSet::stereo(), options.bitsPerSample, {}, 0));
        if (writer != nullptr)
        {
            stream.release(); // the writer owns it now
            complete = writeTone (*writer, options);
            writer.reset(); // writes the final header and flushes the stream
        }
        return streamError != 0 ? streamError : complete ? 0 : EIO;
    };

    // A short temporary name, so that a long target name still leaves room for it.
    FileReplacer::Options replacement;
    replacement.temporaryPrefix = ".qvtone-";
    const auto outcome = FileReplacer::replace (target, replacement, writeWav);

    using Failure = FileReplacer::Outcome::Failure;
    if (outcome.failure == Failure::cannotCreate)
        return failure (Outcome::cannotOpen, FileReplacer::describeError (outcome.error));
    if (outcome.failure == Failure::cannotWrite)
        return failure (Outcome::writeFailed, complete || streamError != 0
                                                  ? FileReplacer::describeError (outcome.error)
                                                  : juce::String ("The WAV writer could not write the tone."));
    return {};
}
