#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <memory>

/** A juce::PropertiesFile in the framework's binary format whose file is read and written by our
    own code.

    The framework's reader trusts the file: a damaged file hands unchecked bytes to juce::String and,
    when it is not binary, the whole file to JUCE's XML parser (which can hang or read past the end of
    the text), and its writer leaves a file readable by every user. Here the file is read at
    construction by readFile, which checks every byte; a missing, unreadable or damaged file leaves
    the set empty and is left as it is until a value is set. Every change is written at once, in the
    compressed binary format of the framework (so older versions read it), through
    PrivateFiles::replaceFile: mode 0600, never cut off. The framework's own file member stays
    empty, so the framework never opens the file itself.

    Thread: the values are guarded by the property set's lock; a change writes the file while it is
    held. Read XML values with getXmlValueChecked, never with the framework's getXmlValue. */
class CheckedPropertiesFile : public juce::PropertiesFile
{
public:
    /** What reading the file found. */
    enum class LoadResult
    {
        missing, ///< no file at the path: the set starts empty
        loaded,  ///< every value read
        damaged, ///< unreadable, too large, cut off or not in a known format: the set starts empty
    };

    /** Files larger than this are damaged, and so is a compressed file that unpacks to more than
        maxUnpackedBytes. The file holds a settings element of a few tens of kilobytes. */
    static constexpr std::size_t maxFileBytes = 4u << 20;
    static constexpr std::size_t maxUnpackedBytes = 16u << 20;

    /** Reads `fileToUse` (any of the framework's three formats: compressed binary, binary, XML) with
        `fileOptions` (the case rule of the key names counts). */
    CheckedPropertiesFile (const juce::File& fileToUse, const juce::PropertiesFile::Options& fileOptions);

    /** Writes the file if a change could not be written before. */
    ~CheckedPropertiesFile() override;

    /** The file this set is read from and written to (the framework's getFile answers an empty one). */
    const juce::File& getStoredFile() const noexcept { return storedFile; }

    LoadResult getLoadResult() const noexcept { return loadResult; }

    /** True when every change has reached the disk. */
    bool isWritten() const;

    /** Writes every value now; true when they reached the disk. */
    bool writeNow();

    /** The value under `key` read with StoredText::parseXml: no element when the key is missing or
        its text is not a sound XML document. */
    std::unique_ptr<juce::XmlElement> getXmlValueChecked (juce::StringRef key) const;

    /** Reads the keys and values of `file` into `values` (which keeps its case rule), all or none. */
    static LoadResult readFile (const juce::File& file, juce::StringPairArray& values);

    /** The file's bytes for `values` in the framework's compressed binary format. */
    static juce::MemoryBlock toCompressedBinary (const juce::StringPairArray& values);

protected:
    /** Writes the file at once (instead of the framework's save). */
    void propertyChanged() override;

private:
    juce::File storedFile;
    LoadResult loadResult = LoadResult::missing;
    bool hasUnwrittenChanges = false; // guarded by the property set's lock

    JUCE_DECLARE_NON_COPYABLE (CheckedPropertiesFile)
};
