#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

/** A small reader of the standard minidump format, written from the format's published layout
    (not from the writer's code), for the tests: it checks every location against the file's size
    and reports the first problem instead of reading past the end. */
class MinidumpReader
{
public:
    explicit MinidumpReader (std::vector<uint8_t> fileBytes);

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

    uint32_t version = 0;
    std::vector<Stream> streams;
    SystemInfo systemInfo;
    Exception exception;
    std::vector<Thread> threads;
    std::vector<Module> modules;

    /** The bytes of a location, or nothing when it lies outside the file. */
    const uint8_t* at (uint32_t rva, uint32_t size) const;

    template <typename Value> Value read (uint32_t rva) const
    {
        Value value{};
        if (const auto* source = at (rva, sizeof (Value)))
            std::memcpy (&value, source, sizeof (Value));
        return value;
    }

private:
    bool fail (const std::string& text);
    bool parse();
    const Stream* findStream (uint32_t type) const;
    bool readString (uint32_t rva, std::string& text);

    std::vector<uint8_t> bytes;
    std::string problem;
};
