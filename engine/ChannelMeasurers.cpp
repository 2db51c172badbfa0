/*
 * Measures meter levels from blocks of a juce::AudioBuffer: one channel, the sum of two (mono or
 * mid), their difference (side), and their phase correlation. Each level measurer takes a block
 * snapshot from beginBlock or beginPairBlock, rectifies every sample or, on a true-peak scale,
 * runs it through the detector in chunks of at most maxTruePeakBlock, and feeds it to block.step
 * and clipTest before handing reading, peak and over flag to endBlock. The clip run and the side
 * measurer's sum reading are kept between blocks. finishStream drains the detector's delayed
 * samples through endStreamTail, and createLevelMeasurers builds the set of measurers for a mode.
 */
#include "engine/ChannelMeasurers.h"

#include "engine/PhaseScale.h"

#include <algorithm>
#include <cmath>

namespace
{
/** Second-rate hint of the true-peak detector (it only checks that it is positive). */
float truePeakRateHint (double sampleRate)
{
    // At or below 80 kHz the hint uses the larger factor, so 48000 Hz gives about 198303 and 96000
    // Hz about 204606.
    return static_cast<float> (sampleRate <= 80000.0 ? sampleRate * 4.131313131313 : sampleRate * 2.131313131313);
}

// One channel, and at most maxBlock samples per call, which is why process splits longer blocks
// into chunks.
void prepareDetector (CTruePeakDetector& detector, double sampleRate, int maxBlock)
{
    // The result is not needed: a detector that failed to initialise measures nothing and reads 0.
    detector.init (1, maxBlock, static_cast<float> (sampleRate), truePeakRateHint (sampleRate));
}

/** Full-scale run test of one rectified sample: exactly 1.0 extends the run (a clip once it is
    clipSampleCount long), above 1.0 is a clip on its own, below 1.0 ends the run. */
inline void clipTest (float x, int32_t& runLength, bool& hasClip, int32_t clipSampleCount) noexcept
{
    // With clipSampleCount 3, the samples 1.0, 1.0, 1.0 raise hasClip on the third, while 1.0,
    // 1.0, 0.9 reset the run to 0. A sample above 1.0 leaves runLength as it is.
    if (x < 1.0f)
    {
        runLength = 0;
    }
    else if (x > 1.0f)
    {
        hasClip = true;
    }
    else
    {
        ++runLength;
        if (runLength >= clipSampleCount)
            hasClip = true;
    }
}
} // namespace

//==============================================================================
SingleChannelLevelMeasurer::SingleChannelLevelMeasurer (const juce::String& nameText, int channelIndex)
    : LevelMeasurer (nameText, channelIndex & 1), channel (channelIndex), truePeakBuffer (1, maxTruePeakBlock)
{
    truePeakBuffer.clear(); // an unprepared detector writes nothing: read silence, not old memory
}

// Until this runs, true-peak measuring reads the cleared buffer, which is silence.
void SingleChannelLevelMeasurer::prepare()
{
    prepareDetector (truePeakDetector, getSampleRate(), maxTruePeakBlock);
}

void SingleChannelLevelMeasurer::process (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                                          juce::uint32 msCounter)
{
    // A channel the buffer lacks reports an empty block instead of reading out of range.
    if (channel < 0 || channel >= buffer.getNumChannels())
        return endEmptyBlock();

    auto block = beginBlock();
    const bool isTruePeak = block.scale.isTruePeakScale();
    const float* input = buffer.getReadPointer (channel, startSample);
    // The run continues from the last block, so with clipSampleCount 4, two full-scale samples
    // ending one block and two starting the next still make a clip.
    int32_t runLength = clipRunLength.get();
    bool hasClip = false;
    const int32_t clipCount = block.settings.parameters.clipSampleCount;
    double truePeak = 0.0;

    if (isTruePeak)
    {
        float* detected = truePeakBuffer.getWritePointer (0);
        // If maxTruePeakBlock were 256, a block of 600 samples would go through as chunks of 256,
        // 256 and 88.
        for (int offset = 0; offset < numSamples; offset += maxTruePeakBlock)
        {
            const int n = std::min (maxTruePeakBlock, numSamples - offset);
            truePeakDetector.processChannel (input + offset, n, detected);
            // The block peak is the largest detector peak over all chunks; the per-sample values
            // only feed the reading and the clip test.
            truePeak = std::max (truePeak, static_cast<double> (truePeakDetector.getPeak (0)));

            for (int i = 0; i < n; ++i)
            {
                const float x = detected[i];
                clipTest (x, runLength, hasClip, clipCount);
                block.step (static_cast<double> (x));
            }
        }
    }
    else
    {
        for (int i = 0; i < numSamples; ++i)
        {
            // The sample-peak path rectifies the input itself; the detected values above are used
            // as they come.
            const float x = std::abs (input[i]);
            clipTest (x, runLength, hasClip, clipCount);
            block.step (static_cast<double> (x));
        }
    }

    clipRunLength = runLength;
    const double blockPeak = isTruePeak ? truePeak : block.maximum;
    // The over flag combines a clip run or single over-full-scale sample with the peak, judged by
    // the scale.
    endBlock (block.reading, blockPeak, isOverOnScale (hasClip, blockPeak, block), msCounter);
}

// The true-peak detector outputs its samples getDelaySamples late, so the last ones of a stream
// only appear when it is flushed here.
void SingleChannelLevelMeasurer::finishStream (juce::uint32 msCounter)
{
    auto block = beginBlock();
    if (! block.scale.isTruePeakScale())
        return; // the sample peak has no delay

    float* detected = truePeakBuffer.getWritePointer (0);
    truePeakDetector.finishStream (&detected);
    int32_t runLength = clipRunLength.get();
    bool hasClip = false;
    for (int i = 0, n = truePeakDetector.getDelaySamples(); i < n; ++i)
    {
        clipTest (detected[i], runLength, hasClip, block.settings.parameters.clipSampleCount);
        block.step (static_cast<double> (detected[i]));
    }
    clipRunLength = runLength;

    const auto tailPeak = static_cast<double> (truePeakDetector.getPeak (0));
    endStreamTail (block.reading, tailPeak, isOverOnScale (hasClip, tailPeak, block), msCounter);
}

//==============================================================================
MonoisingLevelMeasurer::MonoisingLevelMeasurer (const juce::String& nameText, int a, int b, int kindCode)
    : LevelMeasurer (nameText, kindCode), channelA (a), channelB (b), truePeakBuffer (1, maxTruePeakBlock)
{
    truePeakBuffer.clear(); // an unprepared detector writes nothing: read silence, not old memory
}

void MonoisingLevelMeasurer::prepare()
{
    prepareDetector (truePeakDetector, getSampleRate(), maxTruePeakBlock);
}

void MonoisingLevelMeasurer::process (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                                      juce::uint32 msCounter)
{
    // The pair block's inputs already start at startSample, so they are indexed from 0 below; it
    // is empty when a channel is missing.
    auto block = beginPairBlock (buffer, channelA, channelB, startSample);
    if (block.isEmpty())
        return endEmptyBlock();

    const int32_t clipCount = block.settings.parameters.clipSampleCount;
    int32_t runLength = clipRunLength.get();
    bool hasClip = false;

    if (block.scale.isTruePeakScale())
    {
        float* sum = truePeakBuffer.getWritePointer (0);
        for (int offset = 0; offset < numSamples; offset += maxTruePeakBlock)
        {
            const int n = std::min (maxTruePeakBlock, numSamples - offset);
            for (int i = 0; i < n; ++i)
                sum[i] = block.inputA[offset + i] + block.inputB[offset + i];
            truePeakDetector.processChannel (sum, n, sum);

            for (int i = 0; i < n; ++i)
            {
                const float x = block.monoGain * sum[i];
                clipTest (x, runLength, hasClip, clipCount);
                block.step (static_cast<double> (x));
            }
        }
    }
    else
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const float x = block.monoGain * std::abs (block.inputA[i] + block.inputB[i]);
            clipTest (x, runLength, hasClip, clipCount);
            // The clip test sees the unlimited value, but the reading steps at most 1.0: x = 1.3
            // flags a clip and steps 1.0.
            block.step (static_cast<double> (std::min (x, 1.0f)));
        }
    }

    clipRunLength = runLength;
    // Unlike the single channel, the peak here is the block maximum, in both paths.
    endBlock (block.reading, block.maximum, isOverOnScale (hasClip, block.maximum, block), msCounter);
}

void MonoisingLevelMeasurer::finishStream (juce::uint32 msCounter)
{
    auto block = beginBlock();
    if (! block.scale.isTruePeakScale())
        return; // the sample peak has no delay

    float* sum = truePeakBuffer.getWritePointer (0);
    truePeakDetector.finishStream (&sum);
    // The gain comes from the settings, as the tail has no pair block.
    const auto gain = static_cast<float> (block.settings.monoGain);
    int32_t runLength = clipRunLength.get();
    bool hasClip = false;
    for (int i = 0, n = truePeakDetector.getDelaySamples(); i < n; ++i)
    {
        const float x = gain * sum[i];
        clipTest (x, runLength, hasClip, block.settings.parameters.clipSampleCount);
        block.step (static_cast<double> (x));
    }
    clipRunLength = runLength;
    endStreamTail (block.reading, block.maximum, isOverOnScale (hasClip, block.maximum, block), msCounter);
}

//==============================================================================
SideLevelMeasurer::SideLevelMeasurer (const juce::String& nameText, int a, int b)
    : LevelMeasurer (nameText, side), channelA (a), channelB (b), truePeakBuffer (1, maxTruePeakBlock)
{
    truePeakBuffer.clear(); // an unprepared detector writes nothing: read silence, not old memory
}

void SideLevelMeasurer::prepare()
{
    prepareDetector (truePeakDetector, getSampleRate(), maxTruePeakBlock);
    sumLevel = 0.0;
}

void SideLevelMeasurer::process (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                                 juce::uint32 msCounter)
{
    auto block = beginPairBlock (buffer, channelA, channelB, startSample);
    if (block.isEmpty())
        return endEmptyBlock();

    // A second stepper for the sum signal, started from the sum reading of the last block so that
    // it runs on across blocks.
    auto sum = block.withReading (sumLevel.get());

    if (block.scale.isTruePeakScale())
    {
        float* difference = truePeakBuffer.getWritePointer (0);
        for (int offset = 0; offset < numSamples; offset += maxTruePeakBlock)
        {
            const int n = std::min (maxTruePeakBlock, numSamples - offset);
            for (int i = 0; i < n; ++i)
                difference[i] = block.inputA[offset + i] - block.inputB[offset + i];
            // Only the difference goes through the detector; the sum beside it is the rectified
            // sample sum.
            truePeakDetector.processChannel (difference, n, difference);

            for (int i = 0; i < n; ++i)
            {
                const float x = difference[i] * block.monoGain;
                const float y = std::abs (block.inputA[offset + i] + block.inputB[offset + i]) * block.monoGain;
                block.step (static_cast<double> (x));
                sum.step (static_cast<double> (y));
            }
        }
    }
    else
    {
        for (int i = 0; i < numSamples; ++i)
        {
            // Both signals are limited to 1.0 in the sample-peak path.
            const float x = std::min (std::abs (block.inputA[i] - block.inputB[i]) * block.monoGain, 1.0f);
            const float y = std::min (std::abs (block.inputA[i] + block.inputB[i]) * block.monoGain, 1.0f);
            block.step (static_cast<double> (x));
            sum.step (static_cast<double> (y));
        }
    }

    // Kept for the next block and for finishStream, which compares the side tail with it.
    sumLevel = sum.reading;

    // Over when the side signal peaked more than 8 dB above the sum (mostly opposite-phase content).
    endBlock (block.reading, block.maximum, block.maximum > static_cast<double> (sideGain) * sum.maximum, msCounter);
}

void SideLevelMeasurer::finishStream (juce::uint32 msCounter)
{
    auto block = beginBlock();
    if (! block.scale.isTruePeakScale())
        return; // measured without delay

    float* difference = truePeakBuffer.getWritePointer (0);
    truePeakDetector.finishStream (&difference);
    const auto gain = static_cast<float> (block.settings.monoGain);
    for (int i = 0, n = truePeakDetector.getDelaySamples(); i < n; ++i)
        block.step (static_cast<double> (difference[i] * gain));

    const double sum = sumLevel.get();
    // The tail is compared with the stored sum reading, as no sum samples remain to measure.
    endStreamTail (block.reading, block.maximum, block.maximum > static_cast<double> (sideGain) * sum, msCounter);
}

//==============================================================================
PhaseMeasurer::PhaseMeasurer (int a, int b)
    : LevelMeasurer (juce::CharPointer_UTF8 ("\xc3\x98"), phase), channelA (a), channelB (b)
{
    // Set through the base directly, since this class's setScale is not the one a constructor
    // should rely on.
    LevelMeasurer::setScale (std::make_unique<LevelMeasurerScale_Phase>());
}

void PhaseMeasurer::setScale (std::unique_ptr<LevelMeasurerScale> newScale)
{
    // Whatever the meter type, a phase measurer shows correlation: the scale factory hands it the
    // meter type's scale (deleted here), while a phase scale given to it is kept.
    if (newScale == nullptr)
        return;
    // Only a phase scale is kept; any other is replaced by a new phase scale.
    if (dynamic_cast<LevelMeasurerScale_Phase*> (newScale.get()) != nullptr)
        LevelMeasurer::setScale (std::move (newScale));
    else
        LevelMeasurer::setScale (std::make_unique<LevelMeasurerScale_Phase>());
}

void PhaseMeasurer::prepare()
{
    lowSinceMs = 0;
    overState = noOver;
}

void PhaseMeasurer::process (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                             juce::uint32 msCounter)
{
    const int numChannels = buffer.getNumChannels();
    if (channelA < 0 || channelB < 0 || channelA >= numChannels || channelB >= numChannels)
    {
        // Missing channels zero the correlation and leave peaks and alarm state untouched.
        level = 0.0;
        return;
    }

    const float* inputA = buffer.getReadPointer (channelA, startSample);
    const float* inputB = buffer.getReadPointer (channelB, startSample);
    const auto settings = readBlockSettings();
    // Each sample moves the correlation by correlation × k + r × (1 − k): with k = 0.9, starting
    // at 0 and r = 1, it reads 0.1, then 0.19.
    const double k = settings.secondFallbackCoefficient;
    double correlation = level.get();
    double blockMinimum = correlation;

    for (int i = 0; i < numSamples; ++i)
    {
        const double a = inputA[i];
        const double b = inputB[i];
        const double energy = a * a + b * b;
        double r = 0.0;

        // Near-silent sample pairs count as r = 0 and pull the correlation toward 0. Examples: a =
        // b = 0.5 gives 1; a = 0.5, b = −0.5 gives −1; b = 0 gives 0.
        if (energy > 0.000001)
        {
            // cos (2 (atan2 (a, b) − π/4)) written without the trigonometry: +1 for equal
            // samples, −1 for opposite ones, 0 when one channel is silent.
            r = 2.0 * a * b / energy;
            if (r >= -0.0001 && r <= 0.0001)
                r = 0.0;
        }

        // A correlation this small is dropped to exactly 0 instead of shrinking through ever
        // smaller values.
        const double carried = (correlation < -0.0000001 || correlation > 0.0000001) ? correlation * k : 0.0;
        correlation = carried + r * (1.0 - k);
        // Starting from the carried correlation, the minimum includes the value the block began
        // with.
        blockMinimum = std::min (blockMinimum, correlation);
    }

    level = static_cast<double> (static_cast<float> (correlation));
    // For phase the peak is the lowest correlation of the block, as lower means more
    // opposite-phase.
    peak = blockMinimum;

    if (blockMinimum < heldPeak.get())
    {
        heldPeak = static_cast<double> (static_cast<float> (blockMinimum));
        heldPeakMs = msCounter;
    }

    // The alarm rises when the correlation stays below phaseOverLevel for longer than
    // phaseOverTime: with 500 ms, a first low block at 1000 ms starts the stretch and a low block
    // at 1600 ms raises it. The unsigned difference stays right across a wrap of msCounter.
    if (blockMinimum < static_cast<double> (settings.parameters.phaseOverLevel))
    {
        const auto since = lowSinceMs.get();
        if (since == 0)
        {
            lowSinceMs = msCounter;
        }
        else if (static_cast<juce::uint32> (msCounter - since) >
                     static_cast<juce::uint32> (settings.parameters.phaseOverTime) &&
                 overState.get() != overNow)
        {
            overState = overNow;
            overMs = msCounter; // kept while the alarm lasts: the time it was raised
        }
    }
    else
    {
        // Rising above the level turns a raised alarm into a held one and restarts the timing of
        // the next low stretch.
        if (overState.get() == overNow)
            overState = overHeld;
        lowSinceMs = 0;
    }
}

//==============================================================================
void createLevelMeasurers (int mode, int channelA, int channelB, juce::OwnedArray<LevelMeasurer>& out)
{
    // An unknown mode adds nothing; the measurers added belong to out.
    switch (mode)
    {
    case MeasurerSet::leftRight:
        // The single-channel measurer's kind is its channel index & 1, so channelA gives its
        // parity, not always the left kind.
        out.add (new SingleChannelLevelMeasurer ("L", channelA));
        out.add (new SingleChannelLevelMeasurer ("R", channelB));
        break;
    case MeasurerSet::monoSum:
        out.add (new MonoisingLevelMeasurer ("L + R", channelA, channelB, LevelMeasurer::monoSum));
        break;
    case MeasurerSet::midSide:
        out.add (new MonoisingLevelMeasurer ("Mid\nM", channelA, channelB, LevelMeasurer::mid));
        out.add (new SideLevelMeasurer ("Side\nS", channelA, channelB));
        break;
    case MeasurerSet::leftRightMidSide:
        out.add (new SingleChannelLevelMeasurer ("L", channelA));
        out.add (new SingleChannelLevelMeasurer ("R", channelB));
        out.add (new MonoisingLevelMeasurer ("Mid\nM", channelA, channelB, LevelMeasurer::mid));
        out.add (new SideLevelMeasurer ("Side\nS", channelA, channelB));
        break;
    default:
        break;
    }
}

// Hands the measurers to a plain array: clearQuick (false) lets made go without deleting them, so
// the caller owns and must delete them.
void createLevelMeasurers (int mode, int channelA, int channelB, juce::Array<LevelMeasurer*>& out)
{
    juce::OwnedArray<LevelMeasurer> made;
    createLevelMeasurers (mode, channelA, channelB, made);
    out.ensureStorageAllocated (out.size() + made.size());
    for (auto* m : made)
        out.add (m);
    made.clearQuick (false);
}
