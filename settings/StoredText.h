#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

/** Text that comes from outside the program (the settings element, the properties file, a host's
    saved state, dropped file names) read safely, and the number texts of the stored settings.

    JUCE's strings assume valid UTF-8: an overlong form (E0 81 88 for "H") is counted as one byte
    when a string is copied and written as three, which overruns the heap. Its XML parser loops
    forever on a processing instruction inside an element and reads past the end of a text that
    stops inside a character reference or a multi-byte sequence. Every outside text therefore passes
    isStrictUtf8 before it becomes a juce::String, and every outside XML document passes parseXml,
    which checks the document before JUCE sees it and answers "damaged" (no element) otherwise.

    Any thread; no state. */
namespace StoredText
{

/** Documents larger than this are damaged: a settings element is a few tens of kilobytes. */
constexpr std::size_t maxDocumentBytes = 1u << 20;

/** Elements nested deeper than this are damaged (JUCE's parser recurses once per level; the stored
    documents nest four levels at most). */
constexpr int maxElementDepth = 32;

/** True when the bytes are strict UTF-8 (RFC 3629): every sequence in its shortest form, no
    surrogate (U+D800 to U+DFFF), nothing above U+10FFFF, no sequence cut off, and no NUL byte. */
bool isStrictUtf8 (const char* data, std::size_t numBytes) noexcept;

/** The same check on the bytes a juce::String holds (a string built from unchecked bytes may hold
    anything; reading its raw bytes up to the terminating NUL is safe). */
bool isStrictUtf8 (const juce::String& text) noexcept;

/** True when every tag, attribute name, attribute value and text of the element and its children
    is strict UTF-8 and the element nests no deeper than maxElementDepth. For elements that were not
    read by parseXml (a host's state block parsed elsewhere). */
bool isStrictUtf8 (const juce::XmlElement& element) noexcept;

/** The bytes as a juce::String, or nothing when they are not strict UTF-8. */
std::optional<juce::String> toString (const char* data, std::size_t numBytes);

/** Parses an outside XML document. Answers no element ("damaged") unless the text is at most
    `maxBytes` long (a UTF-8 byte-order mark at the start is skipped), strict UTF-8, and well formed
    in the subset the stored documents use: an optional prolog of white space, comments and
    processing instructions (the XML declaration), then one root element with quoted attributes,
    text, comments and CDATA sections, nested at most maxElementDepth deep, followed only by white
    space and comments; no DOCTYPE; every '&' starts a complete reference to one of the five
    predefined entities or to a Unicode scalar value other than 0. Only such a text reaches
    juce::XmlDocument. Never throws; the time taken grows linearly with the text. */
std::unique_ptr<juce::XmlElement> parseXml (const char* data, std::size_t numBytes,
                                            std::size_t maxBytes = maxDocumentBytes);

/** parseXml on the bytes of `text` (a property value, an attribute that holds a document). */
std::unique_ptr<juce::XmlElement> parseXml (const juce::String& text, std::size_t maxBytes = maxDocumentBytes);

/** Reads `file` and parses it with parseXml; no element when the file is missing, unreadable,
    larger than `maxBytes` (not read at all then) or damaged. */
std::unique_ptr<juce::XmlElement> loadXml (const juce::File& file, std::size_t maxBytes = maxDocumentBytes);

/** Reads the whole file into `data` unless it is larger than `maxBytes`; false when it is missing,
    not a regular file, unreadable or too large. */
bool readFileBytes (const juce::File& file, std::size_t maxBytes, juce::MemoryBlock& data);

//==============================================================================
// Numbers. The readers take a NUL-terminated text and never overflow: where the C library or
// juce::String would overflow, they saturate.

/** A decimal integer read as atoi reads it (leading white space, an optional sign, digits up to the
    first other character; no number gives 0), saturating at the 32-bit limits. */
int parseLeadingInt (const char* text) noexcept;

/** The same, saturating at the 64-bit limits. */
std::int64_t parseLeadingInt64 (const char* text) noexcept;

/** A real read as juce::String::getDoubleValue reads it (leading white space, an optional sign,
    digits with an optional point and exponent, or "nan" / "inf" in any case; no number gives 0.0),
    correctly rounded. An exponent of any length saturates: too large a value gives an infinity, too
    small a one zero. */
double parseReal (const char* text) noexcept;

/** Every hexadecimal digit of the text counts, every other character is skipped, the lowest 32 bits
    are kept (juce::String::getHexValue32's reading, without its signed overflow). */
std::uint32_t parseHex32 (const char* text) noexcept;

/** The shortest text that reads back (parseReal, or JUCE's reader) as exactly `value`, in JUCE's
    form: a whole number keeps ".0" (15.0), very large or small ones use an exponent (1e+22). */
juce::String formatReal (double value);

/** The shortest text that reads back as `value` when it is read as a double and narrowed to float
    (0.13f gives 0.13); formatReal of the double when no shorter text does. */
juce::String formatReal (float value);

} // namespace StoredText
