/*
 * Tests ChannelRemapper, which fills each output channel from the input channel its routing entry
 * names, or with silence for -1. Each test builds a ParameterMap with remapperParameters, then
 * calls canPrepare or prepare and then canProcess or process on MultiChannel blocks. The cases
 * cover accepted and refused routings with their exact messages, blocks that fit neither the
 * layouts nor each other, missing or wrongly typed keys, and a second prepare replacing the
 * routing. Processing must allocate nothing and write only inside the block section it is given.
 */
#include "metering/routing/ChannelRemapper.h"
#include "framework/algorithm/AlgorithmExceptions.h"
#include "support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace channelremappertest
{

using namespace tenvar;
using tenvar::Metering::ChannelRemapper;

namespace
{
using Block = MultiChannel<Vector<float>>;
using LayoutReference = ReferenceWrapper<const MultiChannelLayout>;

// Both layouts go into the map wrapped as references, so they must outlive the map. The routing
// goes in as std::vector<int>, the only element type the remapper accepts.
ParameterMap remapperParameters (const MultiChannelLayout& input, const MultiChannelLayout& output,
                                 const std::vector<int>& routing)
{
    ParameterMap map;
    map["inputChannelLayout"] = any (LayoutReference (input));
    map["outputChannelLayout"] = any (LayoutReference (output));
    map["channelRouting"] = any (routing);
    return map;
}

/** A block whose channel c holds (c + 1) * 100 + i at sample i. */
void fillNumbered (Block& block)
{
    // Numbering the samples makes each value name its source, so a routed output can be traced
    // back: channel 2, sample 4 holds 304.
    for (int c = 0; c < block.getNumChannels(); ++c)
        for (int i = 0; i < block.getNumElements(); ++i)
            block.getSample (c, i) = static_cast<float> ((c + 1) * 100 + i);
}
} // namespace

TEST (ChannelRemapper, RoutingTable)
{
    // Each row: layouts, routing and either the expected source of every output channel (-1 =
    // silent) or the exact refusal.
    const MultiChannelLayout& two = MultiChannelLayout::getGenericLayout (2);
    const MultiChannelLayout& one = MultiChannelLayout::getGenericLayout (1);
    const MultiChannelLayout& six = MultiChannelLayout::getGenericLayout (6);
    struct Row
    {
        const char* name;
        const MultiChannelLayout& input;
        const MultiChannelLayout& output;
        std::vector<int> routing;
        const char* refusal; // null: accepted
    };
    // For a refused row, the message is compared in full after the prefix built from the class and
    // the name "remap".
    const Row rows[] = {
        {"5.1 to L R", SurroundChannelLayout::surround51, two, {0, 1}, nullptr},
        {"one input twice", SurroundChannelLayout::surround51, two, {2, 2}, nullptr},
        {"silent output", two, one, {-1}, nullptr},
        {"surrounds swapped into stereo",
         SurroundChannelLayout::surround51,
         SurroundChannelLayout::stereo,
         {5, 4},
         nullptr},
        {"stereo into 5.1 with silence",
         SurroundChannelLayout::stereo,
         SurroundChannelLayout::surround51,
         {0, 1, -1, -1, 1, 0},
         nullptr},
        {"last input channel", six, one, {5}, nullptr},
        {"index past the input", six, two, {0, 6}, "Output channel routings contain invalid input channel indices."},
        {"index below silence", two, one, {-2}, "Output channel routings contain invalid input channel indices."},
        {"too many entries", six, two, {0, 1, 2}, "Channel routing must contain one entry per output channel."},
        {"too few entries", six, two, {0}, "Channel routing must contain one entry per output channel."},
        {"empty routing for one channel", six, one, {}, "Channel routing must contain one entry per output channel."},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // A fresh remapper for each row, so no earlier prepare or refusal carries over to the next
        // row.
        ChannelRemapper remapper ("remap");
        const ParameterMap map = remapperParameters (row.input, row.output, row.routing);
        const ValidationResult check = remapper.canPrepare (map);
        if (row.refusal != nullptr)
        {
            ASSERT_FALSE (check.isOk());
            ASSERT_EQ (check.getNumMessages(), 1);
            EXPECT_EQ (check.getMessages()[0], std::string ("[ChannelRemapper] remap: ") + row.refusal);
            // A map that canPrepare refuses must also make prepare throw, and it must leave the
            // remapper unprepared.
            EXPECT_THROW (remapper.prepare (map, true), AlgorithmExceptions::CannotPrepare);
            EXPECT_FALSE (remapper.isPrepared());
            continue;
        }
        ASSERT_TRUE (check.isOk()) << check.joinMessages();
        remapper.prepare (map, true);

        // Odd-length blocks at an offset inside larger buffers: only the section is touched.
        Block inputBuffer (row.input, Specification<Vector<float>> (40));
        Block outputBuffer (row.output, Specification<Vector<float>> (40));
        fillNumbered (inputBuffer);
        outputBuffer.fill (-7.0f);
        // The input section covers samples 5 to 21 and the output section covers samples 3 to 19,
        // both with the odd length 17.
        const Block input = inputBuffer.getSection (5, 17);
        Block output = outputBuffer.getSection (3, 17);
        {
            // The guard's count must stay zero while process runs.
            testsupport::AllocationGuard guard;
            remapper.process (input, output);
            EXPECT_EQ (guard.count(), 0u);
        }
        for (int c = 0; c < row.output.getNumChannels(); ++c)
        {
            // Accepted rows hold one entry per output channel, so this index is always in range
            // here.
            const int source = row.routing[static_cast<std::size_t> (c)];
            for (int i = 0; i < 40; ++i)
            {
                // Output sample i in the section is section index i - 3, which reads input sample
                // i + 2. For "5.1 to L R", output channel 1 at i = 3 expects (1 + 1) * 100 + 5 =
                // 205. Samples outside the section must keep the -7 fill, and silent channels must
                // hold 0.
                const bool inSection = i >= 3 && i < 20;
                const float expected =
                    ! inSection ? -7.0f : (source < 0 ? 0.0f : static_cast<float> ((source + 1) * 100 + i - 3 + 5));
                ASSERT_EQ (outputBuffer.getSample (c, i), expected) << "channel " << c << " sample " << i;
            }
        }
    }
}

TEST (ChannelRemapper, RefusesBlocksThatDoNotFitTheLayoutsOrEachOther)
{
    ChannelRemapper remapper ("remap");
    // Before prepare, canProcess refuses even a pair of empty blocks.
    EXPECT_FALSE (remapper.canProcess (Block(), Block()).isOk()) << "not prepared";
    remapper.prepare (
        remapperParameters (SurroundChannelLayout::surround51, MultiChannelLayout::getGenericLayout (2), {0, 1}), true);

    Block input (SurroundChannelLayout::surround51, Specification<Vector<float>> (512));
    Block output (MultiChannelLayout::getGenericLayout (2), Specification<Vector<float>> (480));
    // The block lengths are 512 and 480, so only the element count differs.
    const ValidationResult unequal = remapper.canProcess (input, output);
    EXPECT_FALSE (unequal.isOk());
    EXPECT_EQ (unequal.joinMessages(), "Input and output must contain the same number of elements.");
    EXPECT_THROW (remapper.process (input, output), AlgorithmExceptions::CannotProcess);

    // The input layout is required by identity: a copy of 5.1 is another layout.
    const SurroundChannelLayout copyOf51 (SurroundChannelLayout::surround51);
    Block otherLayout (copyOf51, Specification<Vector<float>> (480));
    Block rightOutput (MultiChannelLayout::getGenericLayout (2), Specification<Vector<float>> (480));
    EXPECT_FALSE (remapper.canProcess (otherLayout, rightOutput).isOk());
    // A generic output layout asks for its channel count only.
    Block threeChannels (MultiChannelLayout::getGenericLayout (3), Specification<Vector<float>> (480));
    Block rightInput (SurroundChannelLayout::surround51, Specification<Vector<float>> (480));
    EXPECT_FALSE (remapper.canProcess (rightInput, threeChannels).isOk());
    EXPECT_TRUE (remapper.canProcess (rightInput, rightOutput).isOk());

    const auto inputSpecification = remapper.getInputSpecification();
    ASSERT_TRUE (inputSpecification.channelLayout.has_value());
    EXPECT_TRUE (inputSpecification.channelLayout.value().get() == SurroundChannelLayout::surround51);
    // The input specification sets no maximum block length.
    EXPECT_FALSE (inputSpecification.elements.getMaximum().has_value()) << "any block length";
    // The output specification fixes the channel count at 2.
    EXPECT_EQ (remapper.getOutputSpecification().numChannels.getFixedNumElements(), 2);
}

TEST (ChannelRemapper, MissingOrWronglyTypedKeysAreReportedByName)
{
    struct Row
    {
        const char* removed;
    };
    const Row rows[] = {{"inputChannelLayout"}, {"outputChannelLayout"}, {"channelRouting"}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.removed);
        ChannelRemapper remapper ("remap");
        // Stereo to mono with {0} is a valid map, so the removed key alone causes the refusal. The
        // test searches for a substring because other messages may come with it.
        ParameterMap map = remapperParameters (SurroundChannelLayout::stereo, SurroundChannelLayout::mono, {0});
        map.erase (row.removed);
        const ValidationResult check = remapper.canPrepare (map);
        EXPECT_FALSE (check.isOk());
        EXPECT_NE (check.joinMessages().find (std::string ("Missing required parameter: ") + row.removed),
                   std::string::npos)
            << check.joinMessages();
    }
    // A routing of another element type counts as absent.
    ChannelRemapper remapper ("remap");
    ParameterMap map = remapperParameters (SurroundChannelLayout::stereo, SurroundChannelLayout::mono, {0});
    // Only the element type differs here, unsigned int instead of int.
    map["channelRouting"] = any (std::vector<unsigned int>{0u});
    EXPECT_NE (remapper.canPrepare (map).joinMessages().find ("Missing required parameter: channelRouting"),
               std::string::npos);
}

TEST (ChannelRemapper, PreparingAgainReplacesRoutingAndLayouts)
{
    ChannelRemapper remapper ("remap");
    remapper.prepare (remapperParameters (SurroundChannelLayout::stereo, SurroundChannelLayout::stereo, {1, 0}), true);
    Block stereoIn (SurroundChannelLayout::stereo, Specification<Vector<float>> (4));
    Block stereoOut (SurroundChannelLayout::stereo, Specification<Vector<float>> (4));
    fillNumbered (stereoIn);
    remapper.process (stereoIn, stereoOut);
    // With routing {1, 0}, output channel 0 takes input channel 1, which holds 200 at sample 0.
    EXPECT_EQ (stereoOut.getSample (0, 0), 200.0f);
    EXPECT_EQ (stereoOut.getSample (1, 0), 100.0f);

    // A reset keeps the routing.
    remapper.reset();
    remapper.process (stereoIn, stereoOut);
    // After the reset, output channel 0 still reads input channel 1, so sample 1 holds 201.
    EXPECT_EQ (stereoOut.getSample (0, 1), 201.0f);

    remapper.unprepare();
    // This prepare follows unprepare and uses new layouts and a new routing, and getRouting must
    // report only the new routing.
    remapper.prepare (remapperParameters (SurroundChannelLayout::lcr, SurroundChannelLayout::mono, {1}), true);
    EXPECT_EQ (remapper.getRouting(), std::vector<int> ({1}));
    Block lcrIn (SurroundChannelLayout::lcr, Specification<Vector<float>> (4));
    Block monoOut (SurroundChannelLayout::mono, Specification<Vector<float>> (4));
    fillNumbered (lcrIn);
    // The old stereo blocks no longer fit, because the input layout is now lcr.
    EXPECT_FALSE (remapper.canProcess (stereoIn, stereoOut).isOk());
    remapper.process (lcrIn, monoOut);
    // The mono output reads lcr input channel 1, which holds 2 * 100 + 3 = 203 at sample 3.
    EXPECT_EQ (monoOut.getSample (0, 3), 203.0f);
}
} // namespace channelremappertest
