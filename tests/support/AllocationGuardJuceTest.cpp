// The framework's containers allocate through malloc and realloc, not operator new: the
// allocation guard counts them.

#include "support/AllocationGuard.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <ostream>

namespace allocationguardjucetest
{
struct Container
{
    const char* name;
    void (*allocate)();
};

void PrintTo (const Container& container, std::ostream* out)
{
    *out << container.name;
}

/** Lets the block escape, so that the compiler cannot drop an allocation whose block goes unused. */
void keep (const void* block)
{
    asm volatile("" : : "r"(block) : "memory");
}

const Container containers[] = {
    {"HeapBlock",
     []
     {
         juce::HeapBlock<float> block (256);
         keep (block.get());
     }},
    {"HeapBlock_cleared",
     []
     {
         juce::HeapBlock<float> block (256, true);
         keep (block.get());
     }},
    {"Array_growth",
     []
     {
         juce::Array<int> values;
         values.add (1);
         keep (values.data());
     }},
    {"AudioBuffer",
     []
     {
         juce::AudioBuffer<float> buffer (2, 512);
         keep (buffer.getReadPointer (0));
     }},
    {"MemoryBlock",
     []
     {
         juce::MemoryBlock block (1000);
         keep (block.getData());
     }},
};

class AllocationGuardContainer : public ::testing::TestWithParam<Container>
{
};

TEST_P (AllocationGuardContainer, CountsTheContainersAllocation)
{
    if (! testsupport::AllocationGuard::countsCLibraryAllocations())
        GTEST_SKIP() << "a sanitizer owns malloc in this build";
    testsupport::AllocationGuard guard;
    GetParam().allocate();
    EXPECT_EQ (guard.count(), 1u);
}

INSTANTIATE_TEST_SUITE_P (FrameworkContainers, AllocationGuardContainer, ::testing::ValuesIn (containers),
                          [] (const ::testing::TestParamInfo<Container>& param)
                          { return std::string (param.param.name); });
} // namespace allocationguardjucetest
