#include "metering/speech/DolbyDialogueIntelligence.h"
#include "SpeechTestSignals.h"
#include "support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

using tenvar::Metering::DolbyDialogueIntelligence;
using tenvar::Metering::SpeechClassifierBase;

namespace
{
using Class = SpeechClassifierBase::Class;

std::unique_ptr<SpeechClassifierBase> make()
{
    return std::unique_ptr<SpeechClassifierBase> (tenvar::Metering::createDolbyDialogueIntelligence());
}

std::vector<Class> classifyFrames (SpeechClassifierBase& c, const std::vector<float>& x, unsigned frame)
{
    std::vector<Class> classes;
    for (std::size_t pos = 0; pos + frame <= x.size(); pos += frame)
        classes.push_back (c.classify (x.data() + pos, frame));
    return classes;
}
} // namespace

TEST (DolbyDialogueIntelligence, FrameLengthAndLatencyFollowTheRate)
{
    struct Row
    {
        float rate;
        float frameLength;
        int latency;
    };
    const Row rows[] = {{16000.0f, 8192.0f, 24576},
                        {32000.0f, 16384.0f, 49152},
                        {44100.0f, 44100.0f * 512.0f / 1000.0f, 67738},
                        {48000.0f, 24576.0f, 73728}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.rate);
        auto c = make();
        EXPECT_TRUE (c->init (row.rate));
        EXPECT_EQ (c->getFrameLength(), row.frameLength);
        EXPECT_EQ (c->getLatency(), row.latency);
    }
    auto c = make();
    c->init (44100.0f);
    EXPECT_NEAR (c->getFrameLength(), 22579.2f, 0.001f);
    EXPECT_EQ (static_cast<int> (c->getFrameLength()), 22579);
}

TEST (DolbyDialogueIntelligence, AnswersUndecidedWithoutEngineState)
{
    // Before init, and after an init the engine cannot run (rates outside its table, or values
    // that are no rate at all), every frame is undecided and nothing is read from a null state.
    const float badRates[] = {22050.0f,
                              96000.0f,
                              0.0f,
                              -16000.0f,
                              std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(),
                              1e30f};
    std::vector<float> frame (8192, 0.25f);
    {
        auto fresh = make();
        EXPECT_EQ (fresh->getFrameLength(), 0.0f);
        EXPECT_EQ (fresh->getLatency(), 0);
        EXPECT_EQ (fresh->classify (frame.data(), 8192), SpeechClassifierBase::undecided);
        fresh->reset();
        EXPECT_EQ (fresh->classify (frame.data(), 8192), SpeechClassifierBase::undecided);
    }
    for (float rate : badRates)
    {
        SCOPED_TRACE (rate);
        auto c = make();
        EXPECT_FALSE (c->init (rate));
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ (c->classify (frame.data(), 8192), SpeechClassifierBase::undecided);
        c->reset();
        EXPECT_EQ (c->classify (frame.data(), 8192), SpeechClassifierBase::undecided);
        (void)c->getLatency();
    }
}

TEST (DolbyDialogueIntelligence, UndecidedForThreeFramesThenClassesAfterInitAndReset)
{
    struct Row
    {
        const char* name;
        std::vector<float> audio;
        Class fromFourthFrame;
    };
    const Row rows[] = {
        {"digital silence", std::vector<float> (8192 * 8, 0.0f), SpeechClassifierBase::noSpeech},
        {"sustained chord", speechtest::sustainedChord (16000.0, 8 * 0.512), SpeechClassifierBase::noSpeech},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto c = make();
        ASSERT_TRUE (c->init (16000.0f));
        for (int pass = 0; pass < 2; ++pass)
        {
            SCOPED_TRACE (pass == 0 ? "after init" : "after reset");
            const auto classes = classifyFrames (*c, row.audio, 8192);
            ASSERT_EQ (classes.size(), 8u);
            for (std::size_t i = 0; i < classes.size(); ++i)
                EXPECT_EQ (classes[i], i < 3 ? SpeechClassifierBase::undecided : row.fromFourthFrame) << "frame " << i;
            c->reset();
        }
    }
}

TEST (DolbyDialogueIntelligence, ClassifiesRecordedSpeechAsSpeech)
{
    const auto speech = speechtest::speechFixture16k();
    ASSERT_GT (speech.size(), 16000u * 5) << "speech fixture missing";
    auto c = make();
    ASSERT_TRUE (c->init (16000.0f));
    const auto classes = classifyFrames (*c, speech, 8192);
    std::size_t speechFrames = 0;
    for (std::size_t i = 3; i < classes.size(); ++i)
        speechFrames += classes[i] == SpeechClassifierBase::speech ? 1 : 0;
    EXPECT_GT (speechFrames * 2, classes.size() - 3) << "most decided frames are speech";
    EXPECT_EQ (classes[0], SpeechClassifierBase::undecided);
}

TEST (DolbyDialogueIntelligence, InitAgainStartsFreshAndClassifyAndResetNeverAllocate)
{
    auto c = make();
    ASSERT_TRUE (c->init (48000.0f));
    const auto chord = speechtest::sustainedChord (48000.0, 6 * 0.512);
    classifyFrames (*c, chord, 24576);
    ASSERT_TRUE (c->init (16000.0f));
    EXPECT_EQ (c->getLatency(), 24576);
    std::vector<float> silence (8192, 0.0f);
    testsupport::AllocationGuard guard;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (c->classify (silence.data(), 8192), SpeechClassifierBase::undecided);
    EXPECT_EQ (c->classify (silence.data(), 8192), SpeechClassifierBase::noSpeech);
    c->reset();
    EXPECT_EQ (c->classify (silence.data(), 8192), SpeechClassifierBase::undecided);
    EXPECT_EQ (guard.count(), 0u);
}
