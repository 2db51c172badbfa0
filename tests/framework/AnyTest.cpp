/*
 * Exercises the type-erased any, the optional wrapper, Range and ReferenceWrapper through
 * table-driven gtest cases. An any reports its held type both through type() and through the type
 * pointer of the holder that getValue() returns, and the holder's equals() is the comparison most
 * cases rest on. The casts are pinned to strict behaviour: any_cast throws bad_any_cast on any
 * type mismatch, while any_cast_or returns its fallback without converting.
 */
#include "framework/algorithm/Any.h"
#include "framework/algorithm/Optional.h"
#include "framework/algorithm/Range.h"
#include "framework/algorithm/ReferenceWrapper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <typeinfo>
#include <vector>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace anytest
{

using namespace tenvar;

TEST (Any, DefaultIsEmptyAndTypedVoid)
{
    // A default any holds nothing: has_value() is false, type() reports void and getValue() gives
    // a null holder, so getValue()-> may only be used after has_value() is checked.
    const any value;
    EXPECT_FALSE (value.has_value());
    EXPECT_EQ (value.type(), typeid (void));
    EXPECT_EQ (value.getValue(), nullptr);
}

TEST (Any, RecordsTheTypeOfTheHeldValue)
{
    struct Row
    {
        const char* name;
        any value;
        const std::type_info& type;
    };
    // Each row pairs an any with the exact type it must report; literals such as 3u and 3LL keep
    // their own types, so unsigned int and long long must not collapse to int.
    const Row rows[] = {
        {"bool", any (true), typeid (bool)},
        {"int", any (3), typeid (int)},
        {"unsigned", any (3u), typeid (unsigned int)},
        {"long long", any (3LL), typeid (long long)},
        {"float", any (48000.0f), typeid (float)},
        {"vector<bool>", any (std::vector<bool>{true}), typeid (std::vector<bool>)},
        {"Range<float>", any (Range<float>()), typeid (Range<float>)},
        {"optional<Range<int>>", any (optional<Range<int>>()), typeid (optional<Range<int>>)},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        EXPECT_TRUE (row.value.has_value());
        EXPECT_EQ (row.value.type(), row.type);
        // The holder keeps a pointer to the type_info, hence the dereference; both routes must
        // name the same type.
        EXPECT_EQ (*row.value.getValue()->type, row.type);
    }
}

TEST (Any, CopiesAreIndependentExceptForReferences)
{
    any original (std::vector<bool>{true, false});
    any copy (original);
    // A copy gets its own holder at a different address whose content compares equal, and a later
    // assignment to the copy leaves the original's vector untouched.
    EXPECT_NE (copy.getValue(), original.getValue());
    EXPECT_TRUE (copy.getValue()->equals (original.getValue()));
    copy = std::vector<bool>{false};
    EXPECT_EQ (any_cast<std::vector<bool>> (original), (std::vector<bool>{true, false}));

    const std::vector<float> samples{1.0f, 2.0f};
    // Copying an any that holds a ReferenceWrapper copies only the wrapper: both anys still refer
    // to samples, which the address check below proves.
    const any reference{ReferenceWrapper<const std::vector<float>> (samples)};
    const any referenceCopy = reference;
    EXPECT_TRUE (referenceCopy.getValue()->equals (reference.getValue()));
    EXPECT_EQ (&any_cast<ReferenceWrapper<const std::vector<float>>> (referenceCopy).get(), &samples);

    any assigned (1);
    assigned = any();
    EXPECT_FALSE (assigned.has_value());
    assigned = original;
    EXPECT_TRUE (assigned.getValue()->equals (original.getValue()));
    assigned.reset();
    EXPECT_FALSE (assigned.has_value());
}

TEST (Any, TakesOwnershipOfAHolder)
{
    any value (1);
    // Assigning a raw holder pointer hands it to the any in place of its int; assigning a null
    // Value* leaves the any empty.
    value = new any::TypedValue<float> (2.5f);
    EXPECT_EQ (any_cast<float> (value), 2.5f);
    value = static_cast<any::Value*> (nullptr);
    EXPECT_FALSE (value.has_value());
}

TEST (Any, HolderEqualityNeedsTheSameTypeAndAnEqualValue)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row
    {
        const char* name;
        any a;
        any b;
        bool equal;
    };
    // Equality needs the identical held type as well as equal values: int 3 and long long 3
    // differ, and NaN differs from itself as it does under ==. Range (1, unset) and Range (unset,
    // 1) differ too.
    const Row rows[] = {
        {"equal floats", any (1.5f), any (1.5f), true},
        {"NaN is unequal to itself", any (nan), any (nan), false},
        {"int 3 and long long 3", any (3), any (3LL), false},
        {"float and double", any (1.0f), any (1.0), false},
        {"vectors element by element", any (std::vector<int>{1, 2}), any (std::vector<int>{1, 2}), true},
        {"vectors of other sizes", any (std::vector<int>{1}), any (std::vector<int>{1, 2}), false},
        {"ranges", any (Range<float> (1.0f, {})), any (Range<float> (1.0f, {})), true},
        {"ranges with another end set", any (Range<float> (1.0f, {})), any (Range<float> ({}, 1.0f)), false},
        {"empty optionals", any (optional<Range<int>>()), any (optional<Range<int>>()), true},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // Both directions are checked, so equals must be symmetric for every row.
        EXPECT_EQ (row.a.getValue()->equals (row.b.getValue()), row.equal);
        EXPECT_EQ (row.b.getValue()->equals (row.a.getValue()), row.equal);
    }
    EXPECT_FALSE (any (1).getValue()->equals (nullptr));
}

TEST (Any, StrictCastThrowsForEmptyOrOtherTypes)
{
    // any_cast never converts: an empty any, an int and a double all throw when a float is asked
    // for.
    EXPECT_THROW (any_cast<float> (any()), bad_any_cast);
    EXPECT_THROW (any_cast<float> (any (1)), bad_any_cast);
    EXPECT_THROW (any_cast<float> (any (1.0)), bad_any_cast);
    EXPECT_EQ (any_cast<int> (any (7)), 7);
    try
    {
        any_cast<int> (any());
    }
    catch (const std::exception& error)
    {
        // bad_any_cast carries no message of its own: its what() equals that of a default
        // std::exception.
        EXPECT_STREQ (error.what(), std::exception().what());
    }
}

TEST (Any, CastWithFallbackNeverConverts)
{
    struct Row
    {
        const char* name;
        any value;
        float expected;
    };
    // The fallback -1 comes back for everything but a held float, so 2 and 2.0 are not turned into
    // 2.0f.
    const Row rows[] = {
        {"empty", any(), -1.0f},
        {"int", any (2), -1.0f},
        {"double", any (2.0), -1.0f},
        {"float", any (2.0f), 2.0f},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        EXPECT_EQ (any_cast_or<float> (row.value, -1.0f), row.expected);
    }
    EXPECT_TRUE (any_cast_or<bool> (any (1), true));
    // 5LL is read back only because exactly long long is asked for.
    EXPECT_EQ (any_cast_or<long long> (any (5LL), 0LL), 5LL);
}

TEST (Optional, EmptyCopiesStayEmptyAndThrowOnRead)
{
    // Copying an empty optional keeps it empty and value() on it throws; copy assignment from an
    // engaged one carries its value.
    const optional<int> empty;
    const optional<int> copy (empty);
    EXPECT_FALSE (copy.has_value());
    EXPECT_THROW (copy.value(), bad_optional_access);

    const optional<int> engaged (4);
    optional<int> assigned;
    assigned = engaged;
    EXPECT_EQ (assigned.value(), 4);

    struct Row
    {
        optional<int> a;
        optional<int> b;
        bool equal;
    };
    // Two empty optionals are equal, an empty one never equals an engaged one even when that holds
    // 0, and engaged ones compare values; != must be the negation of == in every row.
    const Row rows[] = {
        {{}, {}, true}, {{}, 0, false}, {0, {}, false}, {3, 3, true}, {3, 4, false},
    };
    for (const auto& row : rows)
    {
        EXPECT_EQ (row.a == row.b, row.equal);
        EXPECT_EQ (row.a != row.b, ! row.equal);
    }
}

// GCC 12 reports the empty payload of std::optional, which is never read, as maybe used
// uninitialised once these reads are inlined (GCC bug 80635: a false positive).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
TEST (Range, UnsetEndsReadAsTheNumericLimits)
{
    // An unset maximum of an int range reads as INT_MAX and an unset minimum as the lowest int, so
    // an open end acts as unbounded.
    const Range<int> noMaximum (1, {});
    EXPECT_EQ (noMaximum.getMinimum(), 1);
    EXPECT_EQ (noMaximum.getMaximum(), 2147483647);
    const Range<int> noMinimum ({}, 5);
    EXPECT_EQ (noMinimum.getMinimum(), -2147483647 - 1);

    // The unset minimum of a floating-point range is the smallest positive normal value.
    const Range<float> floatUnset ({}, {});
    EXPECT_EQ (floatUnset.getMinimum(), 1.17549435e-38f);
    EXPECT_EQ (floatUnset.getMaximum(), 3.40282347e+38f);
    const Range<double> doubleUnset ({}, {});
    EXPECT_EQ (doubleUnset.getMinimum(), 2.2250738585072014e-308);

    // A default-constructed range is not unset: its minimum holds a value and both ends read 0,
    // unlike Range ({}, {}).
    const Range<float> defaulted;
    EXPECT_TRUE (defaulted.minimum.has_value());
    EXPECT_EQ (defaulted.getMinimum(), 0.0f);
    EXPECT_EQ (defaulted.getMaximum(), 0.0f);

    const optional<Range<int>> emptyRange;
    EXPECT_EQ (emptyRange == optional<Range<int>>(), true);
    EXPECT_NE (Range<int> (0, 1), Range<int> (0, {}));
}
#pragma GCC diagnostic pop

TEST (ReferenceWrapper, ComparesAddressesNotContents)
{
    const std::string a = "same";
    const std::string b = "same";
    // Two strings with equal text at different addresses: the wrappers compare the referenced
    // address, so a copy of toA equals toA while a wrapper of b does not.
    const ReferenceWrapper<const std::string> toA (a);
    const ReferenceWrapper<const std::string> alsoToA = toA;
    EXPECT_EQ (&toA.get(), &a);
    EXPECT_TRUE (toA == alsoToA);
    EXPECT_TRUE (toA != ReferenceWrapper<const std::string> (b));
}
} // namespace anytest
