// Processing, time alignment, flushing and results of the speech-gated loudness meter; its keys and
// preparation are in SpeechGatedLoudnessMeterWithHistory.cpp.
#include "metering/speech/SpeechGatedLoudnessMeterWithHistory.h"

#include "framework/algorithm/AlgorithmExceptions.h"
#include "framework/vector/VectorOperations.h"
#include "metering/loudness/MixDownToMono.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tenvar
{
namespace Metering
{

namespace
{
using Samples = Vector<float>;
using Block = MultiChannel<Vector<float>>;
using Resample::MultiChannelResampler;
using Resample::Resampler;

const char* const classifierDisabledMessage = "Speech classifier is disabled";
} // namespace

// --- time and run state ---

void SpeechGatedLoudnessMeterWithHistory::resetState (long long startTimeInSamples)
{
    resampledRing.setLatency (0);
    loudnessRing.setLatency (0);
    resampler.reset();
    speechClassifiers.reset();
    nextInputTimeInSamples = startTimeInSamples;
    prefillSamplesPending = resampler.getNumPrefillSamples();
    latencyFramesPending = classifierLatencyInFrames;

    // The first measured frame is the first one that starts after the prefill and the warm-up frames.
    const double hop = blockTimeGrid.getHop();
    double x = hop * classifierLatencyInFrames + static_cast<double> (numPrefillSamples) +
               static_cast<double> (startTimeInSamples);
    double remainder = 0.0;
    blockTimeGrid.blockIndexOf (x, remainder);
    const double skip = remainder > 0.0 ? hop - remainder : 0.0;
    x += skip;
    const int firstFrame = blockTimeGrid.blockIndexOf (x);

    samplesToSkip = static_cast<std::int32_t> (skip);
    // The children's typed setters: a restart runs on the audio thread and makes no value objects.
    resampler.setFractionalInputBlockOffset (static_cast<float> (x - std::trunc (x)));
    speechHistory.setNextIndex (firstFrame);
    integratedLoudnessMeter.setTimeIndexOfNextInput (firstFrame);
    // The range meter receives frameLengthInSamples samples per measured frame; placing frame i at
    // its sample time i * frameLength makes it measure frames it has seen before again instead of
    // appending them a second time.
    loudnessRangeMeter.setStartTimeOfNextInput (static_cast<long long> (firstFrame) * frameLengthInSamples);
}

long long SpeechGatedLoudnessMeterWithHistory::getLatencyCompensatedTime (long long timeInSamples) const
{
    double remainder = 0.0;
    blockTimeGrid.blockIndexOf (static_cast<double> (timeInSamples), remainder);
    const double lead = std::ceil (remainder + blockTimeGrid.getHop() * classifierLatencyInFrames +
                                   static_cast<double> (numPrefillSamples));
    return timeInSamples - static_cast<long long> (lead);
}

SetParameterResult SpeechGatedLoudnessMeterWithHistory::setParameterImpl (const std::string& parameterName,
                                                                          const any& value)
{
    if (parameterName == startTimeOfFirstBlockKey().getName())
    {
        if (! awaitingFirstBlock)
            return SetParameterResult::notHandled (true);
        blockTimeGrid.setOffset (static_cast<double> (any_cast<long long> (value)));
        return SetParameterResult::handled (ValidationResult (true), true);
    }
    if (parameterName == startTimeOfNextInputKey().getName())
    {
        setStartTimeOfNextInput (any_cast<long long> (value));
        return SetParameterResult::handled (ValidationResult (true), true);
    }
    return SetParameterResult::notHandled (true);
}

void SpeechGatedLoudnessMeterWithHistory::setStartTimeOfNextInput (long long time)
{
    if (hasProcessed() && time == nextInputTimeInSamples)
        return;
    resetState (time);
    justFlushed = false;
}

void SpeechGatedLoudnessMeterWithHistory::resetImpl()
{
    resetState (0);
    numFrames = 0;
    numSpeechFrames = 0;
    cachedIntegratedLoudness = optional<float>();
    loudnessRangeCached = false;
    // The history starts empty, at the frame index the re-synchronisation chose, so that its indices
    // stay those of the integrated meter.
    const int firstFrame = speechHistory.getNextIndex();
    speechHistory.clear();
    speechHistory.setNextIndex (firstFrame);
    awaitingFirstBlock = true;
    justFlushed = false;
}

// --- processing ---

void SpeechGatedLoudnessMeterWithHistory::processImpl (const MultiChannel<Vector<float>>& input, NoInputOrOutput_t&)
{
    const int n = input.getNumElements();
    awaitingFirstBlock = false;
    const int skip = std::min (n, static_cast<int> (samplesToSkip));
    const int m = n - skip;
    const int p = std::min (m, static_cast<int> (prefillSamplesPending));
    if (skip >= 1)
        samplesToSkip -= skip;

    const auto picked = input.getSection (skip, m);
    Block remapped = remappedBlock.getSection (0, m);
    channelRemapper.process (picked.getView(), remapped);
    loudnessRing.write (remappedBlock.getSection (p, m - p));

    if (p >= 1)
    {
        prefillBuffer.getSection (numPrefillSamples - prefillSamplesPending, p)
            .copyFrom (remappedBlock.getSection (0, p));
        prefillSamplesPending -= p;
        if (prefillSamplesPending == 0)
            resampler.setPrefillSamples (prefillBuffer);
    }

    if (m - p >= 1)
    {
        resampler.setFixedBlockSize (m - p);
        const int produced = resampler.getOutputSpecification().elements.getFixedNumElements();
        const Block toResample = remappedBlock.getSection (p, m - p);
        Block resampled = resampledBlock.getSection (0, produced);
        resampler.process (toResample, resampled);
        resampledRing.write (resampled);

        int needed = getFrameLengthInSamples (speechHistory.getNextIndex() - latencyFramesPending);
        while (resampledRing.hasAtLeast (classifierFrameLength) && loudnessRing.hasAtLeast (needed))
        {
            Block frame = loudnessBlock.getSection (0, needed);
            loudnessRing.read (frame);
            if (isStereoInput)
            {
                resampledRing.read (stereoFrame);
                Samples::Section mono (classifierInput.getChannelData (0), classifierFrameLength);
                mixDownToMono (stereoFrame, mono);
            }
            else
            {
                resampledRing.read (classifierInput);
            }
            speechClassifiers.process (classifierInput, speechClasses);
            ++framesCompleted;

            if (latencyFramesPending >= 1)
                --latencyFramesPending; // a warm-up frame: its audio and classes are not used
            else
                measureFrame (frame);
            needed = getFrameLengthInSamples (speechHistory.getNextIndex() - latencyFramesPending);
        }
    }
    nextInputTimeInSamples += n;
}

void SpeechGatedLoudnessMeterWithHistory::silenceChannel (MultiChannel<Vector<float>>& frame, int channel)
{
    float* samples = frame.getChannelData (channel);
    if (samples == nullptr || frame.getNumElements() < 1)
        return;
    vectorZero (samples, frame.getNumElements());
    vectorAddScalar (samples, frame.getNumElements(), 0.0f);
}

void SpeechGatedLoudnessMeterWithHistory::measureFrame (MultiChannel<Vector<float>>& frame)
{
    const int numClasses = speechClasses.getNumChannels();
    if (disableSpeechClassifier)
        for (int c = 0; c < numClasses; ++c)
            speechClasses[c] = SpeechClassifierBase::speech;

    // Undecided counts as not speech.
    if (isStereoInput)
    {
        if (speechClasses[0] != SpeechClassifierBase::speech)
            frame.fill (0.0f);
    }
    else
    {
        for (int c = 0; c < frame.getNumChannels(); ++c)
            if (speechClasses[c] != SpeechClassifierBase::speech)
                silenceChannel (frame, c);
    }
    bool isSpeech = false;
    for (int c = 0; c < numClasses; ++c)
        isSpeech = isSpeech || speechClasses[c] == SpeechClassifierBase::speech;

    const optional<bool> replaced = speechHistory.set (isSpeech);
    if (replaced.has_value())
        numSpeechFrames += (isSpeech ? 1 : 0) - (replaced.value() ? 1 : 0); // measured again
    else
    {
        numFrames += 1;
        numSpeechFrames += isSpeech ? 1 : 0;
    }

    NoInputOrOutput_t nothing;
    const Block measured = frame.getSection (0, frameLengthInSamples);
    if (! isSpeech)
        restartIntegratedMeterFilters (speechHistory.getNextIndex() - 1);
    integratedLoudnessMeter.process (measured, nothing);
    loudnessRangeMeter.process (measured, nothing);
    cachedIntegratedLoudness = optional<float>();
    loudnessRangeCached = false;
}

void SpeechGatedLoudnessMeterWithHistory::restartIntegratedMeterFilters (int frameIndex)
{
    // A silenced frame must measure as silence: with the K-filter still ringing from the speech
    // before it, it would read some -65 LUFS, pass the absolute gate and pull the integrated
    // loudness down (by 3 dB when every other frame is speech). Moving the integrated meter's
    // index away and back restarts its filters; the frame is then exactly zero and lands below
    // the gate. Its index is still written, so a frame measured again replaces its earlier value.
    const int elsewhere = frameIndex < std::numeric_limits<int>::max() ? frameIndex + 1 : frameIndex - 1;
    integratedLoudnessMeter.setTimeIndexOfNextInput (elsewhere);
    integratedLoudnessMeter.setTimeIndexOfNextInput (frameIndex);
}

void SpeechGatedLoudnessMeterWithHistory::flush()
{
    if (! isPrepared())
        throw AlgorithmExceptions::InvalidState (this, "was not prepared");
    int wanted = classifierFrameLength - resampledRing.numAvailable();
    const auto largestInput = resampler.getMaxInputSpecification().elements.getMaximum();
    const int maxIn = largestInput.has_value() ? largestInput.value() : std::numeric_limits<int>::max();
    const std::string desiredName = MultiChannelResampler::desiredNonFixedBlockSizeKey().getName();
    // More than one input block may be needed to complete the frame. Once a whole block has
    // completed it, the flush is done: asking again would go on into the following frames.
    const std::int64_t framesBefore = framesCompleted;
    while (! resampler.setParameter (desiredName, any (wanted)).isOk())
    {
        flushPending (maxIn);
        if (framesCompleted != framesBefore)
        {
            justFlushed = true;
            return;
        }
        wanted = classifierFrameLength - resampledRing.numAvailable();
    }
    flushPending (resampler.getInputSpecification().elements.getFixedNumElements());
    justFlushed = true;
}

void SpeechGatedLoudnessMeterWithHistory::flushPending (int numSamples)
{
    Block zeros (*inputLayout, Specification<Samples> (maxInputBlockSize));
    NoInputOrOutput_t nothing;
    while (numSamples > 0)
    {
        const int count = std::min (numSamples, static_cast<int> (maxInputBlockSize));
        const auto section = zeros.getSection (0, count);
        processImpl (section, nothing);
        numSamples -= count;
    }
}

// --- results ---

AuxOutputQuery SpeechGatedLoudnessMeterWithHistory::canComputeAuxOutputImpl (const std::string& outputName,
                                                                             const std::type_info*)
{
    if (outputName == integratedLoudnessKey().getName())
        return AuxOutputQuery::supported (
            tenvar::canComputeAuxOutput (integratedLoudnessMeter, TimeAlignedLoudnessMeter::integratedLoudnessKey()));
    if (outputName == loudnessRangeKey().getName())
        return AuxOutputQuery::supported (
            tenvar::canComputeAuxOutput (loudnessRangeMeter, LoudnessMeterWithHistory::loudnessRangeKey()));
    if (outputName == speechContentKey().getName())
        return AuxOutputQuery::supported (disableSpeechClassifier ? ValidationResult (false, classifierDisabledMessage)
                                                                  : ValidationResult (true));
    return AuxOutputQuery::notSupported();
}

any SpeechGatedLoudnessMeterWithHistory::computeAuxOutputImpl (const std::string& outputName)
{
    if (outputName == integratedLoudnessKey().getName())
    {
        if (! cachedIntegratedLoudness.has_value())
        {
            const auto histogram =
                getAuxOutputValue (integratedLoudnessMeter, TimeAlignedLoudnessMeter::histogramKey());
            cachedIntegratedLoudness = optional<float> (histogram.get().getGatedLoudness (absoluteGatingThreshold));
        }
        return any (cachedIntegratedLoudness.value());
    }
    if (outputName == loudnessRangeKey().getName())
    {
        if (! loudnessRangeCached)
        {
            cachedLoudnessRange = getAuxOutputValue (loudnessRangeMeter, LoudnessMeterWithHistory::loudnessRangeKey());
            loudnessRangeCached = true;
        }
        return any (cachedLoudnessRange);
    }
    if (outputName == speechContentKey().getName())
    {
        if (numFrames == 0)
            return any (0.0f);
        return any (static_cast<float> (numSpeechFrames) * 100.0f / static_cast<float> (numFrames));
    }
    return any();
}

} // namespace Metering
} // namespace tenvar
