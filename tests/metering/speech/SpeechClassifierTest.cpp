#include "metering/speech/SpeechClassifier.h"
#include "SpeechTestSignals.h"
#include "framework/algorithm/AlgorithmExceptions.h"
#include "metering/speech/DolbyDialogueIntelligence.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using tenvar::ParameterMap;
using tenvar::Metering::SpeechClassifier;
using tenvar::Metering::SpeechClassifierBase;
namespace AlgorithmExceptions = tenvar::AlgorithmExceptions;

namespace
{
/** A classifier that counts live instances and answers a fixed class. */
class CountingClassifier : public SpeechClassifierBase
{
public:
    static int live;
    static float lastRate;
    CountingClassifier() { ++live; }
    ~CountingClassifier() override { --live; }
    bool init (float rate) override
    {
        lastRate = rate;
        return true;
    }
    Class classify (const float*, unsigned int) override { return noSpeech; }
    void reset() override {}
    float getFrameLength() override { return 100.5f; }
    int getLatency() override { return 7; }
};
int CountingClassifier::live = 0;
float CountingClassifier::lastRate = 0.0f;

SpeechClassifierBase* makeCounting()
{
    return new CountingClassifier();
}
SpeechClassifierBase* makeNothing()
{
    return nullptr;
}

ParameterMap
parametersFor (float rate,
               SpeechClassifier::ClassifierFactory factory = &tenvar::Metering::createDolbyDialogueIntelligence)
{
    ParameterMap map;
    map["classifierFactory"] = tenvar::any (factory);
    map["sampleRate"] = tenvar::any (rate);
    return map;
}

std::vector<SpeechClassifierBase::Class> processFrames (SpeechClassifier& c, std::vector<float> audio, int frame)
{
    std::vector<SpeechClassifierBase::Class> classes;
    for (std::size_t pos = 0; pos + static_cast<std::size_t> (frame) <= audio.size();
         pos += static_cast<std::size_t> (frame))
    {
        Vector<float>::Section section (audio.data() + pos, frame);
        SpeechClassifierBase::Class out = SpeechClassifierBase::undecided;
        c.process (section, out);
        classes.push_back (out);
    }
    return classes;
}
} // namespace

TEST (SpeechClassifier, FrameAndLatencyFollowTheSampleRate)
{
    struct Row
    {
        float rate;
        int frame;
        int latency;
    };
    const Row rows[] = {{16000.0f, 8192, 24576}, {44100.0f, 22579, 67738}, {48000.0f, 24576, 73728}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.rate);
        SpeechClassifier c ("classifier");
        c.prepare (parametersFor (row.rate), true);
        EXPECT_EQ (c.getName(), "SpeechClassifier");
        EXPECT_EQ (c.getInputSpecification().getFixedNumElements(), row.frame);
        EXPECT_EQ (c.getMaxInputSpecification().getFixedNumElements(), row.frame);
        EXPECT_EQ (c.getLatency(), row.latency);
        EXPECT_EQ (tenvar::getLatencyOf (&c), row.latency);
        const tenvar::AlgorithmExtensions::IntroducesLatency& mixIn = c;
        EXPECT_EQ (mixIn.getLatency(), row.latency);
    }
}

TEST (SpeechClassifier, ClassifiesFramesUndecidedUntilTheFourthAndAfterReset)
{
    SpeechClassifier c ("classifier");
    c.prepare (parametersFor (16000.0f), true);
    for (int pass = 0; pass < 2; ++pass)
    {
        SCOPED_TRACE (pass == 0 ? "after prepare" : "after reset");
        const auto classes = processFrames (c, std::vector<float> (8192 * 6, 0.0f), 8192);
        ASSERT_EQ (classes.size(), 6u);
        for (std::size_t i = 0; i < classes.size(); ++i)
            EXPECT_EQ (classes[i], i < 3 ? SpeechClassifierBase::undecided : SpeechClassifierBase::noSpeech)
                << "frame " << i;
        c.reset();
    }
    EXPECT_TRUE (c.hasProcessed());

    const auto speech = processFrames (c, speechtest::speechFixture16k(), 8192);
    ASSERT_GT (speech.size(), 10u);
    EXPECT_EQ (speech.back(), SpeechClassifierBase::speech);
}

TEST (SpeechClassifier, PreparingAgainReplacesTheClassifier)
{
    ASSERT_EQ (CountingClassifier::live, 0);
    {
        SpeechClassifier c ("classifier");
        EXPECT_EQ (CountingClassifier::live, 0);
        c.prepare (parametersFor (32000.0f, &makeCounting), false);
        EXPECT_EQ (CountingClassifier::live, 1);
        EXPECT_EQ (CountingClassifier::lastRate, 32000.0f);
        EXPECT_EQ (c.getInputSpecification().getFixedNumElements(), 100) << "frame length truncated";
        EXPECT_EQ (c.getLatency(), 7);
        c.unprepare();
        EXPECT_EQ (CountingClassifier::live, 0);
        EXPECT_EQ (c.getLatency(), 0);
        c.prepare (parametersFor (16000.0f, &makeCounting), true);
        EXPECT_EQ (CountingClassifier::live, 1);
    }
    EXPECT_EQ (CountingClassifier::live, 0) << "the destructor deletes the classifier";

    // A fresh engine after unprepare and prepare: undecided again for three frames.
    SpeechClassifier c ("classifier");
    c.prepare (parametersFor (16000.0f), true);
    processFrames (c, std::vector<float> (8192 * 5, 0.0f), 8192);
    c.unprepare();
    c.prepare (parametersFor (16000.0f), true);
    EXPECT_EQ (processFrames (c, std::vector<float> (8192, 0.0f), 8192).front(), SpeechClassifierBase::undecided);
}

TEST (SpeechClassifier, PreparationRefusesBadParametersAndChangesNothing)
{
    using Check = std::function<void (SpeechClassifier&, const ParameterMap&)>;
    const auto expectMissing = [] (SpeechClassifier& c, const ParameterMap& map)
    { EXPECT_THROW (c.prepare (map, true), AlgorithmExceptions::MissingRequiredParameter); };
    const auto expectInvalid = [] (SpeechClassifier& c, const ParameterMap& map)
    { EXPECT_THROW (c.prepare (map, true), AlgorithmExceptions::InvalidParameterValue); };
    struct Row
    {
        const char* name;
        std::function<void (ParameterMap&)> edit;
        Check check;
    };
    const Row rows[] = {
        {"no factory", [] (ParameterMap& m) { m.erase ("classifierFactory"); }, expectMissing},
        {"no sample rate", [] (ParameterMap& m) { m.erase ("sampleRate"); }, expectMissing},
        {"sample rate as double", [] (ParameterMap& m) { m["sampleRate"] = tenvar::any (16000.0); }, expectMissing},
        {"factory of another type", [] (ParameterMap& m) { m["classifierFactory"] = tenvar::any (1); }, expectMissing},
        {"sample rate 0", [] (ParameterMap& m) { m["sampleRate"] = tenvar::any (0.0f); }, expectInvalid},
        {"negative sample rate", [] (ParameterMap& m) { m["sampleRate"] = tenvar::any (-16000.0f); }, expectInvalid},
        {"null factory",
         [] (ParameterMap& m) { m["classifierFactory"] = tenvar::any (SpeechClassifier::ClassifierFactory{}); },
         expectInvalid},
        {"factory that makes nothing",
         [] (ParameterMap& m)
         { m["classifierFactory"] = tenvar::any (SpeechClassifier::ClassifierFactory (&makeNothing)); },
         expectInvalid},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        ParameterMap map = parametersFor (16000.0f, &makeCounting);
        row.edit (map);
        SpeechClassifier c ("classifier");
        row.check (c, map);
        EXPECT_FALSE (c.isPrepared());
        EXPECT_EQ (CountingClassifier::live, 0) << "no classifier made or kept";
    }

    // The instance-qualified entry is the most specific one and wins.
    SpeechClassifier c ("voice");
    ParameterMap map = parametersFor (48000.0f);
    map["voice::sampleRate"] = tenvar::any (16000.0f);
    c.prepare (map, true);
    EXPECT_EQ (c.getInputSpecification().getFixedNumElements(), 8192);
}

TEST (SpeechClassifier, RefusesFramesOfTheWrongLengthAndBeforePreparation)
{
    SpeechClassifier c ("classifier");
    EXPECT_EQ (c.getLatency(), 0);
    EXPECT_FALSE (c.getInputSpecification().isFixed());
    std::vector<float> samples (8193, 0.0f);
    SpeechClassifierBase::Class out = SpeechClassifierBase::speech;
    {
        Vector<float>::Section frame (samples.data(), 8192);
        try
        {
            c.process (frame, out);
            ADD_FAILURE() << "processed before preparation";
        }
        catch (const AlgorithmExceptions::CannotProcess& e)
        {
            EXPECT_NE (std::string (e.what()).find ("was not prepared"), std::string::npos) << e.what();
        }
    }
    c.prepare (parametersFor (16000.0f), true);
    const int lengths[] = {8191, 8193, 0};
    for (int length : lengths)
    {
        SCOPED_TRACE (length);
        Vector<float>::Section frame (samples.data(), length);
        try
        {
            c.process (frame, out);
            ADD_FAILURE() << "wrong frame length accepted";
        }
        catch (const AlgorithmExceptions::CannotProcess& e)
        {
            EXPECT_NE (std::string (e.what()).find ("invalid input"), std::string::npos) << e.what();
        }
        EXPECT_EQ (out, SpeechClassifierBase::speech) << "output untouched";
    }
    EXPECT_FALSE (c.hasProcessed());
}
