#include "metering/loudness/LoudnessMeterWithHistory.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace loudnessmeterwithhistorytest
{

using tenvar::MultiChannel;
using tenvar::SurroundChannelLayout;
using tenvar::Metering::LoudnessMeterWithHistory;
using Meter = LoudnessMeterWithHistory;

namespace
{
struct Settings
{
    float sampleRate = 48000.0f;
    const SurroundChannelLayout* layout = &SurroundChannelLayout::stereo;
    unsigned int hopSize = 4800;
    unsigned int numHopsPerBlock = 30;
    unsigned int maxInputBlockSize = 512;
    float absoluteGate = -70.0f;
    float relativeGate = -20.0f;
};

tenvar::ParameterMap parametersFor (const Settings& s)
{
    tenvar::ParameterMap p;
    tenvar::setParameterValue (p, Meter::sampleRateKey(), s.sampleRate);
    tenvar::setParameterValue (p, Meter::channelLayoutKey(), Meter::SurroundLayoutReference (*s.layout));
    tenvar::setParameterValue (p, Meter::hopSizeKey(), s.hopSize);
    tenvar::setParameterValue (p, Meter::numHopsPerBlockKey(), s.numHopsPerBlock);
    tenvar::setParameterValue (p, Meter::maxInputBlockSizeKey(), s.maxInputBlockSize);
    tenvar::setParameterValue (p, Meter::absoluteGatingThresholdKey(), s.absoluteGate);
    tenvar::setParameterValue (p, Meter::relativeGatingThresholdKey(), s.relativeGate);
    return p;
}

/** One process call with the given samples on every channel. */
void processBlock (Meter& meter, const Settings& s, float* samples, int length)
{
    std::vector<float*> pointers (static_cast<std::size_t> (s.layout->getNumChannels()), samples);
    MultiChannel<Vector<float>> block;
    block.referToChannelData (*s.layout, length, pointers.data(), false);
    tenvar::NoInputOrOutput_t nothing;
    meter.process (block, nothing);
}

void feed (Meter& meter, const Settings& s, std::vector<float>& signal, int blockSize)
{
    for (std::size_t start = 0; start < signal.size(); start += static_cast<std::size_t> (blockSize))
    {
        const auto n =
            static_cast<int> (std::min<std::size_t> (static_cast<std::size_t> (blockSize), signal.size() - start));
        processBlock (meter, s, signal.data() + start, n);
    }
}

void feedSilence (Meter& meter, const Settings& s, int length)
{
    std::vector<float> zeros (static_cast<std::size_t> (length), 0.0f);
    processBlock (meter, s, zeros.data(), length);
}

Meter::TimeRange continuousRange (Meter& meter)
{
    return tenvar::getAuxOutputValue<Meter::TimeRange> (meter, Meter::continuousTimeRangeKey());
}

Meter::TimeRange modifiedRange (Meter& meter)
{
    return tenvar::getAuxOutputValue<Meter::TimeRange> (meter, Meter::modifiedTimeRangeKey());
}

void expectTimes (const Meter::TimeRange& range, double first, double last)
{
    ASSERT_TRUE (range.has_value());
    EXPECT_DOUBLE_EQ (range.value().getMinimum(), first);
    EXPECT_DOUBLE_EQ (range.value().getMaximum(), last);
}

/** Hops of 4800 at 48 kHz, one hop per block: block i is hop i, its time stamp that hop's start. */
Settings oneHopBlocks()
{
    Settings s;
    s.layout = &SurroundChannelLayout::mono;
    s.numHopsPerBlock = 1;
    return s;
}

bool setStartTime (Meter& meter, long long time)
{
    return meter.setParameter ("startTimeOfNextInputInSamples", tenvar::any (time)).isOk();
}
} // namespace

TEST (LoudnessMeterWithHistory, ReproducesTheEbuTech3342LoudnessRangeCases)
{
    // EBU Tech 3342 (2016) Table 1, cases 1-4: stereo 1 kHz sines in steps, expected LRA +-1 LU.
    struct Row
    {
        const char* name;
        std::vector<std::pair<double, double>> segments;
        float expectedLra;
    };
    const Row rows[] = {
        {"case 1", {{-20.0, 20.0}, {-30.0, 20.0}}, 10.0f},
        {"case 2", {{-20.0, 20.0}, {-15.0, 20.0}}, 5.0f},
        {"case 3", {{-40.0, 20.0}, {-20.0, 20.0}}, 20.0f},
        {"case 4", {{-50.0, 20.0}, {-35.0, 20.0}, {-20.0, 20.0}, {-35.0, 20.0}, {-50.0, 20.0}}, 15.0f},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        Settings s;
        Meter meter ("lra");
        meter.prepare (parametersFor (s), true);
        auto signal = testsupport::steppedSine (48000.0, row.segments);
        feed (meter, s, signal, 509); // any block length up to the maximum
        const auto range = tenvar::getAuxOutputValue<tenvar::Range<float>> (meter, Meter::loudnessRangeKey());
        EXPECT_NEAR (range.getMaximum() - range.getMinimum(), row.expectedLra, 1.0f);
    }
}

TEST (LoudnessMeterWithHistory, AcceptsAnyBlockUpToTheMaximum)
{
    Settings s = oneHopBlocks();
    Meter meter ("sizes");
    meter.prepare (parametersFor (s), true);
    EXPECT_EQ (meter.getInputBufferLength(), 5311);
    std::vector<float> samples (600, 0.0f);
    std::vector<float*> pointers = {samples.data()};
    MultiChannel<Vector<float>> block;
    tenvar::NoInputOrOutput_t nothing;
    struct Row
    {
        int length;
        bool accepted;
    };
    for (const Row& row : {Row{1, true}, Row{512, true}, Row{0, false}, Row{513, false}})
    {
        SCOPED_TRACE (row.length);
        block.referToChannelData (*s.layout, row.length, pointers.data(), false);
        EXPECT_EQ (meter.canProcess (block, nothing).isOk(), row.accepted);
    }
    block.referToChannelData (*s.layout, 513, pointers.data(), false);
    EXPECT_THROW (meter.process (block, nothing), tenvar::AlgorithmExceptions::CannotProcess);
    EXPECT_EQ (meter.getStartTimeOfNextInput(), 0);
}

TEST (LoudnessMeterWithHistory, GathersInputsIntoHops)
{
    Settings s = oneHopBlocks();
    Meter meter ("hops");
    meter.prepare (parametersFor (s), true);
    for (int i = 0; i < 9; ++i)
        feedSilence (meter, s, 512);
    EXPECT_FALSE (continuousRange (meter).has_value()); // 4608 samples: no hop yet
    feedSilence (meter, s, 512);
    expectTimes (continuousRange (meter), 0.0, 0.0);
    EXPECT_EQ (meter.getNumBufferedSamples(), 320);
    EXPECT_EQ (meter.getStartTimeOfNextInput(), 5120);
}

TEST (LoudnessMeterWithHistory, TheFirstStartTimeAfterAResetDefinesHopZero)
{
    Settings s = oneHopBlocks();
    Meter meter ("offset");
    meter.prepare (parametersFor (s), true);
    ASSERT_TRUE (setStartTime (meter, 1000));
    std::vector<float> signal (4800 * 3, 0.0f);
    feed (meter, s, signal, 480);
    expectTimes (modifiedRange (meter), 1000.0 / 48000.0, (1000.0 + 4800.0 * 2) / 48000.0);
    EXPECT_EQ (meter.getStartTimeOfNextInput(), 1000 + 4800 * 3);

    // After a reset the grid starts again from the next start time given.
    meter.reset();
    meter.setParameter ("resetTimeStampRangeOfModifiedInstantaneousLoudness", tenvar::any (true));
    ASSERT_TRUE (setStartTime (meter, 24000));
    feed (meter, s, signal, 480);
    expectTimes (modifiedRange (meter), 0.5, 0.5 + 0.2);
}

TEST (LoudnessMeterWithHistory, AJumpSkipsToTheNextHopBoundary)
{
    struct Row
    {
        long long jumpTo;
        int skip;
        int nextHop;
    };
    // Grid offset 0, hop 4800: 12000 lies 2400 samples into hop 2; 33600 is exactly hop 7.
    const Row rows[] = {{12000, 2400, 3}, {33600, 0, 7}, {4799, 1, 1}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.jumpTo);
        Settings s = oneHopBlocks();
        Meter meter ("jump");
        meter.prepare (parametersFor (s), true);
        feedSilence (meter, s, 500);
        feedSilence (meter, s, 500);
        ASSERT_EQ (meter.getNumBufferedSamples(), 1000);

        ASSERT_TRUE (setStartTime (meter, row.jumpTo));
        EXPECT_EQ (meter.getSamplesToSkip(), row.skip);
        EXPECT_EQ (meter.getNumBufferedSamples(), 0); // the partial hop is dropped

        // The next complete hop is measured as hop nextHop.
        std::vector<float> signal (static_cast<std::size_t> (row.skip + 4800), 0.0f);
        feed (meter, s, signal, 400);
        expectTimes (continuousRange (meter), row.nextHop * 0.1, row.nextHop * 0.1);
        EXPECT_EQ (meter.getStartTimeOfNextInput(), row.jumpTo + row.skip + 4800);
    }
}

TEST (LoudnessMeterWithHistory, InputBeforeTheBoundaryOnlyReducesTheSkip)
{
    Settings s = oneHopBlocks();
    Meter meter ("skip");
    meter.prepare (parametersFor (s), true);
    feedSilence (meter, s, 100);
    ASSERT_TRUE (setStartTime (meter, 12000));
    feedSilence (meter, s, 500);
    feedSilence (meter, s, 500);
    EXPECT_EQ (meter.getSamplesToSkip(), 1400);
    EXPECT_EQ (meter.getStartTimeOfNextInput(), 13000);

    // The counted time given again causes no re-alignment, however often it is given.
    ASSERT_TRUE (setStartTime (meter, 13000));
    ASSERT_TRUE (setStartTime (meter, 13000));
    EXPECT_EQ (meter.getSamplesToSkip(), 1400);
}

TEST (LoudnessMeterWithHistory, TimeStampsAndResultsComeFromTheChild)
{
    Settings s = oneHopBlocks();
    Meter meter ("results");
    meter.prepare (parametersFor (s), true);
    EXPECT_TRUE (meter.canComputeAuxOutput ("gatingThresholdInLUFS", &typeid (float)).isSupported);
    EXPECT_FALSE (meter.canComputeAuxOutput ("gatingThesholdInLUFS", &typeid (float)).isSupported);
    EXPECT_EQ (meter.canComputeAuxOutput ("maxInstantaneousLoudnessInLUFS", &typeid (float)).joinMessages(),
               "Not enough data to compute a full loudness block.");

    auto tone = testsupport::sine (1000.0, 48000.0, 0.1, 4800 * 11);
    feed (meter, s, tone, 512);
    expectTimes (modifiedRange (meter), 0.0, 1.0); // block 10 starts at 1.0 s
    EXPECT_TRUE (meter.canComputeAuxOutput ("integratedLoudnessInLUFS", &typeid (float)).isOk());
    // A 1 kHz sine of peak 0.1 (-20 dBFS) on one front channel reads about -23 LUFS.
    EXPECT_NEAR (tenvar::getAuxOutputValue<float> (meter, Meter::latestLoudnessKey()), -23.0f, 0.1f);
    EXPECT_NEAR (tenvar::getAuxOutputValue<float> (meter, Meter::integratedLoudnessKey()), -23.0f, 0.1f);
    EXPECT_NEAR (tenvar::getAuxOutputValue<float> (meter, Meter::gatingThresholdKey()), -43.0f, 0.1f);

    meter.setParameter ("resetTimeStampRangeOfContinuousModifiedInstantaneousLoudness", tenvar::any (true));
    EXPECT_FALSE (continuousRange (meter).has_value());
    expectTimes (modifiedRange (meter), 0.0, 1.0);
    // Names the meter does not take are not passed on to the child.
    EXPECT_FALSE (meter.setParameter ("timeIndexOfNextInput", tenvar::any (3)).isOk());
    EXPECT_THROW (meter.setParameter ("startTimeOfNextInputInSamples", tenvar::any (5)), tenvar::bad_any_cast);
}

TEST (LoudnessMeterWithHistory, RefusesAMissingBlockSizeBeforePreparingAnything)
{
    Settings s;
    auto parameters = parametersFor (s);
    parameters.erase ("maxInputBlockSize");
    Meter meter ("missing");
    EXPECT_THROW (meter.prepare (parameters, true), tenvar::AlgorithmExceptions::CannotPrepare);
    // Nothing was left half prepared: the same object prepares once the value is there.
    EXPECT_NO_THROW (meter.prepare (parametersFor (s), true));

    Settings tooLoud;
    tooLoud.absoluteGate = -10.0f;
    tooLoud.relativeGate = 20.0f;
    Meter gates ("gates");
    EXPECT_THROW (gates.prepare (parametersFor (tooLoud), true), tenvar::AlgorithmExceptions::CannotPrepare);
}
} // namespace loudnessmeterwithhistorytest
