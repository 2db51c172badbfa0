#pragma once

#include "engine/LevelMeasurer.h"
#include "metering/classic/TruePeakDetector.h"
#include "settings/DisplayCodes.h"

/** The peak level of one channel: sample peak, or true peak on a true-peak scale. Kind follows
    the channel (even 0, odd 1). A channel outside the buffer reads 0 for that block. */
class SingleChannelLevelMeasurer : public LevelMeasurer
{
public:
    SingleChannelLevelMeasurer (const juce::String& nameText, int channel);

    void process (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                  juce::uint32 msCounter) override;
    void prepare() override;

    /** On a true-peak scale: the channel's last samples, held by the detector, end the block. */
    void finishStream (juce::uint32 msCounter) override;

    int getChannel() const noexcept { return channel; }

private:
    const int channel;
    CTruePeakDetector truePeakDetector;
    juce::AudioBuffer<float> truePeakBuffer;
};

/** The level of the sum of two channels scaled by the mono gain: "L + R" (kind 2) or the mid
    signal (kind 3). Channel indexes outside the buffer are moved to the nearest channel. */
class MonoisingLevelMeasurer : public LevelMeasurer
{
public:
    MonoisingLevelMeasurer (const juce::String& nameText, int channelA, int channelB, int kind);

    void process (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                  juce::uint32 msCounter) override;
    void prepare() override;

    /** On a true-peak scale: the sum's last samples, held by the detector, end the block. */
    void finishStream (juce::uint32 msCounter) override;

    int getChannelA() const noexcept { return channelA; }
    int getChannelB() const noexcept { return channelB; }

private:
    const int channelA, channelB;
    CTruePeakDetector truePeakDetector;
    juce::AudioBuffer<float> truePeakBuffer;
};

/** The level of the difference A − B (the side signal, kind 4), with an alarm while the side
    signal peaks more than 8 dB above the sum (mostly opposite-phase content). No clip test. */
class SideLevelMeasurer : public LevelMeasurer
{
public:
    SideLevelMeasurer (const juce::String& nameText, int channelA, int channelB);

    void process (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                  juce::uint32 msCounter) override;

    /** Also clears the sum reading, which otherwise persists across blocks and resets. */
    void prepare() override;

    /** On a true-peak scale: the side signal's last samples, held by the detector, end the block;
        the sum, measured without delay, has none left and keeps its reading. */
    void finishStream (juce::uint32 msCounter) override;

    int getChannelA() const noexcept { return channelA; }
    int getChannelB() const noexcept { return channelB; }
    double getSumLevel() const noexcept { return sumLevel; }

    /** 10^(8/20) in single precision: the side alarm's margin over the sum. */
    static constexpr float sideGain = 2.5118864f;

private:
    const int channelA, channelB;
    RelaxedAtomic<double> sumLevel{0.0};
    CTruePeakDetector truePeakDetector;
    juce::AudioBuffer<float> truePeakBuffer;
};

/** The phase correlation of two channels, 2AB / (A² + B²) smoothed by the second fall-back law:
    +1 in phase, −1 opposite, 0 when one is silent. Raises its alarm once the block minimum has
    stayed below phaseOverLevel for more than phaseOverTime ms. Always has the phase scale. */
class PhaseMeasurer : public LevelMeasurer
{
public:
    PhaseMeasurer (int channelA, int channelB);

    void process (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                  juce::uint32 msCounter) override;
    void prepare() override;

    /** Keeps a phase scale it is given; any other scale is deleted and a new phase scale installed
        in its place. A null scale is ignored. */
    void setScale (std::unique_ptr<LevelMeasurerScale> newScale) override;

    int getChannelA() const noexcept { return channelA; }
    int getChannelB() const noexcept { return channelB; }

private:
    const int channelA, channelB;
    RelaxedAtomic<juce::uint32> lowSinceMs{0}; ///< first low block's time; 0 while not low
};

/** Appends the measurer set `mode` (MeasurerSet) for a channel pair to out (the caller owns them):
    leftRight "L", "R"; monoSum "L + R"; midSide mid and side; leftRightMidSide "L", "R", mid and
    side; other modes nothing. */
void createLevelMeasurers (int mode, int channelA, int channelB, juce::OwnedArray<LevelMeasurer>& out);

/** The same for a list that does not own its entries: the new measurers pass to the caller. Adds
    either the whole set or, when building one throws, nothing. */
void createLevelMeasurers (int mode, int channelA, int channelB, juce::Array<LevelMeasurer*>& out);
