/*
 * Checks MultiMonoAlgorithmWrapper, which runs one per-channel algorithm on each channel of a
 * MultiChannel. The cases cover the channelLayout parameter check at preparation, refusal of empty
 * or null algorithm lists, preparing and deleting shared objects once, ownership on replacement,
 * common latency, how per-channel specifications combine, per-channel processing without
 * allocation, and the forwarding of parameters and aux outputs. Scale multiplies by a gain and
 * records its preparations, destructions and the first sample of each call into a Counters object
 * shared by all instances. Tests therefore read the wrapper's effect on its children from that
 * record. MeanSquare gives a scalar per channel, exercising the float output form.
 */
#include "framework/containers/MultiMonoAlgorithmWrapper.h"
#include "framework/algorithm/Algorithm.h"
#include "framework/algorithm/AlgorithmExceptions.h"
#include "framework/algorithm/Parameter.h"
#include "framework/containers/MultiChannel.h"
#include "framework/containers/MultiChannelLayout.h"
#include "framework/containers/Vector.h"
#include "support/AllocationGuard.h"
#include "support/ErrorText.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace multimonoalgorithmwrappertest
{

using namespace tenvar;
using testsupport::errorText;

namespace
{
using Samples = Vector<float>;
using Block = MultiChannel<Samples>;
using FilterWrapper = MultiMonoAlgorithmWrapper<Samples, Samples>;
using EnergyWrapper = MultiMonoAlgorithmWrapper<Samples, float>;
using LayoutReference = ReferenceWrapper<const MultiChannelLayout>;

// Scale declares gain as a run-time parameter and lastGain as an aux output, so the wrapper has
// something to forward to its children.
const Parameter<float> gainKey ("gain");
const Parameter<float> lastGainKey ("lastGain");

// Counters lives outside the wrapper so that deletions done by the wrapper can still be read after
// it is gone.
struct Counters
{
    int prepared = 0;
    int destroyed = 0;
    // push_back can allocate, so the processing test reserves room before it counts allocations.
    std::vector<float> firstSamples; // one entry per processed channel block, in call order
};

/** output = input * gain; accepts blocks of minimum to maximum samples; reports a latency. */
class Scale : public Algorithm<Samples, Samples>, public AlgorithmExtensions::IntroducesLatency
{
public:
    // By default, blocks are accepted from 1 sample with no upper bound and no latency is
    // reported. Both can be narrowed per instance to test how the wrapper combines them.
    Scale (Counters& counters, float gainValue,
           const Specification<Samples>& blockSizes = Specification<Samples> (1, {}), int latencySamples = 0)
        : Algorithm ("Scale", ""), gain (gainValue), count (counters), elements (blockSizes), latency (latencySamples)
    {
        declareRuntimeParameter (gainKey);
        declareAuxOutput (lastGainKey);
    }
    // Counting destructions lets the tests see which algorithms the wrapper deleted and how many
    // times.
    ~Scale() override { ++count.destroyed; }

    Specification<Samples> getInputSpecification() override { return elements; }
    Specification<Samples> getOutputSpecification() override { return elements; }
    // The maximum input stays 4096 whatever the accepted range, and the wrapper is expected to
    // report that value.
    Specification<Samples> getMaxInputSpecification() override { return Specification<Samples> (1, 4096); }
    int getLatency() const override { return latency; }

    float gain;

protected:
    void prepareImpl (const ParameterMap&) override { ++count.prepared; }
    // Only the gain parameter is taken here; any other name is reported as not handled.
    SetParameterResult setParameterImpl (const std::string& parameterName, const any& value) override
    {
        if (parameterName != gainKey.getName())
            return SetParameterResult::notHandled (true);
        gain = valueOrDefault (value, gainKey);
        return SetParameterResult::handled (ValidationResult (true), true);
    }
    any computeAuxOutputImpl (const std::string& outputName) override
    {
        // Answers lastGain with the current gain and any other name with an empty value.
        return outputName == lastGainKey.getName() ? any (gain) : any();
    }
    void processImpl (const Samples& input, Samples& output) override
    {
        // The first sample identifies which input channel this call received, because the tests
        // put 10 * c at index 0 of channel c.
        count.firstSamples.push_back (input.data[0]);
        for (int i = 0; i < input.size; ++i)
            output.data[i] = input.data[i] * gain;
    }

private:
    Counters& count;
    Specification<Samples> elements;
    int latency;
};

/** The mean square of each block. */
class MeanSquare : public Algorithm<Samples, float>
{
public:
    MeanSquare() : Algorithm ("MeanSquare", "") {}

protected:
    // The sum is kept in double before dividing by the block length. For example, 4 samples of 0.5
    // give 1.0 / 4 = 0.25.
    void processImpl (const Samples& input, float& output) override
    {
        double sum = 0.0;
        for (int i = 0; i < input.size; ++i)
            sum += static_cast<double> (input.data[i]) * static_cast<double> (input.data[i]);
        output = static_cast<float> (sum / input.size);
    }
};

// The wrapper reads the layout as a ReferenceWrapper to the base MultiChannelLayout. A reference
// to a derived layout type is refused, as the wrongly typed row shows.
ParameterMap withLayout (const MultiChannelLayout& layout)
{
    return {{"channelLayout", any (LayoutReference (layout))}};
}

std::string tagOf (const AlgorithmBase& algorithm)
{
    // typeid on a reference to a polymorphic class names the most derived type, so the tag matches
    // what the wrapper puts in its own messages.
    return std::string ("[") + typeid (algorithm).name() + "] ";
}

// The gains are 1, 2, ..., n in index order. The caller owns the new objects until it hands them
// over with ownership.
std::vector<Scale*> makeScales (Counters& counters, int n)
{
    std::vector<Scale*> scales;
    for (int i = 0; i < n; ++i)
        scales.push_back (new Scale (counters, static_cast<float> (i + 1)));
    return scales;
}

std::vector<FilterWrapper::PerChannelAlgorithm*> asAlgorithms (const std::vector<Scale*>& scales)
{
    // Converts to base-class pointers, the element type setAlgorithms takes.
    return {scales.begin(), scales.end()};
}
} // namespace

TEST (MultiMonoAlgorithmWrapper, PreparationChecksTheLayout)
{
    Counters counters;
    FilterWrapper wrapper ("");
    const std::string context = wrapper.getMessageContext() + ": ";
    // With no algorithms set, preparation is refused before the parameters are examined.
    EXPECT_EQ (wrapper.canPrepare (withLayout (SurroundChannelLayout::stereo)).joinMessages(),
               context + "no algorithm was set");

    wrapper.setAlgorithms (asAlgorithms (makeScales (counters, 3)), true);
    struct Row
    {
        const char* name;
        ParameterMap parameters;
        std::string messages;
    };
    // Three algorithms require three channels, so stereo is refused and LCR, with three channels,
    // is accepted.
    const Row rows[] = {
        {"missing layout", {}, context + "Missing required parameter: channelLayout"},
        {"channel count differs", withLayout (SurroundChannelLayout::stereo),
         context + "invalid number of channels: 2; expected: 3"},
        {"wrongly typed layout",
         {{"channelLayout", any (ReferenceWrapper<const SurroundChannelLayout> (SurroundChannelLayout::lcr))}},
         context + "invalid type: " + typeid (ReferenceWrapper<const SurroundChannelLayout>).name() +
             "; expected: " + typeid (LayoutReference).name()},
        {"three channels", withLayout (SurroundChannelLayout::lcr), ""},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // For each refused row, prepare() throws with exactly the canPrepare message after its own
        // prefix.
        EXPECT_EQ (wrapper.canPrepare (row.parameters).joinMessages(), row.messages);
        if (row.messages.empty())
            continue;
        EXPECT_EQ (errorText ([&] { wrapper.prepare (row.parameters, false); }),
                   tagOf (wrapper) + "Cannot prepare instance: " + row.messages);
    }
    // None of the refused preparations reached the children. The one successful prepare then
    // prepares each of the three once.
    EXPECT_EQ (counters.prepared, 0);
    wrapper.prepare (withLayout (SurroundChannelLayout::lcr), false);
    EXPECT_EQ (counters.prepared, 3);
    EXPECT_EQ (&wrapper.getPreparedLayout(), &SurroundChannelLayout::lcr);
}

TEST (MultiMonoAlgorithmWrapper, SetAlgorithmsRefusesEmptyListsAndNulls)
{
    Counters counters;
    FilterWrapper wrapper ("w");
    EXPECT_EQ (errorText ([&] { wrapper.setAlgorithms ({}, true); }),
               tagOf (wrapper) + "Invalid argument(s) given: You must set at least one algorithm!");
    Scale kept (counters, 1.0f);
    EXPECT_EQ (errorText (
                   [&] {
                       // The list holds a valid algorithm next to a null, and the whole call is
                       // refused.
                       wrapper.setAlgorithms ({&kept, nullptr}, false);
                   }),
               tagOf (wrapper) + "Invalid argument(s) given: algorithms must not be null");
    // A refused list leaves no algorithms set, so kept is not adopted. Latency and specification
    // queries then fail for lack of algorithms.
    EXPECT_TRUE (wrapper.getAlgorithms().empty());
    EXPECT_EQ (errorText ([&] { wrapper.getLatency(); }),
               tagOf (wrapper) + "Instance is in an invalid state: no algorithms were set");
    EXPECT_EQ (errorText ([&] { wrapper.getInputSpecification(); }),
               tagOf (wrapper) + "Instance is in an invalid state: no algorithms were set");
}

TEST (MultiMonoAlgorithmWrapper, SharedObjectsArePreparedAndDeletedOnce)
{
    struct Row
    {
        const char* name;
        std::vector<int> pattern; // index of the object used for each channel
        std::size_t children;
    };
    // The number of children is the number of distinct objects. For example, {0, 1, 0} uses
    // objects 0 and 1 and so gives 2 children.
    const Row rows[] = {
        {"one object for every channel", {0, 0, 0}, 1},
        {"non-adjacent repeat", {0, 1, 0}, 2},
        {"distinct objects", {0, 1, 2}, 3},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        Counters counters;
        {
            const std::vector<Scale*> objects = makeScales (counters, 3);
            std::vector<FilterWrapper::PerChannelAlgorithm*> perChannel;
            for (int index : row.pattern)
                perChannel.push_back (objects[static_cast<std::size_t> (index)]);
            // Objects the pattern does not use stay with the test.
            std::vector<Scale*> unused;
            for (std::size_t i = 0; i < objects.size(); ++i)
                if (std::find (row.pattern.begin(), row.pattern.end(), static_cast<int> (i)) == row.pattern.end())
                    unused.push_back (objects[i]);

            FilterWrapper wrapper ("w");
            wrapper.setAlgorithms (perChannel, true);
            EXPECT_EQ (wrapper.getChildren().size(), row.children);
            wrapper.prepare (withLayout (MultiChannelLayout::getGenericLayout (3)), false);
            // A shared object is prepared once, not once per channel it serves.
            EXPECT_EQ (counters.prepared, static_cast<int> (row.children));

            Block input (MultiChannelLayout::getGenericLayout (3), Specification<Samples> (4));
            Block output (MultiChannelLayout::getGenericLayout (3), Specification<Samples> (4));
            for (int c = 0; c < 3; ++c)
                input.getSample (c, 0) = static_cast<float> (10 * c);
            wrapper.process (input, output);
            // Even when one object handles several channels, it is called once per channel in
            // channel order, receiving 0, 10 and then 20.
            EXPECT_EQ (counters.firstSamples, (std::vector<float>{0.0f, 10.0f, 20.0f})); // channel order
            for (Scale* scale : unused)
                delete scale;
            // The count restarts after the test's own deletions, so only the wrapper's deletions
            // at the end of this scope are counted.
            counters.destroyed = 0;
        }
        // Each distinct object is deleted exactly once, even when it served several channels.
        EXPECT_EQ (counters.destroyed, static_cast<int> (row.children));
    }
}

TEST (MultiMonoAlgorithmWrapper, ReplacingAlgorithmsDeletesOnlyOwnedOnes)
{
    Counters counters;
    Scale callerOwned (counters, 1.0f);
    {
        FilterWrapper wrapper ("w");
        wrapper.setAlgorithms (asAlgorithms (makeScales (counters, 2)), true);
        // Replacing the owned pair deletes both at once. The caller-owned algorithm becomes the
        // only child, with the wrapper as its parent.
        wrapper.setAlgorithms ({&callerOwned}, false);
        EXPECT_EQ (counters.destroyed, 2);
        EXPECT_EQ (wrapper.getChildren().size(), 1u);
        EXPECT_EQ (callerOwned.getParent(), &wrapper);
    }
    // Destroying the wrapper does not delete the caller-owned algorithm, so the count stays 2
    // until callerOwned leaves the test's scope.
    EXPECT_EQ (counters.destroyed, 2);
}

TEST (MultiMonoAlgorithmWrapper, LatencyMustBeCommon)
{
    Counters counters;
    FilterWrapper wrapper ("w");
    wrapper.setAlgorithms ({new Scale (counters, 1.0f, Specification<Samples> (1, {}), 256),
                            new Scale (counters, 1.0f, Specification<Samples> (1, {}), 256)},
                           true);
    EXPECT_EQ (wrapper.getLatency(), 256);
    // getLatencyOf gives the same value as asking the wrapper directly.
    EXPECT_EQ (getLatencyOf (&wrapper), 256);
    // This replacement deletes the owned pair set above. The mismatched latencies (256 and 128)
    // are accepted here and only rejected when the latency is asked for.
    wrapper.setAlgorithms ({new Scale (counters, 1.0f, Specification<Samples> (1, {}), 256),
                            new Scale (counters, 1.0f, Specification<Samples> (1, {}), 128)},
                           true);
    EXPECT_EQ (errorText ([&] { wrapper.getLatency(); }),
               tagOf (wrapper) + "Instance is in an invalid state: all algorithms must have the same latency");
}

TEST (MultiMonoAlgorithmWrapper, SpecificationsCombineTheChannels)
{
    using Spec = Specification<Samples>;
    struct Row
    {
        const char* name;
        const MultiChannelLayout& layout;
        std::vector<Spec> perChannel;
        bool fixedCount;
        optional<int> minimum;
        optional<int> maximum;
        const char* error;
    };
    // A generic layout fixes the channel count and leaves the layout open, while a predefined
    // layout names the layout and leaves the count open. The block sizes are the intersection: [1,
    // 8] with [4, 16] gives [4, 8], and [1, 4] with [5, 8] has none.
    const Row rows[] = {
        {"generic layout: exact count, unbounded blocks",
         MultiChannelLayout::getGenericLayout (2),
         {Spec (optional<int>(), optional<int>()), Spec (optional<int>(), optional<int>())},
         true,
         {},
         {},
         nullptr},
        {"predefined layout: that layout, count open",
         SurroundChannelLayout::stereo,
         {Spec (optional<int>(), optional<int>()), Spec (optional<int>(), optional<int>())},
         false,
         {},
         {},
         nullptr},
        {"intersection of the channels",
         SurroundChannelLayout::stereo,
         {Spec (1, 8), Spec (4, 16)},
         false,
         4,
         8,
         nullptr},
        {"disjoint channels",
         SurroundChannelLayout::stereo,
         {Spec (1, 4), Spec (5, 8)},
         false,
         {},
         {},
         "all algorithms must have compatible input specifications"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        Counters counters;
        FilterWrapper wrapper ("w");
        std::vector<FilterWrapper::PerChannelAlgorithm*> scales;
        for (const Spec& spec : row.perChannel)
            scales.push_back (new Scale (counters, 1.0f, spec));
        wrapper.setAlgorithms (scales, true);
        // Preparation succeeds even for disjoint channels; the conflict only shows when a
        // specification is queried.
        wrapper.prepare (withLayout (row.layout), false);
        if (row.error != nullptr)
        {
            EXPECT_EQ (errorText ([&] { wrapper.getInputSpecification(); }),
                       tagOf (wrapper) + "Instance is in an invalid state: " + row.error);
            EXPECT_EQ (
                errorText ([&] { wrapper.getOutputSpecification(); }),
                tagOf (wrapper) +
                    "Instance is in an invalid state: all algorithms must have compatible output specifications");
            continue;
        }
        const auto input = wrapper.getInputSpecification();
        EXPECT_EQ (input.numChannels.isFixed(), row.fixedCount);
        if (row.fixedCount)
        {
            EXPECT_EQ (input.numChannels.getFixedNumElements(), row.layout.getNumChannels());
            EXPECT_FALSE (input.channelLayout.has_value());
        }
        else
        {
            EXPECT_FALSE (input.numChannels.getMinimum().has_value());
            EXPECT_FALSE (input.numChannels.getMaximum().has_value());
            ASSERT_TRUE (input.channelLayout.has_value());
            EXPECT_EQ (&input.channelLayout.value().get(), &row.layout);
        }
        EXPECT_EQ (input.elements.getMinimum(), row.minimum);
        EXPECT_EQ (input.elements.getMaximum(), row.maximum);
        EXPECT_EQ (wrapper.getOutputSpecification().elements.getMaximum(), row.maximum);
        // The maximum input comes from the algorithms' own 4096, not from the intersection.
        EXPECT_EQ (wrapper.getMaxInputSpecification().elements.getMaximum(), optional<int> (4096));
    }
}

TEST (MultiMonoAlgorithmWrapper, ProcessHandsEachChannelToItsAlgorithm)
{
    Counters counters;
    FilterWrapper wrapper ("w");
    wrapper.setAlgorithms ({new Scale (counters, 2.0f, Specification<Samples> (1, 64)),
                            new Scale (counters, -1.0f, Specification<Samples> (1, 64))},
                           true);
    // Both algorithms accept at most 64 samples, with gains 2 and -1.
    wrapper.prepare (withLayout (SurroundChannelLayout::stereo), true);

    Block input (SurroundChannelLayout::stereo, Specification<Samples> (64));
    Block output (SurroundChannelLayout::stereo, Specification<Samples> (64));
    input.fill (0.25f);
    counters.firstSamples.reserve (2); // the test's own record must not count as an allocation
    {
        // A section starting inside the block reaches the algorithms as a window of the caller's samples.
        testsupport::AllocationGuard guard;
        // The sections cover indices 16..47. Channel 0 gives 0.25 * 2 = 0.5 and channel 1 gives
        // -0.25, while indices 15 and 48 of the output stay zero.
        Block inputPart = input.getSection (16, 32);
        Block outputPart = output.getSection (16, 32);
        wrapper.process (inputPart, outputPart);
        EXPECT_EQ (guard.count(), 0u);
    }
    EXPECT_EQ (output.getSample (0, 15), 0.0f);
    EXPECT_EQ (output.getSample (0, 16), 0.5f);
    EXPECT_EQ (output.getSample (1, 47), -0.25f);
    EXPECT_EQ (output.getSample (1, 48), 0.0f);
    EXPECT_TRUE (wrapper.hasProcessed());

    // A container in another layout object, or too long for the algorithms.
    const SurroundChannelLayout stereoLookAlike (SurroundChannelLayout::stereo);
    Block other (stereoLookAlike, Specification<Samples> (8));
    // The look-alike layout is rejected even though both sides print the same name, because it is
    // a different layout object.
    EXPECT_EQ (wrapper.canProcess (other, output).joinMessages(),
               "invalid input buffer: actual channel layout: Stereo; specified channel layout: Stereo");
    // 100 samples exceeds the algorithms' [1, 64] range, so process throws with the canProcess
    // message.
    Block tooLong (SurroundChannelLayout::stereo, Specification<Samples> (100));
    EXPECT_EQ (errorText ([&] { wrapper.process (tooLong, output); }),
               tagOf (wrapper) +
                   "Instance cannot process: invalid input buffer: actual size: 100; specified size: [1, 64]; "
                   "invalid input buffer: actual size: 100; specified size: [1, 64]");
}

TEST (MultiMonoAlgorithmWrapper, UnpreparedWrapperFailsWithoutTouchingMissingAlgorithms)
{
    Counters counters;
    FilterWrapper wrapper ("w");
    wrapper.setAlgorithms (asAlgorithms (makeScales (counters, 2)), true);
    Block threeChannels (MultiChannelLayout::getGenericLayout (3), Specification<Samples> (4));
    Block twoChannels (MultiChannelLayout::getGenericLayout (2), Specification<Samples> (4));
    // With two algorithms, the channel count is checked first, so three-channel buffers are
    // refused on count alone.
    EXPECT_EQ (wrapper.canProcess (threeChannels, threeChannels).joinMessages(),
               "invalid input buffer: invalid number of channels: 3; expected: 2; invalid output buffer: invalid "
               "number of channels: 3; expected: 2");
    // With matching counts, each buffer reports only that preparation has not happened.
    EXPECT_EQ (wrapper.canProcess (twoChannels, twoChannels).joinMessages(), "was not prepared; was not prepared");
}

TEST (MultiMonoAlgorithmWrapper, RunTimeParametersAndAuxOutputsReachTheChannels)
{
    Counters counters;
    FilterWrapper wrapper ("w");
    const std::vector<Scale*> scales = makeScales (counters, 2);
    wrapper.setAlgorithms (asAlgorithms (scales), true);
    wrapper.prepare (withLayout (SurroundChannelLayout::stereo), true);

    // Children stand as the second algorithm, then the first: the second takes the parameter.
    EXPECT_TRUE (wrapper.setParameter ("gain", any (5.0f)).isOk());
    // Only the second algorithm took the new gain; the first keeps the 1.0 that makeScales gave
    // it.
    EXPECT_EQ (scales[0]->gain, 1.0f);
    EXPECT_EQ (scales[1]->gain, 5.0f);

    const AuxOutputQuery query = wrapper.canComputeAuxOutput ("lastGain", &typeid (float));
    // The output is supported, and the message only notes that process() has not run yet.
    EXPECT_TRUE (query.isSupported);
    EXPECT_EQ (query.joinMessages(), "process() was not called yet");
    // The value 5 shows the aux output also came from the second algorithm.
    EXPECT_EQ (any_cast<float> (wrapper.getAuxOutput ("lastGain")), 5.0f);
}

TEST (MultiMonoAlgorithmWrapper, ScalarOutputsGetOneValuePerChannel)
{
    EnergyWrapper wrapper ("energy");
    wrapper.setAlgorithms ({new MeanSquare(), new MeanSquare(), new MeanSquare()}, true);
    wrapper.prepare (withLayout (SurroundChannelLayout::lcr), false);
    // With scalar outputs, the output specification still names the layout, which is checked
    // against the output container below.
    EXPECT_TRUE (wrapper.getOutputSpecification().channelLayout.has_value());

    // Whole cycles of a sine of peak amplitude a have a mean square of a^2 / 2.
    const int length = 4800; // 100 cycles of 1 kHz at 48 kHz
    const double amplitudes[] = {1.0, 0.5, 0.0};
    std::vector<std::vector<float>> signals;
    std::vector<float*> pointers;
    for (double amplitude : amplitudes)
    {
        signals.push_back (testsupport::sine (1000.0, 48000.0, amplitude, length));
        pointers.push_back (signals.back().data());
    }
    Block input;
    // The container points at the test's own sine buffers, so no samples are copied in.
    input.referToChannelData (SurroundChannelLayout::lcr, length, pointers.data(), false);
    MultiChannel<float> output;
    output.allocate (SurroundChannelLayout::lcr);
    wrapper.process (input, output);
    for (int c = 0; c < 3; ++c)
    {
        SCOPED_TRACE (c);
        const double amplitude = amplitudes[c];
        // The expected values are 1 / 2 = 0.5, 0.25 / 2 = 0.125 and 0. The tolerance allows for
        // the float samples.
        EXPECT_NEAR (output[c], amplitude * amplitude / 2.0, 1e-6);
    }

    MultiChannel<float> stereoValues;
    stereoValues.allocate (SurroundChannelLayout::stereo);
    // Output values laid out as stereo do not match the prepared LCR layout, so processing is
    // refused.
    EXPECT_EQ (wrapper.canProcess (input, stereoValues).joinMessages(),
               "invalid output buffer: actual channel layout: Stereo; specified channel layout: LCR");
}
} // namespace multimonoalgorithmwrappertest
