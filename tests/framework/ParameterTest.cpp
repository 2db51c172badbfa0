/*
 * Exercises the parameter lookup, validation and formatting helpers used by algorithms. Keys
 * declared as Parameter or OptionalParameter carry a name, an optional default and an optional
 * validator, and a ParameterMap holds values as any entries. Each test builds a map or a value and
 * runs getParameterValue, findParameter, checkParameter or a key's validate. It then compares the
 * result, or the text of the thrown exception, with expected strings. Lookups may be qualified by
 * an algorithm instance, so NamedAlgorithm supplies an algorithm name and an instance name. Most
 * tests run rows of inputs and expectations under SCOPED_TRACE, so a failure names its row.
 */
#include "framework/algorithm/Parameter.h"
#include "framework/algorithm/AlgorithmBase.h"
#include "framework/algorithm/AlgorithmExceptions.h"
#include "framework/containers/MultiChannelLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace parametertest
{

using namespace tenvar;

namespace
{
// Concrete AlgorithmBase with nothing added, so the tests can create algorithms with a chosen
// algorithm name and instance name for qualified lookups and for message tags.
class NamedAlgorithm : public AlgorithmBase
{
public:
    NamedAlgorithm (const std::string& algorithmName, const std::string& instance)
        : AlgorithmBase (algorithmName, instance)
    {
    }
};

// Shared keys. sampleRateKey is required with a > 0 validator. plainFloatKey is required with no
// validator, so any float passes. interpolatorLengthKey defaults to 16 and accepts the inclusive
// range [1, 120].
const Parameter<float> sampleRateKey ("sampleRate", new IsGreaterThan<float> (0.0f));
const Parameter<float> plainFloatKey ("gain");
const OptionalParameter<int> interpolatorLengthKey ("interpolatorLength", 16, new IsInRange<int> (1, 120, true));
// disableKey defaults to false and has no validator. badDefaultKey's default 0 fails its own > 0
// validator, which the tests use to see when a default is validated.
const OptionalParameter<bool> disableKey ("disableKFilter", false);
const OptionalParameter<int> badDefaultKey ("badDefault", 0, new IsGreaterThan<int> (0));

// Expected text for a NaN float inside validation messages, used by the NaN row of the key
// validation table.
const std::string nanText = "nan";

// Formats a pointer with the default stream insertion. This is the text the tests expect for
// unnamed instances and for reference values printed in messages.
std::string address (const void* p)
{
    std::ostringstream stream;
    stream << p;
    return stream.str();
}

// Prefix expected on exceptions raised for an algorithm: its dynamic type name from typeid in
// brackets, then a space. The exact type name text is implementation defined, so it is computed
// rather than written out.
std::string tagOf (const AlgorithmBase& algorithm)
{
    return std::string ("[") + typeid (algorithm).name() + "] ";
}
} // namespace

// Lookup order shown by the rows: an instance-qualified key beats an algorithm-qualified key,
// which beats the plain key. An entry of the wrong type is skipped by the typed lookups but still
// returned by the untyped findParameter.
TEST (ParameterMap, MostSpecificEntryWins)
{
    const NamedAlgorithm filterA ("KFilter", "left");
    const NamedAlgorithm filterB ("KFilter", "right");
    const NamedAlgorithm other ("Resampler", "res");

    ParameterMap map;
    // The same name at four levels: plain, qualified by the algorithm name, and qualified by each
    // of the two instance names.
    map["sampleRate"] = 44100.0f;
    map["KFilter::sampleRate"] = 48000.0f;
    map["left::sampleRate"] = 96000.0f;
    map["right::sampleRate"] = 96000; // wrongly typed: the typed lookup skips it

    struct Row
    {
        const char* name;
        const AlgorithmBase* instance;
        float typed;
        const char* untypedEntry;
    };
    // For filterB, "right::sampleRate" holds an int, so the typed lookups fall through to
    // "KFilter::sampleRate" (48000) while the untyped lookup stops at the int entry. With a null
    // instance only the plain key is considered, so even filterA's entry is ignored.
    const Row rows[] = {
        {"instance-qualified", &filterA, 96000.0f, "left::sampleRate"},
        {"wrong type skipped, algorithm name next", &filterB, 48000.0f, "right::sampleRate"},
        {"other algorithm gets the plain value", &other, 44100.0f, "sampleRate"},
        {"no instance ignores qualified entries", nullptr, 44100.0f, "sampleRate"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        EXPECT_EQ (getParameterValue (map, sampleRateKey, row.instance), row.typed);
        // findParameter<float> returns an iterator to the most specific entry holding a float, so
        // its value must equal the one getParameterValue returned.
        const auto typed = findParameter<float> (map, "sampleRate", row.instance);
        ASSERT_NE (typed, map.end());
        EXPECT_EQ (any_cast<float> (typed->second), row.typed);
        // Without a type argument findParameter picks the most specific entry by name alone,
        // whatever type it holds.
        const auto untyped = findParameter (map, "sampleRate", row.instance);
        ASSERT_NE (untyped, map.end());
        EXPECT_EQ (untyped->first, row.untypedEntry);
    }

    // Only wrongly typed entries: the typed lookup finds nothing.
    ParameterMap wrong;
    // The instance entry holds an int and the plain entry a double, so neither is a float even
    // though both names match. The untyped lookup still finds an entry.
    wrong["left::sampleRate"] = 1;
    wrong["sampleRate"] = 1.0;
    EXPECT_EQ (findParameter<float> (wrong, "sampleRate", &filterA), wrong.end());
    EXPECT_NE (findParameter (wrong, "sampleRate", &filterA), wrong.end());
}

// An algorithm built with an empty instance name takes the streamed text of its own address as its
// instance name. Its message context is the bracketed algorithm name followed by that address.
TEST (ParameterMap, DefaultInstanceNameIsTheAddress)
{
    const NamedAlgorithm unnamed ("KFilter", "");
    EXPECT_EQ (unnamed.getInstanceName(), address (&unnamed));
    // Pointer formatting is implementation defined; this check expects the hexadecimal form with a
    // "0x" prefix.
    EXPECT_EQ (unnamed.getInstanceName().substr (0, 2), "0x");
    EXPECT_EQ (unnamed.getMessageContext(), "[KFilter] " + address (&unnamed));

    ParameterMap map;
    map["sampleRate"] = 1.0f;
    // The address-based name qualifies keys like any other instance name, so this entry (2) wins
    // over the plain entry (1).
    map[unnamed.getInstanceName() + "::sampleRate"] = 2.0f;
    EXPECT_EQ (getParameterValue (map, sampleRateKey, &unnamed), 2.0f);
}

// For an optional key, a missing or wrongly typed value yields the default 16, and a found value
// is validated. getParameterValue throws InvalidParameterValue with the algorithm tag and the key,
// while checkParameter reports only the value and the condition.
TEST (ParameterMap, GetParameterValueValidatesFoundValuesAndDefaults)
{
    const NamedAlgorithm algorithm ("Resampler", "r1");
    const std::string tag = tagOf (algorithm);

    struct Row
    {
        const char* name;
        ParameterMap map;
        int expected;
        const char* error; // null: no exception
    };
    // 500.0f would be out of range, but as a float it is not taken for an int key. The default 16
    // is returned without any error.
    const Row rows[] = {
        {"default used", {}, 16, nullptr},
        {"supplied", {{"interpolatorLength", any (120)}}, 120, nullptr},
        {"wrong type falls back to the default", {{"interpolatorLength", any (500.0f)}}, 16, nullptr},
        {"rejected",
         {{"interpolatorLength", any (121)}},
         0,
         "Invalid parameter value: key: interpolatorLength; value: 121; violated condition: in [1, 120]"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        if (row.error == nullptr)
        {
            EXPECT_EQ (getParameterValue (row.map, interpolatorLengthKey, &algorithm), row.expected);
            // For passing rows checkParameter must agree with getParameterValue and report
            // success.
            EXPECT_TRUE (checkParameter (row.map, interpolatorLengthKey, &algorithm).isOk());
            continue;
        }
        try
        {
            // getParameterValue must throw here; if it returns, the next line records a failure
            // instead of the row passing silently.
            getParameterValue (row.map, interpolatorLengthKey, &algorithm);
            ADD_FAILURE() << "no exception";
        }
        catch (const AlgorithmExceptions::InvalidParameterValue& error)
        {
            // The exception text is the algorithm tag followed by the key, the value and the
            // violated condition.
            EXPECT_EQ (error.what(), tag + row.error);
        }
        // checkParameter returns the same finding as a result, without the tag or key prefix. This
        // literal fits only the "rejected" row, the only row that reaches this line.
        EXPECT_EQ (checkParameter (row.map, interpolatorLengthKey, &algorithm).joinMessages(),
                   "value: 121; violated condition: in [1, 120]");
    }

    // A default that fails its own validator is treated like a supplied value.
    EXPECT_THROW (getParameterValue (ParameterMap(), badDefaultKey, &algorithm),
                  AlgorithmExceptions::InvalidParameterValue);
    // checkParameter reports the failing default without throwing, naming the default 0 as the
    // value.
    EXPECT_EQ (checkParameter (ParameterMap(), badDefaultKey, &algorithm).joinMessages(),
               "value: 0; violated condition: > 0");
}

// A required key with no entry throws MissingRequiredParameter, tagged when an algorithm is given.
// checkParameter instead returns a failed result carrying the bare message.
TEST (ParameterMap, MissingRequiredParameterThrowsOrFails)
{
    const NamedAlgorithm algorithm ("KFilter", "k");
    try
    {
        getParameterValue (ParameterMap(), sampleRateKey, &algorithm);
        ADD_FAILURE() << "no exception";
    }
    catch (const AlgorithmExceptions::MissingRequiredParameter& error)
    {
        EXPECT_EQ (error.what(), tagOf (algorithm) + "Missing required parameter: sampleRate");
    }
    try
    {
        getParameterValue (ParameterMap(), sampleRateKey, nullptr);
        ADD_FAILURE() << "no exception";
    }
    catch (const AlgorithmExceptions::Error& error)
    {
        // With a null algorithm there is no bracketed tag, so the message starts with the text
        // itself; the catch uses the base Error type.
        EXPECT_STREQ (error.what(), "Missing required parameter: sampleRate");
    }

    const ValidationResult result = checkParameter (ParameterMap(), sampleRateKey, &algorithm);
    EXPECT_FALSE (result.isOk());
    EXPECT_EQ (result.joinMessages(), "Missing required parameter: sampleRate");
    // A missing optional key passes because it has a default. plainFloatKey accepts -5 because it
    // has no validator.
    EXPECT_TRUE (checkParameter (ParameterMap(), disableKey, &algorithm).isOk());
    EXPECT_TRUE (checkParameter ({{"gain", any (-5.0f)}}, plainFloatKey, &algorithm).isOk());
}

// checkDeclaredParameter works from a ParameterInfo declaration. Unlike checkParameter, it does
// not validate the default of a missing optional key, and it reports a found value of the wrong
// type with both type names.
TEST (ParameterMap, DeclaredParameterCheck)
{
    const NamedAlgorithm algorithm ("KFilter", "k");
    const ParameterInfo sampleRate (sampleRateKey, nullptr);
    const ParameterInfo badDefault (badDefaultKey, nullptr);
    struct Row
    {
        const char* name;
        // Refers to the ParameterInfo locals above, so the rows must not outlive them.
        const ParameterInfo& declaration;
        ParameterMap map;
        bool ok;
        std::string messages;
    };
    // The invalid row reaches its entry through the algorithm name "KFilter" and the valid row
    // through the instance name "k", so declared checks follow the same lookup order as
    // getParameterValue.
    const Row rows[] = {
        {"missing required", sampleRate, {}, false, "Missing required parameter: sampleRate"},
        {"missing optional passes without validating the default", badDefault, {}, true, ""},
        {"wrong type found",
         sampleRate,
         {{"sampleRate", any (48000)}},
         false,
         std::string ("invalid type: ") + typeid (int).name() + "; expected: " + typeid (float).name()},
        {"invalid value",
         sampleRate,
         {{"KFilter::sampleRate", any (0.0f)}},
         false,
         "value: 0; violated condition: > 0"},
        {"valid", sampleRate, {{"k::sampleRate", any (48000.0f)}}, true, ""},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const ValidationResult result = checkDeclaredParameter (row.map, row.declaration, &algorithm);
        EXPECT_EQ (result.isOk(), row.ok);
        EXPECT_EQ (result.joinMessages(), row.messages);
    }
}

// setParameterValue writes under the plain key name and replaces an existing entry even of another
// type. The map keeps one entry holding the last value written.
TEST (ParameterMap, SetParameterValueKeepsTheLastValue)
{
    ParameterMap map;
    map["sampleRate"] = 1;
    setParameterValue (map, sampleRateKey, 44100.0f);
    setParameterValue (map, sampleRateKey, 48000.0f);
    EXPECT_EQ (map.size(), 1u);
    EXPECT_EQ (any_cast<float> (map.at ("sampleRate")), 48000.0f);
}

// ParameterInfo pairs a key with an owning algorithm. Copies and assignments keep pointing to the
// same key object. Name, type, requirement, condition text and validation all come from that key.
TEST (ParameterKeys, DeclarationRecordsForwardToTheirKey)
{
    NamedAlgorithm owner ("KFilter", "k");
    const ParameterInfo info (interpolatorLengthKey, &owner);
    const ParameterInfo copy (info);
    EXPECT_EQ (copy.getName(), "interpolatorLength");
    EXPECT_EQ (copy.getType(), typeid (int));
    EXPECT_EQ (copy.getOwner(), &owner);
    EXPECT_EQ (copy.getKey(), &interpolatorLengthKey);
    EXPECT_FALSE (copy.isRequired());
    EXPECT_EQ (copy.getConditionDescription(), "in [1, 120]");
    // 0 lies below [1, 120], so validating through the record fails just as through the key.
    EXPECT_FALSE (copy.validate (any (0)).isOk());

    ParameterInfo assigned (sampleRateKey, nullptr);
    assigned = info;
    EXPECT_EQ (assigned.getName(), "interpolatorLength");
    EXPECT_EQ (assigned.getKey(), &interpolatorLengthKey);

    EXPECT_TRUE (sampleRateKey.isRequired());
    EXPECT_FALSE (disableKey.isRequired());
    EXPECT_EQ (plainFloatKey.getConditionDescription(), "");
    EXPECT_EQ (sampleRateKey.getConditionDescription(), "> 0");
    // getDefaultValue returns a pointer: to the default for an optional key, and null for a
    // required one.
    EXPECT_EQ (*interpolatorLengthKey.getDefaultValue(), 16);
    EXPECT_EQ (sampleRateKey.getDefaultValue(), nullptr);
}

// The key checks the type held by the any before running the validator. An empty any reports
// typeid(void) and a double reports double, both against float. Only float values reach the > 0
// check, which rejects zero, negatives and NaN.
TEST (ParameterKeys, ValidateChecksTheTypeBeforeTheValidator)
{
    const float nanValue = std::numeric_limits<float>::quiet_NaN();
    const std::string expectedFloat = std::string ("; expected: ") + typeid (float).name();
    struct Row
    {
        const char* name;
        any value;
        std::string messages; // empty: passes
    };
    const Row rows[] = {
        {"empty value is a type failure", any(), std::string ("invalid type: ") + typeid (void).name() + expectedFloat},
        {"double is not float", any (48000.0), std::string ("invalid type: ") + typeid (double).name() + expectedFloat},
        {"zero", any (0.0f), "value: 0; violated condition: > 0"},
        {"NaN", any (nanValue), "value: " + nanText + "; violated condition: > 0"},
        {"negative", any (-1.0f), "value: -1; violated condition: > 0"},
        {"half", any (0.5f), ""},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const ValidationResult result = sampleRateKey.validate (row.value);
        EXPECT_EQ (result.isOk(), row.messages.empty());
        EXPECT_EQ (result.joinMessages(), row.messages);
    }
}

// Each validator verdict is checked two ways. checkValue builds the "value: ...; violated
// condition: ..." message, and for the float rows test must return true exactly when that message
// is empty.
TEST (ParameterKeys, ValidatorVerdictsAndConditionTexts)
{
    const float nanValue = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    const IsGreaterThan<float> positive (0.0f);
    const IsGreaterThan<float> aboveMinusInfinity (-infinity);
    const IsLessThanOrEqual<float> notPositive (0.0f);
    const IsInRange<float> unit (0.0f, 1.0f, true);
    const IsInRange<int> inclusive (1, 120, true);
    const IsInRange<int> exclusive (1, 120, false);
    const IsGreaterThan<unsigned int> positiveCount (0u);
    const IsGreaterThan<int> positiveInt (0);

    struct FloatRow
    {
        const char* name;
        const Validator<float>& validator;
        float value;
        const char* messages; // empty: passes
    };
    // NaN fails every validator, including > -inf and <= 0, and -inf is not greater than itself.
    // Values print as the stream would, so 1e-05f appears as "1e-05".
    const FloatRow floatRows[] = {
        {"> 0 rejects 0", positive, 0.0f, "value: 0; violated condition: > 0"},
        {"> 0 takes 48000", positive, 48000.0f, ""},
        {"> 0 rejects NaN", positive, nanValue, "value: nan; violated condition: > 0"},
        {"> -inf rejects -inf", aboveMinusInfinity, -infinity, "value: -inf; violated condition: > -inf"},
        {"> -inf takes -70", aboveMinusInfinity, -70.0f, ""},
        {"> -inf rejects NaN", aboveMinusInfinity, nanValue, "value: nan; violated condition: > -inf"},
        {"<= 0 takes 0", notPositive, 0.0f, ""},
        {"<= 0 rejects 1e-05", notPositive, 1e-05f, "value: 1e-05; violated condition: <= 0"},
        {"<= 0 rejects NaN", notPositive, nanValue, "value: nan; violated condition: <= 0"},
        {"[0, 1] takes 1", unit, 1.0f, ""},
        {"[0, 1] rejects 1.5", unit, 1.5f, "value: 1.5; violated condition: in [0, 1]"},
        {"[0, 1] rejects NaN", unit, nanValue, "value: nan; violated condition: in [0, 1]"},
    };
    for (const auto& row : floatRows)
    {
        SCOPED_TRACE (row.name);
        EXPECT_EQ (TypedParameterBase<float>::checkValue (row.validator, row.value).joinMessages(), row.messages);
        EXPECT_EQ (row.validator.test (row.value), std::string (row.messages).empty());
    }

    struct IntRow
    {
        const char* name;
        const Validator<int>& validator;
        int value;
        const char* messages;
    };
    // The third IsInRange argument selects the closed form. true gives [1, 120], which accepts
    // 120; false gives [1, 120), which rejects 120.
    const IntRow intRows[] = {
        {"1 in [1, 120]", inclusive, 1, ""},
        {"120 in [1, 120]", inclusive, 120, ""},
        {"0 not in [1, 120]", inclusive, 0, "value: 0; violated condition: in [1, 120]"},
        {"121 not in [1, 120]", inclusive, 121, "value: 121; violated condition: in [1, 120]"},
        {"120 not in [1, 120)", exclusive, 120, "value: 120; violated condition: in [1, 120)"},
        {"119 in [1, 120)", exclusive, 119, ""},
        {"> 0 rejects -3", positiveInt, -3, "value: -3; violated condition: > 0"},
    };
    for (const auto& row : intRows)
    {
        SCOPED_TRACE (row.name);
        EXPECT_EQ (TypedParameterBase<int>::checkValue (row.validator, row.value).joinMessages(), row.messages);
    }

    EXPECT_EQ (TypedParameterBase<unsigned int>::checkValue (positiveCount, 0u).joinMessages(),
               "value: 0; violated condition: > 0");
    EXPECT_TRUE (positiveCount.test (1u));
    // 4294967295u is the largest value of a 32-bit unsigned int and must still pass > 0.
    EXPECT_TRUE (positiveCount.test (4294967295u));
}

// A channel-count validator applied to a reference to a layout. The failure message prints the
// value as the layout's address, because reference values are formatted as addresses. The mono
// layout passes >= 1 and the empty layout fails it.
TEST (ParameterKeys, ChannelCountValidatorPrintsTheLayoutAddress)
{
    using LayoutReference = ReferenceWrapper<const SurroundChannelLayout>;
    const Parameter<LayoutReference> layoutKey (
        "channelLayout", new Metering::NumChannelsIsGreaterOrEqualThan<const SurroundChannelLayout> (1));
    EXPECT_EQ (layoutKey.getConditionDescription(), "number of channels >= 1");
    EXPECT_TRUE (layoutKey.validate (any (LayoutReference (SurroundChannelLayout::mono))).isOk());
    const ValidationResult result = layoutKey.validate (any (LayoutReference (SurroundChannelLayout::empty)));
    EXPECT_FALSE (result.isOk());
    EXPECT_EQ (result.joinMessages(),
               "value: " + address (&SurroundChannelLayout::empty) + "; violated condition: number of channels >= 1");
}

// valueToString follows default stream output. Floats print with six significant digits, bools as
// 1 or 0, function pointers as 1 or 0 by their null test, and references as their address. Unset
// float and double Range ends print as numeric_limits min and max, where min is the smallest
// positive normal value rather than the lowest. Unset int ends span the full int range, an empty
// optional prints "<not set>", and vectors print "<unknown>".
TEST (ParameterKeys, ValueToStringFollowsTheStreamDefaults)
{
    using ClassifierFactory = int* (*)();
    const ClassifierFactory noFactory = nullptr;
    const ClassifierFactory someFactory = []() -> int* { return nullptr; };
    const std::vector<float> samples;
    struct Row
    {
        const char* name;
        std::string text;
        std::string expected;
    };
    const Row rows[] = {
        {"int", valueToString (-2147483647 - 1), "-2147483648"},
        {"unsigned", valueToString (4294967295u), "4294967295"},
        {"long long", valueToString (48000LL * 3600), "172800000"},
        {"float half", valueToString (0.5f), "0.5"},
        {"float rate", valueToString (48000.0f), "48000"},
        {"float small", valueToString (1e-05f), "1e-05"},
        {"float six digits", valueToString (1234567.0f), "1.23457e+06"},
        {"minus infinity", valueToString (-std::numeric_limits<float>::infinity()), "-inf"},
        {"bool", valueToString (true) + valueToString (false), "10"},
        {"factory set", valueToString (someFactory), "1"},
        {"factory null", valueToString (noFactory), "0"},
        {"reference", valueToString (ReferenceWrapper<const std::vector<float>> (samples)), address (&samples)},
        {"float range unset", valueToString (Range<float> ({}, {})), "[1.17549e-38, 3.40282e+38]"},
        {"float range set", valueToString (Range<float> (-23.0f, 4.5f)), "[-23, 4.5]"},
        {"empty optional range", valueToString (optional<Range<int>>()), "<not set>"},
        {"int range unset ends", valueToString (optional<Range<int>> (Range<int> ({}, {}))),
         "[-2147483648, 2147483647]"},
        {"double range unset ends", valueToString (optional<Range<double>> (Range<double> ({}, {}))),
         "[2.22507e-308, 1.79769e+308]"},
        {"vector of bool", valueToString (std::vector<bool>{true}), "<unknown>"},
        {"vector of int", valueToString (std::vector<int>{1}), "<unknown>"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        EXPECT_EQ (row.text, row.expected);
    }
}

// valueOrDefault reads a value held in an any. A missing or wrongly typed value gives the default
// of an optional key, while a key without a default throws bad_any_cast.
TEST (ParameterKeys, ValueOrDefaultReadsRunTimeValues)
{
    EXPECT_FALSE (valueOrDefault (any(), disableKey));
    // An int is not taken as a bool, so this falls back to the default false.
    EXPECT_FALSE (valueOrDefault (any (1), disableKey));
    EXPECT_TRUE (valueOrDefault (any (true), disableKey));
    EXPECT_EQ (valueOrDefault (any (2.0f), plainFloatKey), 2.0f);
    EXPECT_THROW (valueOrDefault (any(), plainFloatKey), bad_any_cast);
    EXPECT_THROW (valueOrDefault (any (2), plainFloatKey), bad_any_cast);
}
} // namespace parametertest
