#include "TestScales.h"
#include "engine/ChannelMeasurers.h"
#include "engine/PeakProgrammeScales.h"
#include "engine/PhaseScale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <thread>
#include <vector>

namespace
{
struct RecordingListener : LevelMeasurerListener
{
    std::vector<juce::String>* log = nullptr;
    juce::String name;
    LevelMeasurer* removeSelfFrom = nullptr;

    void levelMeasurerChanged (LevelMeasurer*) override { log->push_back (name + " changed"); }
    void levelMeasurerDeleted (LevelMeasurer* m) override
    {
        log->push_back (name + " deleted");
        if (removeSelfFrom == m)
            m->removeListener (this);
    }
};

LevelMeasurerParameters uncalibrated()
{
    LevelMeasurerParameters p;
    p.calibrate = false;
    return p;
}
} // namespace

TEST (LevelMeasurer, NameIsTheLastLineAndLongNameTheFirstLineOfTheNameText)
{
    struct Row
    {
        const char* text;
        const char* name;
        const char* longName;
    };
    const Row rows[] = {{"Side\nS", "S", "Side"}, {"Mid\r\nM", "M", "Mid"}, {"L", "L", "L"}, {"", "", ""}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.text);
        SingleChannelLevelMeasurer m (row.text, 0);
        EXPECT_EQ (m.getName(), juce::String (row.name));
        EXPECT_EQ (m.getLongName(), juce::String (row.longName));
    }
}

TEST (LevelMeasurer, CoefficientsAreNeutralBeforeASampleRate)
{
    SingleChannelLevelMeasurer m ("L", 0);
    m.setParameters (LevelMeasurerParameters()); // calibrate is set, but no rate: no calibration
    EXPECT_EQ (m.getFallbackCoefficient(), 0.0);
    EXPECT_EQ (m.getSecondFallbackCoefficient(), 0.0);
    EXPECT_EQ (m.getAttackCoefficient(), 1.0);
    EXPECT_EQ (m.getCalibrationGain(), 1.0);
    EXPECT_NEAR (m.getMonoGain(), 0.501187f, 1e-6f);
}

TEST (LevelMeasurer, CoefficientsAt48kHz)
{
    struct Row
    {
        const char* name;
        int integrationTime, integrationReference;
        double attack;
    };
    const Row rows[] = {
        {"10 ms at 80 %", 10, 80, 1.0 - std::exp (-3.951 / 480.0)},
        {"10 ms at 90 %", 10, 90, 1.0 - std::exp (-7.22 / 480.0)},
        {"5 ms at 80 %", 5, 80, 1.0 - std::exp (-3.951 / 240.0)},
        {"no integration", 0, 80, 1.0},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        SingleChannelLevelMeasurer m ("L", 0);
        m.setSampleRate (48000.0);
        auto p = uncalibrated();
        p.integrationTime = row.integrationTime;
        p.integrationReference = row.integrationReference;
        m.setParameters (p);
        EXPECT_DOUBLE_EQ (m.getAttackCoefficient(), row.attack);
        EXPECT_EQ (m.getCalibrationGain(), 1.0);
    }

    SingleChannelLevelMeasurer m ("L", 0);
    m.setSampleRate (48000.0);
    auto p = uncalibrated();
    p.monoGainDb = -100.0f;
    m.setParameters (p);
    EXPECT_EQ (m.getMonoGain(), 0.0f);
    // 24 dB in 2,800 ms: 134,400 samples of the coefficient make 10^(-24/20).
    EXPECT_NEAR (std::pow (m.getFallbackCoefficient(), 134400.0), 0.0630957, 1e-7);
    EXPECT_NEAR (std::pow (m.getSecondFallbackCoefficient(), 96000.0), 0.0630957, 1e-7);
}

TEST (LevelMeasurer, IntegrationTimeZeroNeverCalibrates)
{
    SingleChannelLevelMeasurer m ("L", 0);
    m.setSampleRate (48000.0);
    LevelMeasurerParameters p;
    p.integrationTime = 0;
    p.calibrate = true;
    m.setParameters (p);
    EXPECT_EQ (m.getAttackCoefficient(), 1.0);
    EXPECT_EQ (m.getCalibrationGain(), 1.0);
}

TEST (LevelMeasurer, CalibrationOfTheDefaultDbfsMeterIsAbout1023)
{
    SingleChannelLevelMeasurer m ("L", 0);
    m.setSampleRate (48000.0);
    m.setParameters (LevelMeasurerParameters());
    EXPECT_NEAR (m.getCalibrationGain(), 1.023, 0.001);
}

TEST (LevelMeasurer, CalibrationHandlesLongIntegrationOnATruePeakScale)
{
    // 50 ms integration: a 120,000-sample burst, more than the true-peak path takes in one call.
    SingleChannelLevelMeasurer m ("L", 0);
    m.setScale (std::make_unique<TruePeakTestScale>());
    m.setSampleRate (48000.0);
    m.prepare();
    LevelMeasurerParameters p;
    p.integrationTime = 50;
    m.setParameters (p);
    EXPECT_TRUE (std::isfinite (m.getCalibrationGain()));
    EXPECT_GT (m.getCalibrationGain(), 0.9);
    EXPECT_LT (m.getCalibrationGain(), 1.1);
}

TEST (LevelMeasurer, SilentReferenceKeepsAFiniteGain)
{
    SingleChannelLevelMeasurer m ("L", 0);
    m.setSampleRate (48000.0);
    LevelMeasurerParameters p;
    p.referenceLevel = -120.0f;
    m.setParameters (p);
    EXPECT_EQ (m.getCalibrationGain(), 1.0);
}

TEST (LevelMeasurer, ResetClearsTheReadingButKeepsPeakStampsAndNotifiedCopies)
{
    SingleChannelLevelMeasurer m ("L", 0);
    m.level = 0.5;
    m.peak = 0.6;
    m.heldPeak = 0.7;
    m.overCount = 3;
    m.overState = LevelMeasurer::overNow;
    m.clipRunLength = 2;
    m.heldPeakMs = 100;
    m.overMs = 200;
    m.notifiedLevel = 0.5f;
    m.reset();
    EXPECT_EQ (m.level.get(), 0.0);
    EXPECT_EQ (m.heldPeak.get(), 0.0);
    EXPECT_EQ (m.overCount.get(), 0);
    EXPECT_EQ (m.overState.get(), 0);
    EXPECT_EQ (m.clipRunLength.get(), 0);
    EXPECT_EQ (m.peak.get(), 0.6);
    EXPECT_EQ (m.heldPeakMs.get(), 100u);
    EXPECT_EQ (m.overMs.get(), 200u);
    EXPECT_EQ (m.notifiedLevel, 0.5f);
}

// Each reset clears its own set of fields, whichever thread carries it out: the calling thread at
// once when no other thread feeds the measurer (none yet, or feedingStopped), else the feeding
// thread at the start of its next block, the fields untouched until then.
TEST (LevelMeasurer, ResetRequestsClearTheirFieldsOnTheFeedingThreadOrAtOnceWithoutOne)
{
    struct Expected
    {
        double level, heldPeak;
        int overCount, overState;
        juce::uint32 heldPeakMs;
    };
    struct Row
    {
        const char* name;
        std::function<void (LevelMeasurer&)> request;
        Expected expected;
    };
    // Every row starts from level 0.25, held peak 0.75 stamped at 100, three overs, an over held
    // since 200.
    const Row rows[] = {
        {"reset", [] (LevelMeasurer& m) { m.reset(); }, {0.0, 0.0, 0, LevelMeasurer::noOver, 100}},
        {"restart the held peak", [] (LevelMeasurer& m) { m.restartHeldPeak(); }, {0.25, 0.25, 3, 1, 100}},
        {"clear the overs", [] (LevelMeasurer& m) { m.clearOvers(); }, {0.25, 0.75, 0, LevelMeasurer::noOver, 100}},
        {"clear the over state", [] (LevelMeasurer& m) { m.clearOverState(); }, {0.25, 0.75, 3, 0, 100}},
        {"a lamp's reset", [] (LevelMeasurer& m) { m.resetOvers(); }, {0.25, 0.25, 0, LevelMeasurer::noOver, 100}},
        {"held peak expiry", [] (LevelMeasurer& m) { m.expireHeldPeak (900); }, {0.25, 0.25, 3, 1, 900}},
        {"over hold expiry", [] (LevelMeasurer& m) { m.expireHeldOver (200); }, {0.25, 0.75, 3, 0, 100}},
        {"expiry of an older over", [] (LevelMeasurer& m) { m.expireHeldOver (150); }, {0.25, 0.75, 3, 1, 100}},
    };

    auto setUp = [] (LevelMeasurer& m)
    {
        m.level = 0.25;
        m.heldPeak = 0.75;
        m.heldPeakMs = 100;
        m.overCount = 3;
        m.overState = LevelMeasurer::overHeld;
        m.overMs = 200;
    };
    auto expectFields = [] (const LevelMeasurer& m, const Expected& e)
    {
        EXPECT_EQ (m.level.get(), e.level);
        EXPECT_EQ (m.heldPeak.get(), e.heldPeak);
        EXPECT_EQ (m.overCount.get(), e.overCount);
        EXPECT_EQ (m.overState.get(), e.overState);
        EXPECT_EQ (m.heldPeakMs.get(), e.heldPeakMs);
    };
    const Expected untouched{0.25, 0.75, 3, LevelMeasurer::overHeld, 100};
    auto blockOnAnotherThread = [] (LevelMeasurer& m)
    { std::thread ([&m] { m.takeRequests (juce::Time::getMillisecondCounter()); }).join(); };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        {
            SCOPED_TRACE ("no thread feeds the measurer");
            SingleChannelLevelMeasurer m ("L", 0);
            setUp (m);
            row.request (m);
            expectFields (m, row.expected);
        }
        {
            SCOPED_TRACE ("another thread feeds the measurer");
            SingleChannelLevelMeasurer m ("L", 0);
            const auto blockAt = juce::Time::getMillisecondCounter();
            blockOnAnotherThread (m);
            setUp (m);
            row.request (m);
            // (A machine that stalled this thread for half a second has stopped the feeder.)
            if (juce::Time::getMillisecondCounter() - blockAt < LevelMeasurer::feederIdleAfterMs)
                expectFields (m, untouched);
            blockOnAnotherThread (m);
            expectFields (m, row.expected);
        }
        {
            SCOPED_TRACE ("the feeding thread stopped");
            SingleChannelLevelMeasurer m ("L", 0);
            blockOnAnotherThread (m);
            m.feedingStopped();
            setUp (m);
            row.request (m);
            expectFields (m, row.expected);
        }
        {
            SCOPED_TRACE ("the request comes from the feeding thread");
            SingleChannelLevelMeasurer m ("L", 0);
            m.takeRequests (juce::Time::getMillisecondCounter());
            setUp (m);
            row.request (m);
            expectFields (m, row.expected);
        }
    }
}

TEST (LevelMeasurer, ListenersRegisterOnceAndMayLeaveDuringTheDeletionCall)
{
    std::vector<juce::String> log;
    RecordingListener a, b, c;
    a.log = b.log = c.log = &log;
    a.name = "a";
    b.name = "b";
    c.name = "c";

    {
        SingleChannelLevelMeasurer m ("L", 0);
        m.addListener (&a);
        m.addListener (&a);
        m.addListener (nullptr);
        m.addListener (&b);
        m.addListener (&c);
        b.removeSelfFrom = &m;

        m.notifyListenersChanged();
        EXPECT_EQ (log, (std::vector<juce::String>{"c changed", "b changed", "a changed"}));
        log.clear();
    }

    // Last registered first; b leaves during its own call and a is still told.
    EXPECT_EQ (log, (std::vector<juce::String>{"c deleted", "b deleted", "a deleted"}));
}

TEST (LevelMeasurer, SetScaleTakesOwnershipAndIgnoresNull)
{
    SingleChannelLevelMeasurer m ("L", 0);
    m.setScale (std::make_unique<LevelMeasurerScale_TypeIIa_BBC>());
    EXPECT_NE (dynamic_cast<LevelMeasurerScale_TypeIIa_BBC*> (&m.getScale()), nullptr);
    m.setScale (nullptr);
    EXPECT_NE (dynamic_cast<LevelMeasurerScale_TypeIIa_BBC*> (&m.getScale()), nullptr);

    PhaseMeasurer phase (0, 1);
    phase.setScale (std::make_unique<LevelMeasurerScale_TypeIIa_BBC>());
    EXPECT_NE (dynamic_cast<LevelMeasurerScale_Phase*> (&phase.getScale()), nullptr);
}
