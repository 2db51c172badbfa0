/*
 * Tests the count and layout specifications that describe containers. NumElementsSpecification
 * holds an optional minimum and maximum count. The multichannel Specification combines a
 * channel-count specification, a per-channel element specification and an optional required
 * channel layout. Checks return a ValidationResult whose joined messages are compared with
 * expected text. Operations that cannot succeed throw AlgorithmExceptions tagged with the type
 * name.
 */
#include "framework/algorithm/Specification.h"
#include "framework/algorithm/AlgorithmExceptions.h"
#include "framework/containers/MultiChannel.h"
#include "framework/containers/MultiChannelLayout.h"

#include <gtest/gtest.h>

#include <string>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace specificationtest
{

using namespace tenvar;

namespace
{
// An empty optional, used in rows to leave one end of a range open.
const optional<int> unset;

// Prefix expected on exceptions from NumElementsSpecification: its typeid name in brackets, then a
// space.
std::string specificationTag()
{
    return std::string ("[") + typeid (NumElementsSpecification).name() + "] ";
}
} // namespace

// check accepts counts within inclusive bounds. An unset end prints as the int limit, for example
// [-2147483648, 4]. The single-count constructor sets both ends, so 10 gives [10, 10].
TEST (NumElementsSpecification, CheckReportsTheRange)
{
    struct Row
    {
        const char* name;
        NumElementsSpecification specification;
        int actual;
        const char* messages; // empty: passes
    };
    const Row rows[] = {
        {"unbounded takes 0", {}, 0, ""},
        {"unbounded takes a large count", {}, 1 << 30, ""},
        {"[1, 4] takes 1", {1, 4}, 1, ""},
        {"[1, 4] takes 4", {1, 4}, 4, ""},
        {"[1, 4] rejects 5", {1, 4}, 5, "actual size: 5; specified size: [1, 4]"},
        {"[1, 4] rejects 0", {1, 4}, 0, "actual size: 0; specified size: [1, 4]"},
        {"only a maximum", {unset, 4}, 5, "actual size: 5; specified size: [-2147483648, 4]"},
        {"only a minimum", {2, unset}, 1, "actual size: 1; specified size: [2, 2147483647]"},
        {"fixed 10 rejects 9", NumElementsSpecification (10), 9, "actual size: 9; specified size: [10, 10]"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const ValidationResult result = row.specification.check (row.actual);
        EXPECT_EQ (result.isOk(), std::string (row.messages).empty());
        EXPECT_EQ (result.joinMessages(), row.messages);
    }
}

// Two specifications are compatible when their ranges share at least one count, open ends
// included. intersect narrows a specification to the overlap. For an incompatible pair it throws
// InvalidArgument and leaves the specification unchanged.
TEST (NumElementsSpecification, CompatibilityAndIntersection)
{
    struct Row
    {
        const char* name;
        NumElementsSpecification a;
        NumElementsSpecification b;
        const char* incompatibility; // empty: compatible
        optional<int> minimum;       // the intersection
        optional<int> maximum;
    };
    // [1, 4] and [4, 8] share only 4, giving [4, 4]. [7, open) and (open, 6] share nothing, and
    // their open ends are reported as the int limits.
    const Row rows[] = {
        {"touching in one count", {1, 4}, {4, 8}, "", 4, 4},
        {"disjoint", {1, 4}, {5, 8}, "size: [1, 4]; other size: [5, 8]", {}, {}},
        {"disjoint the other way", {8, 8}, {1, 4}, "size: [8, 8]; other size: [1, 4]", {}, {}},
        {"unbounded with a range", {}, {2, 6}, "", 2, 6},
        {"open ends meet", {2, unset}, {unset, 6}, "", 2, 6},
        {"open ends miss", {7, unset}, {unset, 6}, "size: [7, 2147483647]; other size: [-2147483648, 6]", {}, {}},
        {"both unbounded", {}, {}, "", unset, unset},
        {"nested", {0, 100}, {10, 20}, "", 10, 20},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const ValidationResult result = NumElementsSpecification::checkCompatible (row.a, row.b);
        EXPECT_EQ (result.joinMessages(), row.incompatibility);
        // A fresh copy of a for each row, so a narrowing in one row cannot affect the next.
        NumElementsSpecification narrowed = row.a;
        if (std::string (row.incompatibility).empty())
        {
            EXPECT_TRUE (result.isOk());
            narrowed.intersect (row.b);
            EXPECT_EQ (narrowed.getMinimum(), row.minimum);
            EXPECT_EQ (narrowed.getMaximum(), row.maximum);
            continue;
        }
        EXPECT_FALSE (result.isOk());
        try
        {
            narrowed.intersect (row.b);
            ADD_FAILURE() << "no exception";
        }
        catch (const AlgorithmExceptions::InvalidArgument& error)
        {
            EXPECT_EQ (error.what(), specificationTag() +
                                         "Invalid argument(s) given: these specifications are not "
                                         "compatible: " +
                                         row.incompatibility);
        }
        // After the throw the bounds still equal a's, showing that a failed intersect changes
        // nothing.
        EXPECT_EQ (narrowed.getMinimum(), row.a.getMinimum());
        EXPECT_EQ (narrowed.getMaximum(), row.a.getMaximum());
    }
}

// Neither a range of counts nor an unbounded default is fixed, and getFixedNumElements throws
// InvalidState for them. setFixedNumElements (3) turns [1, 4] into a fixed count of 3.
TEST (NumElementsSpecification, FixedCounts)
{
    NumElementsSpecification specification (1, 4);
    EXPECT_FALSE (specification.isFixed());
    try
    {
        specification.getFixedNumElements();
        ADD_FAILURE() << "no exception";
    }
    catch (const AlgorithmExceptions::InvalidState& error)
    {
        EXPECT_EQ (error.what(), specificationTag() +
                                     "Instance is in an invalid state: the number of elements is not set to a fixed "
                                     "value");
    }
    specification.setFixedNumElements (3);
    EXPECT_TRUE (specification.isFixed());
    EXPECT_EQ (specification.getFixedNumElements(), 3);
    EXPECT_FALSE (NumElementsSpecification().isFixed());
}

// check on a multichannel container joins every finding: a wrong channel count, a layout mismatch,
// and each channel whose element count fails. A count failure does not stop the per-channel
// checks.
TEST (MultiChannelSpecification, ChecksCountLayoutAndEveryChannel)
{
    using Spec = Specification<MultiChannel<Vector<float>>>;
    // A copy of the stereo layout, equal in content but a separate object.
    const SurroundChannelLayout stereoLookAlike (SurroundChannelLayout::stereo);
    const MultiChannel<Vector<float>> sixChannels (SurroundChannelLayout::surround51, Specification<Vector<float>> (8));
    const MultiChannel<Vector<float>> stereo (SurroundChannelLayout::stereo, Specification<Vector<float>> (8));
    const MultiChannel<Vector<float>> genericTwo (MultiChannelLayout::getGenericLayout (2),
                                                  Specification<Vector<float>> (8));

    Spec fixedTwoOfFour;
    fixedTwoOfFour.numChannels.setFixedNumElements (2);
    fixedTwoOfFour.elements = NumElementsSpecification (1, 4);

    Spec stereoLayout;
    stereoLayout.channelLayout = ReferenceWrapper<const MultiChannelLayout> (SurroundChannelLayout::stereo);

    Spec lookAlikeLayout;
    lookAlikeLayout.channelLayout = ReferenceWrapper<const MultiChannelLayout> (stereoLookAlike);

    Spec genericLayout;
    genericLayout.channelLayout = ReferenceWrapper<const MultiChannelLayout> (MultiChannelLayout::getGenericLayout (6));

    Spec emptyLayout;
    emptyLayout.channelLayout = ReferenceWrapper<const MultiChannelLayout> (MultiChannelLayout::none);

    // Each channel holds 8 elements against [1, 4], so this message appears once per channel.
    const std::string tooLong = "actual size: 8; specified size: [1, 4]";
    struct Row
    {
        const char* name;
        const Spec& specification;
        const MultiChannel<Vector<float>>& container;
        std::string messages;
    };
    // The rows show layouts matched by object identity: the look-alike copy fails even though both
    // print as Stereo. A generic required layout, or one with no channels, is not compared with
    // the container's layout.
    const Row rows[] = {
        {"count failure still checks all six channels", fixedTwoOfFour, sixChannels,
         "actual number of channels: 6; specified number of channels: [2, 2]; " + tooLong + "; " + tooLong + "; " +
             tooLong + "; " + tooLong + "; " + tooLong + "; " + tooLong},
        {"two channels too long", fixedTwoOfFour, stereo, tooLong + "; " + tooLong},
        {"the very layout object", stereoLayout, stereo, ""},
        {"an equal but separate layout object", lookAlikeLayout, stereo,
         "actual channel layout: Stereo; specified channel layout: Stereo"},
        {"another layout", stereoLayout, genericTwo,
         "actual channel layout: 2-channel; specified channel layout: Stereo"},
        {"a generic required layout never fails the layout test", genericLayout, stereo, ""},
        {"a required layout without channels never fails", emptyLayout, sixChannels, ""},
        {"unbounded", Spec(), sixChannels, ""},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const ValidationResult result = row.specification.check (row.container);
        EXPECT_EQ (result.isOk(), row.messages.empty());
        EXPECT_EQ (result.joinMessages(), row.messages);
    }
}

// getChannelLayout prefers a fixed channel count and returns the generic layout for that count
// even when another layout is set. With only a layout it returns that layout object, and with
// neither it throws InvalidState.
TEST (MultiChannelSpecification, ChannelLayoutPrefersTheFixedCount)
{
    using Spec = Specification<MultiChannel<Vector<float>>>;
    Spec both;
    both.numChannels.setFixedNumElements (3);
    both.channelLayout = ReferenceWrapper<const MultiChannelLayout> (SurroundChannelLayout::stereo);
    // Compared by address, so repeated calls to getGenericLayout (3) must yield the same object.
    EXPECT_EQ (&both.getChannelLayout(), &MultiChannelLayout::getGenericLayout (3));

    Spec layoutOnly;
    layoutOnly.channelLayout = ReferenceWrapper<const MultiChannelLayout> (SurroundChannelLayout::stereo);
    EXPECT_EQ (&layoutOnly.getChannelLayout(), &SurroundChannelLayout::stereo);

    try
    {
        Spec().getChannelLayout();
        ADD_FAILURE() << "no exception";
    }
    catch (const AlgorithmExceptions::InvalidState& error)
    {
        EXPECT_EQ (error.what(), std::string ("[") + typeid (Spec).name() +
                                     "] Instance is in an invalid state: either a channel layout or a fixed number "
                                     "of channels must be set");
    }

    // Scalar channels and NoInputOrOutput_t always pass.
    EXPECT_TRUE (Specification<float>().check (1.0f).isOk());
    EXPECT_TRUE (Specification<NoInputOrOutput_t>().check (NoInputOrOutput_t()).isOk());
}
} // namespace specificationtest
