#include "settings/StoredText.h"
#include "InvalidUtf8.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <future>
#include <limits>
#include <random>
#include <thread>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace storedtexttest
{

using namespace StoredText;

namespace
{
std::unique_ptr<juce::XmlElement> parseText (const std::string& text, std::size_t maxBytes = maxDocumentBytes)
{
    return parseXml (text.data(), text.size(), maxBytes);
}

/** Runs parseXml on another thread and waits a bounded time: a parser that loops must fail the test,
    not hang it. True when the document was refused in time. */
bool isRefusedInTime (const std::string& text)
{
    std::packaged_task<bool()> task ([text] { return parseText (text) == nullptr; });
    auto refused = task.get_future();
    std::thread worker (std::move (task));

    if (refused.wait_for (std::chrono::seconds (10)) != std::future_status::ready)
    {
        worker.detach(); // leaves the looping thread behind; the process ends with the test run
        return false;
    }

    worker.join();
    return refused.get();
}
} // namespace

TEST (StoredText, StrictUtf8AcceptsShortestFormsOfScalarValuesOnly)
{
    const std::pair<const char*, std::string> valid[] = {
        {"empty", ""},
        {"ASCII", "plain text ;<>&"},
        {"two-byte", "\xC3\xA9"},
        {"three-byte", "\xE2\x82\xAC"},
        {"last before surrogates", "\xED\x9F\xBF"},
        {"first after surrogates", "\xEE\x80\x80"},
        {"four-byte", "\xF0\x9D\x84\x9E"},
        {"U+10FFFF", "\xF4\x8F\xBF\xBF"},
        {"control characters", "\x01\x1F\x7F"},
    };
    for (const auto& [name, bytes] : valid)
    {
        SCOPED_TRACE (name);
        EXPECT_TRUE (isStrictUtf8 (bytes.data(), bytes.size()));
        EXPECT_TRUE (toString (bytes.data(), bytes.size()).has_value());
    }

    for (const auto& row : invalidUtf8Table)
    {
        SCOPED_TRACE (row.name);
        const auto text = "ok " + row.bytes + " ok";
        EXPECT_FALSE (isStrictUtf8 (text.data(), text.size()));
        EXPECT_FALSE (toString (text.data(), text.size()).has_value());
    }

    // A juce::String built from unchecked bytes is examined byte by byte.
    EXPECT_FALSE (isStrictUtf8 (juce::String::fromUTF8 ("\xE0\x81\x88", 3)));
    EXPECT_TRUE (isStrictUtf8 (juce::String (juce::CharPointer_UTF8 ("\xC3\xA9t\xC3\xA9"))));
}

TEST (StoredText, DocumentsThatBreakJucesParserAreDamagedAtOnce)
{
    const std::pair<const char*, std::string> rows[] = {
        {"processing instruction inside an element (JUCE loops)", "<Q><?"
                                                                  "?>l"},
        {"lone FF after an element (JUCE reads past the end)", "<a>\xFF"},
        {"lone C3 after an element (JUCE reads past the end)", "<a>\xC3"},
        {"character reference cut off (JUCE reads past the end)", "<M>&#x"},
        {"processing instruction in a complete element", "<Q a=\"1\"><?pi x?></Q>"},
        {"the settings text of the heap overrun",
         "<Quorvalen version=\"30607\" channelWeights=\"009;;;\xE0\x81\x88;\xE0\x81\x88"
         "9;;;\xE0\x81\x88;\xE0\x81\x88;\"/>"},
    };
    for (const auto& [name, text] : rows)
    {
        SCOPED_TRACE (name);
        EXPECT_TRUE (isRefusedInTime (text));
    }
}

TEST (StoredText, OnlyTheStoredSubsetOfXmlReachesJuce)
{
    // Accepted: what JUCE writes (declaration, numeric references for non-ASCII characters) and
    // what a hand-edited file may add (comments, CDATA, single quotes, raw UTF-8, a byte-order mark).
    const std::pair<const char*, std::string> accepted[] = {
        {"JUCE's form",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<R a=\"&#233;&#128512;&amp;&lt;&gt;&quot;\"/>\n"},
        {"comments around", "<!-- x --><R a='1'><!-- <?in comment?> --></R>  <!-- after -->"},
        {"text and CDATA", "<R>t &apos; <![CDATA[<raw>&]]></R>"},
        {"raw UTF-8", "<R a=\"\xC3\xA9\xF0\x9F\x98\x80\">\xE6\x97\xA5</R>"},
        {"byte-order mark", "\xEF\xBB\xBF<R/>"},
        {"hexadecimal reference", "<R a=\"&#x10FFFF;&#x9;\"/>"},
        {"white space in tags", "<R\n a = \"1\"\tb='2' ></R >"},
    };
    for (const auto& [name, text] : accepted)
    {
        SCOPED_TRACE (name);
        EXPECT_NE (parseText (text), nullptr);
    }

    const auto element = parseText ("<R a=\"&#233;&#128512;\" b=\"\xC3\xA9\"/>");
    ASSERT_NE (element, nullptr);
    EXPECT_EQ (element->getStringAttribute ("a"), juce::String (juce::CharPointer_UTF8 ("\xC3\xA9\xF0\x9F\x98\x80")));
    EXPECT_EQ (element->getStringAttribute ("b"), juce::String (juce::CharPointer_UTF8 ("\xC3\xA9")));

    juce::String nested32, nested33;
    for (int i = 0; i < 32; ++i)
        nested32 = "<e>" + nested32 + "</e>";
    nested33 = "<e>" + nested32 + "</e>";

    const std::pair<const char*, std::string> refused[] = {
        {"empty", ""},
        {"white space only", "  \n"},
        {"DOCTYPE", "<!DOCTYPE R [<!ENTITY x SYSTEM \"/etc/passwd\">]><R>&x;</R>"},
        {"unknown entity", "<R>&x;</R>"},
        {"entity without semicolon", "<R a=\"&amp\"/>"},
        {"upper-case entity", "<R>&AMP;</R>"},
        {"reference to NUL", "<R>&#0;</R>"},
        {"reference to a surrogate", "<R a=\"&#xD800;\"/>"},
        {"reference above U+10FFFF", "<R>&#x110000;</R>"},
        {"reference without digits", "<R>&#;</R>"},
        {"too many digits", "<R>&#0000000000065;</R>"},
        {"ampersand alone", "<R>a & b</R>"},
        {"unclosed root", "<R><a/>"},
        {"wrong end tag", "<R><a></b></R>"},
        {"end tag without start", "</R>"},
        {"two roots", "<R/><S/>"},
        {"text outside the root", "x<R/>"},
        {"text after the root", "<R/>x"},
        {"processing instruction after the root", "<R/><?pi?>"},
        {"unterminated comment", "<R><!-- </R>"},
        {"unterminated CDATA", "<R><![CDATA[ </R>"},
        {"attribute without value", "<R a/>"},
        {"unquoted value", "<R a=1/>"},
        {"less-than in a value", "<R a=\"<\"/>"},
        {"space after the less-than", "< R/>"},
        {"attributes without space", "<R a=\"1\"b=\"2\"/>"},
        {"non-ASCII name", "<R\xC3\xA9/>"},
        {"nested too deep", nested33.toStdString()},
        {"NUL inside", std::string ("<R>\0</R>", 8)},
    };
    for (const auto& [name, text] : refused)
    {
        SCOPED_TRACE (name);
        EXPECT_EQ (parseText (text), nullptr);
    }

    EXPECT_NE (parseText (nested32.toStdString()), nullptr);
    EXPECT_EQ (parseText ("<R a=\"1234\"/>", 12), nullptr) << "larger than the limit";
    EXPECT_NE (parseText ("<R a=\"1234\"/>", 13), nullptr);
}

TEST (StoredText, IntegersReadLikeAtoiAndSaturate)
{
    struct Row
    {
        const char* text;
        std::int64_t as32, as64;
    };
    constexpr auto max32 = std::numeric_limits<int>::max(), min32 = std::numeric_limits<int>::min();
    constexpr auto max64 = std::numeric_limits<std::int64_t>::max(), min64 = std::numeric_limits<std::int64_t>::min();
    const Row rows[] = {
        {"12", 12, 12},
        {"12ms", 12, 12},
        {"  \t\n-7x", -7, -7},
        {"+5", 5, 5},
        {"", 0, 0},
        {"abc", 0, 0},
        {"- 3", 0, 0},
        {"0x1F", 0, 0},
        {"2147483647", max32, max32},
        {"-2147483648", min32, min32},
        {"2147483648", max32, 2147483648LL},
        {"99999999999999999999", max32, max64},
        {"-99999999999999999999", min32, min64},
        {"9223372036854775807", max32, max64},
        {"-9223372036854775808", min32, min64},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.text);
        EXPECT_EQ (parseLeadingInt (row.text), row.as32);
        EXPECT_EQ (parseLeadingInt64 (row.text), row.as64);
    }
}

TEST (StoredText, RealsReadLikeJuceWithoutOverflow)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    const std::pair<const char*, double> rows[] = {
        {"1.5", 1.5},
        {"  -2.25x", -2.25},
        {".5", 0.5},
        {"5.", 5.0},
        {"+4", 4.0},
        {"1e3", 1000.0},
        {"1E-3", 0.001},
        {"1e", 1.0},
        {"-0.0", -0.0},
        {"000123.4500", 123.45},
        {"", 0.0},
        {"abc", 0.0},
        {"0x10", 0.0},
        {"-INF", -inf},
        {"Infinity", inf},
        // JUCE's reader overflows a signed int on exponents of ten digits or more.
        {"1e9999999999", inf},
        {"-1e99999999999999999999", -inf},
        {"1e-9999999999", 0.0},
        {"0.000001e-9999999999", 0.0},
        {"123456789e-9999999995", 0.0},
        {"1e308", 1e308},
        {"1e309", inf},
        {"4.9e-324", 4.9e-324},
        {"2.4e-324", 0.0},
    };
    for (const auto& [text, expected] : rows)
    {
        SCOPED_TRACE (text);
        const double value = parseReal (text);
        EXPECT_EQ (value, expected);
        EXPECT_EQ (std::signbit (value), std::signbit (expected));
    }
    EXPECT_TRUE (std::isnan (parseReal (" NaN")));

    // Correctly rounded like strtod, whatever the number of digits.
    std::string longText = "0.";
    for (int i = 0; i < 400; ++i)
        longText += static_cast<char> ('0' + (i * 7) % 10);
    for (const char* text : {"12.345678901234567", "0.1299999952316284", "2.2250738585072011e-308", longText.c_str()})
    {
        SCOPED_TRACE (text);
        EXPECT_EQ (parseReal (text), std::strtod (text, nullptr));
    }
}

TEST (StoredText, HexadecimalTextKeepsDigitsAndTheLowest32Bits)
{
    const std::pair<const char*, std::uint32_t> rows[] = {
        {"ff55ff55", 0xFF55FF55u},  {"0xff00ff00", 0xFF00FF00u}, {"FF-00-FF-00", 0xFF00FF00u}, {"zz", 0u},
        {"123456789", 0x23456789u}, {"30607", 0x30607u},
    };
    for (const auto& [text, expected] : rows)
    {
        SCOPED_TRACE (text);
        EXPECT_EQ (parseHex32 (text), expected);
    }
}

TEST (StoredText, RealTextsAreShortAndReadBackExactly)
{
    const std::pair<double, const char*> doubles[] = {
        {15.0, "15.0"}, {-18.0, "-18.0"}, {0.5, "0.5"}, {0.0, "0.0"},
        {-0.0, "-0.0"}, {1e22, "1e+22"},  {0.1, "0.1"}, {1.0 / 3.0, "0.3333333333333333"},
    };
    for (const auto& [value, text] : doubles)
        EXPECT_EQ (formatReal (value), text);

    EXPECT_EQ (formatReal (0.13f), "0.13");
    EXPECT_EQ (formatReal (-0.5f), "-0.5");
    EXPECT_EQ (formatReal (8.0f), "8.0");

    // Random bit patterns cover every exponent; the text must give back the same bits.
    std::mt19937_64 random (31);
    for (int i = 0; i < 20000; ++i)
    {
        const auto bits = random();
        double d;
        std::memcpy (&d, &bits, sizeof (d));
        float f;
        const auto bits32 = static_cast<std::uint32_t> (bits >> 32);
        std::memcpy (&f, &bits32, sizeof (f));

        if (std::isfinite (d))
        {
            ASSERT_EQ (parseReal (formatReal (d).toRawUTF8()), d) << formatReal (d);
        }
        if (std::isfinite (f))
        {
            ASSERT_EQ (static_cast<float> (parseReal (formatReal (f).toRawUTF8())), f) << formatReal (f);
        }
    }
}
} // namespace storedtexttest
