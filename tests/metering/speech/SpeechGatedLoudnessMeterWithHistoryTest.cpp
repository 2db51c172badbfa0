#include "metering/speech/SpeechGatedLoudnessMeterWithHistory.h"
#include "framework/algorithm/AlgorithmExceptions.h"
#include "framework/vector/MathConstants.h"
#include "metering/speech/DolbyDialogueIntelligence.h"
#include "support/AllocationGuard.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace speechgatedloudnessmeterwithhistorytest
{

using namespace tenvar;
using tenvar::Metering::LoudnessMeterWithHistory;
using tenvar::Metering::SpeechClassifierBase;
using Meter = tenvar::Metering::SpeechGatedLoudnessMeterWithHistory;

namespace
{
using Block = MultiChannel<Vector<float>>;
using Channels = std::vector<std::vector<float>>;

/** A classifier with the frame (512 ms) and warm-up of the dialogue classifier whose decision
    follows simple features of the frame, so that tests can choose it with the signal:
    near silence (RMS below 1e-4) or overload (RMS above 0.5) -> undecided; a zero-crossing rate
    above 4 kHz -> noSpeech (a 3 kHz sine); otherwise speech (a 1 kHz sine). The first
    warmUpFrames frames after init or reset answer undecided. */
class FeatureClassifier : public SpeechClassifierBase
{
public:
    static int warmUpFrames;
    static int framesClassified; // since the last reset of the count, over all instances

    bool init (float rate) override
    {
        sampleRate = rate;
        framesSinceReset = 0;
        return true;
    }
    Class classify (const float* samples, unsigned int count) override
    {
        ++framesClassified;
        if (framesSinceReset++ < warmUpFrames)
            return undecided;
        double sum = 0.0;
        int crossings = 0;
        for (unsigned int i = 0; i < count; ++i)
        {
            sum += static_cast<double> (samples[i]) * static_cast<double> (samples[i]);
            if (i > 0 && (samples[i - 1] < 0.0f) != (samples[i] < 0.0f))
                ++crossings;
        }
        const double rms = std::sqrt (sum / count);
        if (rms < 1e-4 || rms > 0.5)
            return undecided;
        return crossings > static_cast<int> (count / 4) ? noSpeech : speech;
    }
    void reset() override { framesSinceReset = 0; }
    float getFrameLength() override { return sampleRate * 0.512f; }
    int getLatency() override { return static_cast<int> (getFrameLength()) * warmUpFrames; }

private:
    float sampleRate = 0.0f;
    int framesSinceReset = 0;
};
int FeatureClassifier::warmUpFrames = 3;
int FeatureClassifier::framesClassified = 0;

SpeechClassifierBase* makeFeatureClassifier()
{
    return new FeatureClassifier();
}

ParameterMap meterParameters (float rate, const SurroundChannelLayout& layout, const std::vector<bool>& mask,
                              Meter::ClassifierFactory factory = &makeFeatureClassifier, unsigned int maxBlock = 8192,
                              bool disableClassifier = false)
{
    ParameterMap map;
    map["sampleRate"] = any (rate);
    map["channelLayout"] = any (Meter::SurroundLayoutReference (layout));
    map["speechChannelMask"] = any (mask);
    map["classifierFactory"] = any (factory);
    map["maxInputBlockSize"] = any (maxBlock);
    map["absoluteGatingThresholdInLUFS"] = any (-70.0f);
    if (disableClassifier)
        map["disableSpeechClassifier"] = any (true);
    return map;
}

/** A custom layout L C R LFE (BS.1770 weight 1 for the first three). */
const SurroundChannelLayout& lcrWithLfe()
{
    using Position = SurroundChannelLayout::SpeakerPosition;
    static const SurroundChannelLayout layout (
        "LCR+LFE", {{"Left", "L"}, {"Centre", "C"}, {"Right", "R"}, {"Low frequency effects", "LFE"}},
        {optional<Position> (Position (-30.0f)), optional<Position> (Position (0.0f)),
         optional<Position> (Position (30.0f)), optional<Position>()});
    return layout;
}

/** Feeds the channels (one vector per input channel) in blocks of blockSize, as the engine does:
    canProcess, then process. Returns false when a block was refused. */
bool feed (Meter& meter, const Channels& channels, int blockSize, std::size_t from = 0, std::size_t to = SIZE_MAX)
{
    const MultiChannelLayout& layout = meter.getInputSpecification().getChannelLayout();
    Block buffer (layout, Specification<Vector<float>> (blockSize));
    to = std::min (to, channels.front().size());
    NoInputOrOutput_t nothing;
    for (std::size_t start = from; start < to; start += static_cast<std::size_t> (blockSize))
    {
        const int count = static_cast<int> (std::min (to - start, static_cast<std::size_t> (blockSize)));
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            std::copy_n (channels[static_cast<std::size_t> (c)].begin() + static_cast<std::ptrdiff_t> (start), count,
                         buffer.getChannelData (c));
        const Block section = buffer.getSection (0, count);
        if (! meter.canProcess (section, nothing).isOk())
            return false;
        meter.process (section, nothing);
    }
    return true;
}

Channels silence (int numChannels, long long numSamples)
{
    return Channels (static_cast<std::size_t> (numChannels),
                     std::vector<float> (static_cast<std::size_t> (numSamples)));
}

/** The meter engine's start-up: reset, re-synchronise to the latency-compensated time of 0 and
    feed zeros up to time 0. */
void startLikeTheEngine (Meter& meter, int numChannels, int maxBlock = 8192)
{
    meter.reset();
    const long long start = meter.getLatencyCompensatedTime (0);
    ASSERT_TRUE (meter.setParameter ("startTimeOfNextInputInSamples", any (start)).isOk());
    ASSERT_TRUE (feed (meter, silence (numChannels, -start), maxBlock));
    ASSERT_EQ (meter.getNextInputTimeInSamples(), 0);
}

/** Writes a sine of the given peak level (dBFS) and frequency into [from, to) of a channel. */
void writeSine (std::vector<float>& channel, std::size_t from, std::size_t to, double levelDb, double frequencyHz,
                double rate)
{
    const double amplitude = testsupport::dbToGain (levelDb);
    for (std::size_t n = from; n < to && n < channel.size(); ++n)
        channel[n] = static_cast<float> (
            amplitude * std::sin (MathConstants<double>::twoPi * frequencyHz * static_cast<double> (n) / rate));
}

float integratedLoudness (Meter& meter)
{
    return getAuxOutputValue (meter, Meter::integratedLoudnessKey());
}

float loudnessRangeLU (Meter& meter)
{
    const Range<float> range = getAuxOutputValue (meter, Meter::loudnessRangeKey());
    return range.getMaximum() - range.getMinimum();
}

float speechContent (Meter& meter)
{
    return any_cast<float> (meter.getAuxOutput ("speechContentInPercent"));
}
} // namespace

TEST (SpeechGatedLoudnessMeter, FramesLatencyAndPrefillFollowTheSampleRate)
{
    // With the dialogue classifier: 512 ms frames (8192 samples at 16 kHz) and 1536 ms of latency
    // (3 frames). P is the 16 kHz resampler's look-ahead, (int) (rate / 16000 * 4 + 1) samples.
    struct Row
    {
        float rate;
        int frameLength, prefill, rangeHop;
        long long compensatedTimeOfZero;
        std::vector<int> firstFrameLengths;
    };
    const Row rows[] = {
        {48000.0f, 24576, 13, 4800, -(73728 + 13), {24576, 24576, 24576, 24576, 24576, 24576}},
        {44100.0f, 22579, 12, 4410, -67750, {22580, 22579, 22579, 22579, 22579, 22580}},
        {96000.0f, 49152, 25, 9600, -(147456 + 25), {49152, 49152, 49152, 49152, 49152, 49152}},
        {32000.0f, 16384, 9, 3200, -(49152 + 9), {16384, 16384, 16384, 16384, 16384, 16384}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.rate);
        Meter meter ("");
        meter.prepare (meterParameters (row.rate, SurroundChannelLayout::surround51,
                                        {true, true, true, false, false, false},
                                        &tenvar::Metering::createDolbyDialogueIntelligence),
                       true);
        EXPECT_EQ (meter.getClassifierFrameLength(), 8192);
        EXPECT_EQ (meter.getClassifierLatencyInSamples(), 24576);
        EXPECT_EQ (meter.getClassifierLatencyInFrames(), 3);
        EXPECT_EQ (meter.getFrameLengthInSamples(), row.frameLength);
        EXPECT_EQ (meter.getNumPrefillSamples(), row.prefill);
        EXPECT_EQ (meter.getLatencyCompensatedTime (0), row.compensatedTimeOfZero);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ (meter.getFrameLengthInSamples (i), row.firstFrameLengths[static_cast<std::size_t> (i)]) << i;
        // The range meter: 100 ms hops, 3 s blocks, one frame per call.
        const ParameterMap& range = meter.getLoudnessRangeMeter().getParameters();
        EXPECT_EQ (getParameterValue (range, LoudnessMeterWithHistory::hopSizeKey(), nullptr),
                   static_cast<unsigned int> (row.rangeHop));
        EXPECT_EQ (getParameterValue (range, LoudnessMeterWithHistory::numHopsPerBlockKey(), nullptr), 30u);
        EXPECT_EQ (getParameterValue (range, LoudnessMeterWithHistory::maxInputBlockSizeKey(), nullptr),
                   static_cast<unsigned int> (row.frameLength));
        EXPECT_EQ (getParameterValue (range, LoudnessMeterWithHistory::relativeGatingThresholdKey(), nullptr), -20.0f);
        // The input: the 5.1 layout object, up to 8192 samples.
        const auto input = meter.getInputSpecification();
        EXPECT_TRUE (input.getChannelLayout() == SurroundChannelLayout::surround51);
        EXPECT_EQ (input.elements.getMinimum().value(), 0);
        EXPECT_EQ (input.elements.getMaximum().value(), 8192);
    }
}

TEST (SpeechGatedLoudnessMeter, EngineStartUpMeasuresFromTimeZeroInWholeFrames)
{
    // After the latency-compensated lead-in of zeros, three frames have been classified and
    // discarded; the first real audio belongs to frame 0. Each measured frame takes its grid
    // length of input samples (at 44.1 kHz the hop is 22579.2 samples).
    struct Row
    {
        float rate;
        std::vector<int> frameLengths;
    };
    const Row rows[] = {
        {48000.0f, {24576, 24576, 24576, 24576, 24576, 24576}},
        {44100.0f, {22580, 22579, 22579, 22579, 22579, 22580}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.rate);
        FeatureClassifier::warmUpFrames = 3;
        Meter meter ("");
        meter.prepare (meterParameters (row.rate, SurroundChannelLayout::stereo, {true, true}), true);
        FeatureClassifier::framesClassified = 0;
        startLikeTheEngine (meter, 2);
        // The last warm-up frame completes at 16 kHz once the resampler's look-ahead (P samples)
        // of real input has arrived.
        EXPECT_EQ (FeatureClassifier::framesClassified, 2);
        EXPECT_EQ (meter.getNumMeasuredFrames(), 0);
        EXPECT_EQ (meter.getNextFrameIndex(), 0);
        EXPECT_EQ (speechContent (meter), 0.0f);

        // Blocks shorter than a frame: each frame shows up once, with its length consumed.
        Channels audio = silence (2, 7 * 24576);
        writeSine (audio[0], 0, audio[0].size(), -20.0, 1000.0, row.rate);
        writeSine (audio[1], 0, audio[1].size(), -20.0, 1000.0, row.rate);
        const int blockSize = 1000;
        std::vector<int> consumed;
        for (std::size_t start = 0; consumed.size() < row.frameLengths.size(); start += blockSize)
        {
            const int framesBefore = meter.getNumMeasuredFrames();
            const int pendingBefore = meter.getNumPendingInputSamples();
            ASSERT_TRUE (feed (meter, audio, blockSize, start, start + blockSize));
            const int framesAfter = meter.getNumMeasuredFrames();
            ASSERT_LE (framesAfter - framesBefore, 1);
            if (framesAfter > framesBefore)
                consumed.push_back (pendingBefore + blockSize - meter.getNumPendingInputSamples());
        }
        EXPECT_EQ (consumed, row.frameLengths);
        EXPECT_EQ (FeatureClassifier::framesClassified, 3 + 6);
        EXPECT_EQ (meter.getNextFrameIndex(), 6);
        EXPECT_EQ (speechContent (meter), 100.0f);
    }
}

TEST (SpeechGatedLoudnessMeter, ReadsBs1770LoudnessOfSineTestSignals)
{
    // EBU Tech 3341: a stereo 1 kHz sine at -23 dBFS in each channel reads -23.0 LUFS. With the
    // classifier disabled every frame counts; the gate is absolute only.
    struct Row
    {
        float rate;
        double levelDb;
        int blockSize;
    };
    const Row rows[] = {{48000.0f, -23.0, 8192}, {44100.0f, -23.0, 509}, {48000.0f, -33.0, 1}, {96000.0f, -18.0, 8192}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << row.rate << " Hz, " << row.levelDb << " dBFS, block " << row.blockSize);
        Meter meter ("");
        meter.prepare (
            meterParameters (row.rate, SurroundChannelLayout::stereo, {true, true}, &makeFeatureClassifier, 8192, true),
            true);
        startLikeTheEngine (meter, 2);
        const auto seconds = row.blockSize == 1 ? 3 : 10;
        Channels audio = silence (2, static_cast<long long> (row.rate) * seconds);
        writeSine (audio[0], 0, audio[0].size(), row.levelDb, 1000.0, row.rate);
        writeSine (audio[1], 0, audio[1].size(), row.levelDb, 1000.0, row.rate);
        ASSERT_TRUE (feed (meter, audio, row.blockSize));
        ASSERT_TRUE (canComputeAuxOutput (meter, Meter::integratedLoudnessKey()).isOk());
        EXPECT_NEAR (integratedLoudness (meter), row.levelDb, 0.1);
        const ValidationResult share = canComputeAuxOutput (meter, Meter::speechContentKey());
        EXPECT_FALSE (share.isOk());
        EXPECT_EQ (share.joinMessages(), "Speech classifier is disabled");
    }

    // Frames measured but none above the absolute gate.
    Meter meter ("");
    meter.prepare (meterParameters (48000.0f, SurroundChannelLayout::stereo, {true, true}), true);
    startLikeTheEngine (meter, 2);
    ASSERT_TRUE (feed (meter, silence (2, 48000 * 3), 4800));
    EXPECT_GT (meter.getNumMeasuredFrames(), 0);
    const ValidationResult integrated = canComputeAuxOutput (meter, Meter::integratedLoudnessKey());
    EXPECT_FALSE (integrated.isOk());
    EXPECT_NE (integrated.joinMessages().find ("No loudness block above absolute threshold"), std::string::npos)
        << integrated.joinMessages();
    EXPECT_THROW (integratedLoudness (meter), AlgorithmExceptions::CannotComputeAuxOutput);
    EXPECT_EQ (speechContent (meter), 0.0f) << "silence is undecided, not speech";
}

TEST (SpeechGatedLoudnessMeter, LoudnessRangeFollowsEbuTech3342)
{
    // EBU Tech 3342 cases 1 and 2: 20 s of a stereo 1 kHz sine at one level, then 20 s at another.
    struct Row
    {
        double firstDb, secondDb, expectedLU;
    };
    const Row rows[] = {{-20.0, -30.0, 10.0}, {-20.0, -15.0, 5.0}};
    const float rate = 48000.0f;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << row.firstDb << " then " << row.secondDb);
        Meter meter ("");
        meter.prepare (
            meterParameters (rate, SurroundChannelLayout::stereo, {true, true}, &makeFeatureClassifier, 8192, true),
            true);
        startLikeTheEngine (meter, 2);
        const std::size_t half = 20 * 48000;
        Channels audio = silence (2, 2 * half);
        for (auto& channel : audio)
        {
            writeSine (channel, 0, half, row.firstDb, 1000.0, rate);
            writeSine (channel, half, 2 * half, row.secondDb, 1000.0, rate);
        }
        ASSERT_TRUE (feed (meter, audio, 8192));
        ASSERT_TRUE (canComputeAuxOutput (meter, Meter::loudnessRangeKey()).isOk());
        EXPECT_NEAR (loudnessRangeLU (meter), row.expectedLU, 1.0);
    }
}

TEST (SpeechGatedLoudnessMeter, GatesFramesAndChannelsOnTheClassesOfSpeech)
{
    // L C R LFE with the LFE left out: L and R carry 1 kHz (speech), C 3 kHz (no speech) at the
    // same level. Then frames where every channel is 3 kHz, and frames where every channel is
    // loud enough to leave the classifier undecided: both kinds are silenced and are not speech.
    // BS.1770: two channels of weight 1 with a 1 kHz sine of peak level X read X LUFS.
    const float rate = 48000.0f;
    const int frame = 24576;
    struct Segment
    {
        int frames;
        double frequencyL, frequencyC, frequencyR, levelDb;
    };
    const Segment segments[] = {
        {8, 1000.0, 3000.0, 1000.0, -20.0}, // speech in L and R; C silenced
        {4, 3000.0, 3000.0, 3000.0, -20.0}, // no speech anywhere
        {4, 1000.0, 1000.0, 1000.0, 0.0},   // undecided (overload)
    };
    FeatureClassifier::warmUpFrames = 3;
    Meter meter ("");
    meter.prepare (meterParameters (rate, lcrWithLfe(), {true, true, true, false}), true);
    EXPECT_EQ (meter.getNumClassifiers(), 3);
    startLikeTheEngine (meter, 4);

    Channels audio = silence (4, 16 * frame + 1000);
    std::size_t at = 0;
    for (const auto& segment : segments)
    {
        const std::size_t end = at + static_cast<std::size_t> (segment.frames * frame);
        writeSine (audio[0], at, end, segment.levelDb, segment.frequencyL, rate);
        writeSine (audio[1], at, end, segment.levelDb, segment.frequencyC, rate);
        writeSine (audio[2], at, end, segment.levelDb, segment.frequencyR, rate);
        writeSine (audio[3], at, end, 0.0, 60.0, rate); // never measured
        at = end;
    }
    ASSERT_TRUE (feed (meter, audio, 4096));
    ASSERT_EQ (meter.getNumMeasuredFrames(), 16);
    EXPECT_EQ (meter.getNumSpeechFrames(), 8);
    EXPECT_FLOAT_EQ (speechContent (meter), 50.0f);
    EXPECT_NEAR (integratedLoudness (meter), -20.0, 0.1);

    // The stereo layout: one classifier hears the mean of both channels and gates both.
    Meter stereo ("");
    stereo.prepare (meterParameters (rate, SurroundChannelLayout::stereo, {true, false}), true);
    EXPECT_EQ (stereo.getNumClassifiers(), 1);
    EXPECT_EQ (stereo.getRemappedChannelLayout().getNumChannels(), 2);
    startLikeTheEngine (stereo, 2);
    Channels pair = silence (2, 8 * frame + 1000);
    writeSine (pair[0], 0, 4 * static_cast<std::size_t> (frame), -20.0, 1000.0, rate); // mix: speech
    writeSine (pair[1], 0, 4 * static_cast<std::size_t> (frame), -20.0, 1000.0, rate);
    writeSine (pair[0], 4 * static_cast<std::size_t> (frame), pair[0].size(), -10.0, 3000.0, rate); // no speech
    writeSine (pair[1], 4 * static_cast<std::size_t> (frame), pair[1].size(), -10.0, 3000.0, rate);
    ASSERT_TRUE (feed (stereo, pair, 8192));
    ASSERT_EQ (stereo.getNumMeasuredFrames(), 8);
    EXPECT_FLOAT_EQ (speechContent (stereo), 50.0f);
    EXPECT_NEAR (integratedLoudness (stereo), -20.0, 0.1);
}

TEST (SpeechGatedLoudnessMeter, GoingBackMeasuresFramesAgainInsteadOfTwice)
{
    // Mono, 48 kHz. First pass: frames 0-19 at -20 dBFS, frames 20-39 at -30 dBFS (1 kHz). Then
    // the input goes back to frame 20 and those frames are measured again at -20 dBFS: the
    // programme is now 40 frames at -20 dBFS. BS.1770: one channel of weight 1 with a 1 kHz sine
    // of peak level X reads X - 3.01 LUFS; its loudness range is 0 LU.
    const float rate = 48000.0f;
    const std::size_t frame = 24576;
    Meter meter ("");
    meter.prepare (meterParameters (rate, SurroundChannelLayout::mono, {true}, &makeFeatureClassifier, 8192, true),
                   true);
    startLikeTheEngine (meter, 1);
    Channels first = silence (1, static_cast<long long> (40 * frame));
    writeSine (first[0], 0, 20 * frame, -20.0, 1000.0, rate);
    writeSine (first[0], 20 * frame, 40 * frame, -30.0, 1000.0, rate);
    ASSERT_TRUE (feed (meter, first, 8192));
    ASSERT_EQ (meter.getNumMeasuredFrames(), 39) << "the last frame waits for the resampler's look-ahead";
    EXPECT_NEAR (loudnessRangeLU (meter), 10.0, 1.0);

    // Back to frame 20: feeding starts at its latency-compensated time, with the audio that was
    // there (the end of the -20 dBFS part), then the new frames.
    const long long resume = meter.getLatencyCompensatedTime (static_cast<long long> (20 * frame));
    ASSERT_TRUE (meter.setParameter ("startTimeOfNextInputInSamples", any (resume)).isOk());
    EXPECT_EQ (meter.getNextFrameIndex(), 20);
    Channels second = silence (1, static_cast<long long> (40 * frame) - resume);
    writeSine (second[0], 0, second[0].size(), -20.0, 1000.0, rate);
    // Keep the sine's phase continuous with the first pass.
    for (std::size_t n = 0; n < second[0].size(); ++n)
        second[0][n] = static_cast<float> (testsupport::dbToGain (-20.0) *
                                           std::sin (MathConstants<double>::twoPi * 1000.0 *
                                                     static_cast<double> (resume + static_cast<long long> (n)) /
                                                     static_cast<double> (rate)));
    ASSERT_TRUE (feed (meter, second, 8192));
    EXPECT_EQ (meter.getNumMeasuredFrames(), 39) << "frames measured again are not counted again";
    EXPECT_NEAR (integratedLoudness (meter), -20.0 - 3.01, 0.1);
    EXPECT_LT (loudnessRangeLU (meter), 0.5) << "the range meter replaced the -30 dBFS blocks";
}

TEST (SpeechGatedLoudnessMeter, SpeechCountsFollowFramesMeasuredAgain)
{
    const float rate = 48000.0f;
    const std::size_t frame = 24576;
    FeatureClassifier::warmUpFrames = 3;
    Meter meter ("");
    meter.prepare (meterParameters (rate, SurroundChannelLayout::mono, {true}), true);
    startLikeTheEngine (meter, 1);
    Channels speech = silence (1, static_cast<long long> (10 * frame + 100));
    writeSine (speech[0], 0, speech[0].size(), -20.0, 1000.0, rate);
    ASSERT_TRUE (feed (meter, speech, 8192));
    ASSERT_EQ (meter.getNumMeasuredFrames(), 10);
    EXPECT_EQ (meter.getNumSpeechFrames(), 10);

    // Frames 5-9 again, now without speech.
    const long long resume = meter.getLatencyCompensatedTime (static_cast<long long> (5 * frame));
    ASSERT_TRUE (meter.setParameter ("startTimeOfNextInputInSamples", any (resume)).isOk());
    Channels music = silence (1, static_cast<long long> (10 * frame + 100) - resume);
    writeSine (music[0], 0, music[0].size(), -20.0, 3000.0, rate);
    ASSERT_TRUE (feed (meter, music, 8192));
    EXPECT_EQ (meter.getNumMeasuredFrames(), 10);
    EXPECT_EQ (meter.getNumSpeechFrames(), 5);
    EXPECT_FLOAT_EQ (speechContent (meter), 50.0f);
    // Only the speech frames count; the silenced ones are below the gate.
    EXPECT_NEAR (integratedLoudness (meter), -20.0 - 3.01, 0.1);
}

TEST (SpeechGatedLoudnessMeter, StartTimesAndFlush)
{
    const float rate = 48000.0f;
    const int frame = 24576;
    FeatureClassifier::warmUpFrames = 3;
    Meter meter ("");
    meter.prepare (meterParameters (rate, SurroundChannelLayout::stereo, {true, true}), true);
    // Fed from time 0 after a reset, the first measured frame is the first one that starts after
    // the prefill and the three warm-up frames (73728 + 13 samples); the speech history is kept at
    // that index too.
    EXPECT_EQ (meter.getNextFrameIndex(), 4);

    // The grid offset is accepted only before the first block after a reset.
    EXPECT_TRUE (meter.setParameter ("startTimeOfFirstBlockInSamples", any (1000LL)).isOk());
    EXPECT_EQ (meter.getLatencyCompensatedTime (1000), 1000 - (73728 + 13));
    EXPECT_THROW (meter.setParameter ("startTimeOfFirstBlockInSamples", any (1000)), bad_any_cast);
    ASSERT_TRUE (feed (meter, silence (2, 10), 10));
    const ValidationResult late = meter.setParameter ("startTimeOfFirstBlockInSamples", any (0LL));
    EXPECT_FALSE (late.isOk());
    EXPECT_EQ (late.getNumMessages(), 0);
    EXPECT_FALSE (meter.setParameter ("unknownKey", any (1)).isOk());
    meter.reset();
    EXPECT_TRUE (meter.setParameter ("startTimeOfFirstBlockInSamples", any (0LL)).isOk());

    startLikeTheEngine (meter, 2);
    Channels audio = silence (2, frame * 3 / 2);
    writeSine (audio[0], 0, audio[0].size(), -20.0, 1000.0, rate);
    writeSine (audio[1], 0, audio[1].size(), -20.0, 1000.0, rate);
    ASSERT_TRUE (feed (meter, audio, 8192));
    EXPECT_EQ (meter.getNumMeasuredFrames(), 1);

    // The running time continues the input; any other time re-synchronises (drops what waits).
    const int pending = meter.getNumPendingInputSamples();
    ASSERT_GT (pending, 0);
    EXPECT_TRUE (
        meter.setParameter ("startTimeOfNextInputInSamples", any (static_cast<long long> (audio[0].size()))).isOk());
    EXPECT_EQ (meter.getNumPendingInputSamples(), pending);

    // Flush completes the frame in progress with zeros, then refuses blocks until a new start time.
    meter.flush();
    EXPECT_EQ (meter.getNumMeasuredFrames(), 2);
    const char* const refusal = "Instance was just flushed. New start time needs to be provided.";
    Block block (SurroundChannelLayout::stereo, Specification<Vector<float>> (64));
    NoInputOrOutput_t nothing;
    const ValidationResult refused = meter.canProcess (block, nothing);
    EXPECT_FALSE (refused.isOk());
    EXPECT_EQ (refused.joinMessages(), refusal);
    EXPECT_THROW (meter.process (block, nothing), AlgorithmExceptions::CannotProcess);
    meter.setParameter ("startTimeOfNextInputInSamples", any (meter.getNextInputTimeInSamples()));
    EXPECT_FALSE (meter.canProcess (block, nothing).isOk()) << "the running time does not end the flush";
    meter.setParameter ("startTimeOfNextInputInSamples", any (meter.getNextInputTimeInSamples() + 1));
    EXPECT_TRUE (meter.canProcess (block, nothing).isOk());
    EXPECT_EQ (meter.getNumPendingInputSamples(), 0);

    meter.flush();
    EXPECT_FALSE (meter.canProcess (block, nothing).isOk());
    meter.reset();
    EXPECT_TRUE (meter.canProcess (block, nothing).isOk()) << "a reset ends the flush too";
    EXPECT_EQ (meter.getNumMeasuredFrames(), 0);
    EXPECT_EQ (speechContent (meter), 0.0f);

    // Blocks that do not fit the prepared input are refused.
    Block tooLong (SurroundChannelLayout::stereo, Specification<Vector<float>> (8193));
    EXPECT_FALSE (meter.canProcess (tooLong, nothing).isOk());
    Block otherLayout (MultiChannelLayout::getGenericLayout (2), Specification<Vector<float>> (64));
    EXPECT_FALSE (meter.canProcess (otherLayout, nothing).isOk());

    Meter unprepared ("");
    EXPECT_THROW (unprepared.flush(), AlgorithmExceptions::InvalidState);
}

TEST (SpeechGatedLoudnessMeter, ProcessingAllocatesNothingBetweenFrames)
{
    Meter meter ("");
    meter.prepare (
        meterParameters (48000.0f, SurroundChannelLayout::surround51, {true, true, true, false, false, false}), true);
    startLikeTheEngine (meter, 6);
    Channels audio = silence (6, 24576);
    for (auto& channel : audio)
        writeSine (channel, 0, channel.size(), -20.0, 1000.0, 48000.0);
    ASSERT_TRUE (feed (meter, audio, 8192, 0, 8192)); // a frame is in progress, none completes
    Block block (SurroundChannelLayout::surround51, Specification<Vector<float>> (4096));
    NoInputOrOutput_t nothing;
    const int frames = meter.getNumMeasuredFrames();
    testsupport::AllocationGuard guard;
    meter.process (block, nothing);
    EXPECT_EQ (guard.count(), 0u);
    EXPECT_EQ (meter.getNumMeasuredFrames(), frames);
}

TEST (SpeechGatedLoudnessMeter, PreparationChecks)
{
    struct Row
    {
        const char* name;
        const SurroundChannelLayout& layout;
        std::vector<bool> mask;
        const char* removedKey; // null: none
        const char* expectedText;
    };
    const Row rows[] = {
        {"no classifier factory",
         SurroundChannelLayout::stereo,
         {true, true},
         "classifierFactory",
         "Missing required parameter: classifierFactory"},
        {"no mask, even for stereo",
         SurroundChannelLayout::stereo,
         {true, true},
         "speechChannelMask",
         "Missing required parameter: speechChannelMask"},
        {"no layout",
         SurroundChannelLayout::stereo,
         {true, true},
         "channelLayout",
         "Missing required parameter: channelLayout"},
        {"no block size",
         SurroundChannelLayout::stereo,
         {true, true},
         "maxInputBlockSize",
         "Missing required parameter: maxInputBlockSize"},
        {"mask shorter than the layout",
         SurroundChannelLayout::surround51,
         {true, true, true},
         nullptr,
         "speechChannelMask must contain one entry per channel of channelLayout"},
        {"mask shorter than stereo",
         SurroundChannelLayout::stereo,
         {true},
         nullptr,
         "speechChannelMask must contain one entry per channel of channelLayout"},
        {"mask selects nothing",
         SurroundChannelLayout::lcr,
         {false, false, false},
         nullptr,
         "speechChannelMask must select at least one channel"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        ParameterMap map = meterParameters (48000.0f, row.layout, row.mask);
        if (row.removedKey != nullptr)
            map.erase (row.removedKey);
        Meter meter ("speech");
        try
        {
            meter.prepare (map, true);
            ADD_FAILURE() << "prepared";
        }
        catch (const AlgorithmExceptions::CannotPrepare& error)
        {
            EXPECT_NE (std::string (error.what()).find (row.expectedText), std::string::npos) << error.what();
        }
        EXPECT_FALSE (meter.isPrepared());
    }

    // A six-channel custom layout with the first three picked.
    using Position = SurroundChannelLayout::SpeakerPosition;
    const SurroundChannelLayout six (
        "six", {{"A", "a"}, {"B", "b"}, {"C", "c"}, {"D", "d"}, {"E", "e"}, {"F", "f"}},
        {optional<Position> (Position (-30.0f)), optional<Position>(), optional<Position> (Position (30.0f, 10.0f)),
         optional<Position> (Position (-110.0f)), optional<Position> (Position (110.0f)), optional<Position>()});
    Meter meter ("speech");
    meter.prepare (meterParameters (48000.0f, six, {true, true, true, false, false, false}), true);
    const SurroundChannelLayout& picked = meter.getRemappedChannelLayout();
    EXPECT_EQ (picked.getName(), "remappedChannelLayout");
    ASSERT_EQ (picked.getNumChannels(), 3);
    for (int c = 0; c < 3; ++c)
    {
        EXPECT_EQ (picked.getChannelName (c), six.getChannelName (c));
        EXPECT_EQ (picked.getChannelLabel (c), six.getChannelLabel (c));
        EXPECT_EQ (picked.getSpeakerPosition (c).has_value(), six.getSpeakerPosition (c).has_value());
        if (six.getSpeakerPosition (c).has_value())
        {
            EXPECT_TRUE (picked.getSpeakerPosition (c).value() == six.getSpeakerPosition (c).value());
        }
    }
    EXPECT_EQ (meter.getChannelRouting(), std::vector<int> ({0, 1, 2}));
    EXPECT_EQ (meter.getNumClassifiers(), 3);

    // Preparing again needs unprepare; afterwards another layout rebuilds everything.
    try
    {
        meter.prepare (meterParameters (48000.0f, six, {true, true, true, false, false, false}), true);
        ADD_FAILURE() << "prepared twice";
    }
    catch (const AlgorithmExceptions::CannotPrepare& error)
    {
        EXPECT_NE (std::string (error.what()).find ("was already prepared"), std::string::npos);
    }
    meter.unprepare();
    EXPECT_EQ (meter.getRemappedChannelLayout().getNumChannels(), 0);
    meter.prepare (meterParameters (44100.0f, SurroundChannelLayout::lcr, {false, true, false}), true);
    EXPECT_EQ (meter.getChannelRouting(), std::vector<int> ({1}));
    EXPECT_EQ (meter.getNumClassifiers(), 1);
    EXPECT_EQ (meter.getFrameLengthInSamples(), 22579);
    startLikeTheEngine (meter, 3);
}

TEST (SpeechGatedLoudnessMeter, FlushMeasuresTheFrameInProgressOnce)
{
    // Wherever the input stops, flush completes exactly the frame the 16 kHz path has partly
    // received, even when that takes more than one input block of zeros. Input that stops less
    // than the resampler's look-ahead (P samples) after a frame boundary leaves the frame before
    // the boundary in progress: the few samples after it are not measured.
    struct Row
    {
        float rate;
        unsigned int maxBlock;
        int samplesFed, framesMeasured;
    };
    const Row rows[] = {
        {48000.0f, 8192, 1000, 1},           {48000.0f, 8192, 24576 + 20000, 2},
        {48000.0f, 512, 3 * 24576 + 500, 4}, {44100.0f, 8192, 22580 + 300, 2},
        {44100.0f, 1000, 50000, 3},          {8000.0f, 8192, 4096 + 200, 2},
        {96000.0f, 8192, 49152 + 500, 2},    {48000.0f, 8192, 10, 0},
        {48000.0f, 8192, 24576 + 5, 1},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << row.rate << " Hz, block " << row.maxBlock << ", " << row.samplesFed);
        Meter meter ("");
        meter.prepare (
            meterParameters (row.rate, SurroundChannelLayout::mono, {true}, &makeFeatureClassifier, row.maxBlock),
            true);
        startLikeTheEngine (meter, 1, static_cast<int> (row.maxBlock));
        Channels audio = silence (1, row.samplesFed);
        writeSine (audio[0], 0, audio[0].size(), -20.0, 1000.0, row.rate);
        ASSERT_TRUE (feed (meter, audio, static_cast<int> (row.maxBlock)));
        meter.flush();
        EXPECT_EQ (meter.getNumMeasuredFrames(), row.framesMeasured);
        EXPECT_FALSE (feed (meter, silence (1, 1), 1)) << "refused after the flush";
    }
}
} // namespace speechgatedloudnessmeterwithhistorytest
