/*
 * Tests the level measurers (single channel, mono sum or mid, side and phase correlation) and the
 * factory that builds them for each channel mode. Each test prepares a measurer and feeds it
 * buffers through process (buffer, start, numSamples, ms). It then reads the published fields
 * peak, level, heldPeak, overState and overMs, where the ms argument becomes the timestamp of held
 * peaks and overs. True-peak variants swap in TruePeakTestScale before preparing. AllocationGuard
 * checks that process and finishStream make no heap allocations.
 */
#include "engine/ChannelMeasurers.h"
#include "TestScales.h"
#include "engine/PhaseScale.h"
#include "framework/vector/MathConstants.h"
#include "support/AllocationGuard.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
// One rate serves both the measurers and the test signals, so sample counts read as times: 480
// samples are 10 ms and 4800 samples are 100 ms.
constexpr double rate = 48000.0;

/** Prepares a measurer at 48 kHz with instant attack and no calibration (unless told). */
template <typename Measurer> void prepareMeasurer (Measurer& m, LevelMeasurerParameters p)
{
    // Sample rate and parameters are set before reset and prepare, so prepare sees the final
    // configuration.
    m.setSampleRate (rate);
    m.setParameters (p);
    m.reset();
    m.prepare();
}

// Zero integration time makes level follow each block without smoothing. Reference 0 and over
// level 0 put the over threshold at 0 dBFS, a linear 1.0, because the threshold is reference plus
// over level (see OverAtTheScaleThreshold).
LevelMeasurerParameters instant()
{
    LevelMeasurerParameters p;
    p.integrationTime = 0;
    p.calibrate = false;
    p.referenceLevel = 0.0f;
    p.overLevel = 0.0f;
    return p;
}

juce::AudioBuffer<float> bufferOf (std::initializer_list<std::vector<float>> channels)
{
    // Sample count comes from the first channel, so the list must not be empty. Every other
    // channel must hold at least that many samples, because copyFrom reads numSamples from each
    // one.
    const int numSamples = static_cast<int> (channels.begin()->size());
    juce::AudioBuffer<float> buffer (static_cast<int> (channels.size()), numSamples);
    int c = 0;
    for (const auto& channel : channels)
        buffer.copyFrom (c++, 0, channel.data(), numSamples);
    return buffer;
}

std::vector<float> constant (float value, int n)
{
    return std::vector<float> (static_cast<size_t> (n), value);
}

// Takes its argument by value, so the caller's tone stays intact while the copy is inverted to
// make opposite-phase pairs.
std::vector<float> negated (std::vector<float> x)
{
    for (auto& v : x)
        v = -v;
    return x;
}
} // namespace

TEST (SingleChannelLevelMeasurer, FullScaleBlockReadsOneAndClips)
{
    SingleChannelLevelMeasurer m ("L", 0);
    prepareMeasurer (m, instant());
    const auto buffer = bufferOf ({constant (1.0f, 480)});
    // Ten milliseconds of full scale at ms 1000: the 1.0 reaches the 0 dBFS threshold from
    // instant(), so the over and the held peak are both stamped 1000.
    m.process (buffer, 0, 480, 1000);
    EXPECT_EQ (m.peak.get(), 1.0); // 1.0 from the first sample (then the fall-back between equal samples)
    EXPECT_NEAR (m.level.get(), 1.0, 1e-4);
    EXPECT_EQ (m.heldPeak.get(), 1.0);
    EXPECT_EQ (m.heldPeakMs.get(), 1000u);
    EXPECT_EQ (m.overState.get(), LevelMeasurer::overNow);
    EXPECT_EQ (m.overMs.get(), 1000u);
}

TEST (SingleChannelLevelMeasurer, ClipRunsOfFullScaleSamples)
{
    struct Row
    {
        const char* name;
        std::vector<float> samples;
        bool clipDetection;
        bool isOver;
    };
    // The over threshold is set out of reach, so only clips make overs here.
    const Row rows[] = {
        {"three full-scale samples then 0.5", {1.0f, 1.0f, 1.0f, 0.5f}, true, false},
        {"four full-scale samples", {1.0f, 1.0f, 1.0f, 1.0f}, true, true},
        {"one sample above full scale", {0.5f, 1.0001f, 0.5f}, true, true},
        {"above full scale without clip detection", {0.5f, 1.0001f, 0.5f}, false, false},
        {"above full scale neither ends nor extends a run", {1.0f, 1.0f, 1.5f, 1.0f, 0.2f}, true, true},
        {"negative full scale counts", {-1.0f, -1.0f, -1.0f, -1.0f}, true, true},
        {"a run broken by a lower sample", {1.0f, 1.0f, 0.9f, 1.0f, 1.0f}, true, false},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        SingleChannelLevelMeasurer m ("L", 0);
        auto p = instant();
        // An over level of +20 dB puts the threshold at a gain of 10, far above every sample
        // below. Any overNow here therefore comes from clip detection alone.
        p.overLevel = 20.0f;
        p.clipDetection = row.clipDetection;
        prepareMeasurer (m, p);
        const auto buffer = bufferOf ({row.samples});
        // The rows show the clip rule. Four consecutive full-scale samples, of either sign, make
        // an over; three do not. A lower sample such as 0.9 restarts the count. A sample above
        // full scale is an over by itself, and only when clipDetection is on.
        m.process (buffer, 0, buffer.getNumSamples(), 5);
        EXPECT_EQ (m.overState.get() == LevelMeasurer::overNow, row.isOver);
    }

    // A run is carried across blocks: 1.0 and 1.5 in one block, two more 1.0 in the next.
    SingleChannelLevelMeasurer m ("L", 0);
    auto p = instant();
    p.overLevel = 20.0f;
    p.clipDetection = true;
    prepareMeasurer (m, p);
    // Two full-scale samples leave clipRunLength at 2 with no over. The next block extends the run
    // to 4, which makes overNow at ms 6.
    m.process (bufferOf ({{1.0f, 1.0f}}), 0, 2, 5);
    EXPECT_EQ (m.clipRunLength.get(), 2);
    EXPECT_EQ (m.overState.get(), 0);
    m.process (bufferOf ({{1.0f, 1.0f}}), 0, 2, 6);
    EXPECT_EQ (m.overState.get(), LevelMeasurer::overNow);
    // A block with no clip demotes the over to overHeld instead of clearing it.
    m.process (bufferOf ({{0.5f}}), 0, 1, 7);
    EXPECT_EQ (m.overState.get(), LevelMeasurer::overHeld);
}

TEST (SingleChannelLevelMeasurer, OverAtTheScaleThreshold)
{
    // Reference -18 dBFS and over level +9 dB: over from -9 dBFS on.
    struct Row
    {
        double peakDbfs;
        bool isOver;
    };
    // Threshold -18 + 9 = -9 dBFS: -9.5 and -20 stay under it, while -8.9 and -3 exceed it. A 1
    // kHz sine over 480 samples has ten whole cycles, so its sample peak reaches the stated level.
    const Row rows[] = {{-9.5, false}, {-8.9, true}, {-20.0, false}, {-3.0, true}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.peakDbfs);
        SingleChannelLevelMeasurer m ("L", 0);
        auto p = instant();
        p.referenceLevel = -18.0f;
        p.overLevel = 9.0f;
        p.clipDetection = false;
        prepareMeasurer (m, p);
        m.process (bufferOf ({testsupport::sine (1000.0, rate, testsupport::dbToGain (row.peakDbfs), 480)}), 0, 480,
                   77);
        EXPECT_EQ (m.overState.get() == LevelMeasurer::overNow, row.isOver);
        if (row.isOver)
        {
            // overMs takes the ms of the block that crossed the threshold.
            EXPECT_EQ (m.overMs.get(), 77u);
        }
    }
}

TEST (SingleChannelLevelMeasurer, TinyReadingsDropToZeroAndMissingChannelsReadZero)
{
    SingleChannelLevelMeasurer m ("L", 0);
    auto p = instant();
    prepareMeasurer (m, p);
    // Even -100 dBFS reads above zero, while digital silence reads exactly 0.
    m.process (bufferOf ({{0.00001f}}), 0, 1, 1);
    EXPECT_GT (m.level.get(), 0.0);
    m.process (bufferOf ({{0.0f}}), 0, 1, 2);
    EXPECT_EQ (m.level.get(), 0.0);

    // Channel 3 does not exist in a one-channel buffer. Fields are preset so the test can show
    // which readings process clears and which it leaves alone.
    SingleChannelLevelMeasurer outside ("R", 3);
    prepareMeasurer (outside, p);
    outside.level = 0.5;
    outside.heldPeak = 0.7;
    outside.overState = LevelMeasurer::overNow;
    // Only level and peak drop to 0; heldPeak and overState keep their preset values.
    outside.process (bufferOf ({constant (1.0f, 8)}), 0, 8, 1);
    EXPECT_EQ (outside.level.get(), 0.0);
    EXPECT_EQ (outside.peak.get(), 0.0);
    EXPECT_EQ (outside.heldPeak.get(), 0.7); // held peak and over state untouched
    EXPECT_EQ (outside.overState.get(), LevelMeasurer::overNow);
}

TEST (SingleChannelLevelMeasurer, TruePeakScaleReadsTheInterSamplePeak)
{
    // An eighth-rate sine at 22.5° phase: the samples miss the crests (0.924 of the peak of 1.0).
    const auto tone = testsupport::sine (6000.0, rate, 1.0, 9600, tenvar::MathConstants<double>::pi / 8.0);

    SingleChannelLevelMeasurer samplePeak ("L", 0);
    prepareMeasurer (samplePeak, instant());
    samplePeak.process (bufferOf ({tone}), 0, 9600, 1);
    EXPECT_NEAR (samplePeak.heldPeak.get(), 0.9239, 0.001);

    SingleChannelLevelMeasurer truePeak ("L", 0);
    // The scale is set before prepareMeasurer, so prepare runs with the true-peak path in place.
    truePeak.setScale (std::make_unique<TruePeakTestScale>());
    prepareMeasurer (truePeak, instant());
    truePeak.process (bufferOf ({tone}), 0, 9600, 1);
    // ITU-R BS.1770-4 Annex 2: the waveform's peak, within the interpolator's ripple (EBU Tech 3341
    // allows +0.2 / -0.4 dB).
    EXPECT_NEAR (truePeak.peak.get(), 1.0, 0.03);
    EXPECT_NEAR (truePeak.heldPeak.get(), 1.0, 0.03);
}

TEST (SingleChannelLevelMeasurer, TruePeakPathTakesBlocksLongerThanItsBuffer)
{
    // A single process call with 100,000 samples must be handled in pieces internally. The 0.5
    // sine amplitude should still come out as the held peak.
    const int n = 100000; // more than the 48,000 samples of the true-peak buffer
    const auto tone = testsupport::sine (997.0, rate, 0.5, n);
    SingleChannelLevelMeasurer m ("L", 0);
    m.setScale (std::make_unique<TruePeakTestScale>());
    prepareMeasurer (m, instant());
    m.process (bufferOf ({tone}), 0, n, 1);
    EXPECT_NEAR (m.heldPeak.get(), 0.5, 0.005);
}

TEST (ChannelMeasurers, TheEndOfAStreamBringsTheTruePeakPathsLastSamplesIn)
{
    // On a true-peak scale the detector runs its filter's delay behind the input; finishStream
    // measures the samples it still holds as the end of the last block, so a loud last sample
    // reaches the block peak, the held peak and the over state. The sample-peak path has no delay
    // and stays as it was.
    struct Row
    {
        const char* name;
        // The kind picks the measurer built below: channel A alone, A plus B, or the side signal
        // of A and B.
        int kind; // LevelMeasurer::evenChannel, monoSum or side
        bool isTruePeak;
        float lastSample; // on channel A, over a -30 dBFS tone; channel B silent
        bool isOver;      // threshold 1.0
    };
    const Row rows[] = {
        {"single channel, -6 dBFS", LevelMeasurer::evenChannel, true, 0.5f, false},
        {"single channel, over", LevelMeasurer::evenChannel, true, 1.25f, true},
        {"mono sum, -6 dBFS", LevelMeasurer::monoSum, true, 0.5f, false},
        {"side, -6 dBFS", LevelMeasurer::side, true, -0.5f, false},
        {"single channel, sample peak", LevelMeasurer::evenChannel, false, 0.5f, false},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        std::unique_ptr<LevelMeasurer> m;
        if (row.kind == LevelMeasurer::evenChannel)
            m = std::make_unique<SingleChannelLevelMeasurer> ("L", 0);
        else if (row.kind == LevelMeasurer::monoSum)
            m = std::make_unique<MonoisingLevelMeasurer> ("L + R", 0, 1, LevelMeasurer::monoSum);
        else
            m = std::make_unique<SideLevelMeasurer> ("Side\nS", 0, 1);
        if (row.isTruePeak)
            m->setScale (std::make_unique<TruePeakTestScale>());
        auto p = instant();
        p.clipDetection = false;
        prepareMeasurer (*m, p);

        // A -30 dBFS tone (about 0.032) on channel A, with row.lastSample replacing only its final
        // sample.
        auto a = testsupport::sine (1000.0, rate, testsupport::dbToGain (-30.0), 4800);
        a.back() = row.lastSample;
        const auto buffer = bufferOf ({a, constant (0.0f, 4800)});
        // Ten 480-sample blocks cover the 4800 samples, all stamped ms 10. The final sample still
        // sits in the true-peak filter delay when the loop ends.
        for (int offset = 0; offset < 4800; offset += 480)
            m->process (buffer, offset, 480, 10);
        const double peakBefore = m->peak.get(), levelBefore = m->level.get();

        {
            testsupport::AllocationGuard guard;
            // finishStream at ms 20 must flush the delayed samples without allocating, so overs it
            // finds carry ms 20.
            m->finishStream (20);
            EXPECT_EQ (guard.count(), 0u);
        }
        if (! row.isTruePeak)
        {
            // Sample peak has no delay, so finishStream must leave both readings exactly as they
            // were.
            EXPECT_EQ (m->peak.get(), peakBefore);
            EXPECT_EQ (m->level.get(), levelBefore);
            continue;
        }

        // The sum and the side signal are scaled by the mono gain.
        const double gain = row.kind == LevelMeasurer::evenChannel ? 1.0 : static_cast<double> (m->getMonoGain());
        const double samplePeak = static_cast<double> (std::fabs (row.lastSample)) * gain;
        // Before the flush the peak is still near the tone's 0.032, below 0.1 scaled by the gain,
        // so the loud last sample had not been counted yet.
        EXPECT_LT (peakBefore, 0.1 * gain);
        // The flushed peak must reach |lastSample| times gain, within a relative 1e-6. For the
        // mono sum row this is 0.5 × mono gain.
        EXPECT_GE (m->peak.get(), samplePeak * (1.0 - 1e-6));
        EXPECT_GE (m->heldPeak.get(), samplePeak * (1.0 - 1e-6));
        // Only the 1.25 row exceeds the 1.0 threshold and is stamped with the finishStream ms.
        EXPECT_EQ (m->overState.get() == LevelMeasurer::overNow, row.isOver);
        if (row.isOver)
        {
            EXPECT_EQ (m->overMs.get(), 20u);
        }
    }
}

TEST (ChannelMeasurers, ProcessNeverAllocates)
{
    const auto left = testsupport::sine (1000.0, rate, 0.5, 512);
    const auto right = testsupport::sine (1500.0, rate, 0.5, 512);
    const auto buffer = bufferOf ({left, right});

    std::vector<std::unique_ptr<LevelMeasurer>> measurers;
    measurers.push_back (std::make_unique<SingleChannelLevelMeasurer> ("L", 0));
    measurers.push_back (std::make_unique<MonoisingLevelMeasurer> ("L + R", 0, 1, LevelMeasurer::monoSum));
    measurers.push_back (std::make_unique<SideLevelMeasurer> ("Side\nS", 0, 1));
    measurers.push_back (std::make_unique<PhaseMeasurer> (0, 1));
    // The first pass uses each measurer's default scale. The second sets the true-peak scale
    // outside the guard and prepares again, so only process falls inside the guard.
    for (bool truePeak : {false, true})
    {
        for (auto& m : measurers)
        {
            if (truePeak)
                m->setScale (std::make_unique<TruePeakTestScale>());
            m->setSampleRate (rate);
            m->setParameters (LevelMeasurerParameters());
            m->prepare();

            testsupport::AllocationGuard guard;
            m->process (buffer, 0, 512, 1);
            EXPECT_EQ (guard.count(), 0u) << m->getName() << (truePeak ? " true peak" : "");
        }
    }
}

TEST (MonoisingLevelMeasurer, SumIsLimitedToFullScaleAndClips)
{
    MonoisingLevelMeasurer m ("L + R", 0, 1, LevelMeasurer::monoSum);
    auto p = instant();
    // -6 dB is a gain of 0.501187, so two full-scale channels sum to 2 × 0.501187 = 1.002374.
    p.monoGainDb = -6.0f;
    p.overLevel = 20.0f;
    // With the threshold at +20 dB, the over here can only come from the clipped sum.
    p.clipDetection = true;
    prepareMeasurer (m, p);
    m.process (bufferOf ({constant (1.0f, 16), constant (1.0f, 16)}), 0, 16, 1);
    EXPECT_EQ (m.peak.get(), 1.0); // 1.002374 enters the ballistics as 1.0
    EXPECT_EQ (m.overState.get(), LevelMeasurer::overNow);

    // Channel indexes outside the buffer use the nearest channel; a buffer without channels reads 0.
    MonoisingLevelMeasurer far ("Mid\nM", -3, 7, LevelMeasurer::mid);
    prepareMeasurer (far, instant());
    far.process (bufferOf ({constant (0.25f, 16), constant (0.5f, 16)}), 0, 16, 1);
    // (0.25 + 0.5) × 0.501187: the mid measurer, under instant(), applies a mono gain of -6 dB.
    EXPECT_NEAR (far.peak.get(), 0.75 * 0.501187, 1e-6);
    juce::AudioBuffer<float> empty;
    far.process (empty, 0, 0, 2);
    EXPECT_EQ (far.level.get(), 0.0);
    // getName returns the text after the newline in "Mid\nM".
    EXPECT_EQ (far.getName(), juce::String ("M"));
    EXPECT_EQ (far.getKind(), LevelMeasurer::mid);
}

TEST (SideLevelMeasurer, AlarmsOnOppositePhaseOnly)
{
    const auto tone = testsupport::sine (1000.0, rate, 0.5, 4800);
    {
        SideLevelMeasurer m ("Side\nS", 0, 1);
        prepareMeasurer (m, instant());
        // Identical channels give a side signal of zero: no level, no over. Their sum still reads
        // above 0.4.
        m.process (bufferOf ({tone, tone}), 0, 4800, 1);
        EXPECT_EQ (m.level.get(), 0.0);
        EXPECT_EQ (m.overState.get(), 0);
        EXPECT_GT (m.getSumLevel(), 0.4);
    }
    {
        SideLevelMeasurer m ("Side\nS", 0, 1);
        prepareMeasurer (m, instant());
        m.process (bufferOf ({tone, negated (tone)}), 0, 4800, 1);
        // Opposite-phase channels give a side peak of about 0.5. That raises overNow even though
        // 0.5 is under the 1.0 threshold, while the sum reads 0.
        EXPECT_NEAR (m.peak.get(), 0.501187, 1e-3);
        EXPECT_EQ (m.getSumLevel(), 0.0);
        EXPECT_EQ (m.overState.get(), LevelMeasurer::overNow);
        EXPECT_EQ (m.getName(), juce::String ("S"));

        // The sum reading persists across reset and is cleared by prepare only.
        m.process (bufferOf ({tone, constant (0.0f, 4800)}), 0, 4800, 2);
        const double sum = m.getSumLevel();
        EXPECT_GT (sum, 0.0);
        m.reset();
        EXPECT_EQ (m.getSumLevel(), sum);
        m.prepare();
        EXPECT_EQ (m.getSumLevel(), 0.0);
    }
}

// The correlation is read from level after eight seconds of 100 ms blocks. The ms argument, 1 +
// start / 48, counts milliseconds from the start.
TEST (PhaseMeasurer, CorrelationOfIdenticalInvertedAndOneSilentChannels)
{
    // 997 Hz, so that hardly a sample falls below the energy floor (a sample there counts as 0:
    // a 1 kHz tone at 48 kHz, with two exact zeros in every 48 samples, reads 46/48).
    const int n = static_cast<int> (rate * 8); // the 2 s smoothing settles well within 8 s
    const auto tone = testsupport::sine (997.0, rate, 0.5, n);
    struct Row
    {
        const char* name;
        std::vector<float> b;
        double correlation;
    };
    const Row rows[] = {
        {"identical", tone, 1.0}, {"inverted", negated (tone), -1.0}, {"one silent", constant (0.0f, n), 0.0}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        PhaseMeasurer m (0, 1);
        prepareMeasurer (m, LevelMeasurerParameters());
        const auto buffer = bufferOf ({tone, row.b});
        // 8 s × 48,000 = 384,000 samples, in 80 blocks of 4800.
        for (int start = 0; start < n; start += 4800)
            m.process (buffer, start, 4800, static_cast<juce::uint32> (1 + start / 48));
        EXPECT_NEAR (m.level.get(), row.correlation, 2e-3);
    }
}

TEST (PhaseMeasurer, AlarmAfterPhaseOverTimeOfLowCorrelation)
{
    const auto tone = testsupport::sine (1000.0, rate, 0.5, 4800); // 100 ms blocks
    const auto buffer = bufferOf ({tone, negated (tone)});

    struct Row
    {
        const char* name;
        int phaseOverTime;
        juce::uint32 expectedAlarmMs; // 0: never
    };
    const Row rows[] = {{"1000 ms", 1000, 0}, {"negative never alarms", -1, 0}};

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        PhaseMeasurer m (0, 1);
        auto p = LevelMeasurerParameters();
        // The alarm level is a correlation of -0.5, and phaseOverTime is in milliseconds.
        p.phaseOverLevel = -0.5f;
        p.phaseOverTime = row.phaseOverTime;
        prepareMeasurer (m, p);

        juce::uint32 firstLow = 0, alarmAt = 0;
        for (juce::uint32 t = 1000; t <= 4000; t += 100)
        {
            m.process (buffer, 0, 4800, t);
            // peak carries the correlation reading here. firstLow marks the first block whose
            // reading is below the alarm level.
            if (firstLow == 0 && m.peak.get() < -0.5)
                firstLow = t;
            if (alarmAt == 0 && m.overState.get() == LevelMeasurer::overNow)
                alarmAt = t;
        }

        if (row.phaseOverTime < 0)
        {
            EXPECT_EQ (alarmAt, 0u);
        }
        else
        {
            ASSERT_NE (firstLow, 0u);
            // Blocks are 100 ms apart, so firstLow + 1000 only equals the time limit without
            // passing it, and the alarm comes one block later at +1100.
            EXPECT_EQ (alarmAt, firstLow + 1100); // the first block that ends more than 1,000 ms later
            EXPECT_EQ (m.overMs.get(), alarmAt);  // kept while the alarm lasts
        }
    }

    // Correlation back above the level: 2 becomes 1.
    PhaseMeasurer m (0, 1);
    auto p = LevelMeasurerParameters();
    // With zero hold time, low correlation alarms at once. The default alarm level is used.
    p.phaseOverTime = 0;
    prepareMeasurer (m, p);
    for (juce::uint32 t = 100; t < 3000; t += 100)
        m.process (buffer, 0, 4800, t);
    ASSERT_EQ (m.overState.get(), LevelMeasurer::overNow);
    const auto same = bufferOf ({tone, tone});
    // Identical channels push the correlation back up. The loop stops at the first block where
    // overNow is left, capped at 8000 ms.
    for (juce::uint32 t = 3000; t < 8000 && m.overState.get() == LevelMeasurer::overNow; t += 100)
        m.process (same, 0, 4800, t);
    EXPECT_EQ (m.overState.get(), LevelMeasurer::overHeld);
}

TEST (CreateLevelMeasurers, ModesBuildTheirSets)
{
    struct Row
    {
        int mode, a, b;
        std::vector<juce::String> names;
        std::vector<int> kinds;
    };
    // Each row lists a mode, two channel indexes, and the names and kinds expected in order. Mode
    // 7 builds nothing.
    const Row rows[] = {
        {0, 3, 4, {"L", "R"}, {1, 0}},
        {1, 0, 1, {"L + R"}, {2}},
        {2, 2, 3, {"M", "S"}, {3, 4}},
        {3, 0, 1, {"L", "R", "M", "S"}, {0, 1, 3, 4}},
        {7, 0, 1, {}, {}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.mode);
        juce::Array<LevelMeasurer*> out;
        createLevelMeasurers (row.mode, row.a, row.b, out);
        // OwnedArray takes the raw pointers, so the measurers are deleted when each row ends.
        juce::OwnedArray<LevelMeasurer> owner;
        owner.addArray (out);

        ASSERT_EQ (static_cast<size_t> (out.size()), row.names.size());
        for (int i = 0; i < out.size(); ++i)
        {
            EXPECT_EQ (out[i]->getName(), row.names[static_cast<size_t> (i)]);
            EXPECT_EQ (out[i]->getKind(), row.kinds[static_cast<size_t> (i)]);
        }
        if (row.mode == 2)
        {
            // In mode 2, mid and side must both read channels a and b, here 2 and 3.
            auto* mid = dynamic_cast<MonoisingLevelMeasurer*> (out[0]);
            auto* side = dynamic_cast<SideLevelMeasurer*> (out[1]);
            ASSERT_NE (mid, nullptr);
            ASSERT_NE (side, nullptr);
            EXPECT_EQ (mid->getChannelA(), 2);
            EXPECT_EQ (mid->getChannelB(), 3);
            EXPECT_EQ (side->getChannelA(), 2);
            EXPECT_EQ (side->getChannelB(), 3);
        }
    }
}

TEST (PhaseMeasurer, KeepsAPhaseScaleItIsGivenAndReplacesAnyOther)
{
    PhaseMeasurer m (0, 1);

    auto given = std::make_unique<LevelMeasurerScale_Phase>();
    const auto* givenScale = given.get();
    m.setScale (std::move (given));
    EXPECT_EQ (&m.getScale(), givenScale);

    // A null scale is ignored, and the given phase scale stays in place.
    m.setScale (nullptr); // ignored
    EXPECT_EQ (&m.getScale(), givenScale);

    // Any scale that is not a phase scale is replaced with a new phase scale, not kept, so the
    // measurer still shows correlation.
    m.setScale (std::make_unique<LevelMeasurerScale_dBFS>()); // the meter type's scale: shows correlation
    EXPECT_NE (&m.getScale(), givenScale);
    EXPECT_NE (dynamic_cast<const LevelMeasurerScale_Phase*> (&m.getScale()), nullptr);
}
