#include "logging/CheckedAudioFile.h"

#include <FLAC/stream_decoder.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace CheckedAudioFile
{
namespace
{
/** Opens a regular file for reading, or answers -1. O_NONBLOCK: the open of a FIFO or a device
    returns at once instead of waiting for a writer, and fstat then refuses it. */
int openRegularFile (const juce::File& file)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;

    struct stat info
    {
    };
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        ::close (fd);
        return -1;
    }

    ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

juce::int64 fileSizeOf (int fd)
{
    struct stat info
    {
    };
    return ::fstat (fd, &info) == 0 ? static_cast<juce::int64> (info.st_size) : 0;
}

/** Reads up to `n` bytes at `offset`; answers the number read. */
std::size_t readAt (int fd, juce::int64 offset, void* buffer, std::size_t n)
{
    std::size_t total = 0;
    while (total < n)
    {
        const auto got = ::pread (fd, static_cast<char*> (buffer) + total, n - total, offset + (juce::int64)total);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        total += static_cast<std::size_t> (got);
    }
    return total;
}

juce::uint32 littleEndian32 (const unsigned char* b)
{
    return juce::uint32 (b[0]) | (juce::uint32 (b[1]) << 8) | (juce::uint32 (b[2]) << 16) | (juce::uint32 (b[3]) << 24);
}

juce::uint32 bigEndian32 (const unsigned char* b)
{
    return (juce::uint32 (b[0]) << 24) | (juce::uint32 (b[1]) << 16) | (juce::uint32 (b[2]) << 8) | juce::uint32 (b[3]);
}

int bigEndian16 (const unsigned char* b)
{
    return (int (b[0]) << 8) | int (b[1]);
}

bool isChunkId (const unsigned char* id)
{
    for (int i = 0; i < 4; ++i)
        if (id[i] < 0x20 || id[i] > 0x7e)
            return false;
    return true;
}

/** The reason a WAV or AIFF sample size is refused: the framework reads 8, 16, 24 and 32 bit
    integers and 32-bit floats (64-bit floats are taken too where a reader offers them); any other
    size makes its reader skip the samples or never advance. */
juce::String sampleSizeFault (int bits, bool isFloat)
{
    if (isFloat)
        return bits == 32 || bits == 64 ? juce::String() : juce::String (bits) + "-bit float samples not supported!";
    if (bits < 8 || bits > 32 || bits % 8 != 0)
        return "Sample size of " + juce::String (bits) + " bits not supported!";
    return {};
}

juce::String damaged (const char* what)
{
    return juce::String ("Damaged file header (") + what + ")!";
}

/** Whether [from, to) of the file is a sequence of whole chunks, as the part of a RIFF or FORM
    container after its audio must be. */
bool holdsWholeChunks (int fd, juce::int64 from, juce::int64 to, bool isLittleEndian)
{
    juce::int64 pos = from;
    for (int count = 0; pos + 8 <= to; ++count)
    {
        unsigned char header[8];
        if (count > 100000 || readAt (fd, pos, header, 8) != 8 || ! isChunkId (header))
            return false;
        const juce::int64 size = isLittleEndian ? littleEndian32 (header + 4) : bigEndian32 (header + 4);
        pos += 8 + size + (size & 1);
        if (pos > to + 1)
            return false;
    }
    // A single pad byte may close the container.
    return to - pos <= 1;
}

/** Walks the chunks of a RIFF WAV file up to its "data" chunk. */
juce::String inspectWav (int fd)
{
    const auto fileSize = fileSizeOf (fd);
    unsigned char head[12];
    if (readAt (fd, 0, head, 12) != 12 || std::memcmp (head, "RIFF", 4) != 0 || std::memcmp (head + 8, "WAVE", 4) != 0)
        return {}; // RF64 and files that are no RIFF WAV at all: the reader decides

    const juce::int64 riffEnd = 8 + (juce::int64)littleEndian32 (head + 4);
    juce::int64 pos = 12;
    juce::int64 blockAlign = 0;

    for (int count = 0; pos + 8 <= fileSize && count < 100000; ++count)
    {
        unsigned char header[8];
        if (readAt (fd, pos, header, 8) != 8)
            break;
        const juce::int64 size = littleEndian32 (header + 4);
        const juce::int64 start = pos + 8;

        if (std::memcmp (header, "fmt ", 4) == 0)
        {
            unsigned char fmt[16];
            if (size >= 16 && readAt (fd, start, fmt, 16) == 16)
            {
                constexpr int ieeeFloat = 3, extensible = 0xfffe;
                const int tag = fmt[0] | (fmt[1] << 8);
                const int bits = fmt[14] | (fmt[15] << 8);
                blockAlign = fmt[12] | (fmt[13] << 8);
                if (tag == 1 || tag == ieeeFloat || tag == extensible)
                    if (auto fault = sampleSizeFault (bits, tag == ieeeFloat); fault.isNotEmpty())
                        return fault;
            }
        }
        else if (std::memcmp (header, "data", 4) == 0)
        {
            if (start > riffEnd)
                return damaged ("RIFF size too small");

            const juce::int64 dataEnd = start + size + (size & 1);
            const bool promisesAudio = blockAlign > 0 && size >= blockAlign;
            if (dataEnd <= fileSize)
            {
                // After the audio only whole chunks may follow inside the container; audio bytes
                // there mean the data size was never written (a recording cut off) or is wrong.
                const auto containerEnd = promisesAudio ? juce::jmin (riffEnd, fileSize) : fileSize;
                if (! holdsWholeChunks (fd, dataEnd, containerEnd, true))
                    return damaged ("data size does not match the file");
            }
            return promisesAudio ? juce::String() : juce::String (noAudioText);
        }

        if (start + size > fileSize)
            return damaged ("chunk larger than the file");

        pos = start + size + (size & 1);
    }

    return noAudioText;
}

/** Walks the chunks of an AIFF or AIFC file: the frame count of "COMM" against "SSND", in
    whichever order they come. */
juce::String inspectAiff (int fd)
{
    const auto fileSize = fileSizeOf (fd);
    unsigned char head[12];
    if (readAt (fd, 0, head, 12) != 12 || std::memcmp (head, "FORM", 4) != 0 ||
        (std::memcmp (head + 8, "AIFF", 4) != 0 && std::memcmp (head + 8, "AIFC", 4) != 0))
        return {};

    const juce::int64 formEnd = 8 + (juce::int64)bigEndian32 (head + 4);
    juce::int64 pos = 12;
    juce::int64 frames = -1, bytesPerFrame = 0, audioBytes = -1;

    const auto evaluate = [&]
    {
        if (frames < 0 || bytesPerFrame <= 0 || audioBytes < 0)
            return juce::String (noAudioText);
        const juce::int64 chunkFrames = audioBytes / bytesPerFrame;
        if (frames > chunkFrames || (frames == 0 && chunkFrames > 0))
            return damaged ("frame count does not match the audio data");
        return frames > 0 ? juce::String() : juce::String (noAudioText);
    };

    for (int count = 0; pos + 8 <= fileSize && count < 100000; ++count)
    {
        unsigned char header[8];
        if (readAt (fd, pos, header, 8) != 8)
            break;
        const juce::int64 size = bigEndian32 (header + 4);
        const juce::int64 start = pos + 8;

        if (std::memcmp (header, "COMM", 4) == 0)
        {
            unsigned char comm[8];
            if (size >= 8 && readAt (fd, start, comm, 8) == 8)
            {
                const int channels = bigEndian16 (comm);
                frames = bigEndian32 (comm + 2);
                const int bits = bigEndian16 (comm + 6);
                if (auto fault = sampleSizeFault (bits, false); fault.isNotEmpty())
                    return fault;
                bytesPerFrame = (juce::int64)channels * (bits / 8);
            }
            if (audioBytes >= 0)
                return evaluate();
        }
        else if (std::memcmp (header, "SSND", 4) == 0)
        {
            if (start > formEnd)
                return damaged ("FORM size too small");

            unsigned char ssnd[4];
            audioBytes = size >= 8 && readAt (fd, start, ssnd, 4) == 4
                             ? juce::jmax<juce::int64> (0, size - 8 - (juce::int64)bigEndian32 (ssnd))
                             : 0;
            // A sound chunk that runs past the end is a cut-off file: reading it says so.
            if (frames >= 0 || start + size > fileSize)
                return evaluate();
        }
        else if (start + size > fileSize)
        {
            return damaged ("chunk larger than the file");
        }

        pos = start + size + (size & 1);
    }

    return evaluate();
}

Kind kindOf (juce::AudioFormat* format)
{
    if (dynamic_cast<juce::WavAudioFormat*> (format) != nullptr)
        return Kind::wav;
    if (dynamic_cast<juce::AiffAudioFormat*> (format) != nullptr)
        return Kind::aiff;
    if (dynamic_cast<juce::FlacAudioFormat*> (format) != nullptr)
        return Kind::flac;
    if (dynamic_cast<juce::OggVorbisAudioFormat*> (format) != nullptr)
        return Kind::ogg;
    return Kind::other;
}

//==============================================================================
struct FlacProbe
{
    bool failed = false;
};

FLAC__StreamDecoderWriteStatus flacWrite (const FLAC__StreamDecoder*, const FLAC__Frame*, const FLAC__int32* const[],
                                          void*)
{
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void flacError (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data)
{
    static_cast<FlacProbe*> (data)->failed = true;
}

/** Whether the FLAC frame holding sample `last` is in the file and decodes. */
bool flacReaches (const juce::File& file, juce::int64 last)
{
    const int fd = openRegularFile (file);
    if (fd < 0)
        return false;
    FILE* stream = ::fdopen (fd, "rb");
    if (stream == nullptr)
    {
        ::close (fd);
        return false;
    }

    auto* decoder = FLAC__stream_decoder_new();
    if (decoder == nullptr)
    {
        std::fclose (stream);
        return false;
    }

    FlacProbe probe;
    bool reached = false;
    // The decoder owns the stream from here on and closes it when it finishes.
    if (FLAC__stream_decoder_init_FILE (decoder, stream, flacWrite, nullptr, flacError, &probe) ==
        FLAC__STREAM_DECODER_INIT_STATUS_OK)
    {
        reached = FLAC__stream_decoder_process_until_end_of_metadata (decoder) &&
                  FLAC__stream_decoder_seek_absolute (decoder, static_cast<FLAC__uint64> (last)) && ! probe.failed;
        FLAC__stream_decoder_finish (decoder);
    }
    else
    {
        std::fclose (stream);
    }
    FLAC__stream_decoder_delete (decoder);
    return reached;
}

/** Whether the file ends with a complete Ogg page that carries the end-of-stream flag. */
bool oggEndsWithLastPage (const juce::File& file)
{
    const int fd = openRegularFile (file);
    if (fd < 0)
        return false;

    // The largest page: 27 header bytes, 255 lacing values, 255 segments of 255 bytes.
    constexpr juce::int64 maxPage = 27 + 255 + 255 * 255;
    const auto fileSize = fileSizeOf (fd);
    const auto from = juce::jmax<juce::int64> (0, fileSize - maxPage);
    std::vector<unsigned char> tail (static_cast<std::size_t> (fileSize - from));
    const bool read = readAt (fd, from, tail.data(), tail.size()) == tail.size();
    ::close (fd);
    if (! read)
        return false;

    const auto n = static_cast<juce::int64> (tail.size());
    for (juce::int64 i = n - 27; i >= 0; --i)
    {
        const auto* page = tail.data() + i;
        if (std::memcmp (page, "OggS", 4) != 0 || page[4] != 0)
            continue;
        const int segments = page[26];
        if (i + 27 + segments > n)
            continue;
        juce::int64 end = i + 27 + segments;
        for (int s = 0; s < segments; ++s)
            end += page[27 + s];
        if (end == n)
            return (page[5] & 0x04) != 0;
    }
    return false;
}
} // namespace

//==============================================================================
Stream::Stream (int fd) : descriptor (fd), totalLength (fileSizeOf (fd)) {}

Stream::~Stream()
{
    ::close (descriptor);
}

bool Stream::setPosition (juce::int64 newPosition)
{
    position = juce::jmax<juce::int64> (0, newPosition);
    return true;
}

void Stream::restartChecks() noexcept
{
    shortRead = false;
    emptyReads = 0;
}

std::size_t Stream::takeBuffered (char* dest, std::size_t wanted) noexcept
{
    if (position < bufferStart || position >= bufferStart + static_cast<juce::int64> (bufferFill))
        return 0;
    const auto offset = static_cast<std::size_t> (position - bufferStart);
    const auto n = juce::jmin (wanted, bufferFill - offset);
    std::memcpy (dest, buffer.get() + offset, n);
    return n;
}

int Stream::read (void* destBuffer, int maxBytesToRead)
{
    const auto wanted = static_cast<std::size_t> (juce::jmax (0, maxBytesToRead));
    auto* dest = static_cast<char*> (destBuffer);
    std::size_t got = 0;

    while (got < wanted)
    {
        if (const auto n = takeBuffered (dest + got, wanted - got); n > 0)
        {
            got += n;
            position += static_cast<juce::int64> (n);
            continue;
        }

        if (readAheadBytes == 0)
            readAheadBytes = firstReadAheadBytes;

        // A read at least as large as a step goes straight to the caller.
        if (wanted - got >= readAheadBytes)
        {
            const auto n = readAt (descriptor, position, dest + got, wanted - got);
            got += n;
            position += static_cast<juce::int64> (n);
            break;
        }

        if (bufferSize < readAheadBytes)
        {
            buffer.malloc (readAheadBytes);
            bufferSize = readAheadBytes;
        }
        bufferStart = position;
        bufferFill = readAt (descriptor, position, buffer.get(), readAheadBytes);
        readAheadBytes = juce::jmin<std::size_t> (readAheadBytes * 2, maxReadAheadBytes);
        if (bufferFill == 0)
            break; // the end of the file, or an error: a short read
    }

    if (armed)
    {
        if (got < wanted)
            shortRead = true;

        emptyReads = got > 0 ? 0 : emptyReads + 1;
        if (emptyReads >= maxEmptyReads)
            throw ReaderStalled();
    }
    return static_cast<int> (got);
}

//==============================================================================
juce::String checkReader (const juce::AudioFormatReader& reader, Kind kind)
{
    const auto bits = static_cast<int> (reader.bitsPerSample);
    if (kind == Kind::wav || kind == Kind::aiff)
    {
        if (auto fault = sampleSizeFault (bits, reader.usesFloatingPointData); fault.isNotEmpty())
            return fault;
    }
    else if (kind == Kind::flac && (bits < 8 || bits > 32))
    {
        return "Sample size of " + juce::String (bits) + " bits not supported!";
    }

    if (reader.numChannels == 0 || reader.lengthInSamples <= 0)
        return noAudioText;

    return {};
}

Opened open (const juce::File& file)
{
    Opened result;
    result.couldNotOpen = true;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    for (auto* format : formats)
    {
        if (! format->canHandleFile (file))
            continue;

        const int fd = openRegularFile (file);
        if (fd < 0)
            return result; // missing, unreadable, a folder, a FIFO, a device

        // A damaged header never reaches the framework's parser, which trusts its sizes.
        const auto kind = kindOf (format);
        const auto headerFault = kind == Kind::wav    ? inspectWav (fd)
                                 : kind == Kind::aiff ? inspectAiff (fd)
                                                      : juce::String();
        if (headerFault.isNotEmpty())
        {
            ::close (fd);
            result.couldNotOpen = false;
            result.kind = kind;
            result.refusal = headerFault;
            return result;
        }

        auto* stream = new Stream (fd);
        std::unique_ptr<juce::AudioFormatReader> reader (format->createReaderFor (stream, true));
        if (reader == nullptr)
            continue;

        result.couldNotOpen = false;
        result.kind = kind;
        result.refusal = checkReader (*reader, kind);
        if (result.refusal.isNotEmpty())
            return result;

        if (kind == Kind::wav || kind == Kind::aiff)
            stream->arm();
        result.stream = stream;
        result.reader = std::move (reader);
        return result;
    }
    return result;
}

juce::String checkEnd (const juce::File& file, Kind kind, juce::int64 frames)
{
    if (kind == Kind::flac && frames > 0 && ! flacReaches (file, frames - 1))
        return endsEarlyText;
    if (kind == Kind::ogg && ! oggEndsWithLastPage (file))
        return endsEarlyText;
    return {};
}

} // namespace CheckedAudioFile
