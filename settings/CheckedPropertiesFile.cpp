#include "settings/CheckedPropertiesFile.h"

#include "settings/PrivateFiles.h"
#include "settings/StoredText.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>
#include <zlib.h>

namespace
{
// The framework's magic numbers, written as little-endian 32-bit values: the files start with these
// four characters.
constexpr const char* compressedBinaryMagic = "CPRP";
constexpr const char* binaryMagic = "PROP";
constexpr std::size_t magicBytes = 4;

using Entries = std::vector<std::pair<juce::String, juce::String>>;

/** Unpacks a zlib stream (the framework's compressed format); false unless the stream is complete,
    its checksum right and its content at most maxUnpackedBytes. */
bool unpack (const char* data, std::size_t numBytes, std::string& unpacked)
{
    z_stream stream{};
    if (inflateInit (&stream) != Z_OK)
        return false;

    stream.next_in = reinterpret_cast<Bytef*> (const_cast<char*> (data));
    stream.avail_in = static_cast<uInt> (numBytes);

    int result = Z_OK;
    char chunk[16384];

    while (result == Z_OK)
    {
        stream.next_out = reinterpret_cast<Bytef*> (chunk);
        stream.avail_out = sizeof (chunk);
        result = inflate (&stream, Z_NO_FLUSH);

        if (result == Z_OK || result == Z_STREAM_END)
        {
            unpacked.append (chunk, sizeof (chunk) - stream.avail_out);
            if (unpacked.size() > CheckedPropertiesFile::maxUnpackedBytes)
                result = Z_MEM_ERROR;
        }
    }

    inflateEnd (&stream);
    return result == Z_STREAM_END;
}

/** The framework's binary layout: a little-endian 32-bit count, then per entry the key and the
    value, each as UTF-8 bytes ending in a NUL. Every text must be strict UTF-8 and every key not
    empty; bytes after the last entry are ignored, as the framework ignores them. */
bool readBinaryEntries (const char* data, std::size_t numBytes, Entries& entries)
{
    if (numBytes < 4)
        return false;

    const auto* b = reinterpret_cast<const unsigned char*> (data);
    const auto count = static_cast<std::int32_t> (static_cast<std::uint32_t> (b[0]) | (std::uint32_t (b[1]) << 8) |
                                                  (std::uint32_t (b[2]) << 16) | (std::uint32_t (b[3]) << 24));
    if (count < 0)
        return false;

    std::size_t pos = 4;
    const auto readText = [&] (juce::String& text)
    {
        const auto* end = static_cast<const char*> (std::memchr (data + pos, 0, numBytes - pos));
        if (end == nullptr)
            return false;

        const auto length = static_cast<std::size_t> (end - (data + pos));
        auto checked = StoredText::toString (data + pos, length);
        if (! checked)
            return false;

        text = std::move (*checked);
        pos += length + 1;
        return true;
    };

    // Each entry takes at least two bytes, so a false count ends the loop at the end of the data.
    for (std::int32_t i = 0; i < count; ++i)
    {
        juce::String key, value;
        if (pos >= numBytes || ! readText (key) || key.isEmpty() || ! readText (value))
            return false;
        entries.emplace_back (std::move (key), std::move (value));
    }

    return true;
}

/** The framework's XML layout: <PROPERTIES> with <VALUE name="..." val="..."/> children, or a VALUE
    whose first child element is the value. */
bool readXmlEntries (const char* data, std::size_t numBytes, Entries& entries)
{
    const auto document = StoredText::parseXml (data, numBytes, CheckedPropertiesFile::maxFileBytes);
    if (document == nullptr || ! document->hasTagName ("PROPERTIES"))
        return false;

    for (auto* e : document->getChildWithTagNameIterator ("VALUE"))
    {
        const auto name = e->getStringAttribute ("name");
        if (name.isEmpty())
            continue;

        const auto* child = e->getFirstChildElement();
        entries.emplace_back (name, child != nullptr
                                        ? child->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                        : e->getStringAttribute ("val"));
    }

    return true;
}
} // namespace

CheckedPropertiesFile::CheckedPropertiesFile (const juce::File& fileToUse,
                                              const juce::PropertiesFile::Options& fileOptions)
    : juce::PropertiesFile (juce::File(), fileOptions), storedFile (fileToUse)
{
    loadResult = readFile (storedFile, getAllProperties());
}

CheckedPropertiesFile::~CheckedPropertiesFile()
{
    const juce::ScopedLock valuesLock (getLock());
    if (hasUnwrittenChanges)
        writeNow();
}

CheckedPropertiesFile::LoadResult CheckedPropertiesFile::readFile (const juce::File& file,
                                                                   juce::StringPairArray& values)
{
    if (file == juce::File() || ! file.exists())
        return LoadResult::missing;

    juce::MemoryBlock bytes;
    if (! StoredText::readFileBytes (file, maxFileBytes, bytes))
        return LoadResult::damaged;

    const auto* data = static_cast<const char*> (bytes.getData());
    const auto numBytes = bytes.getSize();
    const bool hasMagic = numBytes >= magicBytes;
    Entries entries;
    bool isSound = false;

    if (hasMagic && std::memcmp (data, compressedBinaryMagic, magicBytes) == 0)
    {
        std::string unpacked;
        isSound = unpack (data + magicBytes, numBytes - magicBytes, unpacked) &&
                  readBinaryEntries (unpacked.data(), unpacked.size(), entries);
    }
    else if (hasMagic && std::memcmp (data, binaryMagic, magicBytes) == 0)
    {
        isSound = readBinaryEntries (data + magicBytes, numBytes - magicBytes, entries);
    }
    else
    {
        isSound = readXmlEntries (data, numBytes, entries);
    }

    if (! isSound)
        return LoadResult::damaged;

    for (const auto& [key, value] : entries)
        values.set (key, value);

    return LoadResult::loaded;
}

juce::MemoryBlock CheckedPropertiesFile::toCompressedBinary (const juce::StringPairArray& values)
{
    juce::MemoryOutputStream out;
    out.write (compressedBinaryMagic, magicBytes);

    {
        // The framework's compressed format: zlib at level 9 around the binary layout.
        juce::GZIPCompressorOutputStream zipped (out, 9);
        zipped.writeInt (values.size());

        for (int i = 0; i < values.size(); ++i)
        {
            zipped.writeString (values.getAllKeys()[i]);
            zipped.writeString (values.getAllValues()[i]);
        }
    }

    return out.getMemoryBlock();
}

bool CheckedPropertiesFile::isWritten() const
{
    const juce::ScopedLock valuesLock (getLock());
    return ! hasUnwrittenChanges;
}

bool CheckedPropertiesFile::writeNow()
{
    const juce::ScopedLock valuesLock (getLock());
    const auto bytes = toCompressedBinary (getAllProperties());
    hasUnwrittenChanges = ! PrivateFiles::replaceFile (storedFile, bytes.getData(), bytes.getSize());
    return ! hasUnwrittenChanges;
}

std::unique_ptr<juce::XmlElement> CheckedPropertiesFile::getXmlValueChecked (juce::StringRef key) const
{
    if (! containsKey (key))
        return nullptr;

    return StoredText::parseXml (getValue (key));
}

void CheckedPropertiesFile::propertyChanged()
{
    sendChangeMessage();

    const juce::ScopedLock valuesLock (getLock());
    hasUnwrittenChanges = true;
    writeNow();
}
