#include "framework/algorithm/Algorithm.h"
#include "framework/algorithm/AlgorithmExceptions.h"
#include "framework/algorithm/Parameter.h"
#include "framework/containers/Vector.h"
#include "support/AllocationGuard.h"
#include "support/ErrorText.h"

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace algorithmtest
{

using namespace tenvar;
using testsupport::errorText;

namespace
{
using Journal = std::vector<std::string>;
using Samples = Vector<float>;

const Parameter<float> sampleRateKey ("sampleRate", new IsGreaterThan<float> (0.0f));
const OptionalParameter<int> maxBlockSizeKey ("maxBlockSize", 4, new IsInRange<int> (1, 1024, true));
const Parameter<float> gainKey ("gain");
const Parameter<float> lastSampleKey ("lastSample");

/** A leaf: output = input * gain, blocks of 1 to maxBlockSize samples. */
class Gain : public Algorithm<Samples, Samples>
{
public:
    Gain (const std::string& instance, Journal& events) : Algorithm ("Gain", instance), journal (events)
    {
        declareParameter (sampleRateKey);
        declareParameter (maxBlockSizeKey);
        declareRuntimeParameter (gainKey);
        declareAuxOutput (lastSampleKey);
    }

    Specification<Samples> getInputSpecification() override { return Specification<Samples> (1, maxBlockSize); }
    Specification<Samples> getOutputSpecification() override { return Specification<Samples> (1, maxBlockSize); }

    bool shouldFailPrepare = false;
    float gain = 1.0f;
    float lastSample = 0.0f;

protected:
    void prepareImpl (const ParameterMap& parameterMap) override
    {
        journal.push_back ("prepare " + getInstanceName());
        if (shouldFailPrepare)
            throw std::runtime_error ("cannot build state");
        maxBlockSize = getParameterValue (parameterMap, maxBlockSizeKey, this);
    }
    void resetImpl() override
    {
        journal.push_back ("reset " + getInstanceName());
        gain = 1.0f;
        lastSample = 0.0f;
    }
    void releaseImpl() override { journal.push_back ("release " + getInstanceName()); }

    SetParameterResult setParameterImpl (const std::string& parameterName, const any& value) override
    {
        if (parameterName != gainKey.getName())
            return SetParameterResult::notHandled (true);
        gain = valueOrDefault (value, gainKey);
        return SetParameterResult::handled (ValidationResult (true), true);
    }

    any computeAuxOutputImpl (const std::string& outputName) override
    {
        return outputName == lastSampleKey.getName() ? any (lastSample) : any();
    }

    void processImpl (const Samples& input, Samples& output) override
    {
        for (int i = 0; i < input.size; ++i)
            output.data[i] = input.data[i] * gain;
        lastSample = output.data[input.size - 1];
    }

private:
    Journal& journal;
    int maxBlockSize = 4;
};

/** An owner of two fixed children, run one after the other. */
class Owner : public Algorithm<Samples, Samples>
{
public:
    Owner (Journal& events, ChildOptions optionsA, ChildOptions optionsB)
        : Algorithm ("Owner", "root"), a ("a", events), b ("b", events), journal (events)
    {
        addChild (&a, optionsA);
        addChild (&b, optionsB);
    }
    ~Owner() override
    {
        removeChild (&a);
        removeChild (&b);
    }

    Gain a;
    Gain b;
    bool shouldFailPrepare = false;
    bool shouldThrowInCheck = false;

protected:
    ValidationResult checkParameters (const ParameterMap& parameterMap) override
    {
        if (shouldThrowInCheck)
            throw std::logic_error ("check exploded");
        return AlgorithmBase::checkParameters (parameterMap);
    }
    void prepareImpl (const ParameterMap&) override
    {
        journal.push_back ("prepare root");
        if (shouldFailPrepare)
            throw std::runtime_error ("cannot build state");
    }
    void resetImpl() override { journal.push_back ("reset root"); }
    void releaseImpl() override { journal.push_back ("release root"); }

    void processImpl (const Samples& input, Samples& output) override
    {
        a.process (input, output);
        b.process (output, output);
    }

private:
    Journal& journal;
};

AlgorithmBase::ChildOptions options (bool forward, bool expose)
{
    AlgorithmBase::ChildOptions result;
    result.forwardParameters = forward;
    result.exposeAuxOutputs = expose;
    return result;
}

ParameterMap rate48k()
{
    return {{"sampleRate", any (48000.0f)}};
}

std::string tagOf (const AlgorithmBase& algorithm)
{
    return std::string ("[") + typeid (algorithm).name() + "] ";
}
} // namespace

TEST (AlgorithmLifeCycle, FreshAlgorithmDoesNothingUntilPrepared)
{
    Journal journal;
    Owner owner (journal, options (true, true), options (true, true));
    EXPECT_FALSE (owner.isPrepared());
    EXPECT_FALSE (owner.hasProcessed());
    owner.reset();
    owner.unprepare();
    EXPECT_TRUE (journal.empty());
    const ValidationResult result = owner.setParameter ("gain", any (2.0f));
    EXPECT_FALSE (result.isOk());
    EXPECT_EQ (result.joinMessages(), "is not prepared");
    EXPECT_EQ (owner.getMessageContext(), "[Owner] root");
    EXPECT_EQ (owner.a.getParent(), &owner);
}

TEST (AlgorithmLifeCycle, PreparationFailuresCarryEveryContext)
{
    Journal journal;
    Owner owner (journal, options (true, true), options (true, true));
    const std::string missingA = "[Owner] root: [Gain] a: Missing required parameter: sampleRate";
    const std::string missingB = "[Owner] root: [Gain] b: Missing required parameter: sampleRate";
    struct Row
    {
        const char* name;
        ParameterMap parameters;
        std::string messages;
    };
    const Row rows[] = {
        {"both children miss the rate", {}, missingA + "; " + missingB},
        {"only a has its own entry", {{"a::sampleRate", any (48000.0f)}}, missingB},
        {"the algorithm name reaches both", {{"Gain::sampleRate", any (48000.0f)}}, ""},
        {"an invalid value",
         {{"sampleRate", any (48000.0f)}, {"b::sampleRate", any (0.0f)}},
         "[Owner] root: [Gain] b: value: 0; violated condition: > 0"},
        {"a wrongly typed value",
         {{"sampleRate", any (48000.0f)}, {"maxBlockSize", any (4.0f)}},
         std::string ("[Owner] root: [Gain] a: invalid type: ") + typeid (float).name() +
             "; expected: " + typeid (int).name() + "; [Owner] root: [Gain] b: invalid type: " + typeid (float).name() +
             "; expected: " + typeid (int).name()},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        EXPECT_EQ (owner.canPrepare (row.parameters).joinMessages(), row.messages);
        if (row.messages.empty())
            continue;
        EXPECT_EQ (errorText ([&] { owner.prepare (row.parameters, false); }),
                   tagOf (owner) + "Cannot prepare instance: " + row.messages);
        EXPECT_FALSE (owner.isPrepared());
        EXPECT_FALSE (owner.a.isPrepared());
        EXPECT_TRUE (journal.empty());
    }

    owner.shouldThrowInCheck = true;
    EXPECT_EQ (owner.canPrepare (rate48k()).joinMessages(), "check exploded");
}

TEST (AlgorithmLifeCycle, PreparingTwiceFails)
{
    Journal journal;
    Owner owner (journal, options (true, true), options (true, true));
    owner.prepare (rate48k(), false);
    EXPECT_TRUE (owner.isPrepared());
    EXPECT_TRUE (owner.b.isPrepared());
    EXPECT_EQ (errorText ([&] { owner.prepare (rate48k(), false); }),
               tagOf (owner) + "Cannot prepare instance: was already prepared");

    Owner other (journal, options (true, true), options (true, true));
    other.b.prepare (rate48k(), false);
    EXPECT_EQ (other.canPrepare (rate48k()).joinMessages(), "[Owner] root: was already prepared");
}

TEST (AlgorithmLifeCycle, WalksRunChildrenBeforeTheirOwner)
{
    Journal journal;
    Owner owner (journal, options (true, true), options (true, true));
    owner.prepare (rate48k(), true);
    EXPECT_EQ (journal, (Journal{"prepare a", "prepare b", "prepare root", "reset a", "reset b", "reset root"}));
    EXPECT_EQ (any_cast<float> (owner.getParameters().at ("sampleRate")), 48000.0f);

    journal.clear();
    owner.unprepare();
    EXPECT_EQ (journal, (Journal{"release a", "release b", "release root"}));
    EXPECT_FALSE (owner.isPrepared());
    EXPECT_FALSE (owner.a.isPrepared());
    EXPECT_TRUE (owner.getParameters().empty());
}

TEST (AlgorithmLifeCycle, AFailedPrepareCanBeRepeated)
{
    struct Row
    {
        const char* name;
        bool failInB;
        bool failInOwner;
        Journal events;
    };
    const Row rows[] = {
        {"second child throws", true, false, {"prepare a", "prepare b", "release a"}},
        {"owner throws", false, true, {"prepare a", "prepare b", "prepare root", "release b", "release a"}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        Journal journal;
        Owner owner (journal, options (true, true), options (true, true));
        owner.b.shouldFailPrepare = row.failInB;
        owner.shouldFailPrepare = row.failInOwner;
        EXPECT_EQ (errorText ([&] { owner.prepare (rate48k(), true); }), "cannot build state");
        EXPECT_EQ (journal, row.events);
        EXPECT_FALSE (owner.isPrepared());
        EXPECT_FALSE (owner.a.isPrepared());
        EXPECT_FALSE (owner.b.isPrepared());

        owner.b.shouldFailPrepare = false;
        owner.shouldFailPrepare = false;
        EXPECT_NO_THROW (owner.prepare (rate48k(), true));
        EXPECT_TRUE (owner.isPrepared());
        EXPECT_TRUE (owner.a.isPrepared());
    }
}

TEST (AlgorithmLifeCycle, ProcessChecksTheBlockAndSetsTheProcessedFlag)
{
    Journal journal;
    Owner owner (journal, options (true, true), options (true, true));
    std::array<float, 10> in{};
    std::array<float, 10> out{};
    in.fill (0.5f);
    Samples::Section input (in.data(), 10);
    Samples::Section output (out.data(), 10);

    EXPECT_EQ (errorText ([&] { owner.a.process (input, output); }),
               tagOf (owner.a) + "Instance cannot process: was not prepared");

    owner.prepare (rate48k(), false);
    EXPECT_EQ (errorText ([&] { owner.a.process (input, output); }),
               tagOf (owner.a) +
                   "Instance cannot process: invalid input: actual size: 10; specified size: [1, 4]; invalid output: "
                   "actual size: 10; specified size: [1, 4]");
    EXPECT_FALSE (owner.a.hasProcessed());

    Samples::Section shortInput (in.data(), 4);
    Samples::Section shortOutput (out.data(), 4);
    ASSERT_TRUE (owner.setParameter ("gain", any (3.0f)).isOk());
    {
        testsupport::AllocationGuard guard;
        owner.process (shortInput, shortOutput);
        EXPECT_EQ (guard.count(), 0u);
    }
    EXPECT_EQ (out[3], 1.5f);
    EXPECT_EQ (out[4], 0.0f);
    EXPECT_TRUE (owner.hasProcessed());

    owner.reset();
    EXPECT_TRUE (owner.hasProcessed());
    owner.unprepare();
    owner.prepare (rate48k(), false);
    EXPECT_FALSE (owner.hasProcessed());
}

TEST (AlgorithmLifeCycle, RunTimeParametersTravelToTheFirstTaker)
{
    struct Row
    {
        const char* name;
        bool forwardToA;
        bool forwardToB;
        const char* parameter;
        bool accepted;
        float gainA;
        float gainB;
    };
    const Row rows[] = {
        {"first forwarding child takes it, later ones are not asked", true, true, "gain", true, 2.0f, 1.0f},
        {"a child without forwarding is skipped", false, true, "gain", true, 1.0f, 2.0f},
        {"nobody forwards", false, false, "gain", false, 1.0f, 1.0f},
        {"nobody takes an unknown name", true, true, "volume", false, 1.0f, 1.0f},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        Journal journal;
        Owner owner (journal, options (row.forwardToA, true), options (row.forwardToB, true));
        owner.prepare (rate48k(), true);
        const ValidationResult result = owner.setParameter (row.parameter, any (2.0f));
        EXPECT_EQ (result.isOk(), row.accepted);
        EXPECT_EQ (result.getNumMessages(), 0);
        EXPECT_EQ (owner.a.gain, row.gainA);
        EXPECT_EQ (owner.b.gain, row.gainB);
    }
}

TEST (AlgorithmLifeCycle, AuxOutputReadiness)
{
    Journal journal;
    Owner owner (journal, options (true, true), options (true, false));
    std::array<float, 4> samples{1, 2, 3, 4};
    Samples::Section block (samples.data(), 4);

    enum class Stage
    {
        unprepared,
        prepared,
        processed
    };
    struct Row
    {
        const char* name;
        Stage stage;
        AlgorithmBase* algorithm;
        const char* output;
        const std::type_info* type;
        bool supported;
        const char* messages;
    };
    const Row rows[] = {
        {"not prepared", Stage::unprepared, &owner, "lastSample", &typeid (float), true, "was not prepared"},
        {"prepared", Stage::prepared, &owner, "lastSample", &typeid (float), true, "process() was not called yet"},
        {"wrong type", Stage::prepared, &owner, "lastSample", &typeid (int), false,
         "requested aux output is not supported"},
        {"unknown name", Stage::prepared, &owner, "peak", &typeid (float), false,
         "requested aux output is not supported"},
        {"no type", Stage::prepared, &owner, "lastSample", nullptr, false, "requested aux output is not supported"},
        {"processed", Stage::processed, &owner, "lastSample", &typeid (float), true, ""},
        {"the leaf itself", Stage::processed, &owner.b, "lastSample", &typeid (float), true, ""},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        if (row.stage != Stage::unprepared && ! owner.isPrepared())
            owner.prepare (rate48k(), false);
        if (row.stage == Stage::processed && ! owner.hasProcessed())
            owner.process (block, block);
        const AuxOutputQuery query = row.algorithm->canComputeAuxOutput (row.output, row.type);
        EXPECT_EQ (query.isSupported, row.supported);
        EXPECT_EQ (query.isOk(), std::string (row.messages).empty());
        EXPECT_EQ (query.joinMessages(), row.messages);
    }

    // Only a's outputs are exposed: the owner answers with a's last sample (5 * 2).
    samples = {1, 2, 3, 5};
    owner.a.gain = 2.0f;
    owner.process (block, block);
    EXPECT_EQ (getAuxOutputValue (owner, lastSampleKey), 10.0f);
    EXPECT_EQ (getAuxOutputValue (owner.b, lastSampleKey), 10.0f);
    EXPECT_FALSE (owner.getAuxOutput ("peak").has_value());
    EXPECT_EQ (owner.getAuxOutputInfos().size(), 1u);

    owner.unprepare();
    EXPECT_EQ (errorText ([&] { getAuxOutputValue (owner, lastSampleKey); }),
               tagOf (owner) + "Instance cannot compute aux output: was not prepared");
}

TEST (AlgorithmTree, ChildrenAddedAtIndexZeroRotate)
{
    Journal journal;
    Gain parent ("p", journal);
    std::vector<std::unique_ptr<Gain>> children;
    for (int i = 0; i < 4; ++i)
    {
        children.push_back (std::make_unique<Gain> ("a" + std::to_string (i), journal));
        parent.addChild (children.back().get(), AlgorithmBase::allChildOptions(), 0);
    }
    std::vector<std::string> order;
    for (const AlgorithmBase* child : parent.getChildren())
        order.push_back (child->getInstanceName());
    EXPECT_EQ (order, (std::vector<std::string>{"a1", "a2", "a3", "a0"}));

    parent.removeChild (children[2].get());
    EXPECT_EQ (parent.getChildren().size(), 3u);
    EXPECT_EQ (parent.getChildren()[1], children[3].get());
    EXPECT_FALSE (parent.getChildOptions (children[2].get()).forwardParameters);
    EXPECT_TRUE (parent.getChildOptions (children[3].get()).exposeAuxOutputs);
    for (auto& child : children)
        parent.removeChild (child.get());
}

TEST (AlgorithmTree, LatencyOfAnAlgorithmWithoutTheMixInIsZero)
{
    Journal journal;
    Gain plain ("p", journal);
    EXPECT_EQ (getLatencyOf (&plain), 0);
    EXPECT_EQ (getLatencyOf (nullptr), 0);
}
} // namespace algorithmtest
