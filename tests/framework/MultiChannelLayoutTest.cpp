/*
 * Checks MultiChannelLayout, its generic layouts looked up by channel count, and
 * SurroundChannelLayout with its predefined, copied and custom layouts. Layouts compare by object
 * identity, not by content, so getGenericLayout must hand out one shared object per count,
 * including counts beyond the prebuilt ones and from several threads at once. Error cases compare
 * the text errorText yields for a throwing lambda with the exact message, most of them prefixed by
 * the typeid name of the class, as layoutTag builds it.
 */
#include "framework/containers/MultiChannelLayout.h"
#include "framework/algorithm/AlgorithmExceptions.h"
#include "support/ErrorText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <thread>
#include <vector>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace multichannellayouttest
{

using namespace tenvar;
using testsupport::errorText;

namespace
{
std::string layoutTag()
{
    // Builds the "[type name] " prefix that the expected messages start with; typeid names differ
    // between compilers, so it is computed rather than written out.
    return std::string ("[") + typeid (MultiChannelLayout).name() + "] ";
}
} // namespace

TEST (MultiChannelLayout, PredefinedLayoutsHoldTheirChannels)
{
    struct Speaker
    {
        const char* label;
        const char* name;
        bool hasPosition;
        float azimuth;
    };
    struct Row
    {
        const SurroundChannelLayout& layout;
        const char* name;
        std::vector<Speaker> speakers;
    };
    // Each row lists channels in layout order: 5.0 and 5.1 put C after L and R, unlike LCR, and
    // LFE is the only channel without a speaker position.
    const Row rows[] = {
        {SurroundChannelLayout::empty, "Empty", {}},
        {SurroundChannelLayout::mono, "Mono", {{"C", "Center", true, 0.0f}}},
        {SurroundChannelLayout::stereo, "Stereo", {{"L", "Left", true, -30.0f}, {"R", "Right", true, 30.0f}}},
        {SurroundChannelLayout::lcr,
         "LCR",
         {{"L", "Left", true, -30.0f}, {"C", "Center", true, 0.0f}, {"R", "Right", true, 30.0f}}},
        {SurroundChannelLayout::surround50,
         "5.0",
         {{"L", "Left", true, -30.0f},
          {"R", "Right", true, 30.0f},
          {"C", "Center", true, 0.0f},
          {"Ls", "Left surround", true, -110.0f},
          {"Rs", "Right surround", true, 110.0f}}},
        {SurroundChannelLayout::surround51,
         "5.1",
         {{"L", "Left", true, -30.0f},
          {"R", "Right", true, 30.0f},
          {"C", "Center", true, 0.0f},
          {"LFE", "Low frequency effects", false, 0.0f},
          {"Ls", "Left surround", true, -110.0f},
          {"Rs", "Right surround", true, 110.0f}}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        EXPECT_EQ (row.layout.getName(), row.name);
        EXPECT_FALSE (row.layout.isGeneric());
        EXPECT_FALSE (row.layout.isCustom());
        ASSERT_EQ (row.layout.getNumChannels(), static_cast<int> (row.speakers.size()));
        for (int c = 0; c < row.layout.getNumChannels(); ++c)
        {
            const Speaker& speaker = row.speakers[static_cast<std::size_t> (c)];
            SCOPED_TRACE (speaker.label);
            EXPECT_EQ (row.layout.getChannelLabel (c), speaker.label);
            EXPECT_EQ (row.layout.getChannelName (c), speaker.name);
            const auto& position = row.layout.getSpeakerPosition (c);
            ASSERT_EQ (position.has_value(), speaker.hasPosition);
            if (speaker.hasPosition)
            {
                EXPECT_EQ (position.value().azimuthInDegrees, speaker.azimuth);
                EXPECT_EQ (position.value().elevationInDegrees, 0.0f);
            }
        }
    }

    // none has no channels and is named "empty", yet it is unequal to
    // SurroundChannelLayout::empty, a different object named "Empty".
    EXPECT_EQ (MultiChannelLayout::none.getName(), "empty");
    EXPECT_EQ (MultiChannelLayout::none.getNumChannels(), 0);
    EXPECT_FALSE (MultiChannelLayout::none.isGeneric());
    EXPECT_NE (MultiChannelLayout::none, SurroundChannelLayout::empty);
}

TEST (MultiChannelLayout, GenericLayoutsAreNamedByCount)
{
    // A generic layout names itself "N-channel" and numbers its channels from 1 in both name and
    // label, so index 0 is "Channel 1".
    const MultiChannelLayout one (1);
    EXPECT_EQ (one.getName(), "1-channel");
    EXPECT_TRUE (one.isGeneric());
    ASSERT_EQ (one.getNumChannels(), 1);
    EXPECT_EQ (one.getChannelName (0), "Channel 1");
    EXPECT_EQ (one.getChannelLabel (0), "1");

    const MultiChannelLayout& twelve = MultiChannelLayout::getGenericLayout (12);
    EXPECT_EQ (twelve.getName(), "12-channel");
    EXPECT_EQ (twelve.getChannel (11).name, "Channel 12");
    EXPECT_EQ (twelve.getChannel (11).label, "12");
}

TEST (MultiChannelLayout, InvalidCountsAndIndicesThrow)
{
    const std::string countDetails = "Invalid argument(s) given: numChannels must be greater than 0";
    const std::string indexDetails = "Invalid argument(s) given: invalid channelIndex";
    const std::string surroundTag = std::string ("[") + typeid (SurroundChannelLayout).name() + "] ";
    struct Row
    {
        const char* name;
        std::string text;
        std::string expected;
    };
    // Indices are checked on both sides, -1 and the channel count; the tag is the typeid name of
    // the class the call is made on.
    const Row rows[] = {
        {"construct 0", errorText ([] { MultiChannelLayout layout (0); }), layoutTag() + countDetails},
        {"construct -2", errorText ([] { MultiChannelLayout layout (-2); }), layoutTag() + countDetails},
        {"generic 0", errorText ([] { MultiChannelLayout::getGenericLayout (0); }), countDetails},
        {"generic -2", errorText ([] { MultiChannelLayout::getGenericLayout (-2); }), layoutTag() + countDetails},
        {"channel -1", errorText ([] { SurroundChannelLayout::stereo.getChannel (-1); }), surroundTag + indexDetails},
        {"channel count", errorText ([] { SurroundChannelLayout::stereo.getChannelName (2); }),
         surroundTag + indexDetails},
        {"label of generic", errorText ([] { MultiChannelLayout::getGenericLayout (3).getChannelLabel (3); }),
         layoutTag() + indexDetails},
        {"position -1", errorText ([] { SurroundChannelLayout::surround51.getSpeakerPosition (-1); }),
         surroundTag + indexDetails},
        {"position count", errorText ([] { SurroundChannelLayout::surround51.getSpeakerPosition (6); }),
         surroundTag + indexDetails},
        {"positions out of step",
         errorText (
             [] {
                 // One channel but an empty position list: there must be one position entry per
                 // channel.
                 SurroundChannelLayout layout ("x", {{"Left", "L"}}, {});
             }),
         surroundTag + "Invalid argument(s) given: positions must have one entry per channel"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        EXPECT_EQ (row.text, row.expected);
    }
    // A failed lookup adds nothing: the next lookup of the count still fails.
    EXPECT_THROW (MultiChannelLayout::getGenericLayout (-2), AlgorithmExceptions::InvalidArgument);
}

TEST (MultiChannelLayout, ComparesByIdentity)
{
    const MultiChannelLayout& six = MultiChannelLayout::getGenericLayout (6);
    // Two lookups of one count give the same object, so == holds; a layout built separately with
    // the same count has the same name yet compares unequal.
    EXPECT_EQ (&six, &MultiChannelLayout::getGenericLayout (6));
    EXPECT_TRUE (six == six);
    const MultiChannelLayout separateSix (6);
    EXPECT_TRUE (six != separateSix);
    EXPECT_EQ (separateSix.getName(), six.getName());

    // A count seven past maxPrebuiltGenericChannels is built on first use and then kept, so a
    // second lookup returns the same address.
    const MultiChannelLayout& large =
        MultiChannelLayout::getGenericLayout (MultiChannelLayout::maxPrebuiltGenericChannels + 7);
    EXPECT_EQ (&large, &MultiChannelLayout::getGenericLayout (MultiChannelLayout::maxPrebuiltGenericChannels + 7));
    EXPECT_EQ (large.getNumChannels(), MultiChannelLayout::maxPrebuiltGenericChannels + 7);

    // A copy keeps the name and channels but is a new object, so it is unequal to stereo.
    const SurroundChannelLayout copy (SurroundChannelLayout::stereo);
    EXPECT_EQ (copy.getName(), "Stereo");
    EXPECT_EQ (copy.getChannelLabel (1), "R");
    EXPECT_FALSE (copy == SurroundChannelLayout::stereo);

    SurroundChannelLayout assigned ("Custom", {}, {});
    EXPECT_TRUE (assigned.isCustom());
    // Assignment copies the channels, the missing LFE position and the custom flag, which turns
    // false; self-assignment keeps all six channels.
    assigned = SurroundChannelLayout::surround51;
    EXPECT_EQ (assigned.getNumChannels(), 6);
    EXPECT_FALSE (assigned.getSpeakerPosition (3).has_value());
    EXPECT_FALSE (assigned.isCustom());
    assigned = assigned;
    EXPECT_EQ (assigned.getNumChannels(), 6);
}

TEST (MultiChannelLayout, CustomLayoutsKeepWhatTheyAreGiven)
{
    using Position = SurroundChannelLayout::SpeakerPosition;
    // The second channel is given an empty optional, which must read back as no position.
    const SurroundChannelLayout custom ("Quad", {{"Left", "L"}, {"Right", "R"}},
                                        {Position (-45.0f, 10.0f), optional<Position>()});
    EXPECT_TRUE (custom.isCustom());
    EXPECT_FALSE (custom.isGeneric());
    EXPECT_EQ (custom.getSpeakerPosition (0).value(), Position (-45.0f, 10.0f));
    EXPECT_FALSE (custom.getSpeakerPosition (1).has_value());
}

// The generic-layout cache is reached from the audio thread (specification checks) while other
// threads may ask for it too. Run under ThreadSanitizer: concurrent first uses must not race and
// every thread must see one object per count.
TEST (MultiChannelLayout, GenericLayoutLookupIsSafeFromSeveralThreads)
{
    constexpr int numThreads = 4;
    constexpr int firstCount = 1;
    // Counts run 40 past the prebuilt ones, so threads race both to read prebuilt entries and to
    // create new ones.
    constexpr int lastCount = MultiChannelLayout::maxPrebuiltGenericChannels + 40;
    std::array<std::vector<const MultiChannelLayout*>, numThreads> seen;
    std::vector<std::thread> threads;
    for (int t = 0; t < numThreads; ++t)
    {
        threads.emplace_back (
            [t, &seen]
            {
                auto& mine = seen[static_cast<std::size_t> (t)];
                for (int round = 0; round < 3; ++round)
                    for (int count = firstCount; count <= lastCount; ++count)
                    {
                        // Walk the counts in a different order per thread so first uses collide.
                        const int n = (t % 2 == 0) ? count : lastCount + firstCount - count;
                        const MultiChannelLayout& layout = MultiChannelLayout::getGenericLayout (n);
                        // Addresses are recorded only in the first round; the later rounds repeat
                        // the lookups to check that they keep returning layouts of the right size.
                        if (round == 0)
                            mine.push_back (&layout);
                        if (layout.getNumChannels() != n)
                            mine.push_back (nullptr);
                    }
            });
    }
    for (auto& thread : threads)
        thread.join();

    for (int t = 0; t < numThreads; ++t)
    {
        auto ordered = seen[static_cast<std::size_t> (t)];
        ASSERT_EQ (ordered.size(), static_cast<std::size_t> (lastCount - firstCount + 1));
        // Odd threads recorded the counts in descending order; reversing puts them back in count
        // order before they are compared with a fresh lookup.
        if (t % 2 == 1)
            std::reverse (ordered.begin(), ordered.end());
        for (int count = firstCount; count <= lastCount; ++count)
            EXPECT_EQ (ordered[static_cast<std::size_t> (count - firstCount)],
                       &MultiChannelLayout::getGenericLayout (count));
    }
}
} // namespace multichannellayouttest
