/*
 * Checks the Vector and MultiChannel containers: how creation and allocate() size, reuse or
 * rebuild channel storage, how sections act as windows onto another container's samples, and how
 * referToChannelData, copyFrom and the index checks behave. FailingAllocation swaps the global
 * allocation hook so that one chosen allocation returns null, and the test can then watch the
 * container recover from std::bad_alloc. fillRamp gives every sample a distinct value derived from
 * its channel and index, so expected numbers can be worked out by hand. Expected error texts are
 * compared whole, including the type tag that blockTag builds.
 */
#include "framework/containers/MultiChannel.h"
#include "framework/algorithm/AlgorithmExceptions.h"
#include "framework/containers/MultiChannelLayout.h"
#include "framework/containers/Vector.h"
#include "framework/vector/Allocation.h"
#include "framework/vector/VectorOperations.h"
#include "support/AllocationGuard.h"
#include "support/ErrorText.h"

#include <gtest/gtest.h>

#include <array>
#include <new>
#include <string>
#include <vector>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace multichanneltest
{

using namespace tenvar;
using testsupport::errorText;
using Block = MultiChannel<Vector<float>>;
using ElementSpec = Specification<Vector<float>>;

namespace
{
// MultiChannel errors begin with the container's type name in brackets, so expected messages are
// built from this prefix.
std::string blockTag()
{
    return std::string ("[") + typeid (Block).name() + "] ";
}

/** Fails the allocation hook's n-th call from now on (1-based) while it lives. */
class FailingAllocation
{
public:
    // The hook is a captureless lambda, so the countdown lives in a static instead of the object.
    // With failingCall 2, the first call brings it to 1 and allocates, and the second brings it to
    // 0 and returns null. Later calls take it below zero and go to defaultAllocHook again.
    explicit FailingAllocation (int failingCall) : previous (allocHook)
    {
        callsLeft() = failingCall;
        allocHook = [] (std::size_t bytes, std::size_t alignment) -> void*
        {
            if (--callsLeft() == 0)
                return nullptr;
            return defaultAllocHook (bytes, alignment);
        };
    }
    // Puts back whichever hook was active before, so allocations after this object's scope behave
    // normally again.
    ~FailingAllocation() { allocHook = previous; }

private:
    // There is one counter for every instance, so two FailingAllocation objects alive at once
    // would overwrite each other's countdown.
    static int& callsLeft()
    {
        static int calls = 0;
        return calls;
    }
    AllocHook previous;
};

// Sample (c, i) becomes offset + 100 * c + i. For example, with offset 1000, channel 1 index 3
// holds 1103.
void fillRamp (Block& block, float offset)
{
    for (int c = 0; c < block.getNumChannels(); ++c)
        for (int i = 0; i < block.getNumElements(); ++i)
            block.getSample (c, i) = offset + static_cast<float> (100 * c + i);
}
} // namespace

TEST (Vector, CreateSizesToTheMaximum)
{
    // A count of 0 creates a vector with no buffer that does not claim ownership.
    Vector<float>* empty = Vector<float>::create (ElementSpec (0));
    EXPECT_EQ (empty->size, 0);
    EXPECT_EQ (empty->data, nullptr);
    EXPECT_FALSE (empty->ownsData);
    Vector<float>::destroy (empty);

    // For a range of 2 to 5 elements, the vector takes the maximum, 5, and starts zeroed.
    Vector<float>* ranged = Vector<float>::create (ElementSpec (2, 5));
    ASSERT_EQ (ranged->size, 5);
    EXPECT_TRUE (ranged->ownsData);
    for (int i = 0; i < ranged->size; ++i)
        EXPECT_EQ (ranged->data[i], 0.0f);
    Vector<float>::destroy (ranged);

    EXPECT_EQ (errorText ([] { Vector<float>::create (ElementSpec (1, {})); }),
               "Instance is in an invalid state: cannot create an instance with an unbounded number of elements");

    const FailingAllocation failure (2); // the sample array
    EXPECT_THROW (Vector<float>::create (ElementSpec (4)), std::bad_alloc);
}

TEST (Vector, SectionsAreNonOwningWindows)
{
    std::array<float, 6> samples{0, 1, 2, 3, 4, 5};
    const Vector<float>::Section whole (samples.data(), 6);
    // A window starting at 2 with length 3 covers samples 2..4 of the same array, with no copy.
    const Vector<float>::Section window (whole, 2, 3);
    EXPECT_EQ (window.data, samples.data() + 2);
    EXPECT_EQ (window.size, 3);
    EXPECT_FALSE (window.ownsData);
    const Vector<float>::Section copy (window);
    EXPECT_EQ (copy.data, window.data);
    // Start 4 plus length 3 reaches 7, past the 6 samples, so the constructor refuses it, as it
    // does a negative start.
    EXPECT_THROW (Vector<float>::Section (whole, 4, 3), AlgorithmExceptions::InvalidArgument);
    EXPECT_THROW (Vector<float>::Section (whole, -1, 1), AlgorithmExceptions::InvalidArgument);
}

TEST (MultiChannel, DefaultContainerIsEmptyAndOwning)
{
    const Block block;
    EXPECT_EQ (block.getNumChannels(), 0);
    EXPECT_EQ (block.getNumElements(), 0);
    EXPECT_EQ (&block.getLayout(), &MultiChannelLayout::none);
    EXPECT_TRUE (block.ownsData());
}

TEST (MultiChannel, AllocateKeepsOrRebuildsTheStorage)
{
    Block block (SurroundChannelLayout::stereo, ElementSpec (512));
    ASSERT_EQ (block.getNumChannels(), 2);
    ASSERT_EQ (block.getNumElements(), 512);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (block.getSample (c, i), 0.0f);

    block.fill (0.25f);
    const float* before = block.getChannelData (0);
    // The same length keeps the existing arrays: the pointer is unchanged and the 0.25 written by
    // fill survives.
    block.allocate (ElementSpec (512));
    EXPECT_EQ (block.getChannelData (0), before);
    EXPECT_EQ (block.getSample (1, 511), 0.25f);

    // A different length replaces the arrays, so the new samples read zero again.
    block.allocate (ElementSpec (256));
    EXPECT_EQ (block.getNumElements(), 256);
    EXPECT_EQ (block.getSample (0, 0), 0.0f);
    EXPECT_EQ (block.getSample (1, 255), 0.0f);

    // A count of 0 keeps the storage and its length.
    block.allocate (ElementSpec (0));
    EXPECT_EQ (block.getNumElements(), 256);

    // A range is not a fixed count, so allocate refuses it. The message carries
    // NumElementsSpecification's type tag, not the container's.
    EXPECT_EQ (errorText ([&block] { block.allocate (ElementSpec (1, 4)); }),
               std::string ("[") + typeid (NumElementsSpecification).name() +
                   "] Instance is in an invalid state: the number of elements is not set to a fixed value");
}

TEST (MultiChannel, FailedAllocationLeavesNoChannels)
{
    // Three channels of 4 samples are filled so that the failure below replaces storage that
    // already exists.
    Block block (MultiChannelLayout::getGenericLayout (3), ElementSpec (4));
    block.fill (1.0f);
    {
        // Object and array per channel: the 4th call is the second channel's array.
        const FailingAllocation failure (4);
        EXPECT_THROW (block.allocate (ElementSpec (8)), std::bad_alloc);
    }
    // After the failure, the container holds no channels at all rather than a partly built set, so
    // even channel 0 is out of bounds.
    EXPECT_EQ (block.getNumChannels(), 0);
    EXPECT_EQ (block.getNumElements(), 0);
    EXPECT_THROW (block.getChannelVector (0), AlgorithmExceptions::InvalidArgument);

    // allocate without a layout still yields 3 channels, so the layout outlived the failed
    // allocation.
    block.allocate (ElementSpec (8));
    EXPECT_EQ (block.getNumChannels(), 3);
    EXPECT_EQ (block.getNumElements(), 8);
}

TEST (MultiChannel, ReferToChannelDataAddressesCallerArrays)
{
    std::array<std::array<float, 16>, 6> arrays{};
    std::array<float*, 6> pointers{};
    for (std::size_t c = 0; c < arrays.size(); ++c)
        pointers[c] = arrays[c].data();
    {
        Block block;
        block.referToChannelData (SurroundChannelLayout::surround51, 16, pointers.data(), false);
        EXPECT_EQ (block.getNumChannels(), 6);
        EXPECT_EQ (block.getNumElements(), 16);
        // ownsData() reports true here even though the samples are the caller's, unlike the
        // sections tested below.
        EXPECT_TRUE (block.ownsData());
        block.fill (0.5f);
        EXPECT_EQ (arrays[5][15], 0.5f);

        // Re-pointing with the same channel count allocates nothing.
        {
            testsupport::AllocationGuard guard;
            // The channel count stays 6, so only the pointers and the length change, under the
            // allocation counter's watch.
            block.referToChannelData (SurroundChannelLayout::surround51, 8, pointers.data(), false);
            EXPECT_EQ (guard.count(), 0u);
        }
        EXPECT_EQ (block.getNumElements(), 8);

        // Pointed at nothing: no stale pointers to the arrays handed in before.
        block.referToChannelData (SurroundChannelLayout::surround51, 8, nullptr, false);
        EXPECT_EQ (block.getNumChannels(), 6);
        EXPECT_EQ (block.getNumElements(), 0);
        for (int c = 0; c < 6; ++c)
        {
            EXPECT_EQ (block.getChannelVector (c)->data, nullptr);
            EXPECT_EQ (block.getChannelVector (c)->size, 0);
        }
        // With zero-length channels, fill reaches none of the caller's arrays, and arrays[0][0]
        // keeps the earlier 0.5.
        block.fill (9.0f);
        EXPECT_EQ (arrays[0][0], 0.5f);

        // An allocation whose length happens to match the caller's block builds arrays of its own.
        block.referToChannelData (SurroundChannelLayout::surround51, 16, pointers.data(), false);
        block.allocate (ElementSpec (16));
        EXPECT_NE (block.getChannelData (0), arrays[0].data());
        block.fill (7.0f);
        EXPECT_EQ (arrays[0][0], 0.5f);
    }
    EXPECT_EQ (arrays[3][3], 0.5f); // destroying the container left the caller's arrays alone

    // Taken over arrays are released by the container (checked by the leak sanitizer).
    Block owner;
    std::array<float*, 2> owned{vectorAlloc (4), vectorAlloc (4)};
    // Passing true hands the vectorAlloc arrays to the container, which frees them when owner goes
    // out of scope.
    owner.referToChannelData (SurroundChannelLayout::stereo, 4, owned.data(), true);
    owner.fill (1.0f);
    EXPECT_EQ (owner.getSample (1, 3), 1.0f);
}

TEST (MultiChannel, SectionsAreViews)
{
    Block block (SurroundChannelLayout::stereo, ElementSpec (10));
    fillRamp (block, 0.0f);

    struct Row
    {
        const char* name;
        int start;
        int length;
        const char* error; // null: valid
    };
    // Bounds are start >= 0, length >= 0 and start + length <= 10. This is why start 10 with
    // length 0 passes, and start 1 with length 10 (end 11) fails.
    const Row rows[] = {
        {"whole block", 0, 10, nullptr},
        {"empty at the end", 10, 0, nullptr},
        {"middle", 3, 4, nullptr},
        {"one past the end", 1, 10, "section is out of bounds"},
        {"negative start", -1, 2, "start index must be greater or equal than 0"},
        {"negative length", 0, -1, "length must be greater or equal than 0"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        if (row.error != nullptr)
        {
            EXPECT_EQ (errorText ([&] { block.getSection (row.start, row.length); }),
                       blockTag() + "Invalid argument(s) given: " + row.error);
            continue;
        }
        Block section = block.getSection (row.start, row.length);
        EXPECT_FALSE (section.ownsData());
        EXPECT_EQ (section.getNumElements(), row.length);
        EXPECT_EQ (section.getStartIndex(), row.start);
        if (row.length > 0)
        {
            // fillRamp put 100 + i in channel 1, so a section's first channel-1 sample is 100 +
            // start. For example, start 3 gives 103.
            EXPECT_EQ (section.getSample (1, 0), 100.0f + static_cast<float> (row.start));
        }
    }

    Block outer = block.getSection (2, 6);
    // Start 3 inside a section that starts at 2 is absolute index 5. inner's sample 1 is therefore
    // block index 6, which holds 6.0.
    Block inner = outer.getSection (3, 2);
    EXPECT_EQ (inner.getStartIndex(), 5);
    EXPECT_EQ (inner.getSample (0, 1), 6.0f);
    // The fill reaches block indices 5 and 6 only, and index 7 keeps its ramp value 7.
    inner.fill (-1.0f);
    EXPECT_EQ (block.getSample (0, 5), -1.0f);
    EXPECT_EQ (block.getSample (0, 6), -1.0f);
    EXPECT_EQ (block.getSample (0, 7), 7.0f);

    const Block& constBlock = block;
    // A section taken from a const container keeps the channel count and the very same layout
    // object.
    const auto constSection = constBlock.getSection (1, 2);
    EXPECT_FALSE (constSection.ownsData());
    EXPECT_EQ (constSection.getNumChannels(), 2);
    EXPECT_EQ (&constSection.getLayout(), &SurroundChannelLayout::stereo);
    EXPECT_EQ (constSection.getView().getSample (1, 0), 101.0f);
}

TEST (MultiChannel, CopyFromChecksCountsAndLayouts)
{
    // An equal copy of the stereo layout is a separate object, and copyFrom rejects it as a
    // different layout.
    const SurroundChannelLayout stereoLookAlike (SurroundChannelLayout::stereo);
    Block source (SurroundChannelLayout::stereo, ElementSpec (8));
    fillRamp (source, 1000.0f);
    Block target (SurroundChannelLayout::stereo, ElementSpec (8));
    Block mono (SurroundChannelLayout::mono, ElementSpec (8));
    Block shorter (SurroundChannelLayout::stereo, ElementSpec (4));
    Block lookAlike (stereoLookAlike, ElementSpec (8));

    struct Row
    {
        const char* name;
        Block* into;
        const char* error;
    };
    const Row rows[] = {
        {"channel count", &mono, "cannot copy: different number of channels"},
        {"element count", &shorter, "cannot copy: different number of elements"},
        {"separately built identical layout", &lookAlike, "cannot copy: different channel layouts"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        EXPECT_EQ (errorText ([&] { row.into->copyFrom (source); }),
                   blockTag() + "Instance is in an invalid state: " + row.error);
    }

    // 1000 + 100 * 1 + 7 gives 1107 at channel 1, index 7.
    target.copyFrom (source);
    EXPECT_EQ (target.getSample (1, 7), 1107.0f);
    EXPECT_EQ (target.getSample (0, 0), 1000.0f);

    // Between sections: start indices on both sides are honoured.
    Block tail = target.getSection (4, 4);
    // Target indices 4..7 take source indices 0..3. Target (0, 4) gets source (0, 0) = 1000, and
    // target (1, 7) gets source (1, 3) = 1103. Target (1, 3) already held 1103 from the full copy
    // above.
    tail.copyFrom (source.getSection (0, 4));
    EXPECT_EQ (target.getSample (0, 4), 1000.0f);
    EXPECT_EQ (target.getSample (1, 7), 1103.0f);
    EXPECT_EQ (target.getSample (1, 3), 1103.0f);
}

TEST (MultiChannel, ScalarContainersCheckTheirIndex)
{
    MultiChannel<float> energies;
    EXPECT_EQ (energies.getNumChannels(), 0);
    EXPECT_EQ (&energies.getLayout(), &MultiChannelLayout::none);
    // allocate with only a layout gives one zero-initialised value per channel, 6 for 5.1.
    energies.allocate (SurroundChannelLayout::surround51);
    ASSERT_EQ (energies.getNumChannels(), 6);
    EXPECT_EQ (energies[5], 0.0f);
    energies[2] = 3.0f;
    const MultiChannel<float>& view = energies;
    EXPECT_EQ (view[2], 3.0f);
    // Both the writable and the const operator[] check the index. The message carries no type tag,
    // unlike the Vector-based container errors.
    for (int index : {-1, 6})
    {
        SCOPED_TRACE (index);
        EXPECT_EQ (errorText ([&] { energies[index] = 1.0f; }),
                   "Invalid argument(s) given: channel index out of bounds");
        EXPECT_EQ (errorText ([&] { (void)view[index]; }), "Invalid argument(s) given: channel index out of bounds");
    }
    EXPECT_EQ (errorText ([] { Block().getChannelVector (0); }),
               "Invalid argument(s) given: channel index out of bounds");
}
} // namespace multichanneltest
