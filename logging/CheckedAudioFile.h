#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/** Opening an audio file of a batch so that no file can hang the run or pass as metered when its
    audio was not: the checks made before a single sample is read, the stream that notices short
    and stalled reads, and the checks of a compressed file's end.

    Before a reader is made: the path must name a regular file (opened without blocking, so a FIFO
    or a device under an audio file's name is refused at once); the header of a WAV or AIFF file is
    walked by our own code (every chunk inside the file, the RIFF size covering the audio, the data
    size or frame count agreeing with the bytes that follow), since the framework's parser trusts
    those sizes; then the reader's sample format (8 to 32 bit integers, 32 or 64 bit floats for WAV
    and AIFF), channel count and frame count are checked.

    Any thread; one file at a time (each opened file holds one descriptor until it is destroyed). */
namespace CheckedAudioFile
{

/** Reads a regular file through its own descriptor, in large steps, and remembers how the reads
    went: a read brings what the file holds at the position, whatever was read ahead. Once armed, a
    read that brings fewer bytes than asked counts as a short read (the file is shorter than its
    header says), and a run of reads that bring nothing throws ReaderStalled: a reader that asks for
    nothing over and over never advances. Only the WAV and AIFF readers are armed: they read whole
    frames straight from the file and are plain C++ that an exception may leave; the decoders of
    the compressed formats read ahead and call back from C. */
class Stream final : public juce::InputStream
{
public:
    /** Takes over `fd`, an open descriptor of a regular file. */
    explicit Stream (int fd);
    ~Stream() override;

    juce::int64 getTotalLength() override { return totalLength; }
    bool isExhausted() override { return position >= totalLength; }
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override;
    int read (void* destBuffer, int maxBytesToRead) override;

    void arm() noexcept { armed = true; }
    bool hadShortRead() const noexcept { return shortRead; }

    /** Starts the checks afresh, as if nothing had been read yet: the caller reads a part of
        the file again in smaller steps to find where its audio ends. */
    void restartChecks() noexcept;

    /** Consecutive empty reads after which an armed stream counts as stalled. */
    static constexpr int maxEmptyReads = 1000;

    /** The stream reads ahead in steps that grow from the first to the second size as the reads
        go on, so that a reader asking for a few kilobytes at a time costs one system call per
        step, while opening a file only to read its header reads little. */
    static constexpr int firstReadAheadBytes = 8192;
    static constexpr int maxReadAheadBytes = 1 << 18;

private:
    /** Copies what the read-ahead buffer holds at the position; answers the bytes copied. */
    std::size_t takeBuffered (char* dest, std::size_t wanted) noexcept;

    int descriptor;
    juce::int64 totalLength = 0;
    juce::int64 position = 0;
    bool armed = false;
    bool shortRead = false;
    int emptyReads = 0;

    // The bytes of the file from bufferStart on, as the last read ahead brought them.
    juce::HeapBlock<char> buffer;
    juce::int64 bufferStart = 0;
    std::size_t bufferFill = 0;
    std::size_t bufferSize = 0;
    std::size_t readAheadBytes = 0;
};

/** Thrown by an armed Stream whose reader stopped advancing. */
struct ReaderStalled : std::runtime_error
{
    ReaderStalled() : std::runtime_error ("the reader stopped advancing") {}
};

enum class Kind
{
    wav,
    aiff,
    flac,
    ogg,
    other
};

/** One file opened for metering, or the reason it was not. */
struct Opened
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    Stream* stream = nullptr; ///< the reader's stream, armed for WAV and AIFF (owned by the reader)
    Kind kind = Kind::other;

    /** No format took the file, or it is no regular file: the "Failed to open" case. */
    bool couldNotOpen = false;

    /** Not empty: a format took the file, but it is refused before reading; the reason, as the
        summary of its result shows it ("Damaged file header (RIFF size too small)!"). */
    juce::String refusal;
};

/** Opens `file` with the first of the framework's basic formats that claims its extension, opens it
    and makes a reader, after the checks of the namespace comment. */
Opened open (const juce::File& file);

/** The reason a reader's sample format, channel count or frame count is refused, or an empty text. */
juce::String checkReader (const juce::AudioFormatReader& reader, Kind kind);

/** For a FLAC or Ogg Vorbis file whose promised frames were all read: whether the audio data
    really ended where the file says. FLAC: the frame that holds the last promised sample decodes.
    Ogg: the file ends with a complete page that closes the stream. An empty text when it did (and
    for the other formats), else the reason ("Audio data ends early!"). */
juce::String checkEnd (const juce::File& file, Kind kind, juce::int64 frames);

/** The reason texts. */
constexpr const char* noAudioText = "No audio in the file!";
constexpr const char* endsEarlyText = "Audio data ends early!";

} // namespace CheckedAudioFile
