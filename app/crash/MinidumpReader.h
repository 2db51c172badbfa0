#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tenvar
{
/** A small reader of the standard minidump format ("MDMP"), written from the format's published
    layout: the streams MinidumpWriter writes (system information, exception, thread list, module
    list). It checks every location against the file's size and reports the first problem instead
    of reading past the end. The companion reads the crashed thread's stack with it; the tests read
    the writer's dumps. */
class MinidumpReader
{
public:
    explicit MinidumpReader (std::vector<uint8_t> fileBytes);

    /** The dump in a file; a file that cannot be read gives a reader whose problem says so. */
    static MinidumpReader fromFile (const std::string& path);

    /** Empty when the header, the directory and the streams below parsed; otherwise the problem. */
    const std::string& getProblem() const { return problem; }

    struct Stream
    {
        uint32_t type = 0, size = 0, rva = 0;
    };
    struct SystemInfo
    {
        uint16_t processorArchitecture = 0;
        uint8_t numberOfProcessors = 0;
        uint32_t majorVersion = 0, platformId = 0;
        std::string versionText;
    };
    struct Exception
    {
        uint32_t threadId = 0, code = 0, flags = 0;
        uint64_t address = 0;
        uint32_t contextSize = 0, contextRva = 0;
    };
    struct Thread
    {
        uint32_t threadId = 0;
        uint64_t stackStart = 0;
        uint32_t stackSize = 0, stackRva = 0, contextSize = 0, contextRva = 0;
    };
    struct Module
    {
        uint64_t base = 0;
        uint32_t size = 0;
        std::string name;
    };

    /** The processor architectures of the system information stream. */
    static constexpr uint16_t amd64 = 9, arm64 = 12;

    uint32_t version = 0;
    std::vector<Stream> streams;
    SystemInfo systemInfo;
    Exception exception;
    std::vector<Thread> threads;
    std::vector<Module> modules;

    /** The bytes of a location, or nothing when it lies outside the file. */
    const uint8_t* at (uint64_t rva, uint64_t size) const;

    template <typename Value> Value read (uint32_t rva) const
    {
        Value value{};
        if (const auto* source = at (rva, sizeof (Value)))
            std::memcpy (&value, source, sizeof (Value));
        return value;
    }

    /** The thread the exception happened on (none when the list lacks it). */
    const Thread* findCrashedThread() const;

    /** A 64-bit word of a thread's stack memory at an address of the crashed process; false when
        the dump does not hold all of its bytes. */
    bool readStackWord (const Thread& thread, uint64_t address, uint64_t& word) const;

private:
    bool fail (const std::string& text);
    bool parse();
    const Stream* findStream (uint32_t type) const;
    bool readString (uint32_t rva, std::string& text);

    std::vector<uint8_t> bytes;
    std::string problem;
};
} // namespace tenvar
