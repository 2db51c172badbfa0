#include "settings/StoredText.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace StoredText
{
namespace
{
bool isContinuation (unsigned char byte) noexcept
{
    return (byte & 0xC0u) == 0x80u;
}

bool isXmlSpace (char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The ASCII characters JUCE's XML parser takes into a name. Names with other characters are refused,
// so that this check and JUCE's parser always split a tag the same way.
bool isNameChar (char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == ':' || c == '.';
}

bool isDecimalDigit (char c) noexcept
{
    return c >= '0' && c <= '9';
}

int hexDigitValue (char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isScalarValue (std::uint32_t codePoint) noexcept
{
    return codePoint != 0 && codePoint <= 0x10FFFF && (codePoint < 0xD800 || codePoint > 0xDFFF);
}

/** Checks a strict-UTF-8 text, without NUL, against the subset of XML the stored documents use
    (see parseXml). One pass, no recursion; nesting is counted. */
class DocumentCheck
{
public:
    explicit DocumentCheck (std::string_view documentText) : text (documentText) {}

    bool isAcceptable()
    {
        while (pos < text.size())
        {
            const bool ok = text[pos] == '<' ? readMarkup() : readCharacterData();
            if (! ok)
                return false;
        }

        return rootEnded && openNames.empty();
    }

private:
    bool startsWith (std::string_view prefix) const noexcept { return text.compare (pos, prefix.size(), prefix) == 0; }

    bool skipPast (std::string_view terminator) noexcept
    {
        const auto end = text.find (terminator, pos);
        if (end == std::string_view::npos)
            return false;
        pos = end + terminator.size();
        return true;
    }

    void skipSpace() noexcept
    {
        while (pos < text.size() && isXmlSpace (text[pos]))
            ++pos;
    }

    std::string_view readName() noexcept
    {
        const auto start = pos;
        while (pos < text.size() && isNameChar (text[pos]))
            ++pos;
        return text.substr (start, pos - start);
    }

    bool readMarkup()
    {
        if (startsWith ("<?"))
        {
            // JUCE's parser skips a processing instruction before the root but loops forever on one
            // inside an element; the stored documents have none after their declaration.
            return ! rootStarted && skipPast ("?>");
        }

        if (startsWith ("<!--"))
        {
            pos += 4;
            return skipPast ("-->");
        }

        if (startsWith ("<![CDATA["))
            return ! openNames.empty() && skipPast ("]]>");

        if (startsWith ("<!")) // a DOCTYPE: its entities would let a document read other files
            return false;

        if (startsWith ("</"))
            return readEndTag();

        return readStartTag();
    }

    bool readStartTag()
    {
        if (rootEnded)
            return false;

        ++pos;
        const auto name = readName();
        if (name.empty())
            return false;

        for (;;)
        {
            const auto beforeSpace = pos;
            skipSpace();
            if (pos >= text.size())
                return false;

            if (startsWith ("/>"))
            {
                pos += 2;
                rootStarted = true;
                rootEnded = openNames.empty();
                return true;
            }

            if (text[pos] == '>')
            {
                ++pos;
                if (static_cast<int> (openNames.size()) >= maxElementDepth)
                    return false;
                openNames.push_back (name);
                rootStarted = true;
                return true;
            }

            if (pos == beforeSpace || ! readAttribute())
                return false;
        }
    }

    bool readAttribute()
    {
        if (readName().empty())
            return false;

        skipSpace();
        if (pos >= text.size() || text[pos] != '=')
            return false;
        ++pos;
        skipSpace();

        if (pos >= text.size() || (text[pos] != '"' && text[pos] != '\''))
            return false;
        const char quote = text[pos++];

        while (pos < text.size() && text[pos] != quote)
        {
            if (text[pos] == '<')
                return false;

            if (text[pos] != '&')
                ++pos;
            else if (! readReference())
                return false;
        }

        if (pos >= text.size())
            return false;
        ++pos;
        return true;
    }

    bool readEndTag()
    {
        pos += 2;
        const auto name = readName();
        skipSpace();
        if (openNames.empty() || name != openNames.back() || pos >= text.size() || text[pos] != '>')
            return false;

        ++pos;
        openNames.pop_back();
        rootEnded = openNames.empty();
        return true;
    }

    /** Text between tags: anything inside the root, only white space outside it. */
    bool readCharacterData()
    {
        const char c = text[pos];

        if (openNames.empty())
        {
            ++pos;
            return isXmlSpace (c);
        }

        if (c == '&')
            return readReference();

        ++pos;
        return true;
    }

    /** A complete reference: &amp; &lt; &gt; &quot; &apos;, or &#digits; / &#xhex; naming a
        Unicode scalar value other than 0 (JUCE reads at most 12 decimal or 8 hexadecimal digits). */
    bool readReference()
    {
        for (std::string_view entity : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"})
        {
            if (startsWith (entity))
            {
                pos += entity.size();
                return true;
            }
        }

        if (! startsWith ("&#"))
            return false;
        pos += 2;

        const bool isHex = pos < text.size() && text[pos] == 'x';
        if (isHex)
            ++pos;

        const int maxDigits = isHex ? 8 : 12;
        std::uint64_t value = 0;
        int digits = 0;

        for (; pos < text.size() && text[pos] != ';'; ++pos, ++digits)
        {
            const int digit = isHex ? hexDigitValue (text[pos]) : (isDecimalDigit (text[pos]) ? text[pos] - '0' : -1);
            if (digit < 0 || digits >= maxDigits)
                return false;
            value = value * (isHex ? 16u : 10u) + static_cast<std::uint64_t> (digit);
        }

        if (pos >= text.size() || digits == 0 || value > 0x10FFFF)
            return false;

        ++pos; // the ';'
        return isScalarValue (static_cast<std::uint32_t> (value));
    }

    std::string_view text;
    std::size_t pos = 0;
    std::vector<std::string_view> openNames;
    bool rootStarted = false;
    bool rootEnded = false;
};

bool isStrictUtf8Tree (const juce::XmlElement& element, int depth) noexcept
{
    if (depth > maxElementDepth)
        return false;

    if (element.isTextElement())
        return isStrictUtf8 (element.getText());

    if (! isStrictUtf8 (element.getTagName()))
        return false;

    for (int i = 0; i < element.getNumAttributes(); ++i)
        if (! isStrictUtf8 (element.getAttributeName (i)) || ! isStrictUtf8 (element.getAttributeValue (i)))
            return false;

    for (auto* child : element.getChildIterator())
        if (! isStrictUtf8Tree (*child, depth + 1))
            return false;

    return true;
}

const char* skipBlanks (const char* p) noexcept
{
    // The white space atoi and strtod skip: blank, tab, line feed, vertical tab, form feed, return.
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    return p;
}

bool startsWithIgnoringCase (const char* p, const char* word) noexcept
{
    for (; *word != 0; ++p, ++word)
        if ((*p | 0x20) != *word)
            return false;
    return true;
}

template <typename Number> juce::String shortestText (Number value)
{
    char buffer[64];
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), value);
    std::string text (buffer, result.ptr);

    // JUCE writes a whole number with ".0"; keep that form so that unchanged values keep their text.
    if (std::isfinite (value) && text.find_first_of (".e") == std::string::npos)
        text += ".0";

    return juce::String (text.c_str());
}
} // namespace

bool isStrictUtf8 (const char* data, std::size_t numBytes) noexcept
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (data);
    std::size_t i = 0;

    while (i < numBytes)
    {
        const unsigned char lead = bytes[i];

        if (lead == 0)
            return false;

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        // C0 and C1 could only start overlong two-byte forms; F5 to FF start nothing.
        if (lead < 0xC2 || lead > 0xF4)
            return false;

        const std::size_t length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        if (numBytes - i < length)
            return false;

        // The second byte's range excludes overlong forms (E0, F0), surrogates (ED) and code points
        // above U+10FFFF (F4).
        const unsigned char second = bytes[i + 1];
        const unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
        if (second < low || second > high)
            return false;

        for (std::size_t k = 2; k < length; ++k)
            if (! isContinuation (bytes[i + k]))
                return false;

        i += length;
    }

    return true;
}

bool isStrictUtf8 (const juce::String& text) noexcept
{
    const char* raw = text.toRawUTF8();
    return isStrictUtf8 (raw, std::strlen (raw));
}

bool isStrictUtf8 (const juce::XmlElement& element) noexcept
{
    return isStrictUtf8Tree (element, 1);
}

std::optional<juce::String> toString (const char* data, std::size_t numBytes)
{
    if (! isStrictUtf8 (data, numBytes))
        return std::nullopt;

    return juce::String::fromUTF8 (data, static_cast<int> (numBytes));
}

std::unique_ptr<juce::XmlElement> parseXml (const char* data, std::size_t numBytes, std::size_t maxBytes)
{
    if (data == nullptr || numBytes > maxBytes || numBytes > static_cast<std::size_t> (std::numeric_limits<int>::max()))
        return nullptr;

    if (numBytes >= 3 && std::string_view (data, 3) == "\xEF\xBB\xBF")
    {
        data += 3;
        numBytes -= 3;
    }

    if (! isStrictUtf8 (data, numBytes) || ! DocumentCheck (std::string_view (data, numBytes)).isAcceptable())
        return nullptr;

    return juce::XmlDocument::parse (juce::String::fromUTF8 (data, static_cast<int> (numBytes)));
}

std::unique_ptr<juce::XmlElement> parseXml (const juce::String& text, std::size_t maxBytes)
{
    const char* raw = text.toRawUTF8();
    return parseXml (raw, std::strlen (raw), maxBytes);
}

bool readFileBytes (const juce::File& file, std::size_t maxBytes, juce::MemoryBlock& data)
{
    data.reset();

    if (file == juce::File())
        return false;

    // Opened without blocking and checked to be a regular file: a FIFO or a device in the file's
    // place would otherwise stall the start of the program.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;

    struct stat info
    {
    };
    bool ok =
        ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && static_cast<std::uint64_t> (info.st_size) <= maxBytes;

    if (ok)
    {
        // Reads up to one byte more than allowed, so that a file that grew since fstat is refused.
        data.setSize (static_cast<std::size_t> (info.st_size) + 1);
        std::size_t total = 0;

        while (ok && total < data.getSize())
        {
            const auto n = ::read (fd, static_cast<char*> (data.getData()) + total, data.getSize() - total);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
            {
                ok = n == 0;
                break;
            }
            total += static_cast<std::size_t> (n);
        }

        ok = ok && total <= maxBytes && total <= static_cast<std::size_t> (info.st_size);
        data.setSize (total);
    }

    ::close (fd);
    if (! ok)
        data.reset();
    return ok;
}

std::unique_ptr<juce::XmlElement> loadXml (const juce::File& file, std::size_t maxBytes)
{
    juce::MemoryBlock data;
    if (! readFileBytes (file, maxBytes, data))
        return nullptr;

    return parseXml (static_cast<const char*> (data.getData()), data.getSize(), maxBytes);
}

int parseLeadingInt (const char* text) noexcept
{
    const auto value = parseLeadingInt64 (text);
    return static_cast<int> (
        std::clamp<std::int64_t> (value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

std::int64_t parseLeadingInt64 (const char* text) noexcept
{
    const char* p = skipBlanks (text);

    bool isNegative = false;
    if (*p == '-' || *p == '+')
        isNegative = (*p++ == '-');

    // The magnitude may reach 2^63, the magnitude of the most negative value.
    constexpr std::uint64_t limit = static_cast<std::uint64_t> (std::numeric_limits<std::int64_t>::max()) + 1u;
    std::uint64_t magnitude = 0;

    for (; isDecimalDigit (*p); ++p)
    {
        const auto digit = static_cast<std::uint64_t> (*p - '0');
        magnitude = magnitude > (limit - digit) / 10u ? limit : magnitude * 10u + digit;
    }

    if (isNegative)
        return magnitude == limit ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t> (magnitude);

    return static_cast<std::int64_t> (std::min (magnitude, limit - 1u));
}

double parseReal (const char* text) noexcept
{
    const char* p = skipBlanks (text);

    bool isNegative = false;
    if (*p == '-' || *p == '+')
        isNegative = (*p++ == '-');

    if (startsWithIgnoringCase (p, "nan"))
        return std::numeric_limits<double>::quiet_NaN();

    if (startsWithIgnoringCase (p, "inf"))
        return isNegative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();

    // Collect the digits (without leading zeros) and the position of the decimal point, then hand a
    // plain "digits e exponent" text to from_chars, which rounds correctly and never overflows.
    std::string digits;
    std::int64_t pointShift = 0; // the value is 0.digits * 10^(pointShift + exponent)
    bool seenPoint = false, seenDigit = false;

    for (;; ++p)
    {
        if (isDecimalDigit (*p))
        {
            seenDigit = true;
            if (digits.empty() && *p == '0')
            {
                if (seenPoint)
                    --pointShift;
                continue;
            }
            digits += *p;
            if (! seenPoint)
                ++pointShift;
        }
        else if (*p == '.' && ! seenPoint)
        {
            seenPoint = true;
        }
        else
        {
            break;
        }
    }

    if (! seenDigit || digits.empty())
        return isNegative ? -0.0 : 0.0;

    // The exponent saturates far beyond the range of a double, so no count can overflow.
    constexpr std::int64_t exponentLimit = 100000;
    std::int64_t exponent = 0;

    if (*p == 'e' || *p == 'E')
    {
        const char* e = p + 1;
        bool exponentIsNegative = false;
        if (*e == '-' || *e == '+')
            exponentIsNegative = (*e++ == '-');

        for (; isDecimalDigit (*e); ++e)
            exponent = std::min (exponentLimit, exponent * 10 + (*e - '0'));

        if (exponentIsNegative)
            exponent = -exponent;
    }

    const std::int64_t decimalExponent = pointShift + exponent; // value = 0.digits * 10^decimalExponent
    if (decimalExponent > 400)
        return isNegative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    if (decimalExponent < -400)
        return isNegative ? -0.0 : 0.0;

    const std::string plain = "0." + digits + "e" + std::to_string (decimalExponent);
    double value = 0.0;
    const auto result = std::from_chars (plain.data(), plain.data() + plain.size(), value);

    if (result.ec == std::errc::result_out_of_range)
        value = decimalExponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;

    return isNegative ? -value : value;
}

std::uint32_t parseHex32 (const char* text) noexcept
{
    std::uint32_t value = 0;

    for (const char* p = text; *p != 0; ++p)
    {
        const int digit = hexDigitValue (*p);
        if (digit >= 0)
            value = (value << 4) | static_cast<std::uint32_t> (digit);
    }

    return value;
}

juce::String formatReal (double value)
{
    return shortestText (value);
}

juce::String formatReal (float value)
{
    const auto text = shortestText (value);

    // The reader parses a double and narrows it; a text right beside a halfway point between two
    // floats could narrow the other way, so the text is checked and the exact double used otherwise.
    if (std::isnan (value) || static_cast<float> (parseReal (text.toRawUTF8())) == value)
        return text;

    return shortestText (static_cast<double> (value));
}

} // namespace StoredText
