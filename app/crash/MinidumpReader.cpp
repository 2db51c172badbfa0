#include "app/crash/MinidumpReader.h"

#include <fstream>
#include <iterator>

namespace tenvar
{

MinidumpReader::MinidumpReader (std::vector<uint8_t> fileBytes) : bytes (std::move (fileBytes))
{
    parse();
}

MinidumpReader MinidumpReader::fromFile (const std::string& path)
{
    std::ifstream file (path, std::ios::binary);
    std::vector<uint8_t> content ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
    return MinidumpReader (std::move (content));
}

const MinidumpReader::Thread* MinidumpReader::findCrashedThread() const
{
    for (const auto& thread : threads)
        if (thread.threadId == exception.threadId)
            return &thread;
    return nullptr;
}

bool MinidumpReader::readStackWord (const Thread& thread, uint64_t address, uint64_t& word) const
{
    if (address < thread.stackStart || address - thread.stackStart > (uint64_t)thread.stackSize ||
        thread.stackSize - (address - thread.stackStart) < sizeof (word))
        return false;
    const auto* source = at ((uint64_t)thread.stackRva + (address - thread.stackStart), sizeof (word));
    if (source == nullptr)
        return false;
    std::memcpy (&word, source, sizeof (word));
    return true;
}

bool MinidumpReader::fail (const std::string& text)
{
    if (problem.empty())
        problem = text;
    return false;
}

const uint8_t* MinidumpReader::at (uint64_t rva, uint64_t size) const
{
    // 64 bits: a location or a table size that a damaged file gives can be near 2^32 (a count
    // times its entry's size, a length plus its terminator), where 32-bit sums wrap round.
    if (rva > bytes.size() || size > bytes.size() - rva)
        return nullptr;
    return bytes.data() + rva;
}

const MinidumpReader::Stream* MinidumpReader::findStream (uint32_t type) const
{
    for (const auto& stream : streams)
        if (stream.type == type)
            return &stream;
    return nullptr;
}

bool MinidumpReader::readString (uint32_t rva, std::string& text)
{
    const auto length = read<uint32_t> (rva);
    if (at (rva, 4) == nullptr || length % 2 != 0 || at ((uint64_t)rva + 4, (uint64_t)length + 2) == nullptr)
        return fail ("string outside the file");
    if (read<uint16_t> (rva + 4 + length) != 0)
        return fail ("string without its terminating zero");
    text.clear();
    for (uint32_t i = 0; i < length; i += 2)
    {
        uint32_t unit = read<uint16_t> (rva + 4 + i);
        if (unit >= 0xd800 && unit < 0xdc00 && i + 2 < length)
        {
            unit = 0x10000 + ((unit - 0xd800) << 10) + (read<uint16_t> (rva + 6 + i) - 0xdc00u);
            i += 2;
        }
        if (unit < 0x80)
        {
            text += (char)unit;
        }
        else if (unit < 0x800)
        {
            text += (char)(0xc0 | (unit >> 6));
            text += (char)(0x80 | (unit & 0x3f));
        }
        else if (unit < 0x10000)
        {
            text += (char)(0xe0 | (unit >> 12));
            text += (char)(0x80 | ((unit >> 6) & 0x3f));
            text += (char)(0x80 | (unit & 0x3f));
        }
        else
        {
            text += (char)(0xf0 | (unit >> 18));
            text += (char)(0x80 | ((unit >> 12) & 0x3f));
            text += (char)(0x80 | ((unit >> 6) & 0x3f));
            text += (char)(0x80 | (unit & 0x3f));
        }
    }
    return true;
}

bool MinidumpReader::parse()
{
    // MINIDUMP_HEADER: signature, version, stream count, directory RVA, checksum, time, flags.
    if (at (0, 32) == nullptr)
        return fail ("shorter than a header");
    if (std::memcmp (bytes.data(), "MDMP", 4) != 0)
        return fail ("no MDMP signature");
    version = read<uint32_t> (4);
    if ((version & 0xffff) != 0xa793)
        return fail ("unknown format version");
    const auto streamCount = read<uint32_t> (8);
    const auto directoryRva = read<uint32_t> (12);
    if (at (directoryRva, (uint64_t)streamCount * 12) == nullptr)
        return fail ("stream directory outside the file");
    for (uint32_t i = 0; i < streamCount; ++i)
    {
        const auto entry = directoryRva + i * 12;
        Stream stream{read<uint32_t> (entry), read<uint32_t> (entry + 4), read<uint32_t> (entry + 8)};
        if (at (stream.rva, stream.size) == nullptr)
            return fail ("stream " + std::to_string (stream.type) + " outside the file");
        streams.push_back (stream);
    }

    // MINIDUMP_SYSTEM_INFO (56 bytes; the version text is a MINIDUMP_STRING).
    const auto* systemStream = findStream (7);
    if (systemStream == nullptr || systemStream->size < 56)
        return fail ("no system information stream");
    systemInfo.processorArchitecture = read<uint16_t> (systemStream->rva);
    systemInfo.numberOfProcessors = read<uint8_t> (systemStream->rva + 6);
    systemInfo.majorVersion = read<uint32_t> (systemStream->rva + 8);
    systemInfo.platformId = read<uint32_t> (systemStream->rva + 20);
    if (! readString (read<uint32_t> (systemStream->rva + 24), systemInfo.versionText))
        return false;

    // MINIDUMP_EXCEPTION_STREAM (168 bytes): thread id, MINIDUMP_EXCEPTION at 8, context at 160.
    const auto* exceptionStream = findStream (6);
    if (exceptionStream == nullptr || exceptionStream->size < 168)
        return fail ("no exception stream");
    const auto e = exceptionStream->rva;
    exception = {read<uint32_t> (e),      read<uint32_t> (e + 8),   read<uint32_t> (e + 12),
                 read<uint64_t> (e + 24), read<uint32_t> (e + 160), read<uint32_t> (e + 164)};
    if (at (exception.contextRva, exception.contextSize) == nullptr)
        return fail ("exception context outside the file");

    // MINIDUMP_THREAD_LIST: count, then 48-byte MINIDUMP_THREAD entries.
    const auto* threadStream = findStream (3);
    if (threadStream == nullptr || threadStream->size < 4)
        return fail ("no thread list stream");
    const auto threadCount = read<uint32_t> (threadStream->rva);
    if (threadStream->size < 4 + (uint64_t)threadCount * 48)
        return fail ("thread list larger than its stream");
    for (uint32_t i = 0; i < threadCount; ++i)
    {
        const auto t = threadStream->rva + 4 + i * 48;
        Thread thread{read<uint32_t> (t),      read<uint64_t> (t + 24), read<uint32_t> (t + 32),
                      read<uint32_t> (t + 36), read<uint32_t> (t + 40), read<uint32_t> (t + 44)};
        if (at (thread.stackRva, thread.stackSize) == nullptr || at (thread.contextRva, thread.contextSize) == nullptr)
            return fail ("thread memory outside the file");
        threads.push_back (thread);
    }

    // MINIDUMP_MODULE_LIST: count, then 108-byte MINIDUMP_MODULE entries.
    const auto* moduleStream = findStream (4);
    if (moduleStream == nullptr || moduleStream->size < 4)
        return fail ("no module list stream");
    const auto moduleCount = read<uint32_t> (moduleStream->rva);
    if (moduleStream->size < 4 + (uint64_t)moduleCount * 108)
        return fail ("module list larger than its stream");
    for (uint32_t i = 0; i < moduleCount; ++i)
    {
        const auto m = moduleStream->rva + 4 + i * 108;
        Module module{read<uint64_t> (m), read<uint32_t> (m + 8), {}};
        if (! readString (read<uint32_t> (m + 20), module.name))
            return false;
        modules.push_back (module);
    }
    return true;
}
} // namespace tenvar
