#include "framework/algorithm/AlgorithmExceptions.h"

#include <gtest/gtest.h>

#include <string>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace algorithmexceptionstest
{

using namespace tenvar::AlgorithmExceptions;

namespace
{
struct PlainProbe
{
};

struct PolymorphicBase
{
    virtual ~PolymorphicBase() = default;
};

struct PolymorphicDerived : PolymorphicBase
{
};
} // namespace

TEST (AlgorithmExceptions, FormatMessageComposesTheParts)
{
    struct Row
    {
        const char* typeName;
        const char* message;
        const char* details;
        const char* expected;
    };
    const Row rows[] = {
        {"", "Instance cannot process", "d", "Instance cannot process: d"},
        {"t", "", "d", "[t] d"},
        {"t", "Cannot prepare instance", "", "[t] Cannot prepare instance"},
        {"t", "", "", "[t] "},
        {"", "", "", ""},
        {"T", "m", "d", "[T] m: d"},
        {"class tenvar::Metering::KFilter", "m", "", "[Metering::KFilter] m"},
        {"struct tenvar::NumElementsSpecification", "m", "", "[NumElementsSpecification] m"},
        {"class struct tenvar:: ", "m", "d", "m: d"},
        // An occurrence formed by an earlier erasure goes as well.
        {"tenvtenvar::ar::X", "m", "", "[X] m"},
        {"clasclass s Y", "m", "", "[Y] m"},
        {"std::vector<int, std::allocator<int> >", "m", "", "[std::vector<int,std::allocator<int>>] m"},
        {"N6tenvar24NumElementsSpecificationE", "Invalid argument(s) given",
         "these specifications are not compatible: size: [1, 4]; other size: [8, 8]",
         "[N6tenvar24NumElementsSpecificationE] Invalid argument(s) given: these specifications are not "
         "compatible: size: [1, 4]; other size: [8, 8]"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.typeName);
        EXPECT_EQ (formatMessage (row.typeName, row.message, row.details), row.expected);
    }
}

TEST (AlgorithmExceptions, EveryClassComposesItsFixedText)
{
    const PlainProbe probe;
    const std::string tag = std::string ("[") + typeid (PlainProbe).name() + "] ";
    struct Row
    {
        const char* name;
        std::string text;
        std::string expected;
    };
    const Row rows[] = {
        {"InvalidState", InvalidState (&probe, "d").what(), tag + "Instance is in an invalid state: d"},
        {"CannotProcess", CannotProcess (&probe, "d").what(), tag + "Instance cannot process: d"},
        {"InvalidArgument", InvalidArgument (&probe, "d").what(), tag + "Invalid argument(s) given: d"},
        {"CannotComputeAuxOutput", CannotComputeAuxOutput (&probe, "d").what(),
         tag + "Instance cannot compute aux output: d"},
        {"CannotPrepare", CannotPrepare (&probe, "d").what(), tag + "Cannot prepare instance: d"},
        {"MissingRequiredParameter", MissingRequiredParameter (&probe, "sampleRate").what(),
         tag + "Missing required parameter: sampleRate"},
        {"InvalidParameterValue",
         InvalidParameterValue (&probe, "sampleRate", "value: 0; violated condition: > 0").what(),
         tag + "Invalid parameter value: key: sampleRate; value: 0; violated condition: > 0"},
        {"no instance", InvalidArgument (nullptr, "channel index out of bounds").what(),
         "Invalid argument(s) given: channel index out of bounds"},
        {"null typed pointer", InvalidState (static_cast<const PlainProbe*> (nullptr), "d").what(),
         "Instance is in an invalid state: d"},
        {"empty details", CannotPrepare (&probe, "").what(), tag + "Cannot prepare instance"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        EXPECT_EQ (row.text, row.expected);
    }
}

TEST (AlgorithmExceptions, UsesTheDynamicTypeOfPolymorphicInstances)
{
    const PolymorphicDerived derived;
    const PolymorphicBase* base = &derived;
    const std::string text = InvalidState (base, "d").what();
    EXPECT_EQ (text, std::string ("[") + typeid (PolymorphicDerived).name() + "] Instance is in an invalid state: d");
}

TEST (AlgorithmExceptions, AreErrorsAndKeepTheirTextWhenCopied)
{
    const PlainProbe probe;
    std::string copiedText;
    try
    {
        try
        {
            throw CannotPrepare (&probe, "was already prepared");
        }
        catch (const Error& error)
        {
            throw Error (error); // rethrown as a copy of the base type, as the meter engine does
        }
    }
    catch (const std::runtime_error& error)
    {
        copiedText = error.what();
    }
    EXPECT_EQ (copiedText,
               std::string ("[") + typeid (PlainProbe).name() + "] Cannot prepare instance: was already prepared");
}
} // namespace algorithmexceptionstest
